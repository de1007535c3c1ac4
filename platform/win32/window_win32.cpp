// SPDX-License-Identifier: GPL-3.0-or-later
// The window host on Windows: the dialog API of window.h on the system's own
// dialog manager. The dialog comes from the executable's DIALOG resource
// when the template names one (else from an in-memory template of the same
// layout). The viewer draws into the dialog's surface with our raster and
// CP437 font; what it drew is copied to the window after every message.
// Timers are the system's; the push buttons are real buttons whose
// messages pass through the procedure window.h lets a program subclass, and
// owner-drawn ones draw into a surface of their own that is then copied to
// the button. Moving the window is the system's own caption drag.
//
// <windows.h> defines as macros many names that window.h declares as
// constants with the same values; the generated win32_undef.h removes those
// macros, so below WM_PAINT and the like are window.h's constants, ::HWND
// is the system's handle and HWND the host's window record.

#include <windows.h>

#include "win32_undef.h"

#include "common/small_map.h"
#include "platform/image.h"
#include "platform/window.h"
#include "platform/window_shared.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace zavex::platform {

struct HostWindow {
    ::HWND handle = nullptr;
    HostWindow* parent = nullptr;
    int id = 0;
    // The dialog.
    DialogProc procedure = nullptr;
    Surface surface;
    std::vector<std::unique_ptr<HostWindow>> controls;
    // A control: the procedure window.h shows (the standard one or a
    // subclass), the system's own procedure underneath, and what an
    // owner-drawn button drew last.
    WNDPROC windowProc = nullptr;
    ::WNDPROC systemProc = nullptr;
    Surface pixels;
};

namespace {

struct Running {
    const DialogTemplate* layout = nullptr;
    HostWindow dialog;
    SmallMap<WPARAM, TimerProc> timers;
    bool destroyed = false;
};

Running* running = nullptr;
constexpr DWORD kSourceCopy = 0x00CC0020; // the system's SRCCOPY

HostWindow* hostOf(::HWND handle) {
    if (!running || !handle) return nullptr;
    if (handle == running->dialog.handle) return &running->dialog;
    for (const auto& control : running->dialog.controls)
        if (control->handle == handle) return control.get();
    return nullptr;
}

// Copies a rectangle of a surface to a device context at (x, y). The rows of
// the rectangle are handed over as a top-down bitmap of their own, which
// keeps the source origin unambiguous.
void present(HDC dc, Surface& surface, Rect area, int x, int y) {
    area = intersect(area, surface.bounds());
    if (area.empty() || surface.isMono()) return;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = surface.width();
    info.bmiHeader.biHeight = -area.height();
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32; // 0x00RRGGBB words: the surface's own layout
    info.bmiHeader.biCompression = BI_RGB;
    StretchDIBits(dc, x, y, area.width(), area.height(), area.left, 0, area.width(), area.height(),
                  surface.colourRow(area.top), &info, DIB_RGB_COLORS, kSourceCopy);
}

void presentDamage(HostWindow& dialog) {
    const Rect damage = dialog.surface.damage();
    dialog.surface.clearDamage();
    if (damage.empty() || !dialog.handle) return;
    if (HDC dc = GetDC(dialog.handle)) {
        present(dc, dialog.surface, damage, damage.left, damage.top);
        ReleaseDC(dialog.handle, dc);
    }
}

INT_PTR callDialog(UINT message, WPARAM wParam, LPARAM lParam) {
    HostWindow& dialog = running->dialog;
    const INT_PTR result = dialog.procedure(&dialog, message, wParam, lParam);
    if (!running->destroyed) presentDamage(dialog);
    return result;
}

// The host's standard control procedure: the system's button.
LRESULT standardProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!window || !window->systemProc) return 0;
    return CallWindowProcA(window->systemProc, window->handle, message, wParam, lParam);
}

