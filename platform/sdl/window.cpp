// SPDX-License-Identifier: GPL-3.0-or-later
// The window host's dialog API and its event pump: creating and ending the
// dialog, the modal loop with its posted messages and timers, and the calls
// the viewer makes on its window.

#include "platform/sdl/window_host.h"
#include "platform/window_shared.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace zavex::platform {

namespace host {

// The running dialog's state, pointing at a local of dialogBox for as long as that call runs and
// null otherwise. dispatch, sendTo and post read it without a check, so they expect a dialog to be
// running.
State* current = nullptr;

// Goes to the dialog procedure given to dialogBox and returns its answer, or 0 when there is none.
INT_PTR dispatch(UINT message, WPARAM wParam, LPARAM lParam) {
    HostWindow* d = current->dialog;
    return d->procedure ? d->procedure(d, message, wParam, lParam) : 0;
}

// True only for the running dialog or one of its controls. The public calls that take any window
// test this first, so a handle from an ended dialog or from elsewhere is refused.
bool isHostWindow(HWND window) {
    if (!current || !window) return false;
    if (window == current->dialog) return true;
    for (const auto& control : current->dialog->controls)
        if (control.get() == window) return true;
    return false;
}

// The dialog goes through its dialog procedure. A control goes through its windowProc, which is
// buttonProc unless setWindowLong replaced it.
LRESULT sendTo(HostWindow* window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (window == current->dialog) return dispatch(message, wParam, lParam);
    return window->windowProc ? window->windowProc(window, message, wParam, lParam) : 0;
}

// Queued at the back and taken from the front by modalLoop, so messages are handled in the order
// they were posted, after the current handler returns.
void post(HostWindow* window, UINT message, WPARAM wParam, LPARAM lParam) {
    current->posted.push_back({window, message, wParam, lParam});
}

} // namespace host

