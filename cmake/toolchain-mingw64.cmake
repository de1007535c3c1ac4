# SPDX-License-Identifier: GPL-3.0-or-later
# Cross build for 64-bit Windows with Debian's MinGW-w64 (the POSIX-threads
# flavour, which std::thread needs). scripts/build-windows passes this file;
# by hand:
#   cmake -S . -B build-windows -G Ninja \
#         -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw64.cmake \
#         -DZAVEX_WINDOWS_DEPS=<prefix of the cross-built libraries> \
#         -DZAVEX_HOST_BUILD=<native build tree with the generator programs>
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(ZAVEX_MINGW_PREFIX x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${ZAVEX_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZAVEX_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${ZAVEX_MINGW_PREFIX}-windres)
set(CMAKE_AR ${ZAVEX_MINGW_PREFIX}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${ZAVEX_MINGW_PREFIX}-ranlib CACHE FILEPATH "")

# Libraries and headers come from the compiler's own tree and the prefix of
# the cross-built libraries; programs the build runs come from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${ZAVEX_MINGW_PREFIX})
if(ZAVEX_WINDOWS_DEPS)
    list(APPEND CMAKE_FIND_ROOT_PATH ${ZAVEX_WINDOWS_DEPS})
    # pkg-config describes the cross-built libraries, never the host's.
    set(ENV{PKG_CONFIG_LIBDIR} ${ZAVEX_WINDOWS_DEPS}/lib/pkgconfig)
    set(ENV{PKG_CONFIG_PATH} "")
    # Sources name <lzo/lzo1x.h>, below the prefix's include directory.
    set(CMAKE_C_FLAGS_INIT "-isystem ${ZAVEX_WINDOWS_DEPS}/include")
    set(CMAKE_CXX_FLAGS_INIT "-isystem ${ZAVEX_WINDOWS_DEPS}/include")
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Static libraries only, never an import library of a DLL.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)

# One file per program: the C and C++ run-times and the threads library are
# linked in, so nothing has to lie beside the .exe.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Test programs and the build's own checks run under Wine.
find_program(ZAVEX_WINE NAMES wine64 wine)
if(ZAVEX_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${ZAVEX_WINE})
endif()
