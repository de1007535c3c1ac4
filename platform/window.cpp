/*
 * Runs the window.h dialog API on SDL, using X11 only to ask whether a window manager is present:
 * one modal, borderless dialog at a time, whose procedure draws into a colour Surface that is
 * copied to the SDL window surface, with push buttons painted over it. dialogBox builds the dialog
 * and its controls from the template, points the file-wide host at its own stack state, sends
 * WM_INITDIALOG and runs modalLoop until endDialog or postQuitMessage sets ended; then it sends
 * WM_DESTROY and tears down. Each loop pass drains posted messages, waits for SDL events no longer
 * than the next timer, translates them through dispatch, runs due timers, applies a wanted focus
 * and presents damage. Buttons are not real windows: press, capture and release are tracked here
 * and become WM_COMMAND with BN_CLICKED.
 */
#include "platform/window.h"

#include "platform/text.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <deque>
#include <memory>

namespace zavex::platform {

// One record for both roles: the dialog uses sdl, procedure, surface and controls; a control uses
// parent, id, text, rect and pressed, and leaves the dialog fields empty.
struct HostWindow {
    // The dialog.
    SDL_Window* sdl = nullptr;
    DialogProc procedure = nullptr;
    Surface surface;
    std::vector<std::unique_ptr<HostWindow>> controls;
    // A control.
    HostWindow* parent = nullptr;
    int id = 0;
    std::string text;
    // In dialog client pixels; right and bottom are exclusive, as controlAt tests x < right.
    Rect rect;
    // Drawn sunken; while the button holds the capture it follows whether the pointer is over it.
    bool pressed = false;
};

namespace {

using Clock = std::chrono::steady_clock;

struct Timer {
    WPARAM id;
    std::chrono::milliseconds interval;
    // The next time the timer is due; runTimers moves it on by interval from the moment it fires.
    Clock::time_point due;
    TimerProc procedure;
};

// Queued by postMessage and handled in FIFO order at the top of each loop pass, never during a
// send.
struct Posted {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

// The state of the one running dialog.
struct Host {
    // Lives on dialogBox's stack; host points to it only while a dialog runs, which is what makes
    // a nested dialogBox fail.
    HostWindow* dialog = nullptr;
    bool ended = false;
    // What dialogBox returns; stays 0 when postQuitMessage ends the dialog.
    INT_PTR result = 0;
    bool shown = false;
    // A focus request held until the window is shown and not iconic, then applied once.
    bool focusWanted = false;
    // Chooses between minimise and hide in showWindow, and whether applyFocus must hand out
    // keyboard focus itself.
    bool windowManager = true;
    bool iconic = false;
    std::deque<Posted> posted;
    std::vector<Timer> timers;
    // Moving the window with the mouse.
    bool dragging = false;
    // Screen positions at the last left press: the window goes to dragWindow plus how far the
    // mouse has moved since dragMouse.
    int dragMouseX = 0, dragMouseY = 0, dragWindowX = 0, dragWindowY = 0;
    // The push button that holds the mouse between press and release.
    HostWindow* capture = nullptr;
};

Host* host = nullptr;
std::string lastError;

bool isDialog(HWND w) {
    return host && w && w == host->dialog;
}

// Example: mulDiv(3, 6, 4) gives 18 + 2 = 20, 20 / 4 = 5 (4.5 rounded up); mulDiv(-3, 6, 4) gives
// (-18 - 2) / 4 = -5, since division truncates toward zero.
int mulDiv(int value, int numerator, int denominator) {
    // Rounds half away from zero, as the system's MulDiv.
    long long p = 1LL * value * numerator;
    long long q = denominator;
    long long r = (p >= 0 ? p + q / 2 : p - q / 2) / q;
    return int(r);
}

// A window manager announces itself with the EWMH check window or by owning
// the WM_S0 selection. Without one nobody would keep an iconified window.
bool windowManagerRunning(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    // Outside X11, or when SDL cannot say, a window manager is assumed.
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return true;
    Display* display = info.info.x11.display;
    Atom wmS0 = XInternAtom(display, "WM_S0", False);
    if (XGetSelectionOwner(display, wmS0) != None) return true;
    // With only_if_exists set, a missing atom means no window manager ever set the property.
    Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
    if (check == None) return false;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // Found only when the root window carries exactly one window id in the property.
    bool found = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False,
                                    XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
                 count == 1;
    if (data) XFree(data);
    return found;
}

WPARAM virtualKey(SDL_Keycode key) {
    // Letters map to their upper-case codes and digits keep their ASCII values; keys not listed
    // give 0 and handleEvent drops them.
    if (key >= 'a' && key <= 'z') return WPARAM(key - 'a' + 'A');
    if (key >= '0' && key <= '9') return WPARAM(key);
    switch (key) {
    case SDLK_BACKSPACE:
        return VK_BACK;
    case SDLK_TAB:
        return VK_TAB;
    case SDLK_RETURN:
        return VK_RETURN;
    case SDLK_PAUSE:
        return VK_PAUSE;
    case SDLK_ESCAPE:
        return VK_ESCAPE;
    case SDLK_SPACE:
        return VK_SPACE;
    case SDLK_PAGEUP:
        return VK_PRIOR;
    case SDLK_PAGEDOWN:
        return VK_NEXT;
    case SDLK_END:
        return VK_END;
    case SDLK_HOME:
        return VK_HOME;
    case SDLK_LEFT:
        return VK_LEFT;
    case SDLK_UP:
        return VK_UP;
    case SDLK_RIGHT:
        return VK_RIGHT;
    case SDLK_DOWN:
        return VK_DOWN;
    default:
        return 0;
    }
}

INT_PTR dispatch(UINT message, WPARAM wParam, LPARAM lParam) {
    HostWindow* d = host->dialog;
    // Needs a running host; a dialog without a procedure answers 0 to everything.
    return d->procedure ? d->procedure(d, message, wParam, lParam) : 0;
}

// A plain push button: face, a one-pixel 3D edge (sunken while pressed) and
// the caption centred in the terminal font.
void drawButton(const HostWindow& control, Surface& into) {
    const Colour face = makeColour(0xC0, 0xC0, 0xC0);
    const Colour light = kWhite, shadow = makeColour(0x80, 0x80, 0x80), dark = kBlack;
    int w = control.rect.width(), h = control.rect.height();
    if (w <= 0 || h <= 0) return;
    Surface button = Surface::colour(w, h);
    DrawContext dc(&button);
    // Layers, e.g. for 20 x 10: dark fills all, so column 19 and row 9 stay dark; light covers the
    // rest, its row 0 and column 0 staying light; shadow from (1, 1) leaves column 18 and row 8
    // shadow; the face fills 1..17 by 1..7. Pressed swaps light and shadow.
    fillRect(dc, {0, 0, w, h}, dark);
    fillRect(dc, {0, 0, w - 1, h - 1}, control.pressed ? shadow : light);
    fillRect(dc, {1, 1, w - 1, h - 1}, control.pressed ? light : shadow);
    fillRect(dc, {1, 1, w - 2, h - 2}, face);
    dc.setBackgroundMode(BackgroundMode::Transparent);
    dc.setTextColour(kBlack);
    int shift = control.pressed ? 1 : 0;
    // Centred by cell count; a caption wider than the button gives a negative start, and drawText
    // gets the inner rectangle as its bounds. Pressed moves the caption 1 pixel right and down.
    int tx = (w - int(control.text.size()) * Font::kCellWidth) / 2 + shift;
    int ty = (h - Font::kCellHeight) / 2 + shift;
    drawText(dc, control.text.c_str(), int(control.text.size()), {tx, ty, w - 2, h - 2},
             DT_NOPREFIX);
    DrawContext target(&into);
    blit(target, control.rect.left, control.rect.top, w, h, dc, 0, 0, SRCCOPY);
}

// Copies a rectangle of the window surface, with the controls over it as
// child windows lie over their parent, to the screen.
void present(HostWindow& dialog, Rect area) {
    area = intersect(area, dialog.surface.bounds());
    if (area.empty()) return;
    SDL_Surface* screen = SDL_GetWindowSurface(dialog.sdl);
    if (!screen) return;

    // The dialog surface itself never receives button pixels; a layered copy is made only when
    // some control overlaps the area.
    Surface* pixels = &dialog.surface;
    Surface layered;
    for (const auto& control : dialog.controls) {
        if (intersect(control->rect, area).empty()) continue;
        if (pixels == &dialog.surface) {
            layered = Surface::colour(dialog.surface.width(), dialog.surface.height());
            DrawContext to(&layered), from(&dialog.surface);
            // Only the area is copied, because only the area of layered is sent to the screen
            // below.
            blit(to, area.left, area.top, area.width(), area.height(), from, area.left, area.top,
                 SRCCOPY);
            pixels = &layered;
        }
        // Controls are drawn in template order, so a later one lies over an earlier one where they
        // overlap.
        drawButton(*control, layered);
    }

    if (SDL_MUSTLOCK(screen)) SDL_LockSurface(screen);
    // Surface words are 0x00RRGGBB, read as RGB888 with a row stride of width * 4 bytes.
    const std::uint32_t* source = pixels->colourRow(area.top) + area.left;
    auto* target = static_cast<std::uint8_t*>(screen->pixels) +
                   std::size_t(area.top) * screen->pitch +
                   std::size_t(area.left) * screen->format->BytesPerPixel;
    SDL_ConvertPixels(area.width(), area.height(), SDL_PIXELFORMAT_RGB888, source,
                      pixels->width() * 4, screen->format->format, target, screen->pitch);
    if (SDL_MUSTLOCK(screen)) SDL_UnlockSurface(screen);

    SDL_Rect r{area.left, area.top, area.width(), area.height()};
    // Only the changed rectangle is pushed to the window.
    SDL_UpdateWindowSurfaceRects(dialog.sdl, &r, 1);
}

void presentDamage(HostWindow& dialog) {
    Rect damage = dialog.surface.damage();
    // Cleared first; an empty damage rectangle is dropped by present's empty check.
    dialog.surface.clearDamage();
    present(dialog, damage);
}

void applyFocus() {
    // focusWanted stays set while the window is hidden or iconic, so the request survives until it
    // can be honoured.
    if (!host->shown || !host->focusWanted || host->iconic) return;
    host->focusWanted = false;
    SDL_RaiseWindow(host->dialog->sdl);
    // Without a window manager nobody hands out the keyboard focus.
    if (!host->windowManager) SDL_SetWindowInputFocus(host->dialog->sdl);
}

void paintAll() {
    HostWindow& d = *host->dialog;
    // A full repaint: the procedure redraws everything and the whole surface is presented, so
    // partial damage is cleared as covered.
    dispatch(WM_PAINT, 0, 0);
    d.surface.clearDamage();
    present(d, d.surface.bounds());
}

HostWindow* controlAt(int x, int y) {
    for (const auto& control : host->dialog->controls) {
        const Rect& r = control->rect;
        // The first control in template order wins where controls overlap.
        if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return control.get();
    }
    return nullptr;
}

void followDrag() {
    int mx = 0, my = 0;
    Uint32 buttons = SDL_GetGlobalMouseState(&mx, &my);
    SDL_SetWindowPosition(host->dialog->sdl, host->dragWindowX + mx - host->dragMouseX,
                          host->dragWindowY + my - host->dragMouseY);
    // The drag ends once the left button is up anywhere, since the global mouse state is read, not
    // window events.
    if (!(buttons & SDL_BUTTON_LMASK)) {
        host->dragging = false;
        SDL_CaptureMouse(SDL_FALSE);
    }
}

// Moves from where the button went down, not from where the mouse is when
// the posted message arrives, so a busy loop does not lose the first stretch.
void startDrag() {
    // The button was already let go before the posted message arrived, so no drag starts.
    if (!(SDL_GetGlobalMouseState(nullptr, nullptr) & SDL_BUTTON_LMASK)) return; // let go already
    host->dragging = true;
    SDL_CaptureMouse(SDL_TRUE);
    followDrag();
}

void mouseDown(const SDL_MouseButtonEvent& e) {
    if (e.button != SDL_BUTTON_LEFT) return;
    // The anchor of a drag that this press may start.
    SDL_GetWindowPosition(host->dialog->sdl, &host->dragWindowX, &host->dragWindowY);
    // Window position plus the press point in the window gives the screen point: window at (100,
    // 50), press at (10, 5) gives anchor (110, 55); the mouse at (130, 60) then puts the window at
    // (120, 55).
    host->dragMouseX = host->dragWindowX + e.x;
    host->dragMouseY = host->dragWindowY + e.y;
    if (HostWindow* control = controlAt(e.x, e.y)) {
        host->capture = control;
        control->pressed = true;
        // A button press goes to no procedure; capture keeps the release coming even outside the
        // window.
        SDL_CaptureMouse(SDL_TRUE);
        present(*host->dialog, control->rect);
        return;
    }
    // The procedure may answer by posting WM_NCLBUTTONDOWN with HTCAPTION, which starts a drag
    // from the anchor set above.
    dispatch(WM_LBUTTONDOWN, MK_LBUTTON, makeLParam(e.x, e.y));
}

void mouseUp(const SDL_MouseButtonEvent& e) {
    if (e.button != SDL_BUTTON_LEFT) return;
    if (host->dragging) {
        // The window takes its final place before the drag ends.
        followDrag();
        host->dragging = false;
        SDL_CaptureMouse(SDL_FALSE);
    }
    if (HostWindow* control = host->capture) {
        host->capture = nullptr;
        SDL_CaptureMouse(SDL_FALSE);
        // A click counts only when released over the same button; lParam carries the control's
        // record.
        bool inside = controlAt(e.x, e.y) == control;
        control->pressed = false;
        present(*host->dialog, control->rect);
        if (inside)
            dispatch(WM_COMMAND, makeWParam(std::uint16_t(control->id), BN_CLICKED),
                     LPARAM(control));
    }
}

void mouseMotion(const SDL_MouseMotionEvent& e) {
    if (host->dragging) followDrag();
    if (HostWindow* control = host->capture) {
        bool inside = controlAt(e.x, e.y) == control;
        // Redrawn only when the pressed look changes, not on every motion.
        if (inside != control->pressed) {
            control->pressed = inside;
            present(*host->dialog, control->rect);
        }
    }
}

void windowEvent(const SDL_WindowEvent& e) {
    switch (e.event) {
    case SDL_WINDOWEVENT_SHOWN:
    case SDL_WINDOWEVENT_RESTORED:
        host->iconic = false;
        paintAll();
        break;
    case SDL_WINDOWEVENT_EXPOSED:
        paintAll();
        break;
    case SDL_WINDOWEVENT_MINIMIZED:
        host->iconic = true;
        break;
    case SDL_WINDOWEVENT_CLOSE:
        // The procedure decides whether closing ends the dialog.
        dispatch(WM_CLOSE, 0, 0);
        break;
    default:
        break;
    }
}

void handleEvent(const SDL_Event& e) {
    switch (e.type) {
    case SDL_QUIT:
        dispatch(WM_CLOSE, 0, 0);
        break;
    case SDL_WINDOWEVENT:
        windowEvent(e.window);
        break;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        WPARAM vk = virtualKey(e.key.keysym.sym);
        if (vk == 0) break;
        // Like system key messages: repeat count 1 and the scan code in bits 16-23; a release also
        // sets bits 30 and 31, so scan code 0x29 released gives 0xC0290001.
        LPARAM flags = 1 | LPARAM(e.key.keysym.scancode & 0xFF) << 16;
        if (e.type == SDL_KEYUP) flags |= LPARAM(0xC0000000u);
        dispatch(e.type == SDL_KEYDOWN ? WM_KEYDOWN : WM_KEYUP, vk, flags);
        break;
    }
    case SDL_MOUSEBUTTONDOWN:
        mouseDown(e.button);
        break;
    case SDL_MOUSEBUTTONUP:
        mouseUp(e.button);
        break;
    case SDL_MOUSEMOTION:
        mouseMotion(e.motion);
        break;
    default:
        break;
    }
}

void handlePosted(const Posted& p) {
    // Consumed here: HTCAPTION starts a drag and any other hit code is dropped.
    if (p.message == WM_NCLBUTTONDOWN) {
        if (p.wParam == HTCAPTION) startDrag();
        return;
    }
    dispatch(p.message, p.wParam, p.lParam);
}

// Runs the timers that are due; like the system's, a late timer fires once
// and is then rescheduled from now, never in a burst.
void runTimers() {
    Clock::time_point now = Clock::now();
    for (std::size_t i = 0; i < host->timers.size() && !host->ended; ++i) {
        // A copy, and the vector indexed afresh each pass, because a procedure may call setTimer
        // or killTimer and change the vector.
        Timer t = host->timers[i];
        if (t.due > now) continue;
        // From now, not from the old due time: with a 20 ms interval, a timer 35 ms late fires
        // once and is next due 20 ms later.
        host->timers[i].due = now + t.interval;
        // lParam carries the SDL tick count in milliseconds.
        auto ms = std::uint32_t(SDL_GetTicks());
        t.procedure(host->dialog, WM_TIMER, t.id, ms);
    }
}

int waitMilliseconds() {
    // Posted messages are handled without waiting; without timers the wait is 100 ms at most.
    if (!host->posted.empty()) return 0;
    if (host->timers.empty()) return 100;
    Clock::time_point now = Clock::now(), next = host->timers.front().due;
    for (const Timer& t : host->timers) next = std::min(next, t.due);
    if (next <= now) return 0;
    // Rounded up so the wait never ends before the timer is due: 2.3 ms gives 3.
    auto ms = std::chrono::ceil<std::chrono::milliseconds>(next - now).count();
    return int(std::min<long long>(ms, 100));
}

void modalLoop() {
    HostWindow& d = *host->dialog;
    while (!host->ended) {
        // Damage is presented after each posted message, and ended is checked between steps so
        // nothing runs after endDialog.
        while (!host->posted.empty() && !host->ended) {
            Posted p = host->posted.front();
            host->posted.pop_front();
            handlePosted(p);
            presentDamage(d);
        }
        if (host->ended) break;
        SDL_Event e;
        if (SDL_WaitEventTimeout(&e, waitMilliseconds())) {
            handleEvent(e);
            while (!host->ended && SDL_PollEvent(&e)) handleEvent(e);
        }
        if (!host->ended) runTimers();
        applyFocus();
        presentDamage(d);
    }
}

} // namespace

int dialogUnitsToPixelsX(int units) {
    // Four horizontal units are 6 pixels and eight vertical units 13: cx 200 gives 300 pixels, cy
    // 100 gives 162.5, rounded to 163.
    return mulDiv(units, 6, 4);
}
int dialogUnitsToPixelsY(int units) {
    return mulDiv(units, 13, 8);
}

std::string windowHostError() {
    return lastError;
}

INT_PTR dialogBox(const DialogTemplate& dialog, DialogProc procedure, LPARAM param) {
    if (host) {
        lastError = "a dialog is already running";
        return -1;
    }
    // Left to itself SDL falls back to an invisible off-screen driver; a
    // window nobody can see is no use to a viewer.
    bool driverChosen = SDL_getenv("SDL_VIDEODRIVER") != nullptr;
    if (!driverChosen && !SDL_getenv("DISPLAY") && !SDL_getenv("WAYLAND_DISPLAY")) {
        lastError = "no display (DISPLAY is not set)";
        return -1;
    }
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        lastError = SDL_GetError();
        return -1;
    }
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driverChosen && driver &&
        (!std::strcmp(driver, "offscreen") || !std::strcmp(driver, "dummy"))) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        lastError = "no display (only SDL's off-screen video driver is available)";
        return -1;
    }
    // The window surface is plain memory copied to the window. Left to
    // itself SDL may put it on an OpenGL texture instead, and recreates the
    // window to do so the first time the surface is asked for.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    int width = dialogUnitsToPixelsX(dialog.cx), height = dialogUnitsToPixelsY(dialog.cy);
    // Hidden until WM_INITDIALOG has run, so a dialog ended there is never shown; borderless, so
    // moving is the caption drag above.
    SDL_Window* window = SDL_CreateWindow("", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width,
                                          height, SDL_WINDOW_HIDDEN | SDL_WINDOW_BORDERLESS);
    if (!window) {
        lastError = SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return -1;
    }

    HostWindow d;
    d.sdl = window;
    d.procedure = procedure;
    d.surface = Surface::colour(width, height);
    for (const ControlTemplate& c : dialog.controls) {
        auto control = std::make_unique<HostWindow>();
        control->parent = &d;
        control->id = c.id;
        control->text = c.text;
        int x = dialogUnitsToPixelsX(c.x), y = dialogUnitsToPixelsY(c.y);
        control->rect = {x, y, x + dialogUnitsToPixelsX(c.cx), y + dialogUnitsToPixelsY(c.cy)};
        d.controls.push_back(std::move(control));
    }

    Host state;
    state.dialog = &d;
    // Asked once per dialog, after the window exists, since the query needs its display.
    state.windowManager = windowManagerRunning(window);
    host = &state;

    dispatch(WM_INITDIALOG, 0, param);
    // WM_DESTROY below is still sent when the dialog ended during WM_INITDIALOG.
    if (!state.ended) {
        SDL_ShowWindow(window);
        state.shown = true;
        state.focusWanted = true;
        applyFocus();
        paintAll();
        modalLoop();
    }

    // Timers go before WM_DESTROY so none fires during or after it; a held capture is let go.
    state.timers.clear();
    if (state.dragging || state.capture) SDL_CaptureMouse(SDL_FALSE);
    dispatch(WM_DESTROY, 0, 0);
    // Cleared before the window goes, so any call after this fails isDialog.
    host = nullptr;
    SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return state.result;
}