namespace {

using host::Clock;
using host::current;
using host::dispatch;
using host::Posted;
using host::Timer;

// Unlike host::isHostWindow, this accepts only the dialog itself and never a control.
bool isDialog(HWND w) {
    return current && w && w == current->dialog;
}

// Focus waits until the window is shown and not minimized. focusWanted is cleared only when the
// focus is acted on, so a request made while minimized is served by the loop after a restore.
void applyFocus() {
    if (!current->shown || !current->focusWanted || current->iconic) return;
    current->focusWanted = false;
    sdl::SDL_RaiseWindow(current->dialog->sdl);
    // Without a window manager nobody hands out the keyboard focus.
    if (!current->windowManager) sdl::SDL_SetWindowInputFocus(current->dialog->sdl);
}

// The dialog procedure paints the background first, then every control is marked invalid and
// painted over it. Because the whole surface is then presented, the damage gathered so far is
// dropped.
void paintAll() {
    HostWindow& d = *current->dialog;
    current->paintPending = false;
    dispatch(WM_PAINT, 0, 0);
    for (const auto& control : d.controls) control->invalid = true;
    host::paintInvalidControls();
    d.surface.clearDamage();
    host::present(d, d.surface.bounds());
}

// Showing, restoring and exposing repaint everything. Minimizing only sets iconic, which holds
// back applyFocus. Closing asks the dialog procedure with WM_CLOSE, and that procedure decides
// whether the dialog ends.
void windowEvent(const SDL_WindowEvent& e) {
    switch (e.event) {
    case SDL_WINDOWEVENT_SHOWN:
    case SDL_WINDOWEVENT_RESTORED:
        current->iconic = false;
        paintAll();
        break;
    case SDL_WINDOWEVENT_EXPOSED:
        paintAll();
        break;
    case SDL_WINDOWEVENT_MINIMIZED:
        current->iconic = true;
        break;
    case SDL_WINDOWEVENT_CLOSE:
        dispatch(WM_CLOSE, 0, 0);
        break;
    case SDL_WINDOWEVENT_LEAVE:
        host::mouseLeft();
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
    case SDL_KEYUP:
        host::keyEvent(e.key);
        break;
    case SDL_MOUSEBUTTONDOWN:
        host::mouseDown(e.button);
        break;
    case SDL_MOUSEBUTTONUP:
        host::mouseUp(e.button);
        break;
    case SDL_MOUSEMOTION:
        host::mouseMotion(e.motion);
        break;
    case SDL_MOUSEWHEEL:
        host::mouseWheel(e.wheel);
        break;
    default:
        break;
    }
}

// WM_NCLBUTTONDOWN posted to the dialog never reaches its procedure: a caption hit starts the
// host's drag, and any other hit code is dropped.
void handlePosted(const Posted& p) {
    if (p.window == current->dialog && p.message == WM_NCLBUTTONDOWN) {
        if (p.wParam == HTCAPTION) host::startDrag();
        return;
    }
    host::sendTo(p.window, p.message, p.wParam, p.lParam);
}

// Runs the timers that are due; like the system's, a late timer fires once
// and is then rescheduled from now, never in a burst.
void runTimers() {
    Clock::time_point now = Clock::now();
    // The index is used and the size read again on every pass because a timer procedure may set or
    // kill timers. The loop stops as soon as a procedure ends the dialog.
    for (std::size_t i = 0; i < current->timers.size() && !current->ended; ++i) {
        Timer t = current->timers[i];
        if (t.due > now) continue;
        // Rescheduled from now before the call. With an interval of 50 ms, a timer due at 1000 ms
        // and checked at 1130 ms fires once and is next due at 1180 ms, not three times in a row.
        current->timers[i].due = now + t.interval;
        auto ms = std::uint32_t(sdl::SDL_GetTicks());
        t.procedure(current->dialog, WM_TIMER, t.id, ms);
    }
}

// Returns 0 while posted messages or a full paint wait. Otherwise it returns the time until the
// earliest timer or hover deadline, at most 100 ms. The time is rounded up, so 2.3 ms gives 3 ms
// and the wait never ends before the deadline it waits for.
int waitMilliseconds() {
    if (!current->posted.empty() || current->paintPending) return 0;
    Clock::time_point now = Clock::now(), next = now + std::chrono::milliseconds(100);
    for (const Timer& t : current->timers) next = std::min(next, t.due);
    Clock::time_point hover;
    if (host::hoverPending(hover)) next = std::min(next, hover);
    if (next <= now) return 0;
    auto ms = std::chrono::ceil<std::chrono::milliseconds>(next - now).count();
    return int(std::min<long long>(ms, 100));
}

// Each pass drains the posted queue, waits for one event and then drains SDL's queue, and then
// runs hover, timers, a pending full paint, invalid controls, focus and presentation. ended is
// tested between the steps because any handler may end the dialog.
void modalLoop() {
    HostWindow& d = *current->dialog;
    while (!current->ended) {
        while (!current->posted.empty() && !current->ended) {
            Posted p = current->posted.front();
            current->posted.pop_front();
            handlePosted(p);
            host::presentDamage(d);
        }
        if (current->ended) break;
        SDL_Event e;
        if (host::waitEvent(d.sdl, e, waitMilliseconds())) {
            handleEvent(e);
            while (!current->ended && sdl::SDL_PollEvent(&e)) handleEvent(e);
        }
        if (!current->ended) host::checkHover();
        if (!current->ended) runTimers();
        if (!current->ended && current->paintPending) paintAll();
        if (!current->ended) host::paintInvalidControls();
        applyFocus();
        host::presentDamage(d);
    }
}

} // namespace

