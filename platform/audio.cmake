# The audio device: the interface, the SDL2 backend (sound card, or SDL's
# dummy and disk drivers) and the hand-clocked backend for tests.
find_package(SDL2 REQUIRED)
find_package(Threads REQUIRED)
add_library(zavex_platform_audio STATIC
    ${CMAKE_CURRENT_LIST_DIR}/audio_manual.cpp
    ${CMAKE_CURRENT_LIST_DIR}/audio_sdl.cpp
    ${CMAKE_CURRENT_LIST_DIR}/audio_thread.cpp)
if(TARGET SDL2::SDL2)
    target_link_libraries(zavex_platform_audio PRIVATE SDL2::SDL2)
else()
    target_include_directories(zavex_platform_audio PRIVATE ${SDL2_INCLUDE_DIRS})
    target_link_libraries(zavex_platform_audio PRIVATE ${SDL2_LIBRARIES})
endif()
target_link_libraries(zavex_platform_audio PUBLIC Threads::Threads)
