// SPDX-License-Identifier: GPL-3.0-or-later
// What SDL2 does not reach on X11: the window's shape and whether a window
// manager runs.

#include "platform/sdl/window_host.h"

#include <SDL_syswm.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>

#include <vector>

namespace zavex::platform::host {

namespace {

Display* x11Display(SDL_Window* window, Window& xWindow) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return nullptr;
    xWindow = info.info.x11.window;
    return info.info.x11.display;
}

} // namespace

// The bounding shape: outside it the server draws what lies behind the
// window, and since the window's input shape is clipped to its bounding
// shape, clicks there go to the window below. The region's rectangles are
// y-x banded already, which lets the server take them as they are.
bool applyShape(SDL_Window* window, const Region* region) {
    Window xWindow = 0;
    Display* display = x11Display(window, xWindow);
    if (!display) return false;
    int eventBase = 0, errorBase = 0;
    if (!XShapeQueryExtension(display, &eventBase, &errorBase)) return false;
    if (!region) {
        XShapeCombineMask(display, xWindow, ShapeBounding, 0, 0, None, ShapeSet);
    } else {
        std::vector<XRectangle> rects;
        rects.reserve(region->rectangles().size());
        for (const Rect& r : region->rectangles()) {
            // The protocol's rectangles are 16-bit; a window is far smaller.
            if (r.left < -32768 || r.top < -32768 || r.right > 32767 || r.bottom > 32767) continue;
            rects.push_back({short(r.left), short(r.top), static_cast<unsigned short>(r.width()),
                             static_cast<unsigned short>(r.height())});
        }
        XShapeCombineRectangles(display, xWindow, ShapeBounding, 0, 0, rects.data(),
                                int(rects.size()), ShapeSet, YXBanded);
    }
    XFlush(display);
    return true;
}

// A window manager announces itself with the EWMH check window or by owning
// the WM_S0 selection. Without one nobody would keep an iconified window.
bool windowManagerRunning(SDL_Window* window) {
    Window xWindow = 0;
    Display* display = x11Display(window, xWindow);
    if (!display) return true;
    Atom wmS0 = XInternAtom(display, "WM_S0", False);
    if (XGetSelectionOwner(display, wmS0) != None) return true;
    Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
    if (check == None) return false;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool found = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False,
                                    XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
                 count == 1;
    if (data) XFree(data);
    return found;
}

} // namespace zavex::platform::host
