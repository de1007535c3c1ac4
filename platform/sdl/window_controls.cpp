// SPDX-License-Identifier: GPL-3.0-or-later
// The dialog's controls and presenting: push buttons as child windows with
// pixels of their own, painted through their window procedure (plain, or
// by the dialog for owner-drawn ones) and laid over the dialog's pixels on
// the way to the screen.

#include "platform/sdl/window_host.h"

#include "platform/text.h"

namespace zavex::platform::host {

namespace {

bool isOwnerDrawn(const HostWindow& control) {
    return (control.style & BS_TYPEMASK) == BS_OWNERDRAW;
}

bool isVisible(const HostWindow& control) {
    return (control.style & WS_VISIBLE) != 0;
}

// A plain push button: face, a one-pixel 3D edge (sunken while pressed) and
// the caption centred in the terminal font.
void drawPushButton(HostWindow& control) {
    const Colour face = makeColour(0xC0, 0xC0, 0xC0);
    const Colour light = kWhite, shadow = makeColour(0x80, 0x80, 0x80), dark = kBlack;
    int w = control.pixels.width(), h = control.pixels.height();
    if (w <= 0 || h <= 0) return;
    DrawContext dc(&control.pixels);
    fillRect(dc, {0, 0, w, h}, dark);
    fillRect(dc, {0, 0, w - 1, h - 1}, control.pressed ? shadow : light);
    fillRect(dc, {1, 1, w - 1, h - 1}, control.pressed ? light : shadow);
    fillRect(dc, {1, 1, w - 2, h - 2}, face);
    dc.setBackgroundMode(BackgroundMode::Transparent);
    dc.setTextColour(kBlack);
    int shift = control.pressed ? 1 : 0;
    int tx = (w - int(control.text.size()) * Font::kCellWidth) / 2 + shift;
    int ty = (h - Font::kCellHeight) / 2 + shift;
    drawText(dc, control.text.c_str(), int(control.text.size()), {tx, ty, w - 2, h - 2},
             DT_NOPREFIX);
}

// An owner-drawn button asks its dialog to draw it.
void drawOwnerButton(HostWindow& control) {
    DrawContext dc(&control.pixels);
    DRAWITEMSTRUCT item{};
    item.CtlType = ODT_BUTTON;
    item.CtlID = UINT(control.id);
    item.itemAction = ODA_DRAWENTIRE;
    item.itemState =
        (control.pressed ? ODS_SELECTED : 0) | (current->focus == &control ? ODS_FOCUS : 0);
    item.hwndItem = &control;
    item.hDC = &dc;
    item.rcItem = control.pixels.bounds();
    dispatch(WM_DRAWITEM, WPARAM(control.id), LPARAM(&item));
}

// Shows a change of the pressed state at once, as the system's buttons do.
void setPressed(HostWindow& control, bool pressed) {
    if (control.pressed == pressed) return;
    control.pressed = pressed;
    paintControl(control);
}

void click(HostWindow& control) {
    dispatch(WM_COMMAND, makeWParam(std::uint16_t(control.id), BN_CLICKED), LPARAM(&control));
}

void notify(HostWindow& control, UINT code) {
    if (control.style & BS_NOTIFY)
        dispatch(WM_COMMAND, makeWParam(std::uint16_t(control.id), std::uint16_t(code)),
                 LPARAM(&control));
}

bool inside(const HostWindow& control, LPARAM lParam) {
    int x = std::int16_t(loWord(std::uintptr_t(lParam)));
    int y = std::int16_t(hiWord(std::uintptr_t(lParam)));
    return x >= 0 && y >= 0 && x < control.rect.width() && y < control.rect.height();
}

} // namespace

HostWindow* controlAt(int x, int y) {
    for (const auto& control : current->dialog->controls) {
        const Rect& r = control->rect;
        if (isVisible(*control) && x >= r.left && x < r.right && y >= r.top && y < r.bottom)
            return control.get();
    }
    return nullptr;
}

LRESULT buttonProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!isHostWindow(window) || !window->parent) return 0;
    HostWindow& button = *window;
    switch (message) {
    case WM_GETDLGCODE:
        return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
    case WM_LBUTTONDOWN:
        setFocus(&button);
        setCapture(&button);
        setPressed(button, true);
        return 0;
    case WM_MOUSEMOVE:
        // Held: pressed while the mouse is on it, raised while it is off.
        if (current->capture == &button) setPressed(button, inside(button, lParam));
        return 0;
    case WM_LBUTTONUP:
        if (current->capture == &button) {
            bool on = inside(button, lParam);
            releaseCapture();
            setPressed(button, false);
            if (on) click(button);
        }
        return 0;
    case WM_KEYDOWN:
        if (wParam == VK_SPACE && current->capture != &button) {
            button.spacePressed = true;
            setPressed(button, true);
        }
        return 0;
    case WM_KEYUP:
        if (wParam == VK_SPACE && button.spacePressed) {
            button.spacePressed = false;
            setPressed(button, false);
            click(button);
        }
        return 0;
    case WM_SETFOCUS:
        notify(button, BN_SETFOCUS);
        paintControl(button);
        return 0;
    case WM_KILLFOCUS:
        // A space press that loses the focus is no click.
        if (button.spacePressed) {
            button.spacePressed = false;
            button.pressed = false;
        }
        notify(button, BN_KILLFOCUS);
        paintControl(button);
        return 0;
    case WM_MOUSEWHEEL:
        // A button has no use for the wheel: the system's default handling
        // hands it on to the parent.
        return sendTo(button.parent, message, wParam, lParam);
    case WM_PAINT:
        if (isOwnerDrawn(button))
            drawOwnerButton(button);
        else
            drawPushButton(button);
        return 0;
    default:
        return 0;
    }
}

