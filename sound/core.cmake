add_library(zavex_sound_core STATIC
    ${CMAKE_CURRENT_LIST_DIR}/input.cpp
    ${CMAKE_CURRENT_LIST_DIR}/mixer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tempo.cpp)
# The mixer's sums are pinned to double-precision products and float stores
# frame by frame; a fused multiply-add (when the target has one) would round
# differently.
target_compile_options(zavex_sound_core PRIVATE -ffp-contract=off)
