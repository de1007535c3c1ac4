// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/raster.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zp = zavex::platform;
using zp::Colour;
using zp::DrawContext;
using zp::Rect;
using zp::Surface;

namespace {

// A small picture of distinct colours, so a misplaced pixel shows.
Surface gradient(int w, int h) {
    // Red is x * 10 + 1 and green y * 10 + 1, so (2, 1) gives red 21, green 11, blue 77; damage is
    // cleared so tests start from none.
    Surface s = Surface::colour(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) s.setPixel(x, y, zp::makeColour(x * 10 + 1, y * 10 + 1, 77));
    s.clearDamage();
    return s;
}

// Mono surface from rows of '#' (bit 1) and '.' (bit 0).
Surface monoFrom(const std::vector<std::string>& rows) {
    // The width comes from the first row; '#' sets a bit.
    Surface s = Surface::mono(int(rows[0].size()), int(rows.size()));
    for (int y = 0; y < s.height(); ++y)
        for (int x = 0; x < s.width(); ++x)
            s.setPixel(x, y, rows[std::size_t(y)][std::size_t(x)] == '#' ? zp::kWhite : zp::kBlack);
    return s;
}

} // namespace

TEST(Raster, ColourSurfaceStoresRgbWordsAndReturnsColourReferences) {
    Surface s = Surface::colour(2, 1);
    s.setPixel(0, 0, 0x379B9B); // red 155, green 155, blue 55
    // Stored as 0x00RRGGBB: the blue byte 0x37 moves to the low end while pixel() gives back the
    // 0x00BBGGRR reference.
    EXPECT_EQ(s.colourRow(0)[0], 0x009B9B37u);
    EXPECT_EQ(s.pixel(0, 0), 0x379B9Bu);
    EXPECT_EQ(s.pixel(5, 0), zp::kBlack); // outside
    // A new mono surface reads black.
    EXPECT_EQ(Surface::mono(3, 3).pixel(1, 1), zp::kBlack);
}

TEST(Raster, ColourToMonoKeysOnSourceBackgroundColour) {
    Surface text = Surface::colour(4, 1);
    text.setPixel(1, 0, 0x379B9B); // a glyph pixel
    text.setPixel(2, 0, 0x000001); // nearly black is not black
    text.setPixel(3, 0, 0xFFFFFF);
    Surface stencil = Surface::mono(4, 1);
    DrawContext textDc(&text);
    textDc.setBackgroundColour(zp::kBlack);
    textDc.setTextColour(0xFFFFFF); // the source's text colour plays no part
    DrawContext maskDc(&stencil);
    // A colour pixel equal to the source context's background colour becomes 1, every other
    // becomes 0; pixel 0 was never set and is black.
    ASSERT_TRUE(zp::blit(maskDc, 0, 0, 4, 1, textDc, 0, 0, zp::SRCCOPY));
    EXPECT_TRUE(stencil.bit(0, 0));
    EXPECT_FALSE(stencil.bit(1, 0));
    EXPECT_FALSE(stencil.bit(2, 0));
    EXPECT_FALSE(stencil.bit(3, 0));

    // Keyed on white instead, only the white pixel becomes 1.
    textDc.setBackgroundColour(zp::kWhite);
    zp::blit(maskDc, 0, 0, 4, 1, textDc, 0, 0, zp::SRCCOPY);
    // Only exact white matches now, so pixel 0 reads 0 and maps to black.
    EXPECT_EQ(stencil.pixel(0, 0), zp::kBlack);
    EXPECT_EQ(stencil.pixel(3, 0), zp::kWhite);
}

TEST(Raster, MonoToColourUsesDestinationColours) {
    Surface stencil = monoFrom({"#.#."});
    Surface out = Surface::colour(4, 1);
    DrawContext src(&stencil);
    src.setBackgroundColour(0x123456); // the source's colours play no part
    src.setTextColour(0x654321);
    DrawContext dst(&out);
    dst.setBackgroundColour(0x0000FF);
    dst.setTextColour(0x00FF00);
    // Bit 1 takes the destination's background colour, bit 0 its text colour: "#.#." gives blue,
    // green, blue.
    zp::blit(dst, 0, 0, 4, 1, src, 0, 0, zp::SRCCOPY);
    EXPECT_EQ(out.pixel(0, 0), 0x0000FFu);
    EXPECT_EQ(out.pixel(1, 0), 0x00FF00u);
    EXPECT_EQ(out.pixel(2, 0), 0x0000FFu);
}

