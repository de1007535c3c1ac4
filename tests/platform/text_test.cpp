// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/text.h"

#include <gtest/gtest.h>

#include <bit>

#include <cstring>
#include <string>

namespace zp = zavex::platform;
using zp::DrawContext;
using zp::Font;
using zp::Rect;
using zp::Surface;

namespace {

constexpr zp::Colour kInk = 0x379B9B;
constexpr zp::Colour kPaper = 0x102030;
constexpr zp::Colour kBase = 0x444444; // what the surface held before drawing

struct Canvas {
    Surface surface = Surface::colour(64, 40);
    DrawContext dc{&surface};

    Canvas() {
        zp::fillRect(dc, surface.bounds(), kBase);
        dc.setTextColour(kInk);
        dc.setBackgroundColour(kPaper);
        dc.setBackgroundMode(zp::BackgroundMode::Transparent);
    }
    int draw(const std::string& text, Rect rect, unsigned format = 0) {
        return zp::drawText(dc, text.data(), int(text.size()), rect, format);
    }
};

// Checks the 6 x 8 cell at (left, top) against the glyph of `code`, with the
// expected colour where the cell has no glyph pixel.
void expectCell(const Surface& s, int left, int top, std::uint8_t code, zp::Colour empty,
                bool underline = false) {
    const Font& font = zp::terminalFont();
    for (int y = 0; y < Font::kCellHeight; ++y)
        for (int x = 0; x < Font::kCellWidth; ++x) {
            bool ink = font.glyphPixel(code, x, y) || (underline && y == Font::kCellHeight - 1);
            ASSERT_EQ(s.pixel(left + x, top + y), ink ? kInk : empty)
                << "glyph " << int(code) << " at " << left + x << "," << top + y;
        }
}

// Every pixel of the rectangle still holds the base colour.
bool untouched(const Surface& s, Rect r) {
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
            if (s.pixel(x, y) != kBase) return false;
    return true;
}

} // namespace

TEST(Font, TerminalIsFoundByNameWithEightPixelCells) {
    EXPECT_EQ(zp::findFont("Terminal"), &zp::terminalFont());
    EXPECT_EQ(zp::findFont("TERMINAL"), &zp::terminalFont());
    EXPECT_EQ(zp::findFont("vga850"), nullptr);
    EXPECT_EQ(zp::findFont(""), nullptr);
    DrawContext dc;
    dc.selectFont(zp::findFont("Terminal"));
    zp::TextMetrics m = zp::textMetrics(dc);
    EXPECT_EQ(m.tmHeight, 8);
    EXPECT_EQ(m.tmHeight + 8, 16); // the viewer's line pitch
    EXPECT_EQ(m.tmAveCharWidth, 6);
    EXPECT_EQ(m.tmAscent + m.tmDescent, m.tmHeight);
}

// Properties the art relies on: blocks fill their cells, line drawing meets
// the neighbouring cells, and ordinary characters keep a blank sixth column.
TEST(Font, BlockAndLineGlyphsReachTheCellEdges) {
    const Font& f = zp::terminalFont();
    for (int row = 0; row < 8; ++row) {
        EXPECT_EQ(f.glyphRow(0xDB, row), 0xFC) << "full block row " << row;
        EXPECT_EQ(f.glyphRow(0xDC, row), row >= 4 ? 0xFC : 0) << "lower half row " << row;
        EXPECT_EQ(f.glyphRow(0xDF, row), row < 4 ? 0xFC : 0) << "upper half row " << row;
        EXPECT_NE(f.glyphRow(0xB3, row), 0) << "vertical line row " << row;
        EXPECT_NE(f.glyphRow(0xBA, row), 0) << "double vertical row " << row;
        EXPECT_EQ(f.glyphRow(0x20, row), 0);
    }
    for (int code : {0xC4, 0xCD, 0xC5, 0xCB, 0xCA}) {
        bool spans = false;
        for (int row = 0; row < 8; ++row)
            spans = spans || f.glyphRow(std::uint8_t(code), row) == 0xFC;
        EXPECT_TRUE(spans) << "horizontal line " << code << " does not span the cell";
    }
    for (int code = 0; code < 256; ++code)
        for (int row = 0; row < 8; ++row) {
            std::uint8_t bits = f.glyphRow(std::uint8_t(code), row);
            EXPECT_EQ(bits & 0x03, 0);
            bool sixth = bits & 0x04, fifth = bits & 0x08;
            if (code >= 0xB0 && code <= 0xDF)
                EXPECT_EQ(sixth, fifth) << code << " row " << row;
            else
                EXPECT_FALSE(sixth) << code << " row " << row;
        }
    int drawn = 0;
    for (int code = 0x21; code < 0x7F; ++code)
        for (int row = 0; row < 8; ++row) drawn += f.glyphRow(std::uint8_t(code), row) != 0;
    EXPECT_GT(drawn, 94 * 3); // every printable ASCII character has ink
}

