# SPDX-License-Identifier: GPL-3.0-or-later
# What `cmake --install` puts on a system: the viewer, the command-line
# programs with a man page each (made from their --help by help2man at build
# time), a desktop entry, the viewer's icons, its AppStream metadata and a
# thumbnailer for NFO files.
#
# zavex_install_program(<target>)
#   Installs a command-line program into bin/ and its man page into
#   share/man/man1. The page's one-line description is the target's
#   ZAVEX_SUMMARY property. tools/ calls this for every program it builds,
#   except those marked ZAVEX_BUILD_ONLY.
#
# The viewer's icons: whoever generates them sets the global property
# ZAVEX_VIEWER_ICONS to pairs of a size and a PNG file in the build tree (16,
# 32, 48, 128 and 256 pixels); zavex_install_viewer() installs them into the
# hicolor theme for the desktop entry, with the AppStream metadata and the
# thumbnailer.

include(GNUInstallDirs)
find_program(ZAVEX_HELP2MAN help2man)
if(NOT ZAVEX_HELP2MAN)
    message(STATUS "help2man not found: the programs are installed without man pages "
                   "(scripts/deps installs it)")
endif()

function(zavex_install_program target)
    install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    # help2man runs the program, which a cross build cannot do.
    if(NOT ZAVEX_HELP2MAN OR CMAKE_CROSSCOMPILING)
        return()
    endif()
    get_target_property(name ${target} OUTPUT_NAME)
    if(NOT name)
        set(name ${target})
    endif()
    get_target_property(summary ${target} ZAVEX_SUMMARY)
    if(NOT summary)
        set(summary "a tool of Zavex Nfo Viewer")
    endif()
    set(page ${PROJECT_BINARY_DIR}/man/${name}.1)
    # The sections --help has no room for (examples, exit status, see also)
    # come from resources/man/NAME.h2m.
    set(include ${PROJECT_SOURCE_DIR}/resources/man/${name}.h2m)
    set(include_option)
    set(include_depends)
    if(EXISTS ${include})
        set(include_option --include=${include})
        set(include_depends ${include})
    endif()
    add_custom_command(
        OUTPUT ${page}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
        COMMAND ${ZAVEX_HELP2MAN} --no-info --section=1 --name=${summary}
                --source=Zavex ${include_option} --output=${page} $<TARGET_FILE:${target}>
        DEPENDS ${target} ${include_depends}
        COMMENT "Writing the man page of ${name}"
        VERBATIM)
    add_custom_target(${target}_man ALL DEPENDS ${page})
    install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endfunction()

function(zavex_install_viewer)
    if(NOT TARGET zavex-nfo-viewer)
        return()
    endif()
    if(TARGET zavex-nfo-viewer-base)
        # Made by zavex-nfo make, not linked: installed as the file it is.
        # Stripping it (install/strip, dh_strip) keeps its content section.
        get_property(viewer GLOBAL PROPERTY ZAVEX_VIEWER_FILE)
        install(PROGRAMS ${viewer} DESTINATION ${CMAKE_INSTALL_BINDIR})
    else()
        install(TARGETS zavex-nfo-viewer RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    endif()
    install(FILES ${PROJECT_SOURCE_DIR}/resources/zavex-nfo-viewer.desktop
            DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
    install(FILES ${PROJECT_SOURCE_DIR}/resources/zavex-nfo-viewer.1
            DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    install(FILES ${PROJECT_SOURCE_DIR}/resources/org.example.ZavexNfoViewer.metainfo.xml
            DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
    # File managers draw .nfo files with zavex-nfo render on the viewer's skin.
    if(TARGET zavex-nfo)
        install(FILES ${PROJECT_SOURCE_DIR}/resources/zavex-nfo.thumbnailer
                DESTINATION ${CMAKE_INSTALL_DATADIR}/thumbnailers)
    endif()
    # The recipe of the viewer's own skin: zavex-skingen's help and man page
    # point to it as the list of the recipe commands.
    if(TARGET zavex-skingen)
        install(FILES ${PROJECT_SOURCE_DIR}/resources/skin.recipe
                DESTINATION ${CMAKE_INSTALL_DATADIR}/zavex-nfo)
    endif()
    # The icon at each size the desktop asks for, each drawn at its size.
    get_property(icons GLOBAL PROPERTY ZAVEX_VIEWER_ICONS)
    foreach(size 16 32 48 128 256)
        list(FIND icons ${size} at)
        if(at LESS 0)
            continue()
        endif()
        math(EXPR at "${at} + 1")
        list(GET icons ${at} icon)
        install(FILES ${icon} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
                RENAME zavex-nfo-viewer.png)
    endforeach()
    if(NOT icons)
        message(STATUS "No viewer icons yet (ZAVEX_VIEWER_ICONS unset): the desktop entry "
                       "is installed without one")
    endif()
endfunction()
