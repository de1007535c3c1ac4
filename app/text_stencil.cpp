// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/text_stencil.h"

#include "platform/text.h"

#include <cstring>

using namespace zavex::platform;

// Draws nothing; a throwaway context with the terminal font selected only to read its cell height,
// plus 8 for the gap between lines.
std::int16_t textLinePitch() {
    DrawContext dc;
    dc.selectFont(&terminalFont());
    return std::int16_t(textMetrics(dc).tmHeight + 8);
}

Rect textRectFor(const Rect& client) {
    return {client.left + 10, client.top + 5, client.right - 10, client.bottom - 10};
}

Surface renderTextStencil(const char* text, std::int32_t lineCount, const Rect& textRect) {
    // Formed in 64 bits before narrowing: at kMaxTextLines (65536) and a pitch of 20 this is
    // 1,310,720 rows, which still fits an int.
    const int height = int(std::int64_t(textLinePitch()) * lineCount);
    Surface stencil = Surface::mono(textRect.width(), height);
    DrawContext dc(&stencil);
    // White first, so every bit outside the glyphs is 1 and the AND in stampText leaves the
    // picture there; the black text then clears the glyph bits to 0.
    fillRect(dc, stencil.bounds(), kWhite);
    dc.selectFont(&terminalFont());
    dc.setBackgroundMode(BackgroundMode::Transparent);
    dc.setTextColour(kBlack);
    // The area reaches height rows below the text rectangle, so lines past the first screenful are
    // not clipped away.
    const Rect drawArea{1, textRect.top, textRect.right, textRect.bottom + height};
    if (text) drawText(dc, text, int(std::strlen(text)), drawArea, kDrawTextDefault);
    stencil.clearDamage();
    return stencil;
}

void stampText(DrawContext& composeDc, const DrawContext& maskDc, const Rect& textRect,
               std::uint32_t scrollPosition) {
    // Stencil 1 turns white and 0 black in the colour copy, so the AND keeps
    // the picture between the glyphs and darkens the glyphs.
    blit(composeDc, 0, textRect.top + 5, textRect.width(), textRect.height() - 5, maskDc, 0,
         int(scrollPosition), SRCAND);
}

// For the fallback client area of 513 x 288, textRectFor gives top 5 and height 273, so 273 - 15 -
// 10 = 248 rows show.
int visibleStencilRows(const Rect& textRect) {
    return textRect.height() - 15 - (textRect.top + 5);
}

// With the same 493-pixel-wide rectangle, 482 pixels are divided by the cell width, rounding down
// to whole cells.
int visibleTextColumns(const Rect& textRect) {
    return (textRect.width() - 10 - 1) / Font::kCellWidth;
}
