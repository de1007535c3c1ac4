// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/text.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace zavex::platform {

namespace {

// The underline takes the bottom row of the cell, row 7 of the 8.
constexpr int kUnderlineRow = Font::kCellHeight - 1;

// Draws into one surface through a clip rectangle and remembers the area it
// touched, so the damage is recorded once rather than per pixel.
class CellPainter {
public:
    CellPainter(Surface& surface, const Rect& clip) : surface_(surface), clip_(clip) {}

    // Plots every pixel of the part of the cell that lies inside the clip, one pixel at a time.
    void fill(const Rect& cell, Colour colour) {
        Rect r = intersect(cell, clip_);
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x) plot(x, y, colour);
    }

    void glyph(const Font& font, std::uint8_t code, int left, int top, bool underline,
               Colour colour) {
        for (int row = 0; row < Font::kCellHeight; ++row) {
            std::uint8_t bits = font.glyphRow(code, row);
            // 0xFC sets bits 7 to 2, so the underline spans all six columns of the cell, whatever
            // the glyph has in that row.
            if (underline && row == kUnderlineRow) bits = 0xFC;
            for (int col = 0; col < Font::kCellWidth; ++col)
                if (bits & (0x80u >> col)) plotClipped(left + col, top + row, colour);
        }
    }

    // touched_ is only widened by plot, so damage is recorded only once at least one pixel has
    // been set.
    void finish() {
        if (!touched_.empty()) surface_.addDamage(touched_);
    }

private:
    void plotClipped(int x, int y, Colour colour) {
        if (x >= clip_.left && x < clip_.right && y >= clip_.top && y < clip_.bottom)
            plot(x, y, colour);
    }
    void plot(int x, int y, Colour colour) {
        if (surface_.isMono()) {
            // The nearer of black and white, as fills of one-bit surfaces take.
            bool white = unsigned(redOf(colour)) + greenOf(colour) + blueOf(colour) >= 383;
            // One-bit rows hold eight pixels a byte, with the leftmost in bit 7. For example, x =
            // 10 is byte 1 with mask 0x20.
            std::uint8_t mask = std::uint8_t(0x80u >> (x & 7));
            std::uint8_t& byte = surface_.monoRow(y)[x >> 3];
            byte = white ? std::uint8_t(byte | mask) : std::uint8_t(byte & ~mask);
        } else {
            // Colour pixels are stored as 0x00RRGGBB words with the top byte left 0.
            surface_.colourRow(y)[x] = std::uint32_t(blueOf(colour)) |
                                       std::uint32_t(greenOf(colour)) << 8 |
                                       std::uint32_t(redOf(colour)) << 16;
        }
        touched_.left = std::min(touched_.left, x);
        touched_.top = std::min(touched_.top, y);
        touched_.right = std::max(touched_.right, x + 1);
        touched_.bottom = std::max(touched_.bottom, y + 1);
    }

    Surface& surface_;
    Rect clip_;
    // The box starts inverted, so the first plotted pixel becomes the whole box.
    Rect touched_{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
};

} // namespace

int drawText(DrawContext& dc, const char* text, int length, const Rect& rect, unsigned format) {
    Surface* surface = dc.surface();
    if (!surface || !text) return 0;
    const std::size_t count = length < 0 ? std::strlen(text) : std::size_t(length);
    if (count == 0) return 0;
    const Font& font = dc.font() ? *dc.font() : terminalFont();
    const bool prefix = (format & DT_NOPREFIX) == 0;
    const bool opaque = dc.backgroundMode() == BackgroundMode::Opaque;
    // Glyph pixels are tested against this clip, so nothing lands outside the surface even when
    // rect reaches past it.
    const Rect clip = intersect(rect, surface->bounds());

    CellPainter painter(*surface, clip);
    // Positions are 64-bit so that a huge text cannot overflow them.
    std::int64_t x = rect.left;
    std::int64_t y = rect.top;
    std::int64_t lines = 1;
    bool underlineNext = false;
    for (std::size_t i = 0; i < count; ++i) {
        auto code = static_cast<std::uint8_t>(text[i]);
        if (code == '\r' || code == '\n') {
            // CR LF is one break, so "a\r\nb" gives 2 lines, not 3.
            if (code == '\r' && i + 1 < count && text[i + 1] == '\n') ++i;
            x = rect.left;
            y += Font::kCellHeight;
            ++lines;
            underlineNext = false;
            continue;
        }
        if (prefix && code == '&') {
            // "&&" is a literal ampersand; a lone '&' marks the next character.
            if (i + 1 < count && text[i + 1] == '&') {
                // The first '&' is skipped and the second falls through to be drawn as an ordinary
                // glyph.
                ++i;
            } else {
                underlineNext = true;
                continue;
            }
        }
        // Cells wholly outside the clip cost nothing but the advance.
        if (x < clip.right && x + Font::kCellWidth > clip.left && y < clip.bottom &&
            y + Font::kCellHeight > clip.top) {
            const int left = int(x);
            const int top = int(y);
            Rect cell{left, top, left + Font::kCellWidth, top + Font::kCellHeight};
            if (opaque) painter.fill(cell, dc.backgroundColour());
            painter.glyph(font, code, left, top, underlineNext, dc.textColour());
        }
        // An underline applies to the next character only, even if that cell was clipped away.
        underlineNext = false;
        x += Font::kCellWidth;
    }
    painter.finish();
    // The height counts every line, drawn or clipped. For example, "a\nb" gives 2 × 8 = 16.
    return int(std::min<std::int64_t>(lines * Font::kCellHeight, INT32_MAX));
}

} // namespace zavex::platform
