# Runs RUNNER on SCRIPT and compares what it printed (standard output, then standard error,
# then "status N") with the file EXPECTED.
execute_process(COMMAND ${RUNNER} --time-limit 5000 ${SCRIPT}
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status TIMEOUT 50)
get_filename_component(name ${SCRIPT} NAME)
string(REPLACE "${SCRIPT}" "${name}" err "${err}")
set(actual "${out}${err}status ${status}\n")
file(READ ${EXPECTED} expected)
if(NOT actual STREQUAL expected)
  message(FATAL_ERROR "vbsrun output differs from ${EXPECTED}:\n--- got ---\n${actual}--- expected ---\n${expected}")
endif()