namespace {

// A window made ahead of its dialog by prepareDialog, hidden, waiting to be
// taken by dialogBox.
struct PreparedWindow {
    // Null when nothing is prepared. The size is in pixels and is compared with the next
    // template's size.
    SDL_Window* window = nullptr;
    int width = 0, height = 0;
    bool windowManager = true;
};
// At most one window waits at a time. dialogBox empties this when it takes the window.
PreparedWindow prepared;

// Starts SDL's video and makes the dialog's window, hidden, with its surface:
// everything about the window that does not depend on what the dialog shows.
// Null when no window can be opened (windowHostError() says why).
SDL_Window* openDialogWindow(int width, int height) {
    // Left to itself SDL falls back to an invisible off-screen driver; a
    // window nobody can see is no use to a viewer.
    bool driverChosen = std::getenv("SDL_VIDEODRIVER") != nullptr;
    // Unless SDL_VIDEODRIVER forces a driver, an X11 or Wayland display must be named in the
    // environment.
    if (!driverChosen && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
        setWindowHostError("no display (DISPLAY is not set)");
        return nullptr;
    }
    if (!sdl::load()) {
        setWindowHostError("SDL2 (libSDL2-2.0.so.0) cannot be loaded");
        return nullptr;
    }
    // Each successful start here is balanced by a quitSubsystem: in the failure paths below or in
    // closeDialogWindow.
    if (!sdl::initSubsystem(SDL_INIT_VIDEO)) {
        setWindowHostError(sdl::SDL_GetError());
        return nullptr;
    }
    const char* driver = sdl::SDL_GetCurrentVideoDriver();
    // A driver chosen through SDL_VIDEODRIVER is accepted even when it is the off-screen or dummy
    // one.
    if (!driverChosen && driver &&
        (!std::strcmp(driver, "offscreen") || !std::strcmp(driver, "dummy"))) {
        sdl::quitSubsystem(SDL_INIT_VIDEO);
        setWindowHostError("no display (only SDL's off-screen video driver is available)");
        return nullptr;
    }
    // The window surface is plain memory copied to the window. Left to
    // itself SDL may put it on an OpenGL texture instead, and recreates the
    // window to do so the first time the surface is asked for.
    sdl::SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // Made hidden and borderless. dialogBox shows it only after WM_INITDIALOG has run.
    SDL_Window* window =
        sdl::SDL_CreateWindow("", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                              SDL_WINDOW_HIDDEN | SDL_WINDOW_BORDERLESS);
    if (!window) {
        setWindowHostError(sdl::SDL_GetError());
        sdl::quitSubsystem(SDL_INIT_VIDEO);
        return nullptr;
    }
    // The memory the frames are presented through, made now rather than at
    // the first frame.
    sdl::SDL_GetWindowSurface(window);
    return window;
}

// Balances the initSubsystem made by openDialogWindow for the same window.
void closeDialogWindow(SDL_Window* window) {
    sdl::SDL_DestroyWindow(window);
    sdl::quitSubsystem(SDL_INIT_VIDEO);
}

// Makes `prepared` a window of the dialog's size, keeping one already made
// at that size. False when no window can be opened (windowHostError() says
// why).
bool prepareWindow(const DialogTemplate& dialog) {
    // A window already prepared is reused only when both pixel sizes match exactly.
    const int width = dialogUnitsToPixelsX(dialog.cx), height = dialogUnitsToPixelsY(dialog.cy);
    if (prepared.window) {
        if (prepared.width == width && prepared.height == height) return true;
        // A window prepared for another size is of no use.
        closeDialogWindow(prepared.window);
        prepared = {};
    }
    SDL_Window* window = openDialogWindow(width, height);
    if (!window) return false;
    prepared = {window, width, height, host::windowManagerRunning(window)};
    return true;
}

} // namespace

// Refused while a dialog runs. A later dialogBox with a template of the same size takes this
// window instead of opening one.
bool prepareDialog(const DialogTemplate& dialog) {
    if (current || !prepareWindow(dialog)) return false;
    host::prepareShape(prepared.window);
    return true;
}

