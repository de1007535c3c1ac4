// SPDX-License-Identifier: GPL-3.0-or-later
// The code page 437 screen font and text drawing in the manner of the window
// system's DrawTextA with format 0.
#pragma once

#include "platform/raster.h"

#include <cstdint>
#include <string_view>

namespace zavex::platform {

// A fixed-pitch bitmap font of 256 glyphs, one per byte value.
class Font {
public:
    static constexpr int kCellWidth = 6;
    static constexpr int kCellHeight = 8;

    // Row r (0 = top) of glyph `code`: bit 7 is the leftmost of the six
    // columns, bit 2 the rightmost; bits 1 and 0 are always 0.
    std::uint8_t glyphRow(std::uint8_t code, int row) const { return glyphs_[code][row]; }
    bool glyphPixel(std::uint8_t code, int x, int y) const {
        return x >= 0 && x < kCellWidth && y >= 0 && y < kCellHeight &&
               (glyphs_[code][y] & (0x80u >> x)) != 0;
    }
    std::string_view faceName() const { return faceName_; }

    constexpr Font(const std::uint8_t (*glyphs)[kCellHeight], std::string_view faceName)
        : glyphs_(glyphs), faceName_(faceName) {}

private:
    const std::uint8_t (*glyphs_)[kCellHeight];
    std::string_view faceName_;
};

// The one font of the program: code page 437 (the OEM character set) in
// 6 x 8 cells.
const Font& terminalFont();

// The Unicode character the glyph of a code page 437 byte shows: the
// drawing characters and, for the control bytes 01-1F and 7F, the pictures a
// PC screen shows (01 is U+263A). Byte 00 gives 0.
std::uint32_t cp437CodePoint(std::uint8_t code);

// Font lookup by face name, compared without regard to case. "Terminal"
// finds terminalFont(); any other name finds nothing (nullptr).
const Font* findFont(std::string_view faceName);

// The subset of the window system's text metrics the viewer reads.
struct TextMetrics {
    int tmHeight = 0;       // cell height
    int tmAscent = 0;       // rows above the baseline
    int tmDescent = 0;      // rows below it
    int tmAveCharWidth = 0; // cell width
    int tmMaxCharWidth = 0;
};

// Metrics of the font selected into the context (the built-in font when none
// is): tmHeight 8, tmAscent 7, tmDescent 1, widths 6.
TextMetrics textMetrics(const DrawContext& dc);

// Draws text, left-aligned from the top of `rect`, one line per line break:
// CR LF, a lone CR or a lone LF. No wrapping and no tab expansion (a tab is
// drawn as the glyph of byte 9). '&' is not drawn and underlines the next
// character; "&&" draws one '&'. Glyph pixels take the text colour; in opaque
// mode each character cell is first filled with the background colour. All
// drawing is clipped to `rect` and the surface. A negative length means the
// text runs to its first zero byte. Returns the height of the text drawn
// (lines x cell height), or 0 when nothing could be drawn.
int drawText(DrawContext& dc, const char* text, int length, const Rect& rect, unsigned format);

// Format flags understood by drawText; every other bit must be 0.
inline constexpr unsigned kDrawTextDefault = 0;
inline constexpr unsigned DT_NOPREFIX = 0x0800; // '&' is an ordinary character

} // namespace zavex::platform
