# Folder conventions shared by every part of the tree:
#   <folder>/include/   public headers (exported API), PUBLIC include directory
#   <folder>/           everything else, PRIVATE
#   *_unittest.cc       GoogleTest sources of the folder's test binary
#   *_benchmark.cc      Google Benchmark sources of the folder's benchmark binary
#   *_testutil.cc       helpers shared by the folder's tests and benchmarks
#   *_fuzzer.cc         libFuzzer programs (clang build with LUMO_FUZZ), seeds
#                       in fuzz_corpus/<name>/ beside them
# Sources are picked up by glob so that adding a file needs no CMake edit.

function(lumo_glob_sources out dir)
  file(GLOB_RECURSE all CONFIGURE_DEPENDS "${dir}/*.cc" "${dir}/*.cpp" "${dir}/*.c")
  set(result)
  foreach(f IN LISTS all)
    if(NOT f MATCHES "_(unittest|benchmark|testutil|fuzzer|main)\\.(cc|cpp|c)$")
      list(APPEND result "${f}")
    endif()
  endforeach()
  set(${out} "${result}" PARENT_SCOPE)
endfunction()

function(lumo_glob_kind out dir kind)
  file(GLOB_RECURSE all CONFIGURE_DEPENDS "${dir}/*_${kind}.cc" "${dir}/*_${kind}.cpp")
  set(${out} "${all}" PARENT_SCOPE)
endfunction()

# clipdeck_component(<name> [DEPS targets...])
# An object library whose objects go into libclipdeck.so and into the static
# clipdeck_internal that tests link (so tests can reach internals).
function(clipdeck_component name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  lumo_glob_sources(srcs "${CMAKE_CURRENT_SOURCE_DIR}")
  if(NOT srcs)
    set(srcs "${PROJECT_SOURCE_DIR}/cmake/empty.cc")  # a folder not yet filled
  endif()
  add_library(${name} OBJECT ${srcs})
  target_include_directories(${name}
    PUBLIC $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}/include>
    PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC clipdeck_headers ${ARG_DEPS})
  target_compile_definitions(${name} PRIVATE CLIPDECK_BUILDING)
  set_property(GLOBAL APPEND PROPERTY CLIPDECK_COMPONENTS ${name})
endfunction()

# lumo_tests(<name> [LIBS targets...]): the folder's *_unittest.cc as one
# GoogleTest binary, each test registered with CTest. Tests list the object
# libraries they need directly (their objects go into the test binary; object
# files do not travel transitively), so a neighbour folder that is mid-change
# cannot break them. Do not mix them with clipdeck_internal in one binary.
# NO_UTILS: the folder's *_testutil.cc are a target of their own, in LIBS.
# DIR: the folder (the current source folder by default).
function(lumo_tests name)
  cmake_parse_arguments(ARG "NO_UTILS" "DIR" "LIBS" ${ARGN})
  if(NOT ARG_DIR)
    set(ARG_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  endif()
  lumo_glob_kind(tests "${ARG_DIR}" unittest)
  if(NOT tests)
    return()
  endif()
  set(utils)
  if(NOT ARG_NO_UTILS)
    lumo_glob_kind(utils "${ARG_DIR}" testutil)
  endif()
  add_executable(${name} ${tests} ${utils})
  target_include_directories(${name} PRIVATE ${ARG_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    LUMO_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    LUMO_BINARY_DIR="${PROJECT_BINARY_DIR}"
    LUMO_TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/../shared/data")
  include(GoogleTest)
  # NO_PRETTY_VALUES: a parameterised test is named by its index, not by the
  # bytes of its parameter (pointers among them), so names are the same in
  # every run.
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    NO_PRETTY_VALUES
    DISCOVERY_TIMEOUT 120
    PROPERTIES TIMEOUT 600)
endfunction()

# lumo_benchmarks(<name> [NO_UTILS] [DIR folder] [LIBS targets...]): the
# folder's *_benchmark.cc.
function(lumo_benchmarks name)
  cmake_parse_arguments(ARG "NO_UTILS" "DIR" "LIBS" ${ARGN})
  if(NOT ARG_DIR)
    set(ARG_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  endif()
  lumo_glob_kind(benches "${ARG_DIR}" benchmark)
  if(NOT benches)
    return()
  endif()
  set(utils)
  if(NOT ARG_NO_UTILS)
    lumo_glob_kind(utils "${ARG_DIR}" testutil)
  endif()
  add_executable(${name} ${benches} ${utils})
  target_include_directories(${name} PRIVATE ${ARG_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark_main)
  target_compile_definitions(${name} PRIVATE
    LUMO_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    LUMO_BINARY_DIR="${PROJECT_BINARY_DIR}"
    LUMO_TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/../shared/data")
  set_property(GLOBAL APPEND PROPERTY LUMO_BENCHMARKS ${name})
endfunction()

# lumo_fuzzers([DIR folder] [LIBS targets...] [INCLUDES dirs...]): each
# *_fuzzer.cc of the folder as a libFuzzer program of that name, built in a
# clang build with LUMO_FUZZ (part of the target "fuzzers"). CTest runs each
# as Fuzz.<name>:
# its seeds (fuzz_corpus/<name>/ beside the source) and then new inputs for
# LUMO_FUZZ_SECONDS (20 by default); see cmake/run_fuzzer.sh.
function(lumo_fuzzers)
  if(NOT LUMO_FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "" "DIR" "LIBS;INCLUDES" ${ARGN})
  if(NOT ARG_DIR)
    set(ARG_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  endif()
  lumo_glob_kind(sources "${ARG_DIR}" fuzzer)
  foreach(src IN LISTS sources)
    get_filename_component(name "${src}" NAME_WE)
    get_filename_component(dir "${src}" DIRECTORY)
    add_executable(${name} ${src})
    target_include_directories(${name} PRIVATE ${ARG_DIR} ${ARG_INCLUDES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    add_dependencies(fuzzers ${name})
    add_test(NAME Fuzz.${name}
             COMMAND bash ${PROJECT_SOURCE_DIR}/cmake/run_fuzzer.sh $<TARGET_FILE:${name}>
                     ${dir}/fuzz_corpus/${name})
    set_tests_properties(Fuzz.${name} PROPERTIES TIMEOUT 7200)
  endforeach()
endfunction()