INT_PTR dialogBox(const DialogTemplate& dialog, DialogProc procedure, LPARAM param) {
    if (current) {
        setWindowHostError("a dialog is already running");
        return -1;
    }
    if (!prepareWindow(dialog)) return -1;
    // The exchange leaves prepared empty, so this call owns the window and closes it at its end,
    // and a later prepareDialog opens a new one.
    const PreparedWindow taken = std::exchange(prepared, {});
    SDL_Window* window = taken.window;

    // The dialog and its State live on this stack frame. Controls point back at it through parent,
    // and current points at state until just before the return.
    HostWindow d;
    d.style = WS_POPUP | WS_VISIBLE;
    d.sdl = window;
    d.procedure = procedure;
    d.surface = Surface::colour(taken.width, taken.height);
    // Each control gets buttonProc, the template's id, style and text, and its own pixel surface
    // of its converted size.
    for (const ControlTemplate& c : dialog.controls) {
        auto control = std::make_unique<HostWindow>();
        control->parent = &d;
        control->windowProc = host::buttonProc;
        control->style = c.style;
        control->id = c.id;
        control->text = c.text;
        int x = dialogUnitsToPixelsX(c.x), y = dialogUnitsToPixelsY(c.y);
        control->rect = {x, y, x + dialogUnitsToPixelsX(c.cx), y + dialogUnitsToPixelsY(c.cy)};
        control->pixels = Surface::colour(control->rect.width(), control->rect.height());
        d.controls.push_back(std::move(control));
    }

    host::State state;
    state.dialog = &d;
    state.windowManager = taken.windowManager;
    current = &state;

    // The procedure may end the dialog already here. In that case the window is never shown and
    // the loop is skipped, but WM_DESTROY is still sent.
    dispatch(WM_INITDIALOG, 0, param);
    if (!state.ended) {
        sdl::SDL_ShowWindow(window);
        state.shown = true;
        state.focusWanted = true;
        applyFocus();
        paintAll();
        modalLoop();
    }

    // Timers are dropped and the mouse released before WM_DESTROY. current stays set while
    // WM_DESTROY runs and is cleared before the window is closed.
    state.timers.clear();
    host::releaseMouse();
    dispatch(WM_DESTROY, 0, 0);
    current = nullptr;
    closeDialogWindow(window);
    return state.result;
}

// Only sets the flags. The loop stops at its next test of ended, and dialogBox then returns this
// result.
bool endDialog(HWND dialog, INT_PTR result) {
    if (!isDialog(dialog)) return false;
    current->ended = true;
    current->result = result;
    return true;
}

// Ends the loop like endDialog but leaves the result as it is; the exit code is ignored.
void postQuitMessage(int) {
    if (current) current->ended = true;
}

bool setWindowText(HWND window, const char* text) {
    if (!isDialog(window)) return false;
    sdl::SDL_SetWindowTitle(window->sdl, text ? text : "");
    return true;
}

bool setWindowIcon(HWND window, const IconImage& icon) {
    if (!isDialog(window) || icon.status != BmpStatus::kOk || icon.pixels.empty()) return false;
    // Wraps the icon's own memory as 32-bit ARGB rows of width*4 bytes. The wrapper is freed right
    // after SDL takes its copy.
    SDL_Surface* picture = sdl::SDL_CreateRGBSurfaceWithFormatFrom(
        const_cast<std::uint32_t*>(icon.pixels.data()), icon.width, icon.height, 32, icon.width * 4,
        SDL_PIXELFORMAT_ARGB8888);
    if (!picture) return false;
    sdl::SDL_SetWindowIcon(window->sdl, picture); // SDL keeps a copy
    sdl::SDL_FreeSurface(picture);
    return true;
}

// Takes ownership and replaces the previous region, which is freed. Repainting needs both the
// request and a window already shown.
bool setWindowRgn(HWND window, std::unique_ptr<Region> region, bool redraw) {
    if (!isDialog(window)) return false;
    window->region = std::move(region);
    host::applyShape(window->sdl, window->region.get());
    if (redraw && current->shown) paintAll();
    return true;
}