// Every message of a button goes through the procedure window.h shows for
// it, so a subclass sees keys, mouse, hover and leave as on the system.
LRESULT CALLBACK buttonProc(::HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
    HostWindow* control = hostOf(handle);
    if (!control) {
        const auto previous = reinterpret_cast<::WNDPROC>(GetPropA(handle, "zavex.proc"));
        return previous ? CallWindowProcA(previous, handle, message, wParam, lParam)
                        : DefWindowProcA(handle, message, wParam, lParam);
    }
    const LRESULT result = control->windowProc(control, message, wParam, lParam);
    if (running && !running->destroyed) presentDamage(running->dialog);
    return result;
}

// An owner-drawn button asks the dialog to draw it: the dialog procedure
// gets window.h's DRAWITEMSTRUCT over the button's own surface, which is
// then copied into the system's drawing context.
void drawItem(const ::DRAWITEMSTRUCT& system) {
    HostWindow* control = hostOf(system.hwndItem);
    if (!control) return;
    const int width = system.rcItem.right - system.rcItem.left;
    const int height = system.rcItem.bottom - system.rcItem.top;
    if (control->pixels.width() != width || control->pixels.height() != height)
        control->pixels = Surface::colour(width, height);
    DrawContext dc(&control->pixels);
    DRAWITEMSTRUCT item{
        ODT_BUTTON, UINT(control->id),     0, system.itemAction, system.itemState, control,
        &dc,        {0, 0, width, height}, 0};
    callDialog(WM_DRAWITEM, WPARAM(control->id), reinterpret_cast<LPARAM>(&item));
    present(system.hDC, control->pixels, control->pixels.bounds(), system.rcItem.left,
            system.rcItem.top);
}

// A dialog procedure tells the dialog manager a message's own result through
// DWLP_MSGRESULT.
INT_PTR answer(::HWND window, LONG_PTR result) {
    SetWindowLongPtrA(window, DWLP_MSGRESULT, result);
    return TRUE;
}

// The dialog gets the client size and the control places of the template in
// our dialog units (6 x 13 pixels per 4 x 8), whatever font the system
// substitutes for "MS Sans Serif", so both builds show the same geometry.
void layOut(HostWindow& dialog, const DialogTemplate& layout) {
    RECT frame{0, 0, dialogUnitsToPixelsX(layout.cx), dialogUnitsToPixelsY(layout.cy)};
    AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongPtrA(dialog.handle, -16)), FALSE,
                       static_cast<DWORD>(GetWindowLongPtrA(dialog.handle, -20)));
    const int width = frame.right - frame.left, height = frame.bottom - frame.top;
    const int x = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
    const int y = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
    SetWindowPos(dialog.handle, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
    RECT client{};
    GetClientRect(dialog.handle, &client);
    dialog.surface = Surface::colour(client.right, client.bottom);

    for (const ControlTemplate& c : layout.controls) {
        ::HWND handle = GetDlgItem(dialog.handle, c.id);
        if (!handle) continue;
        MoveWindow(handle, dialogUnitsToPixelsX(c.x), dialogUnitsToPixelsY(c.y),
                   dialogUnitsToPixelsX(c.cx), dialogUnitsToPixelsY(c.cy), FALSE);
        auto control = std::make_unique<HostWindow>();
        control->handle = handle;
        control->parent = &dialog;
        control->id = c.id;
        control->windowProc = &standardProc;
        control->systemProc = reinterpret_cast<::WNDPROC>(
            SetWindowLongPtrA(handle, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(buttonProc)));
        SetPropA(handle, "zavex.proc", reinterpret_cast<HANDLE>(control->systemProc));
        dialog.controls.push_back(std::move(control));
    }
}

