// SPDX-License-Identifier: GPL-3.0-or-later
// What SDL2 does not reach on X11: the window's shape and whether a window
// manager runs.

#include "platform/sdl/window_host.h"

#include <poll.h>

#include <X11/Xatom.h>

#include <algorithm>
#include <vector>

namespace zavex::platform::host {

namespace {

// The window's display connection, or null off X11 (or without libX11).
Display* x11Display(SDL_Window* window, Window& xWindow) {
    if (!x11::load()) return nullptr;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!sdl::SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return nullptr;
    xWindow = info.info.x11.window;
    return info.info.x11.display;
}

} // namespace

// The bounding shape: outside it the server draws what lies behind the
// window, and since the window's input shape is clipped to its bounding
// shape, clicks there go to the window below.
//
// The shape travels as a one-bit pixmap the region's rectangles are painted
// into, not as the rectangles themselves: a detailed outline (a checkerboard
// mask breaks into some 74 000 rectangles) does not fit one request, and
// Xlib neither splits a shape request nor refuses it cleanly. Xlib does
// split a fill into as many requests as it takes, and the server turns the
// pixmap into its region in one step. Sending the rectangles in pieces
// instead (one set, then unions) cost the server 381 ms for 33 000
// rectangles and 21 s for 74 000, against 16 ms and 57 ms this way, and
// would show the outline half built in between.
bool applyShape(SDL_Window* window, const Region* region) {
    Window xWindow = 0;
    Display* display = x11Display(window, xWindow);
    if (!display) return false;
    int eventBase = 0, errorBase = 0;
    if (!x11::XShapeQueryExtension(display, &eventBase, &errorBase)) return false;
    if (!region) {
        x11::XShapeCombineMask(display, xWindow, ShapeBounding, 0, 0, None, ShapeSet);
        x11::XFlush(display);
        return true;
    }
    // The pixmap spans the window's corner to the region's far edges; a
    // region left of or above the corner is cut there, as the window is.
    int width = 1, height = 1;
    std::vector<XRectangle> rects;
    rects.reserve(region->rectangles().size());
    for (const Rect& r : region->rectangles()) {
        const int left = std::max(r.left, 0), top = std::max(r.top, 0);
        // The protocol's coordinates are 16-bit; a window is far smaller.
        const int right = std::min(r.right, 32767), bottom = std::min(r.bottom, 32767);
        if (left >= right || top >= bottom) continue;
        rects.push_back({short(left), short(top), static_cast<unsigned short>(right - left),
                         static_cast<unsigned short>(bottom - top)});
        width = std::max(width, right);
        height = std::max(height, bottom);
    }
    Pixmap shape = x11::XCreatePixmap(display, xWindow, unsigned(width), unsigned(height), 1);
    GC gc = x11::XCreateGC(display, shape, 0, nullptr);
    x11::XSetForeground(display, gc, 0);
    x11::XFillRectangle(display, shape, gc, 0, 0, unsigned(width), unsigned(height));
    x11::XSetForeground(display, gc, 1);
    if (!rects.empty()) x11::XFillRectangles(display, shape, gc, rects.data(), int(rects.size()));
    x11::XShapeCombineMask(display, xWindow, ShapeBounding, 0, 0, shape, ShapeSet);
    x11::XFreeGC(display, gc);
    x11::XFreePixmap(display, shape);
    x11::XFlush(display);
    return true;
}

// The first shape of a connection costs round trips to the server that the
// later ones do not: the extension's query, and Xlib's first one-bit pixmap
// and GC set up the server's extensions and read the user's resources. Made
// once with a pixmap of one pixel, they are spent before the window is
// wanted.
void prepareShape(SDL_Window* window) {
    Window xWindow = 0;
    Display* display = x11Display(window, xWindow);
    int eventBase = 0, errorBase = 0;
    if (!display || !x11::XShapeQueryExtension(display, &eventBase, &errorBase)) return;
    Pixmap pixel = x11::XCreatePixmap(display, xWindow, 1, 1, 1);
    GC gc = x11::XCreateGC(display, pixel, 0, nullptr);
    x11::XSetForeground(display, gc, 1);
    x11::XFillRectangle(display, pixel, gc, 0, 0, 1, 1);
    x11::XFreeGC(display, gc);
    x11::XFreePixmap(display, pixel);
    x11::XFlush(display);
}

// SDL's own wait, while it blocks, has every event queued meanwhile (even
// one the waiting thread queues itself, reading the key that closes us)
// answered with a wake-up message sent to our window over a second
// connection to the server. Nothing orders that connection against ours: the
// server can take the message after our window is destroyed, and the
// program gets BadWindow on X_SendEvent as it ends. Waiting on our own
// connection instead sends nothing at all. An event queued by another
// thread then waits for the next timeout, which the callers keep short.
bool waitEvent(SDL_Window* window, SDL_Event& event, int milliseconds) {
    if (sdl::SDL_PollEvent(&event)) return true;
    Window xWindow = 0;
    Display* display = x11Display(window, xWindow);
    if (!display) return sdl::SDL_WaitEventTimeout(&event, milliseconds) == 1;
    // XPending sends what is buffered and reads what has arrived: with
    // nothing in Xlib's queue, the socket is where the next event shows.
    if (milliseconds > 0 && x11::XPending(display) == 0) {
        pollfd connection{ConnectionNumber(display), POLLIN, 0};
        poll(&connection, 1, milliseconds);
    }
    return sdl::SDL_PollEvent(&event);
}

// A window manager announces itself with the EWMH check window or by owning
// the WM_S0 selection. Without one nobody would keep an iconified window.
bool windowManagerRunning(SDL_Window* window) {
    Window xWindow = 0;
    Display* display = x11Display(window, xWindow);
    if (!display) return true;
    Atom wmS0 = x11::XInternAtom(display, "WM_S0", False);
    if (x11::XGetSelectionOwner(display, wmS0) != None) return true;
    Atom check = x11::XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
    if (check == None) return false;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool found =
        x11::XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW,
                                &type, &format, &count, &after, &data) == Success &&
        count == 1;
    if (data) x11::XFree(data);
    return found;
}

} // namespace zavex::platform::host