bool endDialog(HWND dialog, INT_PTR result) {
    if (!isDialog(dialog)) return false;
    host->ended = true;
    host->result = result;
    return true;
}

void postQuitMessage(int) {
    if (host) host->ended = true;
}

bool setWindowText(HWND window, const char* text) {
    if (!isDialog(window)) return false;
    SDL_SetWindowTitle(window->sdl, text ? text : "");
    return true;
}

bool setTimer(HWND window, WPARAM id, unsigned milliseconds, TimerProc procedure) {
    if (!isDialog(window) || !procedure) return false;
    // An id already in use is replaced; intervals under 10 ms become 10 ms, and the first firing
    // is one interval from now.
    killTimer(window, id);
    std::chrono::milliseconds interval(std::max(milliseconds, 10u));
    host->timers.push_back({id, interval, Clock::now() + interval, procedure});
    return true;
}

bool killTimer(HWND window, WPARAM id) {
    if (!isDialog(window)) return false;
    auto& timers = host->timers;
    auto it =
        std::remove_if(timers.begin(), timers.end(), [&](const Timer& t) { return t.id == id; });
    // Every timer with the id is removed; the result says whether there was one.
    bool found = it != timers.end();
    timers.erase(it, timers.end());
    return found;
}

bool postMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Only the dialog takes posted messages; they wait for the next loop pass.
    if (!isDialog(window)) return false;
    host->posted.push_back({message, wParam, lParam});
    return true;
}