INT_PTR CALLBACK hostDialogProc(::HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!running) return FALSE;
    HostWindow& dialog = running->dialog;
    switch (message) {
    case WM_INITDIALOG:
        dialog.handle = window;
        layOut(dialog, *running->layout);
        return callDialog(message, wParam, lParam);
    case 0x0014: // WM_ERASEBKGND: WM_PAINT covers every pixel
        return answer(window, 1);
    case WM_PAINT: {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(window, &paint);
        dialog.procedure(&dialog, WM_PAINT, 0, 0);
        dialog.surface.clearDamage();
        const Rect area{paint.rcPaint.left, paint.rcPaint.top, paint.rcPaint.right,
                        paint.rcPaint.bottom};
        present(dc, dialog.surface, area, area.left, area.top);
        EndPaint(window, &paint);
        return TRUE;
    }
    case WM_DRAWITEM:
        if (lParam) drawItem(*reinterpret_cast<const ::DRAWITEMSTRUCT*>(lParam));
        return TRUE;
    case WM_TIMER: {
        const TimerProc* timer = running->timers.find(wParam);
        if (!timer) return FALSE;
        (*timer)(&dialog, WM_TIMER, wParam, GetTickCount());
        presentDamage(dialog);
        return TRUE;
    }
    case WM_GETDLGCODE:
        return answer(window, DLGC_WANTALLKEYS);
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_COMMAND:
    case WM_CLOSE:
    case WM_LBUTTONDOWN:
    // The wheel comes to the window with the focus; a button's default
    // handling passes it on to here.
    case WM_MOUSEWHEEL:
        return answer(window, callDialog(message, wParam, lParam));
    case WM_DESTROY:
        for (const auto& [id, procedure] : running->timers) KillTimer(window, id);
        callDialog(message, wParam, lParam);
        running->destroyed = true;
        return TRUE;
    default:
        return FALSE;
    }
}

// The same layout as a template in memory, for a program without the
// DIALOG resource: a DLGTEMPLATE, then menu, class, title and font, then
// each item on a 4-byte boundary.
std::vector<WORD> inMemoryTemplate(const DialogTemplate& layout) {
    std::vector<WORD> t;
    auto dword = [&](DWORD v) {
        t.push_back(LOWORD(v));
        t.push_back(HIWORD(v));
    };
    auto text = [&](const std::string& s) {
        for (char c : s) t.push_back(static_cast<unsigned char>(c));
        t.push_back(0);
    };
    dword(WS_POPUP | WS_VISIBLE | DS_CENTER | DS_SETFONT | DS_3DLOOK);
    dword(0);
    t.push_back(static_cast<WORD>(layout.controls.size()));
    t.insert(t.end(), {0, 0, static_cast<WORD>(layout.cx), static_cast<WORD>(layout.cy)});
    t.insert(t.end(), {0, 0}); // no menu, the standard class
    text("");                  // no title
    t.push_back(8);
    text("MS Sans Serif");
    for (const ControlTemplate& c : layout.controls) {
        if (t.size() % 2) t.push_back(0);
        dword(c.style);
        dword(0);
        t.insert(t.end(), {static_cast<WORD>(c.x), static_cast<WORD>(c.y), static_cast<WORD>(c.cx),
                           static_cast<WORD>(c.cy), static_cast<WORD>(c.id)});
        t.insert(t.end(), {0xFFFF, 0x0080}); // the button class by its atom
        text(c.text);
        t.push_back(0); // no creation data
    }
    return t;
}

bool isRunningDialog(HWND window) {
    return running && window == &running->dialog && window->handle;
}

} // namespace

// The system makes a dialog's window quickly enough from its template.
bool prepareDialog(const DialogTemplate&) {
    return true;
}

INT_PTR dialogBox(const DialogTemplate& layout, DialogProc procedure, LPARAM param) {
    if (running) {
        setWindowHostError("a dialog is already running");
        return -1;
    }
    Running state;
    state.layout = &layout;
    state.dialog.procedure = procedure;
    running = &state;
    const HINSTANCE module = GetModuleHandleA(nullptr);
    INT_PTR result;
    if (layout.resourceId != 0 &&
        FindResourceA(module, MAKEINTRESOURCEA(layout.resourceId), MAKEINTRESOURCEA(5))) {
        result = DialogBoxParamA(module, MAKEINTRESOURCEA(layout.resourceId), nullptr,
                                 hostDialogProc, param); // RT_DIALOG above
    } else {
        const std::vector<WORD> words = inMemoryTemplate(layout);
        std::vector<DWORD> aligned((words.size() + 1) / 2);
        std::memcpy(aligned.data(), words.data(), words.size() * sizeof(WORD));
        result = DialogBoxIndirectParamA(module, reinterpret_cast<LPCDLGTEMPLATEA>(aligned.data()),
                                         nullptr, hostDialogProc, param);
    }
    running = nullptr;
    if (result == -1) setWindowHostError("the system could not create the dialog");
    return result;
}

