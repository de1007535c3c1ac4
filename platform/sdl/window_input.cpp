// SPDX-License-Identifier: GPL-3.0-or-later
// Input of the window host: keys as virtual-key messages to the window with
// the focus, the left button and mouse moves to the window under the mouse
// (or the one that captured it), dragging the window, hover and leave
// tracking.

#include "platform/sdl/window_host.h"

#include <algorithm>
#include <cstdlib>

namespace zavex::platform::host {

namespace {

// The keys the host translates, both ways.
struct KeyName {
    SDL_Keycode sdl;
    WPARAM vk;
};
// Both translators search this table in a line, from either column, so each SDL keycode and each
// virtual key may appear in it only once; letters and digits are left out because they are mapped
// by arithmetic instead.
constexpr KeyName kKeys[] = {
    {SDLK_BACKSPACE, VK_BACK}, {SDLK_TAB, VK_TAB},       {SDLK_RETURN, VK_RETURN},
    {SDLK_PAUSE, VK_PAUSE},    {SDLK_ESCAPE, VK_ESCAPE}, {SDLK_SPACE, VK_SPACE},
    {SDLK_PAGEUP, VK_PRIOR},   {SDLK_PAGEDOWN, VK_NEXT}, {SDLK_END, VK_END},
    {SDLK_HOME, VK_HOME},      {SDLK_LEFT, VK_LEFT},     {SDLK_UP, VK_UP},
    {SDLK_RIGHT, VK_RIGHT},    {SDLK_DOWN, VK_DOWN},
};

// SDL gives letter keys as lowercase ASCII and the virtual keys for letters are uppercase ASCII,
// so 'q' becomes 'Q'; digits carry the same value in both. A 0 result means "not translated", and
// keyEvent drops such keys.
WPARAM virtualKey(SDL_Keycode key) {
    if (key >= 'a' && key <= 'z') return WPARAM(key - 'a' + 'A');
    if (key >= '0' && key <= '9') return WPARAM(key);
    for (const KeyName& k : kKeys)
        if (k.sdl == key) return k.vk;
    return 0;
}

// The inverse of virtualKey: 'Q' becomes 'q', and a key with no mapping gives SDLK_UNKNOWN, which
// makes sendKeyInput fail.
SDL_Keycode keycodeOf(WPARAM vk) {
    if (vk >= 'A' && vk <= 'Z') return SDL_Keycode(vk - 'A' + 'a');
    if (vk >= '0' && vk <= '9') return SDL_Keycode(vk);
    for (const KeyName& k : kKeys)
        if (k.vk == vk) return k.sdl;
    return SDLK_UNKNOWN;
}

// The window moves by how far the mouse has gone from its anchor. For example, with the window at
// (100, 50) and a press at client (10, 5), the anchor is (110, 55); with the mouse now at (130,
// 60), the window goes to (120, 55). The global button state is read because the release may
// happen where no window event reports it.
void followDrag() {
    int mx = 0, my = 0;
    Uint32 buttons = sdl::SDL_GetGlobalMouseState(&mx, &my);
    sdl::SDL_SetWindowPosition(current->dialog->sdl,
                               current->dragWindowX + mx - current->dragMouseX,
                               current->dragWindowY + my - current->dragMouseY);
    if (!(buttons & SDL_BUTTON_LMASK)) {
        current->dragging = false;
        sdl::SDL_CaptureMouse(SDL_FALSE);
    }
}

// Client coordinates of a point relative to a window (a control or the
// dialog), packed as the mouse messages carry them.
LPARAM relativeTo(const HostWindow* window, int x, int y) {
    // A control's rect is in the dialog's client coordinates. For a control whose rect starts at
    // (40, 20), the point (45, 30) reaches it as (5, 10).
    if (window->parent) return makeLParam(x - window->rect.left, y - window->rect.top);
    return makeLParam(x, y);
}

// The window the mouse is on: a control, the dialog, or nullptr outside.
HostWindow* windowAt(int x, int y) {
    // Controls are tested first, so a visible control covers the dialog beneath it. Negative
    // coordinates, which can occur while the mouse is captured outside the window, give nullptr.
    if (HostWindow* control = controlAt(x, y)) return control;
    return current->dialog->surface.bounds().right > x && x >= 0 && y >= 0 &&
                   current->dialog->surface.bounds().bottom > y
               ? current->dialog
               : nullptr;
}

// The hover fields are left as they are; hoverPending ignores them once trackWindow is null.
void stopTracking() {
    current->trackWindow = nullptr;
    current->trackFlags = 0;
}

// The mouse is now on `under` (nullptr: off the dialog): a tracked window it
// left hears of it; a hover being waited for starts again once the mouse
// moves off its resting place.
void followTracking(HostWindow* under) {
    HostWindow* tracked = current->trackWindow;
    if (!tracked) return;
    // Moving onto any other window, or off the dialog, ends the whole request: hover as well as
    // leave.
    if (under != tracked) {
        if (current->trackFlags & TME_LEAVE) post(tracked, WM_MOUSELEAVE, 0, 0);
        stopTracking();
        return;
    }
    // A hover restarts only after a move of more than 2 pixels on either axis. Resting at (50,
    // 50), a move to (53, 50) resets the place and the due time, while (52, 52) keeps the old due
    // time.
    if ((current->trackFlags & TME_HOVER) && (std::abs(current->mouseX - current->hoverX) > 2 ||
                                              std::abs(current->mouseY - current->hoverY) > 2)) {
        current->hoverX = current->mouseX;
        current->hoverY = current->mouseY;
        current->hoverDue = Clock::now() + current->hoverTime;
    }
}

} // namespace

void keyEvent(const SDL_KeyboardEvent& e) {
    WPARAM vk = virtualKey(e.keysym.sym);
    if (vk == 0) return;
    // Packed as the system's key messages do it: a repeat count of 1, the scan code in bits 16 to
    // 23, and for a release bits 30 and 31 set (previous state down, transition up).
    LPARAM flags = 1 | LPARAM(e.keysym.scancode & 0xFF) << 16;
    if (e.type == SDL_KEYUP) flags |= LPARAM(0xC0000000u);
    UINT message = e.type == SDL_KEYDOWN ? WM_KEYDOWN : WM_KEYUP;
    HostWindow* focus = current->focus;
    // With no focused control, the dialog procedure gets the key itself.
    if (!focus) {
        dispatch(message, vk, flags);
        return;
    }
    // The dialog manager's part: a control that does not claim every key
    // leaves Escape to the dialog as its cancel command.
    LRESULT wants = sendTo(focus, WM_GETDLGCODE, vk, 0);
    // The control never sees Escape, down or up; only the press becomes the dialog's IDCANCEL
    // command, so one press cancels once.
    if (!(wants & DLGC_WANTALLKEYS) && vk == VK_ESCAPE) {
        if (message == WM_KEYDOWN) dispatch(WM_COMMAND, makeWParam(IDCANCEL, BN_CLICKED), 0);
        return;
    }
    sendTo(focus, message, vk, flags);
}

// Moves from where the button went down, not from where the mouse is when
// the posted message arrives, so a busy loop does not lose the first stretch.
void startDrag() {
    // The press may have ended before the posted message came through the loop; starting a drag
    // then would leave the window following a mouse that is no longer held.
    if (!(sdl::SDL_GetGlobalMouseState(nullptr, nullptr) & SDL_BUTTON_LMASK))
        return; // let go already
    current->dragging = true;
    // Capturing keeps motion and button events arriving while the pointer is outside the window
    // during the drag.
    sdl::SDL_CaptureMouse(SDL_TRUE);
    followDrag();
}

void releaseMouse() {
    // The capture and the drag share SDL's one mouse capture, so it is let go only if one of them
    // held it. Tracking is dropped without posting WM_MOUSELEAVE.
    if (current->dragging || current->capture) sdl::SDL_CaptureMouse(SDL_FALSE);
    current->dragging = false;
    current->capture = nullptr;
    stopTracking();
}

void setCapture(HostWindow* window) {
    current->capture = window;
    sdl::SDL_CaptureMouse(SDL_TRUE);
}

void releaseCapture() {
    if (!current->capture) return;
    current->capture = nullptr;
    // A drag still running keeps SDL's capture; mouseUp does the reverse when a drag ends while a
    // button still holds the mouse.
    if (!current->dragging) sdl::SDL_CaptureMouse(SDL_FALSE);
}

void mouseDown(const SDL_MouseButtonEvent& e) {
    if (e.button != SDL_BUTTON_LEFT) return;
    current->mouseX = e.x;
    current->mouseY = e.y;
    // The anchor of a drag that this press may start.
    sdl::SDL_GetWindowPosition(current->dialog->sdl, &current->dragWindowX, &current->dragWindowY);
    current->dragMouseX = current->dragWindowX + e.x;
    current->dragMouseY = current->dragWindowY + e.y;
    // A button that holds the capture gets the press even when the mouse is over something else.
    HostWindow* target = current->capture ? current->capture : windowAt(e.x, e.y);
    if (target) sendTo(target, WM_LBUTTONDOWN, MK_LBUTTON, relativeTo(target, e.x, e.y));
}

void mouseUp(const SDL_MouseButtonEvent& e) {
    if (e.button != SDL_BUTTON_LEFT) return;
    current->mouseX = e.x;
    current->mouseY = e.y;
    if (current->dragging) {
        // One last follow puts the window where the button was let go before the drag ends.
        followDrag();
        current->dragging = false;
        if (!current->capture) sdl::SDL_CaptureMouse(SDL_FALSE);
    }
    HostWindow* target = current->capture ? current->capture : windowAt(e.x, e.y);
    // The wParam is 0 because the left button is up by now.
    if (target) sendTo(target, WM_LBUTTONUP, 0, relativeTo(target, e.x, e.y));
}

void mouseMotion(const SDL_MouseMotionEvent& e) {
    if (current->dragging) followDrag();
    current->mouseInside = true;
    current->mouseX = e.x;
    current->mouseY = e.y;
    // Tracking follows the window that is really under the pointer, while the move itself goes to
    // the captor; a captured button therefore still makes a tracked window hear that the mouse
    // left.
    HostWindow* under = windowAt(e.x, e.y);
    followTracking(under);
    HostWindow* target = current->capture ? current->capture : under;
    WPARAM keys = (e.state & SDL_BUTTON_LMASK) ? MK_LBUTTON : 0;
    if (target) sendTo(target, WM_MOUSEMOVE, keys, relativeTo(target, e.x, e.y));
}

void mouseWheel(const SDL_MouseWheelEvent& e) {
    // With a flipped wheel SDL reports the turn reversed; negating it keeps positive meaning the
    // same way in both cases.
    int notches = e.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.y : e.y;
    if (notches == 0) return; // a sideways turn
    // The system's message: the turn in the high word, the mouse in screen
    // pixels.
    int windowX = 0, windowY = 0;
    sdl::SDL_GetWindowPosition(current->dialog->sdl, &windowX, &windowY);
    // Clamped to fit the signed 16-bit high word: 3 notches give 3 * WHEEL_DELTA, and a burst
    // large enough to pass 32767 stays at 32767.
    const int delta = std::clamp(notches * WHEEL_DELTA, -32768, 32767);
    const WPARAM keys =
        (sdl::SDL_GetMouseState(nullptr, nullptr) & SDL_BUTTON_LMASK) ? MK_LBUTTON : 0;
    // The wheel goes to the focus and not to the window under the mouse; buttonProc passes it on
    // to the dialog.
    HostWindow* target = current->focus ? current->focus : current->dialog;
    sendTo(target, WM_MOUSEWHEEL, makeWParam(std::uint16_t(keys), std::uint16_t(delta)),
           makeLParam(windowX + current->mouseX, windowY + current->mouseY));
}

void mouseLeft() {
    current->mouseInside = false;
    // nullptr never equals a tracked window, so a TME_LEAVE request posts WM_MOUSELEAVE here and
    // the tracking ends.
    followTracking(nullptr);
}

bool hoverPending(Clock::time_point& due) {
    if (!current->trackWindow || !(current->trackFlags & TME_HOVER)) return false;
    due = current->hoverDue;
    return true;
}

void checkHover() {
    Clock::time_point due;
    // Does nothing until the due time has passed or while no hover is being tracked.
    if (!hoverPending(due) || Clock::now() < due) return;
    HostWindow* window = current->trackWindow;
    // A hover fires once per request; a TME_LEAVE still asked for keeps the tracking alive without
    // it.
    current->trackFlags &= ~TME_HOVER;
    if (!current->trackFlags) stopTracking();
    post(window, WM_MOUSEHOVER, 0, relativeTo(window, current->mouseX, current->mouseY));
}

} // namespace zavex::platform::host

