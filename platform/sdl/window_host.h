// SPDX-License-Identifier: GPL-3.0-or-later
// What the window host's files share: the host's window records, the state
// of the one running dialog and the calls one concern makes into another.
// Private to platform/: the viewer sees window.h only.
//
//   sdl/window.cpp           the dialog API, the event pump and the timers
//   sdl/window_input.cpp     keys and the focus, mouse buttons, dragging, the
//                            mouse capture, hover and leave tracking
//   sdl/window_controls.cpp  the push buttons, painting them and presenting
//                            to the screen
//   sdl/window_message_box.cpp  the message box
//   x11/window_x11.cpp       what SDL2 does not reach on X11: the shape, the
//                            WM check
#pragma once

#include "platform/sdl/sdl_library.h"
#include "platform/window.h"

#include <chrono>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace zavex::platform {

struct HostWindow {
    std::uint32_t style = 0;
    // The dialog.
    SDL_Window* sdl = nullptr;
    DialogProc procedure = nullptr;
    std::unique_ptr<Region> region; // null: rectangular
    Surface surface;
    std::vector<std::unique_ptr<HostWindow>> controls;
    // A control: its place in the dialog's client area, its own pixels (what
    // it last painted, laid over the dialog's when presenting) and whether
    // it needs painting again.
    HostWindow* parent = nullptr;
    WNDPROC windowProc = nullptr;
    int id = 0;
    std::string text;
    Rect rect;
    Surface pixels;
    bool invalid = true;
    // A button: held down (by the mouse or the space bar).
    bool pressed = false;
    bool spacePressed = false;
};

namespace host {

using Clock = std::chrono::steady_clock;

struct Timer {
    WPARAM id;
    std::chrono::milliseconds interval;
    Clock::time_point due;
    TimerProc procedure;
};

struct Posted {
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

// The state of the one running dialog.
struct State {
    HostWindow* dialog = nullptr;
    bool ended = false;
    INT_PTR result = 0;
    bool shown = false;
    bool focusWanted = false;
    bool windowManager = true;
    bool iconic = false;
    std::deque<Posted> posted;
    std::vector<Timer> timers;
    // Moving the window with the mouse.
    bool dragging = false;
    int dragMouseX = 0, dragMouseY = 0, dragWindowX = 0, dragWindowY = 0;
    // The push button that holds the mouse between press and release.
    HostWindow* capture = nullptr;
    // The control with the keyboard focus; nullptr: the dialog itself.
    HostWindow* focus = nullptr;
    // Where the mouse is, in client pixels, as the last event said.
    bool mouseInside = false;
    int mouseX = 0, mouseY = 0;
    // The one mouse-tracking request (trackMouseEvent).
    HostWindow* trackWindow = nullptr;
    std::uint32_t trackFlags = 0;
    std::chrono::milliseconds hoverTime{0};
    Clock::time_point hoverDue;
    int hoverX = 0, hoverY = 0;
    // The left button as sendMouseInput last left it.
    bool inputButtonDown = false;
    // The dialog must be painted again (redrawWindow).
    bool paintPending = false;
};

// The running dialog, or nullptr between dialogs.
extern State* current;

// Calls the dialog procedure of the running dialog.
INT_PTR dispatch(UINT message, WPARAM wParam, LPARAM lParam);
// Calls the procedure of the dialog or of one of its controls.
LRESULT sendTo(HostWindow* window, UINT message, WPARAM wParam, LPARAM lParam);
// Whether the window is the running dialog or one of its controls.
bool isHostWindow(HWND window);
// Queues a message for the modal loop.
void post(HostWindow* window, UINT message, WPARAM wParam, LPARAM lParam);

// window_input.cpp
void keyEvent(const SDL_KeyboardEvent& e);
void mouseDown(const SDL_MouseButtonEvent& e);
void mouseUp(const SDL_MouseButtonEvent& e);
void mouseMotion(const SDL_MouseMotionEvent& e);
// WM_MOUSEWHEEL to the window with the focus.
void mouseWheel(const SDL_MouseWheelEvent& e);
// WM_NCLBUTTONDOWN with HTCAPTION: follow the mouse while the button is held.
void startDrag();
// Ends a drag or a button's hold on the mouse when the dialog goes away.
void releaseMouse();
// The mouse left the dialog's window.
void mouseLeft();
// Posts WM_MOUSEHOVER once the mouse has rested long enough.
void checkHover();
// When the next hover is due, if one is being waited for.
bool hoverPending(Clock::time_point& due);
void setCapture(HostWindow* window);
void releaseCapture();

// window_controls.cpp
// The visible control under a point of the client area, or nullptr.
HostWindow* controlAt(int x, int y);
// The standard push-button procedure: press and release with the mouse or
// the space bar, WM_COMMAND on a click, owner drawing through WM_DRAWITEM.
LRESULT buttonProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Paints a control through its window procedure and shows it.
void paintControl(HostWindow& control);
// Paints the controls marked invalid.
void paintInvalidControls();
// The dialog's pixels of `area` (inside the client area) with the visible
// controls laid over them; pixel (0, 0) is the area's top left.
Surface compose(HostWindow& dialog, Rect area);
// Copies a rectangle of the window surface, with the controls over it, to
// the screen.
void present(HostWindow& dialog, Rect area);
// Presents what was drawn since the last call.
void presentDamage(HostWindow& dialog);

// x11/window_x11.cpp
// Whether a window manager runs, to keep an iconified window (true where
// this cannot be told, off X11).
bool windowManagerRunning(SDL_Window* window);
// Makes the region the window's bounding shape (null: the whole window).
// False where the window system cannot shape windows.
bool applyShape(SDL_Window* window, const Region* region);
// Makes the window system's first applyShape as quick as the later ones.
void prepareShape(SDL_Window* window);
// Takes the next event, waiting up to `milliseconds` for one; false when
// none came. Use it instead of SDL_WaitEventTimeout: on X11 it waits
// without SDL's wake-up messages, which can reach a window already
// destroyed (see window_x11.cpp).
bool waitEvent(SDL_Window* window, SDL_Event& event, int milliseconds);

} // namespace host
} // namespace zavex::platform