// Dot leaders ("Release ......:") read as dots at 1:1: the full stop is one
// or two pixels on the baseline (row 6, above the one-row descent), like the
// middle dot FA, and not the bullet operator's plus (F9).
TEST(Font, FullStopIsADotOnTheBaseline) {
    const Font& f = zp::terminalFont();
    int lit = 0;
    for (int row = 0; row < 8; ++row) {
        const int count = std::popcount(unsigned(f.glyphRow('.', row)));
        lit += count;
        if (row != 6) {
            EXPECT_EQ(count, 0) << "row " << row;
        }
    }
    EXPECT_GE(lit, 1);
    EXPECT_LE(lit, 2);
    bool differs = false;
    for (int row = 0; row < 8; ++row)
        differs = differs || f.glyphRow('.', row) != f.glyphRow(0xF9, row);
    EXPECT_TRUE(differs) << "the full stop has the bullet operator's shape";
}

TEST(DrawText, LinesBreakAtCrLfAndAdvanceByTheCellHeight) {
    Canvas c;
    EXPECT_EQ(c.draw("AB\r\nC\nD\rE", {1, 5, 64, 40}), 4 * 8);
    expectCell(c.surface, 1, 5, 'A', kBase);
    expectCell(c.surface, 7, 5, 'B', kBase);
    expectCell(c.surface, 1, 13, 'C', kBase);
    expectCell(c.surface, 1, 21, 'D', kBase);
    expectCell(c.surface, 1, 29, 'E', kBase);
    EXPECT_TRUE(untouched(c.surface, {7, 13, 64, 40}));
    EXPECT_TRUE(untouched(c.surface, {0, 0, 64, 5}));
}

TEST(DrawText, TabsAndControlBytesAreGlyphsNotSpacing) {
    Canvas c;
    c.draw(std::string("a\tb\x01", 4), {0, 0, 64, 8});
    expectCell(c.surface, 0, 0, 'a', kBase);
    expectCell(c.surface, 6, 0, '\t', kBase);
    expectCell(c.surface, 12, 0, 'b', kBase);
    expectCell(c.surface, 18, 0, 0x01, kBase);
}

TEST(DrawText, AmpersandUnderlinesTheNextCharacter) {
    struct Case {
        const char* text;
        const char* cells;     // the characters expected in consecutive cells
        const char* underline; // '_' under each underlined cell
    };
    const Case cases[] = {
        {"&File", "File", "_   "}, {"a&&b", "a&b", "   "}, {"&&&x", "&x", " _"},
        {"x&", "x", " "},          {"&\r\nq", "", ""}, // the mark does not carry over a line break
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.text);
        Canvas c;
        c.draw(k.text, {0, 0, 64, 40});
        const std::size_t n = std::strlen(k.cells);
        for (std::size_t i = 0; i < n; ++i)
            expectCell(c.surface, int(6 * i), 0, std::uint8_t(k.cells[i]), kBase,
                       k.underline[i] == '_');
        EXPECT_TRUE(untouched(c.surface, {int(6 * n), 0, 64, 8}));
    }
    Canvas c;
    c.draw("&\r\nq", {0, 0, 64, 40});
    expectCell(c.surface, 0, 8, 'q', kBase, false);
}

TEST(DrawText, NoPrefixDrawsAmpersands) {
    Canvas c;
    c.draw("&a", {0, 0, 64, 8}, zp::DT_NOPREFIX);
    expectCell(c.surface, 0, 0, '&', kBase);
    expectCell(c.surface, 6, 0, 'a', kBase);
}