void paintControl(HostWindow& control) {
    control.invalid = false;
    if (!isVisible(control) || control.pixels.isNull()) return;
    sendTo(&control, WM_PAINT, 0, 0);
    present(*current->dialog, control.rect);
}

void paintInvalidControls() {
    for (const auto& control : current->dialog->controls) {
        if (current->ended) return;
        if (control->invalid) paintControl(*control);
    }
}

Surface compose(HostWindow& dialog, Rect area) {
    Surface out = Surface::colour(area.width(), area.height());
    DrawContext to(&out), from(&dialog.surface);
    blit(to, 0, 0, area.width(), area.height(), from, area.left, area.top, SRCCOPY);
    for (const auto& control : dialog.controls) {
        Rect over = intersect(control->rect, area);
        if (!isVisible(*control) || over.empty()) continue;
        DrawContext pixels(&control->pixels);
        blit(to, over.left - area.left, over.top - area.top, over.width(), over.height(), pixels,
             over.left - control->rect.left, over.top - control->rect.top, SRCCOPY);
    }
    return out;
}

void present(HostWindow& dialog, Rect area) {
    area = intersect(area, dialog.surface.bounds());
    if (area.empty()) return;
    SDL_Surface* screen = sdl::SDL_GetWindowSurface(dialog.sdl);
    if (!screen) return;

    // Most presents (the scrolling text) lie clear of the controls and go
    // straight from the dialog's pixels.
    const Surface* pixels = &dialog.surface;
    int sx = area.left, sy = area.top;
    Surface layered;
    for (const auto& control : dialog.controls) {
        if (isVisible(*control) && !intersect(control->rect, area).empty()) {
            layered = compose(dialog, area);
            pixels = &layered;
            sx = sy = 0;
            break;
        }
    }

    if (SDL_MUSTLOCK(screen)) sdl::SDL_LockSurface(screen);
    const std::uint32_t* source = pixels->colourRow(sy) + sx;
    auto* target = static_cast<std::uint8_t*>(screen->pixels) +
                   std::size_t(area.top) * screen->pitch +
                   std::size_t(area.left) * screen->format->BytesPerPixel;
    sdl::SDL_ConvertPixels(area.width(), area.height(), SDL_PIXELFORMAT_RGB888, source,
                           pixels->width() * 4, screen->format->format, target, screen->pitch);
    if (SDL_MUSTLOCK(screen)) sdl::SDL_UnlockSurface(screen);

    SDL_Rect r{area.left, area.top, area.width(), area.height()};
    sdl::SDL_UpdateWindowSurfaceRects(dialog.sdl, &r, 1);
}

void presentDamage(HostWindow& dialog) {
    Rect damage = dialog.surface.damage();
    dialog.surface.clearDamage();
    present(dialog, damage);
}

} // namespace zavex::platform::host
