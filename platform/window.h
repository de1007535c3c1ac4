// The window host: one modal dialog window on SDL2, with the window system's
// messages, timers, push buttons, dragging, minimizing and a message box.
//
// The dialog procedure receives the messages under the window system's names
// and numbers, so the viewer reads like a dialog of that system. Everything
// here runs on the thread that called dialogBox; none of it is thread-safe.
#pragma once

#include "platform/image.h"
#include "platform/raster.h"
#include "platform/region.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zavex::platform {

using UINT = std::uint32_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using INT_PTR = std::intptr_t;

// Window messages, with the window system's numbers.
inline constexpr UINT WM_DESTROY = 0x0002;
inline constexpr UINT WM_PAINT = 0x000F;
inline constexpr UINT WM_CLOSE = 0x0010;
inline constexpr UINT WM_DRAWITEM = 0x002B;
inline constexpr UINT WM_NCLBUTTONDOWN = 0x00A1;
inline constexpr UINT WM_KEYDOWN = 0x0100;
inline constexpr UINT WM_KEYUP = 0x0101;
inline constexpr UINT WM_INITDIALOG = 0x0110;
inline constexpr UINT WM_COMMAND = 0x0111;
inline constexpr UINT WM_TIMER = 0x0113;
inline constexpr UINT WM_LBUTTONDOWN = 0x0201;

// Virtual-key codes the host translates (wParam of WM_KEYDOWN and WM_KEYUP).
inline constexpr WPARAM VK_BACK = 0x08;
inline constexpr WPARAM VK_TAB = 0x09;
inline constexpr WPARAM VK_RETURN = 0x0D;
inline constexpr WPARAM VK_PAUSE = 0x13;
inline constexpr WPARAM VK_ESCAPE = 0x1B;
inline constexpr WPARAM VK_SPACE = 0x20;
inline constexpr WPARAM VK_PRIOR = 0x21;
inline constexpr WPARAM VK_NEXT = 0x22;
inline constexpr WPARAM VK_END = 0x23;
inline constexpr WPARAM VK_HOME = 0x24;
inline constexpr WPARAM VK_LEFT = 0x25;
inline constexpr WPARAM VK_UP = 0x26;
inline constexpr WPARAM VK_RIGHT = 0x27;
inline constexpr WPARAM VK_DOWN = 0x28;
// Letters and digits use their upper-case ASCII codes, as the system does.

inline constexpr WPARAM HTCAPTION = 2;  // WM_NCLBUTTONDOWN: the caption was grabbed
inline constexpr WPARAM MK_LBUTTON = 1; // WM_LBUTTONDOWN: the left button is down
inline constexpr int IDCANCEL = 2;      // WM_COMMAND id of a cancelled dialog
inline constexpr UINT BN_CLICKED = 0;   // WM_COMMAND notification of a click
inline constexpr int SW_MINIMIZE = 6;   // showWindow commands
inline constexpr int SW_RESTORE = 9;
inline constexpr unsigned MB_OK = 0x00; // messageBox types
inline constexpr unsigned MB_ICONERROR = 0x10;
inline constexpr int IDOK = 1;

constexpr std::uint16_t loWord(std::uintptr_t v) {
    return std::uint16_t(v & 0xFFFF);
}
constexpr std::uint16_t hiWord(std::uintptr_t v) {
    return std::uint16_t((v >> 16) & 0xFFFF);
}
constexpr WPARAM makeWParam(std::uint16_t low, std::uint16_t high) {
    return WPARAM(low) | WPARAM(high) << 16;
}
// Client coordinates packed as the mouse messages carry them.
constexpr LPARAM makeLParam(int x, int y) {
    return LPARAM(std::uint32_t(std::uint16_t(x)) | std::uint32_t(std::uint16_t(y)) << 16);
}

// A window of the host: the dialog or one of its controls.
struct HostWindow;
using HWND = HostWindow*;