INT_PTR sendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!isDialog(window)) return 0;
    return dispatch(message, wParam, lParam);
}

bool showWindow(HWND window, int command) {
    if (!isDialog(window)) return false;
    // Returns the earlier visibility, as the system's ShowWindow does; commands other than these
    // two change nothing.
    bool wasVisible = host->shown && !host->iconic;
    if (command == SW_MINIMIZE) {
        if (host->windowManager) {
            SDL_MinimizeWindow(window->sdl);
        } else {
            // Without a window manager nobody would keep an iconified window, so it is hidden and
            // shown instead.
            SDL_HideWindow(window->sdl);
        }
        host->iconic = true;
        host->dragging = false;
    } else if (command == SW_RESTORE) {
        if (host->windowManager)
            SDL_RestoreWindow(window->sdl);
        else
            SDL_ShowWindow(window->sdl);
        host->iconic = false;
    }
    return wasVisible;
}

bool isIconic(HWND window) {
    return isDialog(window) && host->iconic;
}

bool setFocus(HWND window) {
    if (!isDialog(window)) return false;
    host->focusWanted = true;
    applyFocus();
    return true;
}

Rect clientRect(HWND window) {
    // A control's client rectangle has its own size at origin 0.
    if (isDialog(window)) return window->surface.bounds();
    if (window) return {0, 0, window->rect.width(), window->rect.height()};
    return {};
}

