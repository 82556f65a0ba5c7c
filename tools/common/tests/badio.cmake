# The tools given a folder or a missing file where a file is read, --forms naming no folder, a
# standard output that refuses every write (/dev/full), an output file that refuses every write,
# and an empty import: each must end with its failure status and say why on standard error.
# Every row runs the tool as a user would; SCRATCH is a folder of this test's own.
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
check(5 "qxhost: the form did not load: cannot read folder: Is a directory" ${none} ${QXHOST} --png out.png folder)
if(EXISTS ${SCRATCH}/out.pdf)
  set(failures "${failures}\nqxprintlist wrote out.pdf from a folder")
endif()
# A folder or a missing file as the form, script, import or unit: the file and the system's reason.
file(WRITE ${SCRATCH}/start.session "start\n")
foreach(input folder missing)
  if(input STREQUAL folder)
    set(why "Is a directory")
  else()
    set(why "No such file or directory")
  endif()
  set(told "${input}: cannot read ${input}: ${why}")
  check(2 "qxform: ${told}" ${none} ${QXFORM} session ${input} start.session)
  check(2 "qxform: ${told}" ${none} ${QXFORM} program ${input})
  check(1 "qxform: ${told}" ${none} ${QXFORM} dump ${input})
  check(2 "qxrender: ${told}" ${none} ${QXRENDER} --page ${input} out.png)
  check(2 "qxchart: cannot read ${input}: ${why}" ${none} ${QXCHART} ${input} out.png)
  check(2 "qxtrend: cannot read ${input}: ${why}" ${none} ${QXTREND} ${input})
  check(2 "qxdraw: cannot read ${input}: ${why}" ${none} ${QXDRAW} ${input} out.png)
  check(1 "qxreg: cannot read ${input}: ${why}" ${none} ${QXREG} import ${input})
  check(2 "unitsim: cannot read ${input}: ${why}" ${none} ${UNITSIM} --unit ${input})
endforeach()

# Output that could not be written.
# A file that never ends (a link to /dev/zero) is refused at the tool's bound, not read until
# memory runs out.
file(CREATE_LINK /dev/zero ${SCRATCH}/endless SYMBOLIC)
check(2 "vbsrun: cannot read endless: larger than 16 MiB" ${none} ${VBSRUN} endless)
check(2 "qxdraw: cannot read endless: larger than 16 MiB" ${none} ${QXDRAW} endless out.png)
check(2 "qxprintlist: endless:1: line too long" ${none} ${QXPRINTLIST} endless out.pdf)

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

# An output FILE that refuses every write: a link to /dev/full (the device itself is never given:
# a tool that replaced its file would replace the machine's device). The write's refusal is told
# and the link is written through, never replaced by a file of its own.
# check_full(LINK STATUS REASON PROGRAM ARGS...): LINK is made afresh in SCRATCH for the row.
function(check_full link status reason)
  file(REMOVE ${SCRATCH}/${link})
  file(CREATE_LINK /dev/full ${SCRATCH}/${link} SYMBOLIC)
  check(${status} "${reason}" ${none} ${ARGN})
  if(NOT IS_SYMLINK ${SCRATCH}/${link})
    string(REPLACE ";" " " line "${ARGN}")
    set(failures "${failures}\n${line}: ${link} is no longer a link to /dev/full")
  endif()
  set(failures "${failures}" PARENT_SCOPE)
endfunction()

set(nospace "There is not enough space on the disk.")
file(WRITE ${SCRATCH}/out.desc "form text=\"Out\"\npage 100 60 viewer=1\nlayer 0 \"Everyone\"\n"
  "object CTextOb Title 10 10 90 30 layer=0 Text=\"Out\"\n")
check(0 "" ${none} ${QXFORM} make out.desc out.dfn)
# --forms naming no folder (missing, a plain file) is refused before anything is looked for there.
foreach(forms missing out.desc)
  if(forms STREQUAL missing)
    set(why "No such file or directory")
  else()
    set(why "Not a directory")
  endif()
  set(told "--forms needs a folder: ${forms}: ${why}")
  check(2 "qxform: ${told}" ${none} ${QXFORM} session --forms ${forms} out.dfn start.session)
  check(2 "qxrender: ${told}" ${none} ${QXRENDER} --page --forms ${forms} out.dfn out.png)
  check(2 "unitsim: ${told}" ${none} ${UNITSIM} --forms ${forms})