TEST(Raster, SrcAndStampsStencilZerosBlackAndKeepsThePicture) {
    Surface picture = gradient(5, 3);
    const Surface original = gradient(5, 3);
    Surface stencil = monoFrom({"#.###", "#####", "..###"});
    DrawContext compose(&picture); // default colours: black text, white background
    DrawContext mask(&stencil);
    // With default colours a 1 bit maps to white and a 0 bit to black; ANDing keeps the picture
    // under white and zeroes it under black.
    ASSERT_TRUE(zp::blit(compose, 0, 0, 5, 3, mask, 0, 0, zp::SRCAND));
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(picture.pixel(x, y), stencil.bit(x, y) ? original.pixel(x, y) : zp::kBlack)
                << x << "," << y;
}

// The stencil is read a byte at a time where it can be: every start column
// and width around the byte boundaries must give what a pixel-by-pixel
// reading gives, with the surface's own colours for 1 and 0.
TEST(Raster, StencilCopiesMatchAPixelByPixelReadingAtEveryAlignment) {
    // Row 0 has an irregular pattern; row 1 is white except every ninth pixel. 48 columns cover
    // start 9 plus width 38.
    Surface stencil = Surface::mono(48, 2);
    for (int x = 0; x < 48; ++x) {
        stencil.setPixel(x, 0, (x * 7 + x / 3) % 5 < 2 ? zp::kWhite : zp::kBlack);
        stencil.setPixel(x, 1, x % 9 == 0 ? zp::kBlack : zp::kWhite);
    }
    DrawContext mask(&stencil);
    // Start columns 0 to 9 and widths at and around 8 and 16 put both ends of the read inside and
    // across stencil bytes.
    for (zp::RasterOp rop : {zp::SRCCOPY, zp::SRCAND})
        for (int sx = 0; sx < 10; ++sx)
            for (int w : {1, 7, 8, 9, 16, 23, 38}) {
                Surface picture = gradient(40, 2);
                const Surface original = gradient(40, 2);
                DrawContext compose(&picture);
                compose.setBackgroundColour(zp::makeColour(0xF0, 0xE0, 0xD0));
                compose.setTextColour(zp::makeColour(0x10, 0x20, 0x30));
                // Writing from column 1 keeps the destination unaligned as well.
                ASSERT_TRUE(zp::blit(compose, 1, 0, w, 2, mask, sx, 0, rop));
                for (int y = 0; y < 2; ++y)
                    for (int x = 0; x < 40; ++x) {
                        Colour want = original.pixel(x, y);
                        if (x >= 1 && x < 1 + w) {
                            // A 1 bit maps to the context's background colour, 0 to its text
                            // colour; SRCAND ANDs that with the picture.
                            const Colour side = stencil.bit(sx + x - 1, y)
                                                    ? compose.backgroundColour()
                                                    : compose.textColour();
                            want = rop == zp::SRCAND ? (want & side) : side;
                        }
                        ASSERT_EQ(picture.pixel(x, y), want)
                            << "rop " << int(rop) << " sx " << sx << " w " << w << " at " << x;
                    }
            }
}

TEST(Raster, SrcAndCombinesSameFormats) {
    Surface a = Surface::colour(1, 1), b = Surface::colour(1, 1);
    a.setPixel(0, 0, 0xF0F0F0);
    b.setPixel(0, 0, 0x3C3C3C);
    DrawContext da(&a), db(&b);
    zp::blit(da, 0, 0, 1, 1, db, 0, 0, zp::SRCAND);
    // 0xF0F0F0 AND 0x3C3C3C gives 0x303030.
    EXPECT_EQ(a.pixel(0, 0), 0x303030u);

    Surface m = monoFrom({"##.."}), n = monoFrom({"#.#."});
    DrawContext dm(&m), dn(&n);
    // "##.." AND "#.#." leaves only the first bit set.
    zp::blit(dm, 0, 0, 4, 1, dn, 0, 0, zp::SRCAND);
    EXPECT_TRUE(m.bit(0, 0));
    EXPECT_FALSE(m.bit(1, 0));
    EXPECT_FALSE(m.bit(2, 0));
}

