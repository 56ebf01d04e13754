# The macOS application bundle, Nodvane.app: its Info.plist (also written on other platforms, so
# that its keys are tested everywhere) and its icon, rendered from the one source image that the
# Linux icons come from.
#
# The icon needs, on the Mac that builds: rsvg-convert (Homebrew's librsvg) to render the SVG and
# iconutil (part of Xcode's command line tools) to pack the sizes into Nodvane.icns. Without
# either, or before the source image exists, the bundle is built without an icon.

set(NODVANE_BUNDLE_ID "com.nodvane.app")
set(NODVANE_CODESIGN_IDENTITY "-" CACHE STRING
  "The identity that signs Nodvane.app: \"-\" signs ad hoc; use a stable one (even self-signed) so that the Accessibility grant survives rebuilds")
set(NODVANE_BUNDLE_NAME "Nodvane")
set(NODVANE_ICON_SOURCE "${PROJECT_SOURCE_DIR}/data/icons/com.nodvane.app.svg")
set(NODVANE_BUNDLE_TEMPLATE_DIR "${CMAKE_CURRENT_LIST_DIR}")

# Writes the bundle's Info.plist to `output`.
function(nodvane_write_info_plist output)
  set(NODVANE_MACOS_MINIMUM "${CMAKE_OSX_DEPLOYMENT_TARGET}")
  configure_file("${NODVANE_BUNDLE_TEMPLATE_DIR}/Info.plist.in" "${output}" @ONLY)
endfunction()

# Makes `target` the bundle: Nodvane.app/Contents/MacOS/Nodvane, with Info.plist and icon.
function(nodvane_make_app_bundle target)
  set(plist "${CMAKE_CURRENT_BINARY_DIR}/Info.plist")
  nodvane_write_info_plist("${plist}")
  set_target_properties(${target} PROPERTIES
    MACOSX_BUNDLE TRUE
    OUTPUT_NAME "${NODVANE_BUNDLE_NAME}"
    MACOSX_BUNDLE_INFO_PLIST "${plist}")

  find_program(NODVANE_RSVG_CONVERT rsvg-convert)
  find_program(NODVANE_ICONUTIL iconutil)
  set(icns "")
  if(NOT EXISTS "${NODVANE_ICON_SOURCE}" OR NOT NODVANE_RSVG_CONVERT OR NOT NODVANE_ICONUTIL)
    message(WARNING "Nodvane.app is built without an icon: it needs ${NODVANE_ICON_SOURCE}, "
      "rsvg-convert (brew install librsvg) and iconutil (xcode-select --install).")
  else()
    set(icns "${CMAKE_CURRENT_BINARY_DIR}/${NODVANE_BUNDLE_NAME}.icns")
    add_custom_command(
      OUTPUT "${icns}"
      COMMAND "${CMAKE_COMMAND}" -DSVG=${NODVANE_ICON_SOURCE}
              -DICONSET=${CMAKE_CURRENT_BINARY_DIR}/${NODVANE_BUNDLE_NAME}.iconset
              -DRSVG=${NODVANE_RSVG_CONVERT} -DICONUTIL=${NODVANE_ICONUTIL} -DICNS=${icns}
              -P "${PROJECT_SOURCE_DIR}/tools/macos_icns.cmake"
      DEPENDS "${NODVANE_ICON_SOURCE}" "${PROJECT_SOURCE_DIR}/tools/macos_icns.cmake"
      COMMENT "Rendering the application icon"
      VERBATIM)
    target_sources(${target} PRIVATE "${icns}")
    set_source_files_properties("${icns}" PROPERTIES MACOSX_PACKAGE_LOCATION Resources)
  endif()

  # Signed again whenever anything the signature seals changes (the executable, Info.plist, the
  # icon, the finishing script): a step after the link alone would leave the old signature on a
  # bundle whose icon or Info.plist changed without a relink, and macOS would refuse to start it.
  # See tools/macos_finish_bundle.cmake.
  find_program(NODVANE_CODESIGN codesign REQUIRED)
  if(NODVANE_BROTLIDEC_ARCHIVE AND NODVANE_BROTLICOMMON_ARCHIVE)
    set(bundle_libraries OFF)
  else()
    set(bundle_libraries ON)
  endif()
  set(signed_stamp "${CMAKE_CURRENT_BINARY_DIR}/${NODVANE_BUNDLE_NAME}.app.signed")
  set(sealed "${plist}" "${PROJECT_SOURCE_DIR}/tools/macos_finish_bundle.cmake")
  if(icns)
    list(APPEND sealed "${icns}")
  endif()
  # The target as a dependency: it is built (linked, its resources copied into the bundle) first,
  # and a relink signs again.
  add_custom_command(OUTPUT "${signed_stamp}"
    COMMAND "${CMAKE_COMMAND}" "-DBUNDLE=$<TARGET_BUNDLE_DIR:${target}>"
            "-DIDENTITY=${NODVANE_CODESIGN_IDENTITY}" "-DIDENTIFIER=${NODVANE_BUNDLE_ID}"
            "-DBUNDLE_LIBRARIES=${bundle_libraries}" "-DCODESIGN=${NODVANE_CODESIGN}"
            -P "${PROJECT_SOURCE_DIR}/tools/macos_finish_bundle.cmake"
    COMMAND "${CMAKE_COMMAND}" -E touch "${signed_stamp}"
    DEPENDS ${target} ${sealed}
    COMMENT "Signing ${NODVANE_BUNDLE_NAME}.app as ${NODVANE_BUNDLE_ID}"
    VERBATIM)
  add_custom_target(${target}_signature ALL DEPENDS "${signed_stamp}")
endfunction()
