# The drawing side of the platform layer: software raster, the code page 437
# font and text drawing, embedded resources, the payload record and picture
# decoding. No window system here; window.cmake adds the SDL2 host on top.

include(${PROJECT_SOURCE_DIR}/cmake/embed.cmake)

find_package(JPEG REQUIRED)

# The glyphs come from a freely licensed bitmap font of the system (xfonts-base)
# through the code page 437 charmap of glibc's locale data (locales); the
# console screen map of console-data names the pictures (smileys, arrows, card
# suits) a PC screen shows for the control bytes, which the charmap leaves as
# control codes.
set(ZAVEX_FONT_FILE /usr/share/fonts/X11/misc/5x8.pcf.gz CACHE FILEPATH
    "5 x 8 Unicode bitmap font (PCF) the code page 437 glyphs are taken from")
set(ZAVEX_CP437_CHARMAP /usr/share/i18n/charmaps/IBM437.gz CACHE FILEPATH
    "glibc charmap of code page 437")
set(ZAVEX_CONSOLE_TABLE /usr/share/consoletrans/cp437.sfm.gz CACHE FILEPATH
    "screen font map naming the graphic characters of the control bytes (0xNN U+XXXX lines)")
foreach(input ZAVEX_FONT_FILE ZAVEX_CP437_CHARMAP)
    if(NOT EXISTS ${${input}})
        message(FATAL_ERROR "${input} (${${input}}) not found: install xfonts-base and locales")
    endif()
endforeach()
set(console_table ${ZAVEX_CONSOLE_TABLE})
if(NOT EXISTS "${console_table}")
    message(WARNING "${ZAVEX_CONSOLE_TABLE} not found (console-data): "
                    "the control bytes 01-1F and 7F of the font stay blank")
    set(console_table "")
endif()

set(ZAVEX_GLYPH_TABLE ${CMAKE_CURRENT_BINARY_DIR}/generated/cp437_glyphs.inc)
add_custom_command(
    OUTPUT ${ZAVEX_GLYPH_TABLE}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/generated
    COMMAND zavex_fontgen ${ZAVEX_FONT_FILE} ${ZAVEX_CP437_CHARMAP} ${ZAVEX_GLYPH_TABLE}
            ${console_table}
    DEPENDS zavex_fontgen ${ZAVEX_FONT_FILE} ${ZAVEX_CP437_CHARMAP} ${console_table}
    COMMENT "Converting the code page 437 font"
    VERBATIM)

add_library(zavex_platform STATIC
    ${CMAKE_CURRENT_LIST_DIR}/raster.cpp
    ${CMAKE_CURRENT_LIST_DIR}/font.cpp
    ${CMAKE_CURRENT_LIST_DIR}/text.cpp
    ${CMAKE_CURRENT_LIST_DIR}/resources.cpp
    ${CMAKE_CURRENT_LIST_DIR}/payload.cpp
    ${CMAKE_CURRENT_LIST_DIR}/image_jpeg.cpp
    ${CMAKE_CURRENT_LIST_DIR}/image_bmp.cpp
    ${ZAVEX_GLYPH_TABLE})
target_include_directories(zavex_platform PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/generated)
target_link_libraries(zavex_platform PRIVATE JPEG::JPEG)
