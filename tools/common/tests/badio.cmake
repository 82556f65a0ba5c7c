# The tools given a folder where a file is read, and a standard output that refuses every write
# (/dev/full): each must end with its failure status and say why on standard error. Every row runs
# the tool as a user would; SCRATCH is a folder of this test's own.
file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${SCRATCH}/folder ${SCRATCH}/store)
set(ENV{QX_REGISTRY_DIR} ${SCRATCH}/store)
set(ENV{QT_QPA_PLATFORM} offscreen)
set(ENV{LC_ALL} C)
set(failures "")

# check(STATUS REASON OUTPUT PROGRAM ARGS...): OUTPUT is where standard output goes.
function(check status reason output)
  execute_process(COMMAND ${ARGN} OUTPUT_FILE ${output} ERROR_VARIABLE err RESULT_VARIABLE got
    WORKING_DIRECTORY ${SCRATCH} TIMEOUT 120)
  string(FIND "${err}" "${reason}" at)
  if(NOT got STREQUAL status OR at EQUAL -1)
    string(REPLACE ";" " " line "${ARGN}")
    set(failures "${failures}\n${line} >${output}: status ${got} (want ${status}), want \"${reason}\" on stderr:\n${err}" PARENT_SCOPE)
  endif()
endfunction()

set(none ${SCRATCH}/stdout)
# A folder given as the file to read.
check(2 "vbsrun: cannot read folder: Is a directory" ${none} ${VBSRUN} folder)
check(2 "qxprintlist: folder: cannot be read: Is a directory" ${none} ${QXPRINTLIST} folder out.pdf)
check(2 "qxform: cannot open folder: Is a directory" ${none} ${QXFORM} make folder out.dfn)
check(2 "qxform: cannot open folder: Is a directory" ${none} ${QXFORM} session folder folder)
check(2 "qxformat: cannot read \"folder\": Is a directory" ${none} ${QXFORMAT} export folder out.txt)
if(EXISTS ${SCRATCH}/out.pdf)
  set(failures "${failures}\nqxprintlist wrote out.pdf from a folder")
endif()

# Output that could not be written.
set(full /dev/full)
check(1 "qxreg: cannot write the output" ${full} ${QXREG} dump HKCR)
check(1 "qxreg: cannot write the output" ${full} ${QXREG} export - HKCR)
check(1 "vbsrun: cannot write the output" ${full} ${VBSRUN} ${SAMPLES}/vbsrun/tests/program.vbs)
check(1 "qxformat: cannot write the output" ${full} ${QXFORMAT} value 1.5 2)
check(1 "qxformat: cannot write the output" ${full} ${QXFORMAT} time 100 5)
check(1 "qxtrend: cannot write the output" ${full} ${QXTREND} ${SAMPLES}/qxtrend/samples/fixture.txt)
check(1 "qxchart: cannot write the output" ${full} ${QXCHART} ${SAMPLES}/qxchart/samples/trend.txt
  ${SCRATCH}/chart.png)
# Those that need a unit, a module or a form: their usage is output too.
foreach(tool PXENGINE ALARMDEMO HISTDEMO UNITSIM QXREGSVR QXHOST)
  string(TOLOWER ${tool} name)
  check(1 "${name}: cannot write the output" ${full} ${${tool}} --help)
endforeach()

if(failures)
  message(FATAL_ERROR "tools that did not tell a bad input or output:${failures}")
endif()
