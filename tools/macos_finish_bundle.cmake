# Finishes Nodvane.app after each build (cmake -P, run on the Mac that builds):
#   1. with BUNDLE_LIBRARIES on, copies the non-system libraries the executable links into the
#      bundle's Frameworks folder and points the executable at the copies (CMake's
#      BundleUtilities), so that the app
#      also runs where the build machine's package manager is not installed;
#   2. signs every library inside the bundle, then the bundle, under the identifier IDENTIFIER
#      with the identity IDENTITY ("-" signs ad hoc).
#
# Only a "Developer ID Application:" identity gets the hardened runtime and a secure timestamp,
# which notarization asks for. Under the hardened runtime, library validation lets the program
# load only libraries signed by Apple or by its own Team ID; a self-signed identity has no Team
# ID, so a bundled library (the Brotli fallback) would stop the program at launch ("mapped file
# has no Team ID"). Every other signature goes without both, and says so (--timestamp=none):
# codesign's own default may ask Apple's timestamp server, which need not serve identities Apple
# did not issue and fails the build when it cannot be reached.
#
# The linker's own ad-hoc signature names the executable ("Nodvane") and changes with every
# build. macOS ties the Accessibility grant to the signature, so a grant given to one build is
# silently lost by the next unless the identifier and a stable identity stay the same.
#
# Inputs: BUNDLE (the .app folder), IDENTITY, IDENTIFIER, BUNDLE_LIBRARIES (ON/OFF),
# CODESIGN (the codesign program).

foreach(input BUNDLE IDENTITY IDENTIFIER CODESIGN)
  if(NOT DEFINED ${input} OR "${${input}}" STREQUAL "")
    message(FATAL_ERROR "macos_finish_bundle: ${input} is not set")
  endif()
endforeach()
if(NOT IS_DIRECTORY "${BUNDLE}/Contents")
  message(FATAL_ERROR "macos_finish_bundle: ${BUNDLE} is not an application bundle")
endif()

if(BUNDLE_LIBRARIES)
  # The copies go to Contents/Frameworks, where macOS expects a bundle's libraries.
  function(gp_item_default_embedded_path_override item default_embedded_path_var)
    set(${default_embedded_path_var} "@executable_path/../Frameworks" PARENT_SCOPE)
  endfunction()
  include(BundleUtilities)
  fixup_bundle("${BUNDLE}" "" "")
endif()

set(options --force --sign "${IDENTITY}")
if(IDENTITY MATCHES "^Developer ID Application: ")
  list(APPEND options --options runtime --timestamp)
else()
  list(APPEND options --timestamp=none)
endif()

# Nested code first: a bundle's signature seals the signatures of what it contains.
file(GLOB_RECURSE libraries "${BUNDLE}/Contents/*.dylib")
list(SORT libraries)
foreach(library IN LISTS libraries)
  execute_process(COMMAND "${CODESIGN}" ${options} "${library}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "could not sign ${library}")
  endif()
endforeach()

execute_process(COMMAND "${CODESIGN}" ${options} --identifier "${IDENTIFIER}" "${BUNDLE}"
  RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "could not sign ${BUNDLE} with the identity \"${IDENTITY}\"")
endif()