TEST(DrawText, OpaqueModeFillsCellsWithTheBackgroundColour) {
    Canvas c;
    c.dc.setBackgroundMode(zp::BackgroundMode::Opaque);
    c.draw("H i", {2, 3, 64, 40});
    expectCell(c.surface, 2, 3, 'H', kPaper);
    expectCell(c.surface, 8, 3, ' ', kPaper);
    expectCell(c.surface, 14, 3, 'i', kPaper);
    EXPECT_TRUE(untouched(c.surface, {20, 3, 64, 11}));
    EXPECT_TRUE(untouched(c.surface, {0, 11, 64, 40}));
}

TEST(DrawText, DrawingIsClippedToTheRectangle) {
    // The text starts above and left of the surface; the rectangle cuts the
    // third cell's right part and the second line's last row, and the third
    // line lies wholly below it.
    const Rect clip{0, 0, 14, 12};
    Canvas c;
    c.dc.setBackgroundMode(zp::BackgroundMode::Opaque);
    c.draw("\xDB\xDB\xDB\r\n\xDB\xDB\xDB\r\n\xDB", {-2, -3, 14, 12});
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 64; ++x) {
            bool inside = x >= clip.left && x < clip.right && y >= clip.top && y < clip.bottom;
            ASSERT_EQ(c.surface.pixel(x, y), inside ? kInk : kBase) << x << "," << y;
        }
    // A rectangle reaching past the surface is clipped to it as well.
    Canvas edge;
    edge.surface.clearDamage();
    edge.draw(std::string(20, '\xDB'), {60, 36, 200, 200});
    EXPECT_EQ(edge.surface.pixel(63, 39), kInk);
    EXPECT_EQ(edge.surface.damage(), (Rect{60, 36, 64, 40}));
}

TEST(DrawText, DrawsIntoOneBitSurfacesAndSkipsWithoutSurface) {
    Surface m = Surface::mono(12, 8);
    DrawContext dc(&m);
    dc.setTextColour(zp::kWhite);
    dc.setBackgroundMode(zp::BackgroundMode::Transparent);
    zp::drawText(dc, "\xDB", -1, {0, 0, 12, 8}, 0);
    EXPECT_TRUE(m.bit(0, 0));
    EXPECT_TRUE(m.bit(5, 7));
    EXPECT_FALSE(m.bit(6, 0));

    DrawContext none;
    EXPECT_EQ(zp::drawText(none, "x", 1, {0, 0, 10, 10}, 0), 0);
    Canvas c;
    EXPECT_EQ(c.draw("", {0, 0, 64, 40}), 0);
    EXPECT_TRUE(untouched(c.surface, c.surface.bounds()));
}

// The viewer's path from text to picture: glyphs drawn transparently on
// black, turned into a stencil keyed on black, and stamped with SRCAND into
// a picture. Exactly the glyph pixels turn black; the picture stays elsewhere.
TEST(DrawText, StencilOfDrawnTextStampsGlyphsIntoAPicture) {
    const int w = 30, h = 16;
    Surface text = Surface::colour(w, h);
    DrawContext textDc(&text);
    textDc.setBackgroundColour(zp::kBlack);
    textDc.setBackgroundMode(zp::BackgroundMode::Transparent);
    textDc.setTextColour(kInk);
    zp::fillRect(textDc, text.bounds(), zp::kBlack);
    zp::drawText(textDc, "Zx\r\n\xC9\xCD", -1, {1, 0, w, h}, 0);

    Surface stencil = Surface::mono(w, h);
    DrawContext maskDc(&stencil);
    zp::blit(maskDc, 0, 0, w, h, textDc, 0, 0, zp::SRCCOPY);

    Surface picture = Surface::colour(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) picture.setPixel(x, y, zp::makeColour(200, 100 + x, 50 + y));
    const Surface original = picture;
    DrawContext composeDc(&picture);
    zp::blit(composeDc, 0, 0, w, h, maskDc, 0, 0, zp::SRCAND);

    int glyphPixels = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            bool ink = text.pixel(x, y) == kInk;
            glyphPixels += ink;
            ASSERT_EQ(picture.pixel(x, y), ink ? zp::kBlack : original.pixel(x, y))
                << x << "," << y;
        }
    EXPECT_GT(glyphPixels, 20);
}
