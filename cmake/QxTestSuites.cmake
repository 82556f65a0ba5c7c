# Run after a test program is built (qx_add_test): lists its suites and writes one ctest entry
# per suite. Arguments: PROGRAM, PREFIX, LABEL, WORKING_DIRECTORY, OUTPUT, TIMES.
execute_process(COMMAND ${PROGRAM} --gtest_list_tests
  WORKING_DIRECTORY ${WORKING_DIRECTORY}
  OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE result TIMEOUT 60)
if(NOT result EQUAL 0)
  file(REMOVE ${OUTPUT})
  message(FATAL_ERROR "${PROGRAM} --gtest_list_tests failed (${result}):\n${listing}\n${errors}")
endif()

# "Suite.  # TypeParam = ..." starts a suite, "  Test  # GetParam() = ..." is one of its tests.
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suites "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ #][^ ]*)\\.( |$)")
    set(suite ${CMAKE_MATCH_1})
    list(APPEND suites ${suite})
    set(count_${suite} 0)
  elseif(line MATCHES "^  [^ ]" AND DEFINED suite)
    math(EXPR count_${suite} "${count_${suite}} + 1")
  endif()
endforeach()

# ctest starts the costliest first, by the COST given here (it takes its own record of earlier
# runs only for tests without one): a suite's seconds in QxTestTimes.txt (a whole run's times on 8
# cores), else its number of tests. By number of tests the longest suites, which mostly wait for a
# unit or a child process, started anywhere in the run and the last of them ran alone at its end.
file(STRINGS ${TIMES} times REGEX "^${PREFIX}/")
foreach(entry IN LISTS times)
  if(entry MATCHES "^([^ ]+) ([0-9.]+)$")
    set(time_${CMAKE_MATCH_1} ${CMAKE_MATCH_2})
  endif()
endforeach()

set(text "# Generated from ${PROGRAM} --gtest_list_tests\n")
foreach(suite IN LISTS suites)
  set(name "${PREFIX}/${suite}")
  set(cost ${count_${suite}})
  if(DEFINED time_${name})
    set(cost ${time_${name}})
  endif()
  string(APPEND text "add_test([==[${name}]==] [==[${PROGRAM}]==] [==[--gtest_filter=${suite}.*]==])\n")
  string(APPEND text "set_tests_properties([==[${name}]==] PROPERTIES LABELS [==[${LABEL}]==]"
    " WORKING_DIRECTORY [==[${WORKING_DIRECTORY}]==] COST ${cost})\n")
endforeach()
file(WRITE ${OUTPUT} "${text}")
