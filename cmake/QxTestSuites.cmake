# Run after a test program is built (qx_add_test): lists its suites and writes one ctest entry
# per suite or batch of short suites. Arguments: PROGRAM, PREFIX, LABEL, WORKING_DIRECTORY,
# OUTPUT, TIMES, BATCH, SPLIT.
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
    set(tests_${suite} "")
  elseif(line MATCHES "^  ([^ ]+)" AND DEFINED suite)
    math(EXPR count_${suite} "${count_${suite}} + 1")
    list(APPEND tests_${suite} ${CMAKE_MATCH_1})
  endif()
endforeach()

# ctest starts the costliest first, by the COST given here (it takes its own record of earlier
# runs only for tests without one): a suite's seconds in QxTestTimes.txt (a whole run's times on 8
# cores, one process a suite), else its number of tests. By number of tests the longest suites,
# which mostly wait for a unit or a child process, started anywhere in the run and the last of them
# ran alone at its end.
set(times "")
if(DEFINED TIMES AND EXISTS "${TIMES}")
  file(STRINGS ${TIMES} times REGEX "^${PREFIX}/")
endif()
foreach(entry IN LISTS times)
  if(entry MATCHES "^([^ ]+) ([0-9]+)\\.([0-9])$")
    math(EXPR tenths_${CMAKE_MATCH_1} "${CMAKE_MATCH_2} * 10 + ${CMAKE_MATCH_3}")
  endif()
endforeach()

# Suites that took less than BATCH seconds share a process, up to BATCH seconds and 8 suites
# together, named by their suites joined with "+" (`ctest -R Suite` still finds each). Starting
# a sanitized program and its leak check at the end took more than most suites: run whole, the
# 109 suites of qxviewerobjects took 5 CPU seconds, one process each 84. BATCH 0: one process a
# suite. A suite the times file does not know yet runs alone.
if(NOT BATCH MATCHES "^[0-9]+$")
  set(BATCH 0)
endif()
if(NOT SPLIT MATCHES "^[0-9]+$")
  set(SPLIT 0)
endif()
math(EXPR batch_limit "${BATCH} * 10")
math(EXPR split_limit "${SPLIT} * 10")
set(text "# Generated from ${PROGRAM} --gtest_list_tests\n")
macro(qx_add_entry name filter cost)
  string(APPEND text "add_test([==[${name}]==] [==[${PROGRAM}]==] [==[--gtest_filter=${filter}]==])\n")
  string(APPEND text "set_tests_properties([==[${name}]==] PROPERTIES LABELS [==[${LABEL}]==]"
    " WORKING_DIRECTORY [==[${WORKING_DIRECTORY}]==] COST ${cost})\n")
endmacro()
set(batch "")
set(batch_tenths 0)
macro(qx_flush_batch)
  if(batch)
    list(JOIN batch "+" joined)
    list(JOIN batch ".*:" filter)
    math(EXPR whole "${batch_tenths} / 10")
    math(EXPR tenth "${batch_tenths} % 10")
    qx_add_entry("${PREFIX}/${joined}" "${filter}.*" "${whole}.${tenth}")
  endif()
  set(batch "")
  set(batch_tenths 0)
endmacro()
foreach(suite IN LISTS suites)
  set(name "${PREFIX}/${suite}")
  if(DEFINED tenths_${name} AND tenths_${name} LESS batch_limit)
    list(LENGTH batch size)
    math(EXPR together "${batch_tenths} + ${tenths_${name}}")
    if(together GREATER batch_limit OR size EQUAL 8)
      qx_flush_batch()
    endif()
    list(APPEND batch ${suite})
    math(EXPR batch_tenths "${batch_tenths} + ${tenths_${name}}")
  elseif(DEFINED tenths_${name} AND SPLIT GREATER 0 AND tenths_${name} GREATER split_limit
      AND count_${suite} GREATER 1)
    # A long suite in parts of about SPLIT seconds, its tests dealt out in turn (the slow ones
    # often stand together): on 2 shared processors these suites took seven times their time on
    # an idle machine, and whole they came near their time-out.
    math(EXPR parts "(${tenths_${name}} + ${split_limit} - 1) / ${split_limit}")
    if(parts GREATER count_${suite})
      set(parts ${count_${suite}})
    endif()
    math(EXPR part_tenths "${tenths_${name}} / ${parts}")
    math(EXPR whole "${part_tenths} / 10")
    math(EXPR tenth "${part_tenths} % 10")
    math(EXPR last "${parts} - 1")
    foreach(part RANGE ${last})
      set(filter "")
      set(index 0)
      foreach(test IN LISTS tests_${suite})
        math(EXPR turn "${index} % ${parts}")
        if(turn EQUAL part)
          list(APPEND filter "${suite}.${test}")
        endif()
        math(EXPR index "${index} + 1")
      endforeach()
      list(JOIN filter ":" filter)
      math(EXPR number "${part} + 1")
      qx_add_entry("${name}/${number}" "${filter}" "${whole}.${tenth}")
    endforeach()
  elseif(DEFINED tenths_${name})
    math(EXPR whole "${tenths_${name}} / 10")
    math(EXPR tenth "${tenths_${name}} % 10")
    qx_add_entry("${name}" "${suite}.*" "${whole}.${tenth}")
  else()
    qx_add_entry("${name}" "${suite}.*" "${count_${suite}}")
  endif()
endforeach()
qx_flush_batch()
file(WRITE ${OUTPUT} "${text}")
