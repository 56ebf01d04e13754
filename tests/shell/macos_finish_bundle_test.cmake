# Runs the bundle's finishing step against a stand-in codesign that records its arguments, and
# checks what it was asked to sign, in which order and how: the libraries inside first, then the
# bundle under its identifier; the hardened runtime only with a real identity; a refused
# signature fails the build.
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
finish("-" "${work}/codesign" result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "ad-hoc signing failed")
endif()
expect_log("--force|--sign|-|${frameworks}/libbrotlicommon.1.dylib|
--force|--sign|-|${frameworks}/libbrotlidec.1.dylib|
--force|--sign|-|--identifier|com.nodvane.app|${bundle}|
")

finish("Nodvane Development" "${work}/codesign" result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "signing with an identity failed")
endif()
expect_log("--force|--sign|Nodvane Development|--options|runtime|${frameworks}/libbrotlicommon.1.dylib|
--force|--sign|Nodvane Development|--options|runtime|${frameworks}/libbrotlidec.1.dylib|
--force|--sign|Nodvane Development|--options|runtime|--identifier|com.nodvane.app|${bundle}|
")

finish("-" "${work}/codesign-refuses" result)
if(result EQUAL 0)
  message(FATAL_ERROR "a refused signature did not fail the step")
endif()