using DialogProc = INT_PTR (*)(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
using TimerProc = void (*)(HWND window, UINT message, WPARAM id, std::uint32_t time);

// A push button of the template, placed in dialog units.
struct ControlTemplate {
    int id;
    std::string text;
    int x, y, cx, cy;
};

// A dialog template: the client size in dialog units and the controls. The
// dialog is a borderless popup, centred on the screen, with an empty title.
struct DialogTemplate {
    int cx, cy;
    std::vector<ControlTemplate> controls;
};

// Dialog units to pixels with the base units of 8-point "MS Sans Serif" at
// 96 DPI (6 x 13 pixels per 4 x 8 units), rounded to nearest as the system's
// MulDiv does: 342 x 177 units are 513 x 288 pixels.
int dialogUnitsToPixelsX(int units);
int dialogUnitsToPixelsY(int units);

// Creates the dialog hidden, sends WM_INITDIALOG (lParam = param), shows the
// window unless the dialog already ended, and runs the modal loop until
// endDialog or postQuitMessage. Then sends WM_DESTROY, destroys the window
// and returns the endDialog result. Returns -1 when no window can be opened
// (no display, for one); windowHostError() then says why.
INT_PTR dialogBox(const DialogTemplate& dialog, DialogProc procedure, LPARAM param);
// Why the last dialogBox returned -1.
std::string windowHostError();

// Ends the modal loop once the current message is handled.
bool endDialog(HWND dialog, INT_PTR result);
// Ends the modal loop like endDialog with result 0; any later dialogBox
// still runs.
void postQuitMessage(int exitCode);

bool setWindowText(HWND window, const char* text);
// The picture the window manager shows for the window (_NET_WM_ICON on X11).
bool setWindowIcon(HWND window, const IconImage& icon);
// Gives the dialog its shape, in window pixels: outside the region the window
// is not drawn, what lies behind it shows, and the mouse reaches whatever is
// there (on X11 the region is the window's bounding shape). The window owns
// the region from then on; null makes it rectangular again. With redraw the
// window is painted anew.
bool setWindowRgn(HWND window, std::unique_ptr<Region> region, bool redraw);
// Calls `procedure` every `milliseconds` from the modal loop while the dialog
// runs (also while minimized). Setting an existing id restarts it.
bool setTimer(HWND window, WPARAM id, unsigned milliseconds, TimerProc procedure);
bool killTimer(HWND window, WPARAM id);

// Queues a message for the modal loop. WM_NCLBUTTONDOWN with HTCAPTION starts
// moving the window with the mouse for as long as the left button is held;
// every other message goes to the dialog procedure.
bool postMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Calls the dialog procedure at once.
INT_PTR sendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// SW_MINIMIZE iconifies the dialog. Without a window manager to keep an icon
// the window is unmapped instead (xwininfo reports it IsUnMapped); mapping it
// again restores it. SW_RESTORE brings it back.
bool showWindow(HWND window, int command);
bool isIconic(HWND window);
bool setFocus(HWND window);

// The client area: {0, 0, width, height}.
Rect clientRect(HWND window);
// The dialog's pixels, for drawing like a window device context. What is
// drawn shows once the current message is handled, or at flushWindow.
Surface* windowSurface(HWND window);
// Shows what was drawn into the window surface now.
void flushWindow(HWND window);
// The window surface for WM_PAINT; endPaint shows it.
Surface* beginPaint(HWND window);
void endPaint(HWND window);

// The control of the dialog with this id, or nullptr.
HWND dialogItem(HWND dialog, int id);
int controlId(HWND control);
// Moves and sizes a control, in client pixels.
bool moveWindow(HWND control, int x, int y, int width, int height);

// A modal message box with one OK button; the caption is its title.
// Returns IDOK, or 0 when it cannot be shown.
int messageBox(HWND owner, const char* text, const char* caption, unsigned type);

} // namespace zavex::platform