bool endDialog(HWND dialog, INT_PTR result) {
    return isRunningDialog(dialog) && EndDialog(dialog->handle, result) != 0;
}

void postQuitMessage(int) {
    // Ends the running dialog only: a real WM_QUIT would also end the next
    // message loop (a message box's, a later dialog's).
    if (running && running->dialog.handle && !running->destroyed)
        EndDialog(running->dialog.handle, 0);
}

bool setWindowText(HWND window, const char* text) {
    return window && window->handle && SetWindowTextA(window->handle, text) != 0;
}

bool setWindowIcon(HWND window, const IconImage& icon) {
    if (!isRunningDialog(window) || icon.status != BmpStatus::kOk || icon.width <= 0 ||
        icon.height <= 0)
        return false;
    // A 32-bit colour bitmap with its alpha, and a mask the alpha stands in
    // for.
    BITMAPV5HEADER header{};
    header.bV5Size = sizeof header;
    header.bV5Width = icon.width;
    header.bV5Height = -icon.height;
    header.bV5Planes = 1;
    header.bV5BitCount = 32;
    header.bV5Compression = BI_BITFIELDS;
    header.bV5RedMask = 0x00FF0000;
    header.bV5GreenMask = 0x0000FF00;
    header.bV5BlueMask = 0x000000FF;
    header.bV5AlphaMask = 0xFF000000;
    void* bits = nullptr;
    HDC screen = GetDC(nullptr);
    HBITMAP colour = CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header),
                                      DIB_RGB_COLORS, &bits, nullptr, 0);
    ReleaseDC(nullptr, screen);
    if (!colour || !bits) return false;
    std::memcpy(bits, icon.pixels.data(), icon.pixels.size() * sizeof(std::uint32_t));
    HBITMAP mask = CreateBitmap(icon.width, icon.height, 1, 1, nullptr);
    ICONINFO info{TRUE, 0, 0, mask, colour};
    HICON handle = CreateIconIndirect(&info);
    DeleteObject(mask);
    DeleteObject(colour);
    if (!handle) return false;
    // The system keeps the icon for the window; it lasts as long as the
    // process, like the window's class icon would.
    SendMessageA(window->handle, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(handle));
    SendMessageA(window->handle, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(handle));
    return true;
}

bool setWindowRgn(HWND window, std::unique_ptr<Region> region, bool redraw) {
    if (!isRunningDialog(window)) return false;
    HRGN shape = nullptr;
    if (region) {
        // The region's banded rectangles as the system's region data.
        const std::vector<Rect>& rectangles = region->rectangles();
        std::vector<std::uint8_t> data(sizeof(RGNDATAHEADER) + rectangles.size() * sizeof(RECT));
        auto* header = reinterpret_cast<::RGNDATAHEADER*>(data.data());
        header->dwSize = sizeof(::RGNDATAHEADER);
        header->iType = RDH_RECTANGLES;
        header->nCount = static_cast<DWORD>(rectangles.size());
        header->nRgnSize = static_cast<DWORD>(rectangles.size() * sizeof(RECT));
        const Rect bounds = region->bounds();
        header->rcBound = {bounds.left, bounds.top, bounds.right, bounds.bottom};
        auto* out = reinterpret_cast<RECT*>(data.data() + sizeof(::RGNDATAHEADER));
        for (std::size_t i = 0; i < rectangles.size(); ++i)
            out[i] = {rectangles[i].left, rectangles[i].top, rectangles[i].right,
                      rectangles[i].bottom};
        shape = ExtCreateRegion(nullptr, static_cast<DWORD>(data.size()),
                                reinterpret_cast<const RGNDATA*>(data.data()));
        if (!shape) return false;
    }
    // The system owns the region from here on.
    return SetWindowRgn(window->handle, shape, redraw ? TRUE : FALSE) != 0;
}

