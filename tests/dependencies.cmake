# What the tests need beyond the program's own build, checked before any test is configured.
# scripts/run.sh installs only what the program needs, and configures the same build folder as the
# test command: there the program must still configure and build. The tests are then left out,
# and one test stands in for them that fails, naming what is missing, so that a test run on such
# a machine can never pass by running nothing. The test command installs everything first.
#
# Sets NODVANE_MISSING_TEST_DEPENDENCIES to the missing pieces (empty when all are there).
set(NODVANE_MISSING_TEST_DEPENDENCIES)

if(NOT NODVANE_GTEST_FROM_SOURCE)
  find_package(GTest QUIET)
  if(NOT GTest_FOUND)
    list(APPEND NODVANE_MISSING_TEST_DEPENDENCIES "GoogleTest (libgtest-dev, libgmock-dev)")
  endif()
endif()
find_package(Python3 QUIET COMPONENTS Interpreter)
if(NOT Python3_Interpreter_FOUND)
  list(APPEND NODVANE_MISSING_TEST_DEPENDENCIES "python3")
endif()
if(NOT APPLE AND NOT NODVANE_UNIT_TESTS_ONLY AND NOT NODVANE_FUZZ)
  # The end-to-end key observer's input extension; the page tests' Node.js.
  pkg_check_modules(NODVANE_TEST_XI QUIET x11 xi)
  if(NOT NODVANE_TEST_XI_FOUND)
    list(APPEND NODVANE_MISSING_TEST_DEPENDENCIES "the X input extension's headers (libxi-dev)")
  endif()
  find_program(NODVANE_TEST_NODE node)
  if(NOT NODVANE_TEST_NODE)
    list(APPEND NODVANE_MISSING_TEST_DEPENDENCIES "Node.js (nodejs)")
  endif()
endif()

if(NODVANE_MISSING_TEST_DEPENDENCIES)
  list(JOIN NODVANE_MISSING_TEST_DEPENDENCIES ", " missing)
  message(STATUS "Tests left out, missing: ${missing}. scripts/test.sh installs them.")
  add_test(NAME test_dependencies
    COMMAND ${CMAKE_COMMAND} -E echo "the tests were left out; missing: ${missing}")
  set_tests_properties(test_dependencies PROPERTIES FAIL_REGULAR_EXPRESSION "missing")
endif()
