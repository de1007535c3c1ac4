// SPDX-License-Identifier: GPL-3.0-or-later
// The window host: one modal dialog window on SDL2, with the window system's
// messages, timers, push buttons (plain or owner-drawn, subclassable),
// keyboard focus, mouse capture and tracking, dragging, minimizing and a
// message box.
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
using LRESULT = std::intptr_t;
using LONG_PTR = std::intptr_t;

// Window messages, with the window system's numbers.
inline constexpr UINT WM_DESTROY = 0x0002;
inline constexpr UINT WM_SETFOCUS = 0x0007;
inline constexpr UINT WM_KILLFOCUS = 0x0008;
inline constexpr UINT WM_PAINT = 0x000F;
inline constexpr UINT WM_CLOSE = 0x0010;
inline constexpr UINT WM_DRAWITEM = 0x002B;
inline constexpr UINT WM_GETDLGCODE = 0x0087;
inline constexpr UINT WM_NCLBUTTONDOWN = 0x00A1;
inline constexpr UINT WM_KEYDOWN = 0x0100;
inline constexpr UINT WM_KEYUP = 0x0101;
inline constexpr UINT WM_INITDIALOG = 0x0110;
inline constexpr UINT WM_COMMAND = 0x0111;
inline constexpr UINT WM_TIMER = 0x0113;
inline constexpr UINT WM_MOUSEMOVE = 0x0200;
inline constexpr UINT WM_LBUTTONDOWN = 0x0201;
inline constexpr UINT WM_LBUTTONUP = 0x0202;
// The wheel: the turn in the signed high word of wParam, WHEEL_DELTA a notch,
// positive away from the user; lParam the mouse in screen pixels. It goes to
// the window with the focus; a button passes it on to its dialog.
inline constexpr UINT WM_MOUSEWHEEL = 0x020A;
inline constexpr int WHEEL_DELTA = 120;
inline constexpr UINT WM_MOUSEHOVER = 0x02A1;
inline constexpr UINT WM_MOUSELEAVE = 0x02A3;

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
inline constexpr UINT BN_SETFOCUS = 6;  // ... of a BS_NOTIFY button taking the focus
inline constexpr UINT BN_KILLFOCUS = 7; // ... and losing it
inline constexpr int SW_MINIMIZE = 6;   // showWindow commands
inline constexpr int SW_RESTORE = 9;
inline constexpr unsigned MB_OK = 0x00; // messageBox types
inline constexpr unsigned MB_ICONERROR = 0x10;
inline constexpr int IDOK = 1;

// Window styles (getWindowLong / setWindowLong with GWL_STYLE).
inline constexpr std::uint32_t WS_POPUP = 0x80000000;
inline constexpr std::uint32_t WS_CHILD = 0x40000000;
inline constexpr std::uint32_t WS_VISIBLE = 0x10000000;
inline constexpr std::uint32_t WS_TABSTOP = 0x00010000;
inline constexpr std::uint32_t BS_PUSHBUTTON = 0x0;
inline constexpr std::uint32_t BS_OWNERDRAW = 0xB;
inline constexpr std::uint32_t BS_TYPEMASK = 0xF;
inline constexpr std::uint32_t BS_NOTIFY = 0x4000;
inline constexpr std::uint32_t BS_FLAT = 0x8000;

// getWindowLong / setWindowLong indices.
inline constexpr int GWL_WNDPROC = -4;
inline constexpr int GWL_HINSTANCE = -6;
inline constexpr int GWL_ID = -12;
inline constexpr int GWL_STYLE = -16;

// WM_GETDLGCODE answers: what a control wants of the keyboard.
inline constexpr LRESULT DLGC_WANTALLKEYS = 0x0004;
inline constexpr LRESULT DLGC_UNDEFPUSHBUTTON = 0x0020;
inline constexpr LRESULT DLGC_BUTTON = 0x2000;

// redrawWindow flags.
inline constexpr unsigned RDW_INVALIDATE = 0x0001;
inline constexpr unsigned RDW_UPDATENOW = 0x0100;

