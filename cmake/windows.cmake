# SPDX-License-Identifier: GPL-3.0-or-later
# What the Windows cross build (cmake/toolchain-mingw64.cmake) needs besides
# the toolchain, included by the top-level CMakeLists.txt before the folders:
#
# - The programs the build runs to make content (font converter, skin painter,
#   song compiler) cannot run on the build machine as .exe files, and the
#   skin painter needs cairo, which has no Windows build here: they come from
#   a native build tree, ZAVEX_HOST_BUILD, as imported executables under
#   their usual target names, and tools/ skips their folders. The Windows
#   zavex-imp and zavex-nfo pack the content themselves, run under Wine.
# - GoogleTest is built from Debian's sources (package googletest).
# - A test program is one CTest test (all its cases in one Wine start)
#   rather than one test per case, which would start Wine hundreds of times.

# Static libraries only: the platform's own settings, read after the
# toolchain file, put the import libraries of DLLs (.dll.a) first again, and
# a program that needs zlib1.dll does not run on a Windows without it.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
set(ZLIB_USE_STATIC_LIBS ON)

# The code compiled for speed (the mixer, the archive decoder) is compiled at
# -O2 here, not -O3: the viewer mixes one song in real time and needs no
# more, and -O3's unrolled copies would cost the small viewer some 6 KB. The
# arithmetic, and so every sample, is the same at either level.
string(REPLACE "-O3" "-O2" CMAKE_C_FLAGS_RELEASE "${CMAKE_C_FLAGS_RELEASE}")
string(REPLACE "-O3" "-O2" CMAKE_CXX_FLAGS_RELEASE "${CMAKE_CXX_FLAGS_RELEASE}")

# Every function and object in a section of its own, so that the linker
# leaves out of a program what it never calls (--gc-sections below).
add_compile_options(-ffunction-sections -fdata-sections)

set(ZAVEX_HOST_BUILD "" CACHE PATH "native build tree with the content generators (cross builds)")
if(NOT ZAVEX_HOST_BUILD OR NOT EXISTS ${ZAVEX_HOST_BUILD}/CMakeCache.txt)
    message(FATAL_ERROR "A Windows build needs ZAVEX_HOST_BUILD, a native build tree of this "
                        "project with the generators built (scripts/build-windows makes one)")
endif()

# target name, folder under tools/, file name
set(ZAVEX_HOST_ONLY_TOOLS fontgen skingen song)
foreach(host_tool "zavex_fontgen;fontgen;zavex-fontgen" "zavex-skingen;skingen;zavex-skingen"
                  "zavex-song;song;zavex-song")
    list(GET host_tool 0 target)
    list(GET host_tool 1 folder)
    list(GET host_tool 2 file)
    set(location ${ZAVEX_HOST_BUILD}/tools/${folder}/${file})
    if(NOT EXISTS ${location})
        message(FATAL_ERROR "${location} not found: build ${target} in ${ZAVEX_HOST_BUILD}")
    endif()
    add_executable(${target} IMPORTED GLOBAL)
    set_target_properties(${target} PROPERTIES IMPORTED_LOCATION ${location})
endforeach()

# The host's own zavex-xm, for the check that both builds render alike.
set(ZAVEX_HOST_XM ${ZAVEX_HOST_BUILD}/tools/xm/zavex-xm)

