add_library(zavex_sound STATIC
    ${CMAKE_CURRENT_LIST_DIR}/block.cpp
    ${CMAKE_CURRENT_LIST_DIR}/output.cpp
    ${CMAKE_CURRENT_LIST_DIR}/player_lock.cpp
    ${CMAKE_CURRENT_LIST_DIR}/song_life.cpp)
find_package(Threads REQUIRED)
target_link_libraries(zavex_sound PUBLIC zavex_xm zavex_sound_core zavex_platform Threads::Threads)
