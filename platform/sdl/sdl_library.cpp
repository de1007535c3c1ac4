// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/sdl/sdl_library.h"

#include <dlfcn.h>

namespace zavex::platform {

namespace {

// Finds `name` in the library into `function`; false when it is missing.
template <typename Function> bool find(void* library, Function& function, const char* name) {
    function = reinterpret_cast<Function>(dlsym(library, name));
    return function != nullptr;
}

// The libraries stay loaded to the end of the process: SDL is not made to be
// unloaded under a running program, and a half-found set is never used.
void* open(const char* name) {
    return dlopen(name, RTLD_NOW | RTLD_LOCAL);
}

} // namespace

namespace sdl {

bool load() {
    static const bool loaded = [] {
        void* library = open("libSDL2-2.0.so.0");
        bool found = library != nullptr;
#define ZAVEX_FIND(name) found = found && find(library, name, #name);
        ZAVEX_SDL_FUNCTIONS(ZAVEX_FIND)
#undef ZAVEX_FIND
        return found;
    }();
    return loaded;
}

std::mutex& initLock() {
    static std::mutex lock;
    return lock;
}

bool initSubsystem(Uint32 flags) {
    if (!load()) return false;
    const std::lock_guard<std::mutex> hold(initLock());
    return SDL_InitSubSystem(flags) == 0;
}

void quitSubsystem(Uint32 flags) {
    if (!load()) return;
    const std::lock_guard<std::mutex> hold(initLock());
    SDL_QuitSubSystem(flags);
}

} // namespace sdl

namespace x11 {

bool load() {
    static const bool loaded = [] {
        void* xlib = open("libX11.so.6");
        void* xext = open("libXext.so.6");
        bool found = xlib != nullptr && xext != nullptr;
#define ZAVEX_FIND(name) found = found && find(xlib, name, #name);
        ZAVEX_X11_FUNCTIONS(ZAVEX_FIND)
#undef ZAVEX_FIND
#define ZAVEX_FIND(name) found = found && find(xext, name, #name);
        ZAVEX_XEXT_FUNCTIONS(ZAVEX_FIND)
#undef ZAVEX_FIND
        return found;
    }();
    return loaded;
}

} // namespace x11

} // namespace zavex::platform
