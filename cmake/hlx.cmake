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
