// What the window host's files share: the host's window records, the state
// of the one running dialog and the calls one concern makes into another.
// Private to platform/: the viewer sees window.h only.
//
//   window.cpp           the dialog API, the event pump and the timers
//   window_input.cpp     keys, mouse buttons, dragging, the mouse capture
//   window_controls.cpp  the push buttons and presenting to the screen
//   window_message_box.cpp  the message box
//   window_x11.cpp       what SDL2 does not reach on X11: the shape, the WM check
#pragma once

#include "platform/window.h"

#include <SDL.h>

#include <chrono>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace zavex::platform {

struct HostWindow {
    // The dialog.
    SDL_Window* sdl = nullptr;
    DialogProc procedure = nullptr;
    std::unique_ptr<Region> region; // null: rectangular
    Surface surface;
    std::vector<std::unique_ptr<HostWindow>> controls;
    // A control.
    HostWindow* parent = nullptr;
    int id = 0;
    std::string text;
    Rect rect;
    bool pressed = false;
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
};

// The running dialog, or nullptr between dialogs.
extern State* current;

// Calls the dialog procedure of the running dialog.
INT_PTR dispatch(UINT message, WPARAM wParam, LPARAM lParam);

// window_input.cpp
void keyEvent(const SDL_KeyboardEvent& e);
void mouseDown(const SDL_MouseButtonEvent& e);
void mouseUp(const SDL_MouseButtonEvent& e);
void mouseMotion(const SDL_MouseMotionEvent& e);
// WM_NCLBUTTONDOWN with HTCAPTION: follow the mouse while the button is held.
void startDrag();
// Ends a drag or a button's hold on the mouse when the dialog goes away.
void releaseMouse();

// window_controls.cpp
HostWindow* controlAt(int x, int y);
// Copies a rectangle of the window surface, with the controls over it, to
// the screen.
void present(HostWindow& dialog, Rect area);
// Presents what was drawn since the last call.
void presentDamage(HostWindow& dialog);

// window_x11.cpp
// Whether a window manager runs, to keep an iconified window (true where
// this cannot be told, off X11).
bool windowManagerRunning(SDL_Window* window);
// Makes the region the window's bounding shape (null: the whole window).
// False where the window system cannot shape windows.
bool applyShape(SDL_Window* window, const Region* region);

} // namespace host
} // namespace zavex::platform
