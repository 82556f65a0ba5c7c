# `TOOL --help`: the usage on standard output and status 0 (a usage asked for is no error).
# cmake -DTOOL=path -P help_check.cmake
execute_process(COMMAND ${TOOL} --help RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 30)
if(NOT status STREQUAL "0")
  message(FATAL_ERROR "${TOOL} --help ended with ${status}\nstdout: ${out}\nstderr: ${err}")
endif()
if(NOT out MATCHES "^usage: ")
  message(FATAL_ERROR "${TOOL} --help printed no usage on standard output\nstdout: ${out}\nstderr: ${err}")
endif()