bool setTimer(HWND window, WPARAM id, unsigned milliseconds, TimerProc procedure) {
    if (!isRunningDialog(window) || !procedure) return false;
    running->timers[id] = procedure;
    return SetTimer(window->handle, id, milliseconds, nullptr) != 0;
}

bool killTimer(HWND window, WPARAM id) {
    if (!isRunningDialog(window)) return false;
    running->timers.erase(id);
    return KillTimer(window->handle, id) != 0;
}

bool postMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!window || !window->handle) return false;
    // The caption drag wants the mouse in screen coordinates and no capture
    // in the way.
    if (message == WM_NCLBUTTONDOWN && wParam == HTCAPTION) {
        POINT at{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
        ClientToScreen(window->handle, &at);
        ReleaseCapture();
        lParam = MAKELPARAM(at.x, at.y);
    }
    return PostMessageA(window->handle, message, wParam, lParam) != 0;
}

LRESULT sendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!window) return 0;
    if (isRunningDialog(window)) return callDialog(message, wParam, lParam);
    return window->windowProc ? window->windowProc(window, message, wParam, lParam) : 0;
}

LONG_PTR getWindowLong(HWND window, int index) {
    if (!window || !window->handle) return 0;
    switch (index) {
    case GWL_STYLE:
        return GetWindowLongPtrA(window->handle, index);
    case GWL_WNDPROC:
        return window->parent ? reinterpret_cast<LONG_PTR>(window->windowProc) : 0;
    case GWL_ID:
        return window->id;
    default:
        return 0;
    }
}

LONG_PTR setWindowLong(HWND window, int index, LONG_PTR value) {
    if (!window || !window->handle) return 0;
    switch (index) {
    case GWL_STYLE: {
        const LONG_PTR previous = SetWindowLongPtrA(window->handle, index, value);
        InvalidateRect(window->handle, nullptr, TRUE);
        return previous;
    }
    case GWL_WNDPROC: {
        if (!window->parent || !value) return 0;
        const WNDPROC previous = window->windowProc;
        window->windowProc = reinterpret_cast<WNDPROC>(value);
        return reinterpret_cast<LONG_PTR>(previous);
    }
    default:
        return 0;
    }
}

bool showWindow(HWND window, int command) {
    if (!window || !window->handle) return false;
    ShowWindow(window->handle, command);
    return true;
}

bool isIconic(HWND window) {
    return window && window->handle && IsIconic(window->handle);
}

bool setFocus(HWND window) {
    return window && window->handle && SetFocus(window->handle) != nullptr;
}

HWND getFocus() {
    return hostOf(GetFocus());
}

bool trackMouseEvent(TRACKMOUSEEVENT* request) {
    if (!request || !request->hwndTrack || !request->hwndTrack->handle) return false;
    ::TRACKMOUSEEVENT system{sizeof(::TRACKMOUSEEVENT), request->dwFlags,
                             request->hwndTrack->handle, request->dwHoverTime};
    return TrackMouseEvent(&system) != 0;
}

bool redrawWindow(HWND window, unsigned flags) {
    if (!window || !window->handle) return false;
    // The dialog with its controls, as on the system.
    return RedrawWindow(window->handle, nullptr, nullptr, flags | RDW_ALLCHILDREN) != 0;
}

Rect clientRect(HWND window) {
    RECT r{};
    if (window && window->handle) GetClientRect(window->handle, &r);
    return {r.left, r.top, r.right, r.bottom};
}

Surface* windowSurface(HWND window) {
    return isRunningDialog(window) ? &window->surface : nullptr;
}