if(ZAVEX_TESTS)
    set(gtest_source /usr/src/googletest CACHE PATH "GoogleTest sources (Debian's googletest)")
    set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    add_subdirectory(${gtest_source} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
    foreach(lib gtest gtest_main gmock gmock_main)
        if(NOT TARGET GTest::${lib})
            add_library(GTest::${lib} ALIAS ${lib})
        endif()
    endforeach()
endif()

# Cases left out under Wine, with the reason:
# - SoundStress: 3000 rounds of play, stop and free against the mixer
#   thread; under Wine the host thread takes the player lock again before the
#   waiting mixer thread gets it, so the thread fills almost no block in the
#   test's tenth of a second (the churn itself is correct: no crash, no
#   hang; the thread's work is checked step by step by the output tests).
set(ZAVEX_WINE_SKIPPED_player_test SoundStress.HostChurnsSongsWhileTheMixerRuns)

# Replaces GoogleTest's discovery (which would start each case on its own)
# for the cross build: one test per program, run through the emulator.
macro(zavex_use_whole_program_tests)
    function(gtest_discover_tests target)
        cmake_parse_arguments(arg "" "DISCOVERY_TIMEOUT" "PROPERTIES" ${ARGN})
        set(filter "")
        if(ZAVEX_WINE_SKIPPED_${target})
            list(JOIN ZAVEX_WINE_SKIPPED_${target} ":" skipped)
            set(filter "--gtest_filter=-${skipped}")
        endif()
        add_test(NAME ${target} COMMAND ${target} ${filter})
        # Not beside the viewer's tests (tests/windows): a program that meets
        # Wine's desktop process while it closes may wait for it.
        set_tests_properties(${target} PROPERTIES TIMEOUT 300 RESOURCE_LOCK wine_desktop)
        if(arg_PROPERTIES)
            set_tests_properties(${target} PROPERTIES ${arg_PROPERTIES})
        endif()
    endfunction()
endmacro()

# The viewer is a Windows GUI program (no console) and carries its dialog
# template as a DIALOG resource. Every program carries a version resource
# (product, version, license) and the application manifest.
function(zavex_windows_after_folders)
    foreach(target zavex-nfo-viewer zavex-nfo-viewer-without-song)
        if(TARGET ${target})
            set_target_properties(${target} PROPERTIES WIN32_EXECUTABLE TRUE)
            target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/resources/windows/viewer.rc)
        endif()
    endforeach()
    # The viewer is one small file: what it does not call stays out, the
    # code outside the hot loops is compiled for size (the mixer and the
    # archive decoder keep their speed), and its skin picture is decoded by
    # the system's own picture loader rather than by a JPEG library of its
    # own. Its object file defines decodeJpeg before the platform library is
    # searched, so the library's libjpeg version is never linked in.
    foreach(library zavex_platform zavex_app zavex_player zavex_xm)
        target_compile_options(${library} PRIVATE -Os)
    endforeach()
    # The archive reader too, its decoder included: the viewer unpacks a few
    # dozen kilobytes once, and the fast loop's inlined refills and copies
    # would cost it some 7 KB. (zavex-imp.exe shares it; its speed is
    # measured on Linux.)
    foreach(library zavex_archive)
        target_compile_options(${library} PRIVATE -Os)
    endforeach()
    foreach(target zavex-nfo-viewer zavex-nfo-viewer-without-song)
        if(TARGET ${target})
            target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/platform/win32/image_jpeg_win32.cpp
                                             ${PROJECT_SOURCE_DIR}/platform/win32/terminate_quietly.cpp)
            target_link_libraries(${target} PRIVATE ole32 oleaut32 uuid gdi32)
            target_link_options(${target} PRIVATE -Wl,--gc-sections)
        endif()
    endforeach()
    set(ZAVEX_VERSION_COMMAS "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0")
    set(ZAVEX_VERSION_QUAD "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0")
    # The manifest (resources/windows/zavex.manifest, kept free of comments:
    # it travels in every program): the programs run with the user's own
    # rights (asInvoker); they name Windows Vista to 11 as supported, so the
    # system gives them its current behaviour; and they are per-monitor DPI
    # aware, version 1 ("true/pm" for Windows 8.1, plain system awareness
    # before): the skin is drawn pixel for pixel into a window sized in
    # pixels, which the system would stretch (and blur) for a program that
    # is not DPI aware, and which version 2 would rescale when it moves to a
    # monitor of another scale.
    set(ZAVEX_MANIFEST ${CMAKE_BINARY_DIR}/windows/zavex.manifest)
    configure_file(${PROJECT_SOURCE_DIR}/resources/windows/zavex.manifest ${ZAVEX_MANIFEST} @ONLY)
    foreach(target zavex-nfo-viewer zavex-nfo-viewer-without-song zavex-nfo zavex-imp zavex-xm)
        if(NOT TARGET ${target})
            continue()
        endif()
        set(ZAVEX_FILE_NAME ${target})
        get_target_property(ZAVEX_FILE_DESCRIPTION ${target} ZAVEX_SUMMARY)
        if(ZAVEX_FILE_DESCRIPTION)
            set(ZAVEX_FILE_DESCRIPTION "${target}: ${ZAVEX_FILE_DESCRIPTION}")
        else()
            set(ZAVEX_FILE_DESCRIPTION "Zavex Nfo Viewer")
        endif()
        set(rc ${CMAKE_BINARY_DIR}/windows/${target}_version.rc)
        configure_file(${PROJECT_SOURCE_DIR}/resources/windows/version.rc.in ${rc} @ONLY)
        target_sources(${target} PRIVATE ${rc})
        set_property(SOURCE ${rc} TARGET_DIRECTORY ${target} APPEND PROPERTY OBJECT_DEPENDS
                                                                    ${ZAVEX_MANIFEST})
    endforeach()
endfunction()
