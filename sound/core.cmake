add_library(zavex_sound_core STATIC
    ${CMAKE_CURRENT_LIST_DIR}/input.cpp)