Surface* windowSurface(HWND window) {
    return isDialog(window) ? &window->surface : nullptr;
}

void flushWindow(HWND window) {
    if (isDialog(window)) presentDamage(*window);
}

Surface* beginPaint(HWND window) {
    return windowSurface(window);
}

void endPaint(HWND window) {
    flushWindow(window);
}

HWND dialogItem(HWND dialog, int id) {
    if (!isDialog(dialog)) return nullptr;
    for (const auto& control : dialog->controls)
        if (control->id == id) return control.get();
    return nullptr;
}

int controlId(HWND control) {
    return control ? control->id : 0;
}

bool moveWindow(HWND control, int x, int y, int width, int height) {
    if (!host || !control || control->parent != host->dialog) return false;
    Rect old = control->rect;
    // Negative sizes become 0; both the old and the new place are damaged so the next present
    // repaints the uncovered surface and draws the button at its new place.
    control->rect = {x, y, x + std::max(width, 0), y + std::max(height, 0)};
    // Uncover what the control hid and show it at its new place.
    HostWindow& d = *host->dialog;
    d.surface.addDamage(old);
    d.surface.addDamage(control->rect);
    return true;
}

int messageBox(HWND owner, const char* text, const char* caption, unsigned type) {
    // Only MB_ICONERROR in the icon bits gives an error box; anything else is informational. The
    // result is IDOK when the box was shown and 0 when SDL failed.
    Uint32 flags =
        (type & 0xF0) == MB_ICONERROR ? SDL_MESSAGEBOX_ERROR : SDL_MESSAGEBOX_INFORMATION;
    SDL_Window* parent = isDialog(owner) && host->shown ? owner->sdl : nullptr;
    return SDL_ShowSimpleMessageBox(flags, caption ? caption : "", text ? text : "", parent) == 0
               ? IDOK
               : 0;
}

} // namespace zavex::platform