void flushWindow(HWND window) {
    if (isRunningDialog(window)) presentDamage(*window);
}

Surface* beginPaint(HWND window) {
    return windowSurface(window);
}

void endPaint(HWND) {
    // The WM_PAINT handler above copies the surface into the paint context.
}

HWND dialogItem(HWND dialog, int id) {
    if (!dialog) return nullptr;
    for (const auto& control : dialog->controls)
        if (control->id == id) return control.get();
    return nullptr;
}

int controlId(HWND control) {
    return control ? control->id : 0;
}

bool moveWindow(HWND control, int x, int y, int width, int height) {
    return control && control->handle && MoveWindow(control->handle, x, y, width, height, TRUE);
}

bool setWindowPos(HWND control, int x, int y, int width, int height, unsigned flags) {
    return control && control->handle &&
           SetWindowPos(control->handle, nullptr, x, y, width, height, flags) != 0;
}

Surface printWindow(HWND dialog) {
    if (!isRunningDialog(dialog)) return {};
    Surface shown = Surface::colour(dialog->surface.width(), dialog->surface.height());
    DrawContext to(&shown), from(&dialog->surface);
    blit(to, 0, 0, shown.width(), shown.height(), from, 0, 0, SRCCOPY);
    for (const auto& control : dialog->controls) {
        if (!IsWindowVisible(control->handle) || control->pixels.isNull()) continue;
        RECT r{};
        GetWindowRect(control->handle, &r);
        MapWindowPoints(nullptr, dialog->handle, reinterpret_cast<POINT*>(&r), 2);
        DrawContext face(&control->pixels);
        blit(to, r.left, r.top, control->pixels.width(), control->pixels.height(), face, 0, 0,
             SRCCOPY);
    }
    return shown;
}

// Made-up input goes where the system would send it: the control under the
// point or the dialog for the mouse, the focused window for keys and the
// wheel.
bool sendMouseInput(HWND dialog, MouseInput input, int x, int y) {
    if (!isRunningDialog(dialog)) return false;
    POINT at{x, y};
    ::HWND target = ChildWindowFromPoint(dialog->handle, at);
    if (!target) target = dialog->handle;
    if (target != dialog->handle) MapWindowPoints(dialog->handle, target, &at, 1);
    const LPARAM where = MAKELPARAM(at.x, at.y);
    switch (input) {
    case MouseInput::kMove:
        return PostMessageA(target, WM_MOUSEMOVE, 0, where) != 0;
    case MouseInput::kLeftDown:
        return PostMessageA(target, WM_LBUTTONDOWN, MK_LBUTTON, where) != 0;
    case MouseInput::kLeftUp:
        return PostMessageA(target, WM_LBUTTONUP, 0, where) != 0;
    case MouseInput::kLeave:
        return PostMessageA(target, WM_MOUSELEAVE, 0, 0) != 0;
    case MouseInput::kWheelUp:
    case MouseInput::kWheelDown: {
        // To the focus, at the point in screen pixels.
        POINT screen{x, y};
        ClientToScreen(dialog->handle, &screen);
        ::HWND focus = GetFocus();
        const int delta = input == MouseInput::kWheelUp ? WHEEL_DELTA : -WHEEL_DELTA;
        return PostMessageA(focus ? focus : dialog->handle, WM_MOUSEWHEEL,
                            makeWParam(0, std::uint16_t(delta)),
                            MAKELPARAM(screen.x, screen.y)) != 0;
    }
    }
    return false;
}

bool sendKeyInput(HWND dialog, WPARAM key, bool down) {
    if (!isRunningDialog(dialog)) return false;
    ::HWND target = GetFocus();
    if (!target) target = dialog->handle;
    return PostMessageA(target, down ? WM_KEYDOWN : WM_KEYUP, key, 1) != 0;
}

int messageBox(HWND owner, const char* text, const char* caption, unsigned type) {
    return MessageBoxA(owner ? owner->handle : nullptr, text, caption, type);
}

} // namespace zavex::platform
