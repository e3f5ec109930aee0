# corvel_fuzz_target(NAME <name> DEPS <targets...> [SOURCES <files...>] [INCLUDES <dirs...>])
#
# One call per reader of untrusted bytes (see fuzz/README.md). In fuzz/:
#   <name>_fuzz.cpp     defines LLVMFuzzerTestOneInput (the default SOURCES)
#   <name>_seeds.cpp    writes the seed inputs with the project's own writers
#   corpus/<name>/      the seeds, as fuzz_seeds writes them (committed)
#   regressions/<name>/ inputs that once failed, kept forever (committed)
# INCLUDES adds private header folders (a program's src/, as its tests use).
#
# Usual build (CORVEL_TESTS): fuzz_<name>_replay, the entry point with a
# plain main() that feeds it files, is registered as the CTest test
# fuzz.<name> over corpus/<name> and regressions/<name>.
# Fuzz build (CORVEL_FUZZ, clang): fuzz_<name>, linked with libFuzzer.
# The usual build also makes fuzz_seeds from every <name>_seeds.cpp.
function(corvel_fuzz_target)
  cmake_parse_arguments(F "" "NAME" "DEPS;SOURCES;INCLUDES" ${ARGN})
  set(dir ${CMAKE_CURRENT_SOURCE_DIR})
  if(NOT F_SOURCES)
    set(F_SOURCES ${dir}/${F_NAME}_fuzz.cpp)
  endif()

  if(CORVEL_FUZZ)
    set(exe fuzz_${F_NAME})
    add_executable(${exe} ${F_SOURCES})
    target_link_options(${exe} PRIVATE -fsanitize=fuzzer)
    add_dependencies(fuzz_all ${exe})
    file(APPEND ${CMAKE_CURRENT_BINARY_DIR}/targets.txt "${F_NAME}\n")
  elseif(CORVEL_TESTS)
    set(exe fuzz_${F_NAME}_replay)
    add_executable(${exe} ${F_SOURCES} $<TARGET_OBJECTS:fuzz_replay_main>)
    add_test(NAME fuzz.${F_NAME}
             COMMAND ${exe} ${dir}/corpus/${F_NAME} ${dir}/regressions/${F_NAME})
    set_tests_properties(fuzz.${F_NAME} PROPERTIES TIMEOUT 120)
  else()
    return()
  endif()
  target_include_directories(${exe} PRIVATE ${dir} ${F_INCLUDES})
  target_link_libraries(${exe} PRIVATE ${F_DEPS})

  if(TARGET fuzz_seeds AND EXISTS ${dir}/${F_NAME}_seeds.cpp)
    target_sources(fuzz_seeds PRIVATE ${dir}/${F_NAME}_seeds.cpp)
    target_include_directories(fuzz_seeds PRIVATE ${F_INCLUDES})
    target_link_libraries(fuzz_seeds PRIVATE ${F_DEPS})
  endif()
endfunction()
