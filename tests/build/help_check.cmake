# What every tool answers on its command line, one row per way of asking:
# `TOOL --help` and `TOOL --help extra`: the usage on standard output and status 0 (a usage asked
# for is no error); `TOOL --no-such-option`: status 2, the option named on standard error.
# cmake -DTOOL=path -P help_check.cmake
foreach(extra "" "extra")
  execute_process(COMMAND ${TOOL} --help ${extra} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err
    TIMEOUT 30)
  if(NOT status STREQUAL "0")
    message(FATAL_ERROR "${TOOL} --help ${extra} ended with ${status}\nstdout: ${out}\nstderr: ${err}")
  endif()
  if(NOT out MATCHES "^usage: ")
    message(FATAL_ERROR "${TOOL} --help ${extra} printed no usage on standard output\nstdout: ${out}\nstderr: ${err}")
  endif()
endforeach()
execute_process(COMMAND ${TOOL} --no-such-option RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err
  TIMEOUT 30)
if(NOT status STREQUAL "2" OR NOT err MATCHES "--no-such-option")
  message(FATAL_ERROR "${TOOL} --no-such-option ended with ${status}, the option not named on standard error "
    "as it must be\nstdout: ${out}\nstderr: ${err}")
endif()
