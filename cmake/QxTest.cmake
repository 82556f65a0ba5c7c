# qx_add_test(NAME name LABEL label SOURCES ... LIBS ...)
# One GoogleTest program per folder; every test is labelled by its folder.
#
# ctest runs one process per test suite, not per test, and short suites of a program together
# (QX_TEST_BATCH_SECONDS, cmake/QxTestSuites.cmake): starting a sanitized program with its
# libraries costs more than most tests take, and every program must pass run whole anyway.
# The entries are named <program>/<suite> or <program>/<suite>+<suite>+... (program without
# "_tests"), or <program>/<suite>/<part> for a long suite in parts (QX_TEST_SPLIT_SECONDS), so
# `ctest -R FaultTable` still finds a suite; a single test is run with the
# program's --gtest_filter.
function(qx_add_test)
  if(NOT QX_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "NAME;LABEL" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  if(QX_FUZZ)
    # The build the tests share with the fuzz targets: the tests' own code needs neither the
    # optimiser nor the fuzzer's coverage, which on sanitized test macros took half its build.
    target_compile_options(${T_NAME} PRIVATE -O0 -fno-sanitize=fuzzer-no-link)
  endif()
  if(CMAKE_UNITY_BUILD AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # In a batch GCC takes every source but the batch file for a header, so a test of a fixture
    # in its file's unnamed namespace "uses the anonymous namespace" there: a warning of the
    # batching alone, which the build file by file never gives.
    target_compile_options(${T_NAME} PRIVATE -Wno-subobject-linkage)
  endif()
  # The program's suites are listed after each build of it, into a file ctest reads.
  set(suites ${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}_suites.cmake)
  string(REGEX REPLACE "_tests$" "" prefix ${T_NAME})
  add_custom_command(TARGET ${T_NAME} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -D PROGRAM=$<TARGET_FILE:${T_NAME}> -D PREFIX=${prefix}
      -D LABEL=${T_LABEL} -D WORKING_DIRECTORY=${CMAKE_CURRENT_BINARY_DIR} -D OUTPUT=${suites}
      -D TIMES=${QX_TEST_TIMES} -D BATCH=${QX_TEST_BATCH_SECONDS}
      -D SPLIT=${QX_TEST_SPLIT_SECONDS} -P ${QX_TEST_SUITES_SCRIPT}
    BYPRODUCTS ${suites}
    VERBATIM)
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${suites})
endfunction()

set(QX_TEST_SUITES_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/QxTestSuites.cmake)
set(QX_TEST_TIMES ${CMAKE_CURRENT_LIST_DIR}/QxTestTimes.txt)
set(QX_TEST_BATCH_SECONDS 5 CACHE STRING
  "Suites shorter than this (QxTestTimes.txt) share a process up to this many seconds; 0: one each")
set(QX_TEST_SPLIT_SECONDS 30 CACHE STRING
  "Suites longer than this (QxTestTimes.txt) run in parts of about this many seconds; 0: whole")