endforeach()
if(EXISTS ${SCRATCH}/out.png)
  set(failures "${failures}\nqxrender drew out.png with --forms naming no folder")
endif()
check_full(full.dfn 1 "qxform: full.dfn: Disk full while accessing" ${QXFORM} make out.desc full.dfn)
check_full(full.dfn 1 "qxform: full.dfn: Disk full while accessing" ${QXFORM} make out.desc full.dfn --gzip)
check_full(full.png 1 "qxdraw: cannot write full.png: ${nospace}" ${QXDRAW} ${SAMPLES}/qxdraw/samples/mapping.txt
  full.png)
check_full(full.png 1 "qxchart: cannot write full.png: ${nospace}" ${QXCHART} ${SAMPLES}/qxchart/samples/trend.txt
  full.png)
file(READ ${SAMPLES}/qxchart/samples/trend.txt chart)
foreach(kind bmp jpeg)
  file(WRITE ${SCRATCH}/export-${kind}.txt "${chart}\nexport ${kind} full.${kind}\n")
  check_full(full.${kind} 1 "export: cannot write full.${kind}: ${nospace}" ${QXCHART} export-${kind}.txt
    chart.png)
endforeach()
# PDF pages: the list printer and the chart's print, written through the link as PNGs are.
check_full(full.pdf 1 "qxprintlist: cannot write full.pdf: ${nospace}" ${QXPRINTLIST}
  ${SAMPLES}/qxprintlist/samples/alarms.txt full.pdf)
check(1 "qxprintlist: cannot write none/out.pdf: " ${none} ${QXPRINTLIST} ${SAMPLES}/qxprintlist/samples/alarms.txt
  none/out.pdf)
file(WRITE ${SCRATCH}/print-full.txt "${chart}\nprint full.pdf\n")
check_full(full.pdf 1 "print: cannot write full.pdf: ${nospace}" ${QXCHART} print-full.txt chart.png)
check_full(full.png 1 "qxtrend: cannot write full.png: ${nospace}" ${QXTREND}
  ${SAMPLES}/qxtrend/samples/fixture.txt full.png)
check_full(full.png 1 "qxrender: cannot write full.png: ${nospace}" ${QXRENDER} --page out.dfn full.png)
foreach(command render shot)
  file(WRITE ${SCRATCH}/${command}.session "start\n${command} full.png\n")
  check_full(full.png 2 "qxform: ${command}.session:2: cannot write full.png: ${nospace}" ${QXFORM} session
    out.dfn ${command}.session)
endforeach()
# qxhost's two modes, with the viewer and the control module registered in the test's store.
if(PELLINX AND ORVANEVIEW)
  check(0 "" ${none} ${QXREGSVR} ${PELLINX} ${ORVANEVIEW})
  file(WRITE ${SCRATCH}/label.page "usermode 0\ncontrol label PellinX.DynLabelCtrl.1 10 10 100 20\n")
  check_full(full.png 1 "qxhost: cannot write full.png: ${nospace}" ${QXHOST} --settle 100 --png full.png
    ${SCRATCH}/out.dfn)
  check_full(full.png 1 "qxhost: cannot write full.png: ${nospace}" ${QXHOST} --page label.page --run-ms 100
    --png full.png)
endif()

# An import with no header line at all (empty or blank) is refused as one with another first line.
file(WRITE ${SCRATCH}/empty.reg "")
file(WRITE ${SCRATCH}/blank.reg "\n  \n\n")
foreach(text empty.reg blank.reg /dev/null)
  check(1 "qxreg: ${text} line 1: the first line is not \"Windows Registry Editor Version 5.00\"; nothing was imported"
    ${none} ${QXREG} import ${text})
endforeach()

if(failures)
  message(FATAL_ERROR "tools that did not tell a bad input or output:${failures}")
endif()