// Copies are clipped so that only pixels inside both surfaces take part;
// compared against the plain definition over a table of awkward placements.
TEST(Raster, BlitClipsToBothSurfaces) {
    struct Case {
        int dx, dy, w, h, sx, sy;
    };
    // Placements partly off either surface, wholly off, oversized, and widths at the int limit.
    const Case cases[] = {
        {0, 0, 6, 4, 0, 0},
        {2, 1, 6, 4, 0, 0},
        {-3, -2, 6, 4, 0, 0},
        {0, 0, 6, 4, 3, 2},
        {0, 0, 6, 4, -2, -1},
        {5, 3, 10, 10, -4, -4},
        {-10, 0, 6, 4, 0, 0},
        {0, 0, 100, 100, 0, 0},
        {1, 1, 2, 2, 4, 2},
        {6, 0, 3, 3, 0, 0},
        {0, 0, 3, 3, 6, 0},
        {0, 0, 2147483647, 3, 1, 0},
        {-2147483647, 0, 2147483647, 3, 0, 0},
    };
    for (const Case& c : cases) {
        Surface src = gradient(6, 4);
        // The destination is larger than the source, so uncopied pixels stay black.
        Surface dst = Surface::colour(7, 5);
        DrawContext sdc(&src), ddc(&dst);
        ASSERT_TRUE(zp::blit(ddc, c.dx, c.dy, c.w, c.h, sdc, c.sx, c.sy, zp::SRCCOPY));
        for (int y = 0; y < dst.height(); ++y) {
            for (int x = 0; x < dst.width(); ++x) {
                // Done in long long because the extreme cases overflow int: with dx -2147483647
                // and x 6, i is 2147483653.
                long long i = (long long)x - c.dx, j = (long long)y - c.dy;
                long long fx = c.sx + i, fy = c.sy + j;
                bool copied = i >= 0 && j >= 0 && i < c.w && j < c.h && fx >= 0 && fy >= 0 &&
                              fx < src.width() && fy < src.height();
                Colour expected = copied ? src.pixel(int(fx), int(fy)) : zp::kBlack;
                ASSERT_EQ(dst.pixel(x, y), expected) << "case dx=" << c.dx << " dy=" << c.dy
                                                     << " sx=" << c.sx << " at " << x << "," << y;
            }
        }
    }
}

TEST(Raster, OverlappingCopyWithinOneSurfaceReadsTheOriginalPixels) {
    for (int shift : {-2, 2}) {
        Surface s = gradient(8, 8);
        const Surface before = gradient(8, 8);
        DrawContext dc(&s);
        // Shift 2 moves rows down and -2 moves them up; rows the source range does not reach keep
        // their own pixels, as checked at column 3.
        zp::blit(dc, 0, shift, 8, 8, dc, 0, 0, zp::SRCCOPY);
        for (int y = 0; y < 8; ++y) {
            // For shift 2, row 5 must hold the old row 3.
            int from = y - shift;
            Colour expected = from >= 0 && from < 8 ? before.pixel(3, from) : before.pixel(3, y);
            EXPECT_EQ(s.pixel(3, y), expected) << "shift " << shift << " row " << y;
        }
    }
}

TEST(Raster, CopiesWithoutSurfaceOrAreaDoNothing) {
    Surface s = gradient(4, 4);
    DrawContext dc(&s), none;
    // No surface on either side, zero width or negative height: nothing is copied and blit answers
    // false.
    EXPECT_FALSE(zp::blit(dc, 0, 0, 4, 4, none, 0, 0, zp::SRCCOPY));
    EXPECT_FALSE(zp::blit(none, 0, 0, 4, 4, dc, 0, 0, zp::SRCCOPY));
    EXPECT_FALSE(zp::blit(dc, 0, 0, 0, 4, dc, 1, 1, zp::SRCCOPY));
    EXPECT_FALSE(zp::blit(dc, 0, 0, 4, -1, dc, 1, 1, zp::SRCCOPY));
    EXPECT_EQ(s.pixel(0, 0), gradient(4, 4).pixel(0, 0));
    // A surface with no lines reports isNull.
    Surface null(zp::PixelFormat::kColour32, 10, 0); // a text surface of no lines
    DrawContext nullDc(&null);
    EXPECT_TRUE(null.isNull());
    // A null source surface still gives true.
    EXPECT_TRUE(zp::blit(dc, 0, 0, 4, 4, nullDc, 0, 0, zp::SRCAND));
    zp::fillRect(nullDc, {0, 0, 10, 10}, zp::kWhite);
}

