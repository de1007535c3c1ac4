// The dialog's controls and presenting: plain push buttons drawn over the
// dialog's pixels as child windows lie over their parent, and the copy of
// the result to the screen.

#include "platform/window_host.h"

#include "platform/text.h"

namespace zavex::platform::host {

namespace {

// A plain push button: face, a one-pixel 3D edge (sunken while pressed) and
// the caption centred in the terminal font.
void drawButton(const HostWindow& control, Surface& into) {
    // Each fill paints a smaller rectangle over the last, leaving one-pixel strips: dark on the
    // outer right and bottom, light on the top and left, then shadow just inside the right and
    // bottom. Pressed swaps light and shadow.
    const Colour face = makeColour(0xC0, 0xC0, 0xC0);
    const Colour light = kWhite, shadow = makeColour(0x80, 0x80, 0x80), dark = kBlack;
    int w = control.rect.width(), h = control.rect.height();
    if (w <= 0 || h <= 0) return;
    Surface button = Surface::colour(w, h);
    DrawContext dc(&button);
    fillRect(dc, {0, 0, w, h}, dark);
    fillRect(dc, {0, 0, w - 1, h - 1}, control.pressed ? shadow : light);
    fillRect(dc, {1, 1, w - 1, h - 1}, control.pressed ? light : shadow);
    fillRect(dc, {1, 1, w - 2, h - 2}, face);
    dc.setBackgroundMode(BackgroundMode::Transparent);
    dc.setTextColour(kBlack);
    int shift = control.pressed ? 1 : 0;
    // Centres a fixed-cell caption and shifts it one pixel when pressed: w = 75 with a 30-pixel
    // caption gives tx = 22, or 23 pressed.
    int tx = (w - int(control.text.size()) * Font::kCellWidth) / 2 + shift;
    int ty = (h - Font::kCellHeight) / 2 + shift;
    drawText(dc, control.text.c_str(), int(control.text.size()), {tx, ty, w - 2, h - 2},
             DT_NOPREFIX);
    DrawContext target(&into);
    blit(target, control.rect.left, control.rect.top, w, h, dc, 0, 0, SRCCOPY);
}

} // namespace

// Returns the first control, in list order, whose rectangle holds the point; right and bottom
// edges are excluded.
HostWindow* controlAt(int x, int y) {
    for (const auto& control : current->dialog->controls) {
        const Rect& r = control->rect;
        if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return control.get();
    }
    return nullptr;
}

void present(HostWindow& dialog, Rect area) {
    // Clipping to the surface keeps the row and pitch arithmetic below inside both buffers.
    area = intersect(area, dialog.surface.bounds());
    if (area.empty()) return;
    SDL_Surface* screen = SDL_GetWindowSurface(dialog.sdl);
    if (!screen) return;

    Surface* pixels = &dialog.surface;
    Surface layered;
    // The dialog surface is copied only when some control overlaps the area, so buttons never land
    // in the dialog's own pixels. Later controls paint over earlier ones.
    for (const auto& control : dialog.controls) {
        if (intersect(control->rect, area).empty()) continue;
        if (pixels == &dialog.surface) {
            layered = Surface::colour(dialog.surface.width(), dialog.surface.height());
            DrawContext to(&layered), from(&dialog.surface);
            blit(to, area.left, area.top, area.width(), area.height(), from, area.left, area.top,
                 SRCCOPY);
            pixels = &layered;
        }
        drawButton(*control, layered);
    }

    if (SDL_MUSTLOCK(screen)) SDL_LockSurface(screen);
    const std::uint32_t* source = pixels->colourRow(area.top) + area.left;
    auto* target = static_cast<std::uint8_t*>(screen->pixels) +
                   std::size_t(area.top) * screen->pitch +
                   std::size_t(area.left) * screen->format->BytesPerPixel;
    // The source pitch is the full surface width at four bytes a pixel, so only the area's columns
    // are converted.
    SDL_ConvertPixels(area.width(), area.height(), SDL_PIXELFORMAT_RGB888, source,
                      pixels->width() * 4, screen->format->format, target, screen->pitch);
    if (SDL_MUSTLOCK(screen)) SDL_UnlockSurface(screen);

    SDL_Rect r{area.left, area.top, area.width(), area.height()};
    SDL_UpdateWindowSurfaceRects(dialog.sdl, &r, 1);
}

void presentDamage(HostWindow& dialog) {
    // The damage is cleared before presenting, so drawing done after this call is shown next time.
    Rect damage = dialog.surface.damage();
    dialog.surface.clearDamage();
    present(dialog, damage);
}

} // namespace zavex::platform::host
