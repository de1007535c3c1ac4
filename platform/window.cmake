# The SDL2 window host: the dialog window, its modal loop, timers, buttons,
# dragging, minimizing and the message box. It draws with the raster layer.
if(NOT TARGET zavex_platform)
    return()
endif()
find_package(PkgConfig REQUIRED)
pkg_check_modules(ZAVEX_SDL2 REQUIRED IMPORTED_TARGET sdl2)
pkg_check_modules(ZAVEX_X11 REQUIRED IMPORTED_TARGET x11)

add_library(zavex_platform_window STATIC ${CMAKE_CURRENT_LIST_DIR}/window.cpp)
target_link_libraries(zavex_platform_window
    PUBLIC zavex_platform
    PRIVATE PkgConfig::ZAVEX_SDL2 PkgConfig::ZAVEX_X11)
