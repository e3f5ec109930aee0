# corvel_package(NAME <target> [PROGRAM <exe-name>] [DEPS ...] [TEST_DEPS ...])
#
# One call per package folder. Sources are picked up from the folder:
#   include/      public headers (the package's contract)
#   src/*.cpp     the library (or, with PROGRAM, the program; src/main.cpp holds main())
#   tests/*.cpp   one GoogleTest binary, <target>_tests, registered with CTest
#
# A PROGRAM package builds its sources other than main.cpp into a library
# <target>_lib, so its tests can link the same code the program runs.
function(corvel_package)
  cmake_parse_arguments(P "" "NAME;PROGRAM" "DEPS;TEST_DEPS" ${ARGN})
  set(dir ${CMAKE_CURRENT_SOURCE_DIR})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${dir}/src/*.cpp)
  set(main_src ${dir}/src/main.cpp)

  if(P_PROGRAM)
    list(REMOVE_ITEM srcs ${main_src})
    set(lib ${P_NAME}_lib)
  else()
    set(lib ${P_NAME})
  endif()

  if(srcs)
    add_library(${lib} STATIC ${srcs})
    corvel_unity_build(${lib})
    target_include_directories(${lib} PUBLIC ${dir}/include PRIVATE ${dir}/src)
    target_link_libraries(${lib} PUBLIC ${P_DEPS})
  else()
    add_library(${lib} INTERFACE)
    target_include_directories(${lib} INTERFACE ${dir}/include)
    target_link_libraries(${lib} INTERFACE ${P_DEPS})
  endif()

  if(P_PROGRAM)
    add_executable(${P_PROGRAM} ${main_src})
    target_include_directories(${P_PROGRAM} PRIVATE ${dir}/src)
    target_link_libraries(${P_PROGRAM} PRIVATE ${lib})
  endif()

  # tests/*.cpp make <target>_tests; tests/<module>/*.cpp make <target>_<module>_tests,
  # so modules of a large package build and run their tests apart.
  file(GLOB test_srcs CONFIGURE_DEPENDS ${dir}/tests/*.cpp)
  if(CORVEL_TESTS AND test_srcs)
    corvel_test_binary(${P_NAME}_tests "${test_srcs}")
  endif()
  file(GLOB test_subdirs LIST_DIRECTORIES true CONFIGURE_DEPENDS ${dir}/tests/*)
  foreach(sub IN LISTS test_subdirs)
    if(IS_DIRECTORY ${sub})
      get_filename_component(subname ${sub} NAME)
      file(GLOB sub_srcs CONFIGURE_DEPENDS ${sub}/*.cpp)
      if(CORVEL_TESTS AND sub_srcs)
        corvel_test_binary(${P_NAME}_${subname}_tests "${sub_srcs}")
      endif()
    endif()
  endforeach()

  # Benchmarks of a package live in bench/<package folder>/*.cpp.
  get_filename_component(folder ${dir} NAME)
  file(GLOB bench_srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/bench/${folder}/*.cpp)
  if(CORVEL_BENCH AND bench_srcs)
    add_executable(bench_${P_NAME} ${bench_srcs})
    target_include_directories(bench_${P_NAME} PRIVATE ${dir}/src)
    target_link_libraries(bench_${P_NAME} PRIVATE ${lib} ${P_TEST_DEPS} benchmark::benchmark benchmark::benchmark_main)
  endif()
endfunction()

# One GoogleTest binary of a package (called by corvel_package, which sets
# dir, lib, P_PROGRAM and P_TEST_DEPS in the caller's scope).
macro(corvel_test_binary name srcs)
  add_executable(${name} ${srcs})
  corvel_unity_build(${name})
  target_include_directories(${name} PRIVATE ${dir}/src ${dir}/tests)
  target_link_libraries(${name} PRIVATE ${lib} ${P_TEST_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  if(P_PROGRAM)
    # End-to-end tests start the real program.
    add_dependencies(${name} ${P_PROGRAM})
    target_compile_definitions(${name} PRIVATE
      CORVEL_PROGRAM_PATH="$<TARGET_FILE:${P_PROGRAM}>"
      CORVEL_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endmacro()

# Compiles the sources of a target in batches when CORVEL_UNITY_BUILD is ON.
# The files of one batch share a translation unit, so file-local names
# (anonymous namespaces, statics) must differ between the files of a folder;
# a file that cannot share one sets SKIP_UNITY_BUILD_INCLUSION. The fuzz build
# (clang) compiles each file alone: clang reports unused file-local constants
# only in the file being compiled, so batches would hide them.
function(corvel_unity_build target)
  if(CORVEL_UNITY_BUILD AND NOT CORVEL_FUZZ)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${CORVEL_UNITY_BATCH_SIZE})
  endif()
endfunction()