// setWindowPos flags.
inline constexpr unsigned SWP_NOSIZE = 0x0001;
inline constexpr unsigned SWP_NOMOVE = 0x0002;
inline constexpr unsigned SWP_NOZORDER = 0x0004;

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
// A control's window procedure: the host's standard one, or a subclass that
// replaced it through setWindowLong with GWL_WNDPROC.
using WNDPROC = LRESULT (*)(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
using TimerProc = void (*)(HWND window, UINT message, WPARAM id, std::uint32_t time);

// A push button of the template, placed in dialog units.
struct ControlTemplate {
    int id;
    std::string text;
    int x, y, cx, cy;
    std::uint32_t style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON;
};

// What an owner-drawn button sends its dialog with WM_DRAWITEM (lParam): the
// drawing context of the control's own pixels and the rectangle to fill.
inline constexpr UINT ODT_BUTTON = 4;
inline constexpr UINT ODA_DRAWENTIRE = 0x0001;
inline constexpr UINT ODS_SELECTED = 0x0001; // held down
inline constexpr UINT ODS_FOCUS = 0x0010;    // has the keyboard focus
struct DRAWITEMSTRUCT {
    UINT CtlType;
    UINT CtlID;
    UINT itemID;
    UINT itemAction;
    UINT itemState;
    HWND hwndItem;
    DrawContext* hDC;
    Rect rcItem;
    std::uintptr_t itemData;
};

// A mouse-tracking request: WM_MOUSEHOVER once the mouse has rested
// dwHoverTime milliseconds on the window (within 2 pixels), WM_MOUSELEAVE
// when it leaves the window. Each message ends its own kind of tracking.
inline constexpr std::uint32_t TME_HOVER = 0x00000001;
inline constexpr std::uint32_t TME_LEAVE = 0x00000002;
inline constexpr std::uint32_t TME_CANCEL = 0x80000000;
inline constexpr std::uint32_t HOVER_DEFAULT = 0xFFFFFFFF; // 400 ms
struct TRACKMOUSEEVENT {
    std::uint32_t cbSize;
    std::uint32_t dwFlags;
    HWND hwndTrack;
    std::uint32_t dwHoverTime;
};

// A dialog template: the client size in dialog units and the controls. The
// dialog is a borderless popup, centred on the screen, with an empty title.
struct DialogTemplate {
    int cx, cy;
    std::vector<ControlTemplate> controls;
    // The number of the executable's own DIALOG resource with this layout,
    // where the platform has such resources (Windows); 0 for none.
    unsigned resourceId = 0;
};

// Dialog units to pixels with the base units of 8-point "MS Sans Serif" at
// 96 DPI (6 x 13 pixels per 4 x 8 units), rounded to nearest as the system's
// MulDiv does: 342 x 177 units are 513 x 288 pixels.
int dialogUnitsToPixelsX(int units);
int dialogUnitsToPixelsY(int units);

// Gets the window system ready for a dialogBox with this template without
// showing anything or sending the dialog procedure a message: on X11 the
// connections to the display, SDL's video and input-method set-up and the
// hidden window with its frame memory, work that takes longer than all the
// rest of opening the dialog. For a program that waits anyway before its
// dialog: it prepares, then waits what is left. dialogBox then takes the
// prepared window; without this it does the same work itself. False when no
// window can be opened (windowHostError() says why).
bool prepareDialog(const DialogTemplate& dialog);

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

// Queues a message for the modal loop. WM_NCLBUTTONDOWN with HTCAPTION to
// the dialog starts moving the window with the mouse for as long as the left
// button is held; every other message goes to the window's procedure (the
// dialog procedure or a control's window procedure).
bool postMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Calls the window's procedure at once: the dialog procedure, or a
// control's window procedure.
LRESULT sendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT callWindowProc(WNDPROC procedure, HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// GWL_STYLE of the dialog and its controls; GWL_WNDPROC and GWL_ID of a
// control; GWL_HINSTANCE is 0 (resources are process-wide). Anything else
// reads 0 and is not stored. setWindowLong returns the previous value; a
// control whose style changes is drawn again.
LONG_PTR getWindowLong(HWND window, int index);
LONG_PTR setWindowLong(HWND window, int index, LONG_PTR value);

// SW_MINIMIZE iconifies the dialog. Without a window manager to keep an icon
// the window is unmapped instead (xwininfo reports it IsUnMapped); mapping it
// again restores it. SW_RESTORE brings it back.
bool showWindow(HWND window, int command);
bool isIconic(HWND window);
// The keyboard focus: the dialog itself or one of its controls. Keys go to
// the focused control's window procedure when it answers WM_GETDLGCODE with
// DLGC_WANTALLKEYS; otherwise Escape becomes the dialog's IDCANCEL command
// and other keys still go to the control, as a dialog manager does. A
// control taking or losing the focus gets WM_SETFOCUS / WM_KILLFOCUS.
bool setFocus(HWND window);
// The window with the focus: the dialog, a control, or nullptr between
// dialogs.
HWND getFocus();
// Starts tracking the mouse for a control or the dialog. Asking for
// TME_LEAVE while the mouse is not on the window posts WM_MOUSELEAVE at once.
bool trackMouseEvent(TRACKMOUSEEVENT* request);
// RDW_INVALIDATE marks the window (the dialog: with its controls) to be
// painted by the modal loop; with RDW_UPDATENOW it is painted and shown now.
bool redrawWindow(HWND window, unsigned flags);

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
// Moves and sizes a control, in client pixels, and paints it again.
bool moveWindow(HWND control, int x, int y, int width, int height);
// The same with SWP_NOMOVE / SWP_NOSIZE to keep the place or the size.
bool setWindowPos(HWND control, int x, int y, int width, int height, unsigned flags);

// What the dialog shows on the screen: its pixels with the visible controls
// over them (a null surface for anything but the running dialog).
Surface printWindow(HWND dialog);

// Input made up by the program, as the window system's SendInput: queued
// behind real input and handled by the modal loop as if it came from the
// mouse or the keyboard. Coordinates are the dialog's client pixels.
// kWheelUp and kWheelDown turn the wheel one notch away from or towards the
// user.
enum class MouseInput : std::uint8_t { kMove, kLeftDown, kLeftUp, kLeave, kWheelUp, kWheelDown };
bool sendMouseInput(HWND dialog, MouseInput input, int x, int y);
bool sendKeyInput(HWND dialog, WPARAM key, bool down);

// A modal message box with one OK button; the caption is its title. Return,
// Space, Escape, the button or the window manager's close answer it. A
// termination request (SIGTERM, SIGINT) ends it too and stays queued, so the
// dialog then closes as well. Returns IDOK, or 0 when it cannot be shown.
int messageBox(HWND owner, const char* text, const char* caption, unsigned type);

} // namespace zavex::platform
