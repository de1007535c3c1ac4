# What `cmake --install` puts on a system: the viewer, the command-line
# programs with a man page each (made from their --help by help2man at build
# time), a desktop entry and the viewer's icon.
#
# zavex_install_program(<target>)
#   Installs a command-line program into bin/ and its man page into
#   share/man/man1. The page's one-line description is the target's
#   ZAVEX_SUMMARY property. tools/ calls this for every program it builds,
#   except those marked ZAVEX_BUILD_ONLY.
#
# The viewer's icon: whoever generates it sets the global property
# ZAVEX_VIEWER_ICON_PNG to the PNG file in the build tree (and may add the
# target that makes it as ZAVEX_VIEWER_ICON_TARGET); zavex_install_viewer()
# installs it for the desktop entry.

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
        # Made by zavex-nfo make, not linked: installed as the file it is
        # (never stripped, which would drop the content appended to it).
        get_property(viewer GLOBAL PROPERTY ZAVEX_VIEWER_FILE)
        install(PROGRAMS ${viewer} DESTINATION ${CMAKE_INSTALL_BINDIR})
    else()
        install(TARGETS zavex-nfo-viewer RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    endif()
    install(FILES ${PROJECT_SOURCE_DIR}/resources/zavex-nfo-viewer.desktop
            DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
    install(FILES ${PROJECT_SOURCE_DIR}/resources/zavex-nfo-viewer.1
            DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    # The recipe of the viewer's own skin: zavex-skingen's help and man page
    # point to it as the list of the recipe commands.
    install(FILES ${PROJECT_SOURCE_DIR}/resources/skin.recipe
            DESTINATION ${CMAKE_INSTALL_DATADIR}/zavex-nfo)
    get_property(icon GLOBAL PROPERTY ZAVEX_VIEWER_ICON_PNG)
    if(icon)
        install(FILES ${icon} DESTINATION ${CMAKE_INSTALL_DATADIR}/pixmaps
                RENAME zavex-nfo-viewer.png)
    else()
        message(STATUS "No viewer icon yet (ZAVEX_VIEWER_ICON_PNG unset): the desktop entry "
                       "is installed without one")
    endif()
endfunction()
