// SPDX-License-Identifier: GPL-3.0-or-later
// SDL2 and the X11 libraries, found at run time instead of by the loader.
//
// SDL2 as Debian builds it brings some fifty libraries (sound servers, sound
// file formats, Wayland, compression, crypto); mapping and relocating them
// before main() cost the viewer some 10 ms of processor time, most of it page
// faults, while the viewer needs its window only after its start-up pause and
// opens its sound device in the background. Loaded here, they cost that when
// a window or a device is first opened, and a program that only renders never
// pays.
//
// Calls go through the pointers below, spelled sdl::SDL_Name(...) and
// x11::XName(...), so that a call that bypasses them fails to link. Private to
// platform/.
#pragma once

#include <SDL.h>
#include <SDL_syswm.h>

#include <X11/Xlib.h>
#include <X11/extensions/shape.h>

#include <mutex>

// The functions of SDL2 the window host and the sound output call.
#define ZAVEX_SDL_FUNCTIONS(X)                                                                     \
    X(SDL_CaptureMouse)                                                                            \
    X(SDL_CloseAudioDevice)                                                                        \
    X(SDL_ConvertPixels)                                                                           \
    X(SDL_CreateRGBSurfaceWithFormatFrom)                                                          \
    X(SDL_CreateWindow)                                                                            \
    X(SDL_DestroyWindow)                                                                           \
    X(SDL_FreeSurface)                                                                             \
    X(SDL_GetCurrentVideoDriver)                                                                   \
    X(SDL_GetError)                                                                                \
    X(SDL_GetGlobalMouseState)                                                                     \
    X(SDL_GetMouseState)                                                                           \
    X(SDL_GetScancodeFromKey)                                                                      \
    X(SDL_GetTicks)                                                                                \
    X(SDL_GetWindowID)                                                                             \
    X(SDL_GetWindowPosition)                                                                       \
    X(SDL_GetWindowSurface)                                                                        \
    X(SDL_GetWindowWMInfo)                                                                         \
    X(SDL_HideWindow)                                                                              \
    X(SDL_InitSubSystem)                                                                           \
    X(SDL_LockAudioDevice)                                                                         \
    X(SDL_LockSurface)                                                                             \
    X(SDL_MinimizeWindow)                                                                          \
    X(SDL_OpenAudioDevice)                                                                         \
    X(SDL_PauseAudioDevice)                                                                        \
    X(SDL_PollEvent)                                                                               \
    X(SDL_PushEvent)                                                                               \
    X(SDL_QuitSubSystem)                                                                           \
    X(SDL_RaiseWindow)                                                                             \
    X(SDL_RestoreWindow)                                                                           \
    X(SDL_SetHint)                                                                                 \
    X(SDL_SetWindowIcon)                                                                           \
    X(SDL_SetWindowInputFocus)                                                                     \
    X(SDL_SetWindowPosition)                                                                       \
    X(SDL_SetWindowTitle)                                                                          \
    X(SDL_ShowWindow)                                                                              \
    X(SDL_TLSCleanup)                                                                              \
    X(SDL_UnlockAudioDevice)                                                                       \
    X(SDL_UnlockSurface)                                                                           \
    X(SDL_UpdateWindowSurface)                                                                     \
    X(SDL_UpdateWindowSurfaceRects)                                                                \
    X(SDL_WaitEventTimeout)

// The functions of libX11 and libXext (the shape extension) the window host
// calls where SDL2 does not reach.
#define ZAVEX_X11_FUNCTIONS(X)                                                                     \
    X(XCreateGC)                                                                                   \
    X(XCreatePixmap)                                                                               \
    X(XFillRectangle)                                                                              \
    X(XFillRectangles)                                                                             \
    X(XFlush)                                                                                      \
    X(XFree)                                                                                       \
    X(XFreeGC)                                                                                     \
    X(XFreePixmap)                                                                                 \
    X(XGetSelectionOwner)                                                                          \
    X(XGetWindowProperty)                                                                          \
    X(XInternAtom)                                                                                 \
    X(XPending)                                                                                    \
    X(XSetForeground)
#define ZAVEX_XEXT_FUNCTIONS(X)                                                                    \
    X(XShapeCombineMask)                                                                           \
    X(XShapeQueryExtension)

#define ZAVEX_LIBRARY_POINTER(name) inline decltype(&::name) name = nullptr;

namespace zavex::platform {

namespace sdl {
ZAVEX_SDL_FUNCTIONS(ZAVEX_LIBRARY_POINTER)

// Loads SDL2 once and finds every function above; false (every time) when
// the library or one of them is missing. Safe from any thread.
bool load();

// SDL_InitSubSystem and SDL_QuitSubSystem keep counts that are not safe to
// change from two threads, and the sound output may open its device on a
// thread of its own while the window host starts: both go through these,
// which hold one lock. initSubsystem loads SDL first; false when SDL is
// missing or the subsystem cannot start (SDL_GetError says why).
bool initSubsystem(Uint32 flags);
void quitSubsystem(Uint32 flags);
std::mutex& initLock();
} // namespace sdl

namespace x11 {
ZAVEX_X11_FUNCTIONS(ZAVEX_LIBRARY_POINTER)
ZAVEX_XEXT_FUNCTIONS(ZAVEX_LIBRARY_POINTER)

// Loads libX11 and libXext once (SDL2 on X11 has them loaded already);
// false when they or a function are missing. Safe from any thread.
bool load();
} // namespace x11

} // namespace zavex::platform

#undef ZAVEX_LIBRARY_POINTER
