# Runs the bundle's finishing step against a stand-in codesign that records its arguments, and
# checks what it was asked to sign, in which order and how: the libraries inside first, then the
# bundle under its identifier; the hardened runtime and the secure timestamp only with a
# Developer ID identity; a refused signature fails the build.
set(work "${WORK}/finish-bundle")
file(REMOVE_RECURSE "${work}")
set(bundle "${work}/Nodvane.app")
file(MAKE_DIRECTORY "${bundle}/Contents/MacOS" "${bundle}/Contents/Frameworks")
file(WRITE "${bundle}/Contents/MacOS/Nodvane" "")
file(WRITE "${bundle}/Contents/Frameworks/libbrotlidec.1.dylib" "")
file(WRITE "${bundle}/Contents/Frameworks/libbrotlicommon.1.dylib" "")

set(log "${work}/codesign.log")
file(WRITE "${work}/codesign" "#!/bin/sh\nprintf '%s|' \"$@\" >> '${log}'\necho >> '${log}'\n")
file(WRITE "${work}/codesign-refuses" "#!/bin/sh\nexit 1\n")
file(CHMOD "${work}/codesign" "${work}/codesign-refuses"
  PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)

function(finish identity codesign result_var)
  execute_process(
    COMMAND "${CMAKE_COMMAND}" "-DBUNDLE=${bundle}" "-DIDENTITY=${identity}"
            -DIDENTIFIER=com.nodvane.app -DBUNDLE_LIBRARIES=OFF "-DCODESIGN=${codesign}"
            -P "${SCRIPT}"
    RESULT_VARIABLE result OUTPUT_QUIET ERROR_QUIET)
  set(${result_var} "${result}" PARENT_SCOPE)
endfunction()

function(expect_log expected)
  file(READ "${log}" actual)
  if(NOT actual STREQUAL expected)
    message(FATAL_ERROR "codesign was called as:\n${actual}\nexpected:\n${expected}")
  endif()
  file(REMOVE "${log}")
endfunction()

set(frameworks "${bundle}/Contents/Frameworks")

# [identity | hardened runtime? | secure timestamp?]. A self-signed identity has no Team ID, so
# under the hardened runtime a bundled library would stop the program at launch; an Apple
# Development identity has a Team ID but is not for distribution; the prefix counts only at the
# start of the name.
set(signing_table
  "-|no|no"
  "Nodvane Development|no|no"
  "Apple Development: X (TEAMID)|no|no"
  "Developer ID Application: X (TEAMID)|yes|yes"
  "Nodvane Developer ID Application: X|no|no")
foreach(row IN LISTS signing_table)
  string(REPLACE "|" ";" fields "${row}")
  list(GET fields 0 identity)
  list(GET fields 1 hardened)
  list(GET fields 2 timestamped)
  set(signing "--force|--sign|${identity}|")
  if(hardened)
    string(APPEND signing "--options|runtime|")
  endif()
  if(timestamped)
    string(APPEND signing "--timestamp|")
  else()
    string(APPEND signing "--timestamp=none|")
  endif()

  finish("${identity}" "${work}/codesign" result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "signing with the identity \"${identity}\" failed")
  endif()
  expect_log("${signing}${frameworks}/libbrotlicommon.1.dylib|
${signing}${frameworks}/libbrotlidec.1.dylib|
${signing}--identifier|com.nodvane.app|${bundle}|
")
endforeach()

finish("-" "${work}/codesign-refuses" result)
if(result EQUAL 0)
  message(FATAL_ERROR "a refused signature did not fail the step")
endif()