TEST(Raster, FillRectClipsAndMapsColoursOnMonoSurfaces) {
    Surface s = Surface::colour(4, 4);
    DrawContext dc(&s);
    // The rectangle is clipped to {0, 2, 2, 4}, which is also the damage.
    zp::fillRect(dc, {-5, 2, 2, 99}, 0x00FF00);
    EXPECT_EQ(s.pixel(0, 3), 0x00FF00u);
    EXPECT_EQ(s.pixel(1, 2), 0x00FF00u);
    EXPECT_EQ(s.pixel(2, 2), zp::kBlack);
    EXPECT_EQ(s.pixel(0, 1), zp::kBlack);
    EXPECT_EQ(s.damage(), (Rect{0, 2, 2, 4}));

    Surface m = Surface::mono(40, 2); // spans more than one 32-bit word per row
    DrawContext mdc(&m);
    // On a mono surface the colour picks the bit by the sum of its channels.
    zp::fillRect(mdc, {0, 0, 40, 2}, 0x808080); // sum 384: nearer white
    EXPECT_TRUE(m.bit(39, 1));
    // Only x 30 to 34 of row 0 change.
    zp::fillRect(mdc, {30, 0, 35, 1}, 0x7F7F7F); // sum 381: nearer black
    EXPECT_FALSE(m.bit(30, 0));
    EXPECT_FALSE(m.bit(34, 0));
    EXPECT_TRUE(m.bit(35, 0));
    EXPECT_TRUE(m.bit(30, 1));
}

// One-bit fills go a byte at a time between partial bytes at either end:
// every left and right edge within and across bytes sets exactly its bits.
TEST(Raster, MonoFillsSetExactlyTheirBitsAtEveryAlignment) {
    // Every left and right edge over 37 columns, more than four whole bytes, including empty
    // fills; row 0 is filled with the opposite value and must stay untouched.
    const int width = 37;
    for (int left = 0; left <= width; ++left) {
        for (int right = left; right <= width; ++right) {
            for (const bool white : {true, false}) {
                Surface m = Surface::mono(width, 2);
                DrawContext dc(&m);
                zp::fillRect(dc, m.bounds(), white ? zp::kBlack : zp::kWhite);
                zp::fillRect(dc, {left, 1, right, 2}, white ? zp::kWhite : zp::kBlack);
                for (int x = 0; x < width; ++x) {
                    ASSERT_EQ(m.bit(x, 0), !white) << left << ".." << right << " x " << x;
                    ASSERT_EQ(m.bit(x, 1), (x >= left && x < right) == white)
                        << left << ".." << right << " x " << x;
                }
            }
        }
    }
}

TEST(Raster, DamageCoversWhatACopyChanged) {
    Surface window = Surface::colour(20, 20);
    Surface frame = gradient(8, 8);
    DrawContext wdc(&window), fdc(&frame);
    EXPECT_TRUE(window.damage().empty());
    // Clipped at the 20-pixel edge, the copy damages {15, 3, 20, 7}.
    zp::blit(wdc, 15, 3, 8, 4, fdc, 0, 0, zp::SRCCOPY);
    EXPECT_EQ(window.damage(), (Rect{15, 3, 20, 7}));
    zp::blit(wdc, 1, 1, 2, 2, fdc, 0, 0, zp::SRCCOPY);
    // Damage grows to the union of both copies.
    EXPECT_EQ(window.damage(), (Rect{1, 1, 20, 7}));
    window.clearDamage();
    EXPECT_TRUE(window.damage().empty());
}

TEST(Raster, ContextSettersReturnPreviousValues) {
    DrawContext dc;
    EXPECT_EQ(dc.textColour(), zp::kBlack);
    EXPECT_EQ(dc.backgroundColour(), zp::kWhite);
    EXPECT_EQ(dc.backgroundMode(), zp::BackgroundMode::Opaque);
    EXPECT_EQ(dc.setBackgroundColour(0), zp::kWhite);
    EXPECT_EQ(dc.setTextColour(0x379B9B), zp::kBlack);
    EXPECT_EQ(dc.setBackgroundMode(zp::BackgroundMode::Transparent), zp::BackgroundMode::Opaque);
    Surface a = Surface::colour(1, 1), b = Surface::colour(1, 1);
    // select returns the surface previously selected, null on a fresh context.
    EXPECT_EQ(dc.select(&a), nullptr);
    EXPECT_EQ(dc.select(&b), &a);
}
