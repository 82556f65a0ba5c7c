# qx_add_fuzz(NAME name SOURCES ... LIBS ... [CORPUS dir] [OPTIONS libfuzzer flags...])
# One libFuzzer program per parser of outside input, built only with -DQX_FUZZ=ON (clang).
# The seed corpus lives in the tree (default: fuzz/corpus/<name> beside the source);
# scripts/fuzz.sh runs the targets, with OPTIONS (e.g. -max_len=65536) on every run.
function(qx_add_fuzz)
  if(NOT QX_FUZZ)
    return()
  endif()
  cmake_parse_arguments(F "" "NAME;CORPUS" "SOURCES;LIBS;OPTIONS" ${ARGN})
  if(NOT F_CORPUS)
    set(F_CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/${F_NAME})
  endif()
  add_executable(fuzz_${F_NAME} ${F_SOURCES})
  target_compile_options(fuzz_${F_NAME} PRIVATE -fsanitize=fuzzer)
  target_link_options(fuzz_${F_NAME} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(fuzz_${F_NAME} PRIVATE ${F_LIBS} Threads::Threads)
  list(JOIN F_OPTIONS " " options)
  set_property(GLOBAL APPEND PROPERTY QX_FUZZ_TARGETS "${F_NAME}|${F_CORPUS}|${options}")
endfunction()

# Writes the list of fuzz targets of this build, one "name|binary|corpusdir|options" a line, to
# fuzz-targets.txt in the build tree: scripts/fuzz.sh runs what the build has, so a folder that
# adds a target needs no change anywhere else. Called once, after every folder was added.
function(qx_write_fuzz_targets)
  if(NOT QX_FUZZ)
    return()
  endif()
  get_property(entries GLOBAL PROPERTY QX_FUZZ_TARGETS)
  set(lines "")
  foreach(entry ${entries})
    string(REPLACE "|" ";" parts "${entry}")
    list(GET parts 0 name)
    list(GET parts 1 corpus)
    list(GET parts 2 options)
    string(APPEND lines "${name}|$<TARGET_FILE:fuzz_${name}>|${corpus}|${options}\n")
  endforeach()
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/fuzz-targets.txt CONTENT "${lines}")
endfunction()
