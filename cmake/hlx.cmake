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

# hlx_test(NAME SOURCES... [LIBS ...]): a GoogleTest program registered with CTest.
function(hlx_test name)
  cmake_parse_arguments(T "" "" "LIBS" ${ARGN})
  add_executable(${name} ${T_UNPARSED_ARGUMENTS})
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