namespace zavex::platform {

using namespace host;

bool trackMouseEvent(TRACKMOUSEEVENT* request) {
    if (!current || !request || request->cbSize != sizeof(TRACKMOUSEEVENT) ||
        !isHostWindow(request->hwndTrack))
        return false;
    HostWindow* window = request->hwndTrack;
    // Only TME_HOVER and TME_LEAVE are recorded; any other flag is dropped here.
    std::uint32_t flags = request->dwFlags & (TME_HOVER | TME_LEAVE);
    if (request->dwFlags & TME_CANCEL) {
        // Cancelling for a window that is not being tracked changes nothing, yet still reports
        // success.
        if (current->trackWindow == window) {
            current->trackFlags &= ~flags;
            if (!current->trackFlags) stopTracking();
        }
        return true;
    }
    bool on = current->mouseInside && windowAt(current->mouseX, current->mouseY) == window;
    // If the mouse is not on the window now, a leave request is answered at once and nothing is
    // tracked.
    if (!on) {
        if (flags & TME_LEAVE) post(window, WM_MOUSELEAVE, 0, 0);
        return true;
    }
    // A request for another window replaces the old one; a repeated request for the same window
    // adds its flags.
    if (current->trackWindow != window) stopTracking();
    current->trackWindow = window;
    current->trackFlags |= flags;
    if (flags & TME_HOVER) {
        // HOVER_DEFAULT stands for 400 ms here; the hover wait starts from the current mouse place
        // and time.
        std::uint32_t ms = request->dwHoverTime == HOVER_DEFAULT ? 400 : request->dwHoverTime;
        current->hoverTime = std::chrono::milliseconds(ms);
        current->hoverDue = Clock::now() + current->hoverTime;
        current->hoverX = current->mouseX;
        current->hoverY = current->mouseY;
    }
    return true;
}

bool sendMouseInput(HWND dialog, MouseInput input, int x, int y) {
    if (!current || dialog != current->dialog) return false;
    // The input is made into SDL events and pushed onto SDL's queue, so it passes through the same
    // event pump and handlers as real input.
    SDL_Event e{};
    Uint32 window = sdl::SDL_GetWindowID(dialog->sdl);
    switch (input) {
    case MouseInput::kMove:
        e.type = SDL_MOUSEMOTION;
        // Positional fields in SDL2's order: type, timestamp, windowID, which, state, x, y, xrel,
        // yrel; state is then set on the next line.
        e.motion = {SDL_MOUSEMOTION, sdl::SDL_GetTicks(), window, 0, 0, x, y, 0, 0};
        // Remembering the last synthesized press lets mouseMotion report MK_LBUTTON for a drag
        // made of calls to this function.
        e.motion.state = current->inputButtonDown ? SDL_BUTTON_LMASK : 0;
        break;
    case MouseInput::kLeftDown:
    case MouseInput::kLeftUp:
        current->inputButtonDown = input == MouseInput::kLeftDown;
        e.type = current->inputButtonDown ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        e.button.type = e.type;
        e.button.timestamp = sdl::SDL_GetTicks();
        e.button.windowID = window;
        e.button.button = SDL_BUTTON_LEFT;
        e.button.state = current->inputButtonDown ? SDL_PRESSED : SDL_RELEASED;
        e.button.clicks = 1;
        e.button.x = x;
        e.button.y = y;
        break;
    case MouseInput::kLeave:
        e.type = SDL_WINDOWEVENT;
        e.window.timestamp = sdl::SDL_GetTicks();
        e.window.windowID = window;
        e.window.event = SDL_WINDOWEVENT_LEAVE;
        break;
    case MouseInput::kWheelUp:
    case MouseInput::kWheelDown:
        e.type = SDL_MOUSEWHEEL;
        e.wheel.type = e.type;
        e.wheel.timestamp = sdl::SDL_GetTicks();
        e.wheel.windowID = window;
        // One notch per call; NORMAL direction, so mouseWheel keeps the sign as it is.
        e.wheel.y = input == MouseInput::kWheelUp ? 1 : -1;
        e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
        break;
    }
    // SDL_PushEvent returns 1 when the event was queued; 0, when a filter dropped it, and negative
    // values on error both count as failure.
    return sdl::SDL_PushEvent(&e) == 1;
}

bool sendKeyInput(HWND dialog, WPARAM key, bool down) {
    if (!current || dialog != current->dialog) return false;
    SDL_Keycode code = keycodeOf(key);
    if (code == SDLK_UNKNOWN) return false;
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.type = e.type;
    e.key.timestamp = sdl::SDL_GetTicks();
    e.key.windowID = sdl::SDL_GetWindowID(dialog->sdl);
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.sym = code;
    // The scan code is filled in so that keyEvent can pack it into bits 16 to 23 of the message's
    // lParam.
    e.key.keysym.scancode = sdl::SDL_GetScancodeFromKey(code);
    return sdl::SDL_PushEvent(&e) == 1;
}

} // namespace zavex::platform