// A timer with the same id is replaced. Intervals under 10 ms become 10 ms, so a request for 0
// fires every 10 ms. The first firing comes one interval from now.
bool setTimer(HWND window, WPARAM id, unsigned milliseconds, TimerProc procedure) {
    if (!isDialog(window) || !procedure) return false;
    killTimer(window, id);
    std::chrono::milliseconds interval(std::max(milliseconds, 10u));
    current->timers.push_back({id, interval, Clock::now() + interval, procedure});
    return true;
}

// Removes every timer with this id; false when there was none.
bool killTimer(HWND window, WPARAM id) {
    if (!isDialog(window)) return false;
    auto& timers = current->timers;
    auto it =
        std::remove_if(timers.begin(), timers.end(), [&](const Timer& t) { return t.id == id; });
    bool found = it != timers.end();
    timers.erase(it, timers.end());
    return found;
}

// The message is delivered later by modalLoop, not during this call.
bool postMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!host::isHostWindow(window)) return false;
    host::post(window, message, wParam, lParam);
    return true;
}

// Delivered at once, with the handler's answer returned; 0 for a window that is not the dialog or
// one of its controls.
LRESULT sendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!host::isHostWindow(window)) return 0;
    return host::sendTo(window, message, wParam, lParam);
}

LONG_PTR getWindowLong(HWND window, int index) {
    if (!host::isHostWindow(window)) return 0;
    switch (index) {
    case GWL_STYLE:
        return LONG_PTR(window->style);
    case GWL_WNDPROC:
        // The dialog's procedure is not reported here; the dialog always answers 0.
        return window->parent ? reinterpret_cast<LONG_PTR>(window->windowProc) : 0;
    case GWL_ID:
        return window->id;
    default:
        return 0;
    }
}

// Returns the previous value as getWindowLong reads it. A new style on a control invalidates it
// and damages its rectangle. A procedure is replaced only on a control and only by a non-zero
// value. Other indexes change nothing.
LONG_PTR setWindowLong(HWND window, int index, LONG_PTR value) {
    if (!host::isHostWindow(window)) return 0;
    LONG_PTR previous = getWindowLong(window, index);
    if (index == GWL_STYLE) {
        window->style = std::uint32_t(value);
        if (window->parent) {
            window->invalid = true;
            current->dialog->surface.addDamage(window->rect);
        }
    } else if (index == GWL_WNDPROC && window->parent && value) {
        window->windowProc = reinterpret_cast<WNDPROC>(value);
    }
    return previous;
}

// Returns whether the window was visible before the call. Without a window manager, minimizing
// hides the window and restoring shows it again. Minimizing also ends a drag. Other commands only
// report.
bool showWindow(HWND window, int command) {
    if (!isDialog(window)) return false;
    bool wasVisible = current->shown && !current->iconic;
    if (command == SW_MINIMIZE) {
        if (current->windowManager) {
            sdl::SDL_MinimizeWindow(window->sdl);
        } else {
            sdl::SDL_HideWindow(window->sdl);
        }
        current->iconic = true;
        current->dragging = false;
    } else if (command == SW_RESTORE) {
        if (current->windowManager)
            sdl::SDL_RestoreWindow(window->sdl);
        else
            sdl::SDL_ShowWindow(window->sdl);
        current->iconic = false;
    }
    return wasVisible;
}

bool isIconic(HWND window) {
    return isDialog(window) && current->iconic;
}

