# `cmake --install BUILD --prefix DIR`: what a program outside this tree
# builds and runs with (docs/opengl-apps.md):
#   include/hlxwin32.h
#   lib/hlx/           the application library, its start object and
#                      libOpenGL.so.0, the platform library and the drivers
#                      (found at run time beside the application library)
#   lib/cmake/HLX/     find_package(HLX) -> HLX::hlxapp, HLX::glu
#   lib/pkgconfig/     hlxapp.pc
#   share/hlx/samples/ the samples' sources and a CMakeLists.txt for them
# Included at the end of the top-level list, once the drivers' targets exist.
set(HLX_INSTALL_LIBDIR lib/hlx)
set(_hlx_sdk ${CMAKE_SOURCE_DIR}/platform/sdk)

# Each library finds the others beside itself.
set_target_properties(platform hlxapp_runtime hlxapp_opengl hlxqm hlxq hlxqgl PROPERTIES INSTALL_RPATH "$ORIGIN")
install(TARGETS platform hlxapp_runtime hlxapp_opengl hlxqm hlxq hlxqgl
        LIBRARY DESTINATION ${HLX_INSTALL_LIBDIR} NAMELINK_SKIP)
install(FILES $<TARGET_OBJECTS:hlxapp> DESTINATION ${HLX_INSTALL_LIBDIR} RENAME hlxapp_start.o)
install(FILES ${_hlx_sdk}/include/hlxwin32.h DESTINATION include)

# A program linking libraries built with the sanitisers needs their run time.
set(HLX_APP_LINK_OPTIONS "")
if(HLX_SANITIZE)
  set(HLX_APP_LINK_OPTIONS "-fsanitize=address,undefined")
endif()
string(REPLACE ";" " " HLX_APP_LINK_OPTIONS_TEXT "${HLX_APP_LINK_OPTIONS}")
set(PROJECT_VERSION_TEXT 1.0)
configure_file(${_hlx_sdk}/package/HLXConfig.cmake.in ${CMAKE_BINARY_DIR}/package/HLXConfig.cmake @ONLY)
configure_file(${_hlx_sdk}/package/hlxapp.pc.in ${CMAKE_BINARY_DIR}/package/hlxapp.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/package/HLXConfig.cmake DESTINATION lib/cmake/HLX)
install(FILES ${CMAKE_BINARY_DIR}/package/hlxapp.pc DESTINATION lib/pkgconfig)
