# hlx_deliverable(NAME SOURCES...): a shared library named exactly as the
# deliverable (no "lib" prefix), loaded by a platform stand-in through the
# module loader. Only symbols marked HLX_EXPORT leave it, so a second copy
# loaded for another simulated process keeps its own globals.
function(hlx_deliverable name)
  add_library(${name} SHARED ${ARGN})
  set_target_properties(${name} PROPERTIES PREFIX "" CXX_VISIBILITY_PRESET hidden
                        VISIBILITY_INLINES_HIDDEN ON)
  target_link_libraries(${name} PRIVATE platform)
  target_link_options(${name} PRIVATE -Wl,-Bsymbolic -Wl,--no-undefined)
endfunction()

# Test programs compile their sources in batches of eight, one compiler run
# per batch (CMake's unity build): a test file spends most of its compile on
# what every test file shares (GoogleTest, the standard library, the
# platform's headers, the sanitizers' instrumentation of their inline code),
# which a batch pays once. Sources in HLX_UNITY_SKIP (unity_skip.cmake beside
# this file) are compiled alone: each defines a name at file scope (in
# an anonymous namespace or static) that another source of its program defines
# too. A new test source that does the same fails its batch with a
# redefinition: list it there. HLX_UNITY_TESTS=OFF compiles every source alone.
option(HLX_UNITY_TESTS "Compile each test program's sources in batches" ON)
include(${CMAKE_CURRENT_LIST_DIR}/unity_skip.cmake)

# The test programs' own code compiles for debugging (-Og) in every build
# type; what they test keeps the build type's optimisation. Checking and
# calling gains nothing from -O2, and -Og halves the optimiser's share of a
# test batch. The sanitizers instrument it all the same.
set(HLX_TEST_CODE_OPTIONS -Og CACHE STRING "Compiler options for the test programs' own sources")

# Every test program gives each of its tests drives of their own (see the
# source); an object library, so the listener it registers is always linked.
add_library(hlx_test_drive OBJECT ${CMAKE_SOURCE_DIR}/platform/testing/drive/fresh_drive.cpp)
target_link_libraries(hlx_test_drive PRIVATE GTest::gtest)

# hlx_test(NAME SOURCES... [LIBS ...]): a GoogleTest program registered with CTest.
function(hlx_test name)
  cmake_parse_arguments(T "" "" "LIBS" ${ARGN})
  add_executable(${name} ${T_UNPARSED_ARGUMENTS})
  target_compile_options(${name} PRIVATE ${HLX_TEST_CODE_OPTIONS})
  target_link_libraries(${name} PRIVATE hlx_test_drive)
  if(HLX_UNITY_TESTS)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
    # GCC takes every source a batch includes for a header, and a test class
    # outside a source's anonymous namespace deriving from a fixture inside it
    # is then a header's type with internal linkage; alone it is not.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${name} PRIVATE -Wno-subobject-linkage)
    endif()
    foreach(src ${T_UNPARSED_ARGUMENTS})
      if(NOT src MATCHES "^\\$<")
        get_filename_component(abs ${src} ABSOLUTE)
        file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${abs})
        if(rel IN_LIST HLX_UNITY_SKIP)
          set_source_files_properties(${src} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
        endif()
      endif()
    endforeach()
  endif()
  target_link_libraries(${name} PRIVATE platform_testing ${T_LIBS} GTest::gtest GTest::gmock)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300
                       WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/testrun)
endfunction()
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/testrun)

# hlx_embed_files(TARGET HEADER <name.h> FILES <file>...): generates the
# header <name.h> (found by TARGET's sources) holding each file's bytes as
#   inline constexpr unsigned char hlx_file_<stem>[]
# where <stem> is the file name with every character outside [A-Za-z0-9]
# turned into '_' ("1251.bmp" -> hlx_file_1251_bmp). A resource table then
# takes the array, e.g. HLX_BITMAP_RESOURCE(1251, hlx_file_1251_bmp).
function(hlx_embed_files target)
  cmake_parse_arguments(E "" "HEADER" "FILES" ${ARGN})
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/hlx_embedded/${target})
  set(out ${dir}/${E_HEADER})
  set(inputs)
  foreach(f ${E_FILES})
    get_filename_component(abs ${f} ABSOLUTE)
    list(APPEND inputs ${abs})
  endforeach()
  string(REPLACE ";" "|" joined "${inputs}")
  # Made once at configure time as well, so tools that read the sources
  # before a build (the clang syntax pass) find the header.
  if(NOT EXISTS ${out})
    execute_process(COMMAND ${CMAKE_COMMAND} -DOUT=${out} "-DFILES=${joined}" -P ${HLX_CMAKE_DIR}/embed_files.cmake
                    RESULT_VARIABLE embedded)
    if(NOT embedded EQUAL 0)
      message(FATAL_ERROR "hlx_embed_files: could not make ${E_HEADER}")
    endif()
  endif()
  add_custom_command(OUTPUT ${out}
                     COMMAND ${CMAKE_COMMAND} -DOUT=${out} "-DFILES=${joined}" -P ${HLX_CMAKE_DIR}/embed_files.cmake
                     DEPENDS ${inputs} ${HLX_CMAKE_DIR}/embed_files.cmake
                     COMMENT "Embedding ${E_HEADER}" VERBATIM)
  target_sources(${target} PRIVATE ${out})
  target_include_directories(${target} PRIVATE ${dir})
endfunction()
set(HLX_CMAKE_DIR ${CMAKE_CURRENT_LIST_DIR})