bool setFocus(HWND window) {
    if (!host::isHostWindow(window)) return false;
    // Giving the focus to the dialog means no control has it.
    HostWindow* control = window->parent ? window : nullptr;
    if (control != current->focus) {
        HostWindow* previous = current->focus;
        current->focus = control;
        // The control that loses focus is told which window gains it; the control that gains it is
        // told the previous one, or the dialog when there was none.
        if (previous) host::sendTo(previous, WM_KILLFOCUS, WPARAM(window), 0);
        if (control)
            host::sendTo(control, WM_SETFOCUS, WPARAM(previous ? previous : current->dialog), 0);
    }
    // Set even when the focus did not change, so the window is still raised.
    current->focusWanted = true;
    applyFocus();
    return true;
}

HWND getFocus() {
    if (!current) return nullptr;
    return current->focus ? current->focus : current->dialog;
}

// RDW_INVALIDATE marks a control invalid, or the whole dialog for a full paint. RDW_UPDATENOW
// prefers a pending full paint; otherwise it paints just this control, or, for the dialog, every
// invalid control.
bool redrawWindow(HWND window, unsigned flags) {
    if (!host::isHostWindow(window)) return false;
    if (flags & RDW_INVALIDATE) {
        if (window->parent)
            window->invalid = true;
        else
            current->paintPending = true;
    }
    if (flags & RDW_UPDATENOW) {
        if (current->paintPending)
            paintAll();
        else if (window->parent && window->invalid)
            host::paintControl(*window);
        else if (!window->parent)
            host::paintInvalidControls();
    }
    return true;
}

Rect clientRect(HWND window) {
    if (isDialog(window)) return window->surface.bounds();
    // For a control, its own size at origin 0,0.
    if (window) return {0, 0, window->rect.width(), window->rect.height()};
    return {};
}

Surface* windowSurface(HWND window) {
    return isDialog(window) ? &window->surface : nullptr;
}

// Presents only the damaged parts of the dialog's surface.
void flushWindow(HWND window) {
    if (isDialog(window)) host::presentDamage(*window);
}

Surface* beginPaint(HWND window) {
    return windowSurface(window);
}

void endPaint(HWND window) {
    flushWindow(window);
}

HWND dialogItem(HWND dialog, int id) {
    if (!isDialog(dialog)) return nullptr;
    // The first control with the id wins.
    for (const auto& control : dialog->controls)
        if (control->id == id) return control.get();
    return nullptr;
}

int controlId(HWND control) {
    return control ? control->id : 0;
}

bool moveWindow(HWND control, int x, int y, int width, int height) {
    if (!host::isHostWindow(control) || !control->parent) return false;
    Rect old = control->rect;
    // Negative sizes are clamped to 0. Pixels are made again only when the size changes, so a move
    // of 10 px at the same size keeps them.
    control->rect = {x, y, x + std::max(width, 0), y + std::max(height, 0)};
    if (control->rect.width() != old.width() || control->rect.height() != old.height())
        control->pixels = Surface::colour(control->rect.width(), control->rect.height());
    control->invalid = true;
    // Uncover what the control hid and show it at its new place.
    HostWindow& d = *current->dialog;
    // Both the old and the new rectangle are damaged, so the uncovered area is repainted and the
    // control appears at its new place.
    d.surface.addDamage(old);
    d.surface.addDamage(control->rect);
    return true;
}

bool setWindowPos(HWND control, int x, int y, int width, int height, unsigned flags) {
    if (!host::isHostWindow(control) || !control->parent) return false;
    const Rect& r = control->rect;
    // SWP_NOMOVE keeps the current position and SWP_NOSIZE the current size; the rest goes through
    // moveWindow.
    if (flags & SWP_NOMOVE) {
        x = r.left;
        y = r.top;
    }
    if (flags & SWP_NOSIZE) {
        width = r.width();
        height = r.height();
    }
    return moveWindow(control, x, y, width, height);
}

// Composes the dialog with its controls over the whole surface. A window that is not the running
// dialog gets an empty surface.
Surface printWindow(HWND dialog) {
    if (!isDialog(dialog)) return {};
    return host::compose(*dialog, dialog->surface.bounds());
}

} // namespace zavex::platform
