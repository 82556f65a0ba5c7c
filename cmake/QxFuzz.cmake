# qx_add_fuzz(NAME name SOURCES ... LIBS ... [CORPUS dir])
# One libFuzzer program per parser of outside input, built only with -DQX_FUZZ=ON (clang).
# The seed corpus lives in the tree (default: fuzz/corpus/<name> beside the source);
# scripts/fuzz.sh runs the targets.
function(qx_add_fuzz)
  if(NOT QX_FUZZ)
    return()
  endif()
  cmake_parse_arguments(F "" "NAME;CORPUS" "SOURCES;LIBS" ${ARGN})
  if(NOT F_CORPUS)
    set(F_CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/${F_NAME})
  endif()
  add_executable(fuzz_${F_NAME} ${F_SOURCES})
  target_compile_options(fuzz_${F_NAME} PRIVATE -fsanitize=fuzzer)
  target_link_options(fuzz_${F_NAME} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(fuzz_${F_NAME} PRIVATE ${F_LIBS} Threads::Threads)
  set_property(GLOBAL APPEND PROPERTY QX_FUZZ_TARGETS "${F_NAME}|${F_CORPUS}")
endfunction()
