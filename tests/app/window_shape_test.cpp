// SPDX-License-Identifier: GPL-3.0-or-later
// The window's outline: the region of a bitmap's non-white pixels, and the
// archived mask read back into a bitmap, also when its header lies.

#include "app/window_shape.h"
#include "common/byte_order.h"
#include "packer/imp_writer.h"
#include "platform/resources.h"

#include <gtest/gtest.h>

#include <vector>

using namespace zavex::platform;

namespace {

constexpr std::uint32_t kWhiteKey = 0x00FFFFFF, kTolerance = 0x00020202;

Surface filled(int w, int h, Colour c) {
    Surface s = Surface::colour(w, h);
    DrawContext dc(&s);
    fillRect(dc, s.bounds(), c);
    return s;
}

// The region of every non-white pixel, one 1 x 1 rectangle each.
Region pixelRegion(const Surface& s) {
    std::vector<Rect> pixels;
    for (int y = 0; y < s.height(); ++y)
        for (int x = 0; x < s.width(); ++x)
            if (s.pixel(x, y) != kWhite) pixels.push_back({x, y, x + 1, y + 1});
    return Region(pixels);
}

} // namespace

TEST(Region, MergesRowsAndSpansIntoBands) {
    const Rect rows[] = {{0, 0, 4, 1}, {4, 0, 9, 1}, {0, 1, 9, 2}, {2, 2, 3, 3}, {5, 2, 6, 3}};
    Region r(rows);
    const std::vector<Rect> banded = {{0, 0, 9, 2}, {2, 2, 3, 3}, {5, 2, 6, 3}};
    EXPECT_EQ(r.rectangles(), banded);
    EXPECT_EQ(r.bounds(), (Rect{0, 0, 9, 3}));
    EXPECT_TRUE(r.contains(8, 1));
    EXPECT_FALSE(r.contains(9, 1));
    EXPECT_FALSE(r.contains(3, 2));
    // Overlapping rectangles in any order give the same bands.
    const Rect overlapping[] = {{5, 2, 6, 3}, {0, 0, 9, 2}, {2, 2, 3, 3}, {1, 0, 3, 2}};
    EXPECT_EQ(Region(overlapping), r);
    EXPECT_EQ(Region(std::span(rows).first(2)).united(Region(std::span(rows).subspan(2))), r);
    EXPECT_TRUE(Region().empty());
    EXPECT_EQ(Region().bounds(), Rect{});
}

TEST(RegionFromBitmap, AllWhiteGivesAnEmptyRegionAndNoBitmapNone) {
    Surface white = filled(517, 288, kWhite);
    auto region = regionFromBitmap(&white, kWhiteKey, kTolerance);
    ASSERT_NE(region, nullptr);
    EXPECT_TRUE(region->empty());
    EXPECT_EQ(regionFromBitmap(nullptr, kWhiteKey, kTolerance), nullptr);
}

TEST(RegionFromBitmap, AllBlackRowsMergeIntoTheWholePicture) {
    for (Surface black : {filled(517, 288, kBlack), Surface::mono(517, 288)}) {
        auto region = regionFromBitmap(&black, kWhiteKey, kTolerance);
        ASSERT_NE(region, nullptr);
        EXPECT_EQ(region->rectangles(), (std::vector<Rect>{{0, 0, 517, 288}}));
    }
}

TEST(RegionFromBitmap, RunsEndAtTheRowsEnd) {
    // Row 0: white then black to the end; row 1: black, white, black at the end.
    Surface s = filled(7, 2, kWhite);
    for (int x = 3; x < 7; ++x) s.setPixel(x, 0, kBlack);
    s.setPixel(0, 1, kBlack);
    s.setPixel(6, 1, kBlack);
    auto region = regionFromBitmap(&s, kWhiteKey, kTolerance);
    ASSERT_NE(region, nullptr);
    const std::vector<Rect> want = {{3, 0, 7, 1}, {0, 1, 1, 2}, {6, 1, 7, 2}};
    EXPECT_EQ(region->rectangles(), want);
}

// 150 x 40 of alternating pixels: 3000 runs, more than one batch of 2000.
TEST(RegionFromBitmap, ManyRunsInBatchesEqualTheUnionOfAllRuns) {
    Surface s = filled(150, 40, kWhite);
    for (int y = 0; y < 40; ++y)
        for (int x = (y % 2); x < 150; x += 2) s.setPixel(x, y, makeColour(0x20, 0x40, 0x60));
    // A few longer runs too, across the batch boundary.
    for (int x = 10; x < 90; ++x) s.setPixel(x, 27, kBlack);
    auto region = regionFromBitmap(&s, kWhiteKey, kTolerance);
    ASSERT_NE(region, nullptr);
    EXPECT_EQ(*region, pixelRegion(s));
}

TEST(RegionFromBitmap, WhiteWithinTheToleranceIsOutside) {
    struct Case {
        std::uint8_t red, green, blue;
        bool inside;
    };
    const Case cases[] = {
        {250, 250, 250, true},  {253, 254, 255, false}, {255, 255, 255, false},
        {253, 253, 253, false}, {252, 255, 255, true},  {255, 255, 252, true},
        {0, 0, 0, true},
    };
    for (const Case& c : cases) {
        Surface s = filled(3, 1, kWhite);
        s.setPixel(1, 0, makeColour(c.red, c.green, c.blue));
        auto region = regionFromBitmap(&s, kWhiteKey, kTolerance);
        ASSERT_NE(region, nullptr);
        EXPECT_EQ(region->contains(1, 0), c.inside)
            << int(c.red) << "," << int(c.green) << "," << int(c.blue);
        EXPECT_FALSE(region->contains(0, 0));
    }
}

// The tolerance works per byte and clamps at both ends.
TEST(RegionFromBitmap, KeyColourAndToleranceClampPerByte) {
    Surface s = Surface::colour(4, 1);
    s.setPixel(0, 0, makeColour(0, 0, 0));
    s.setPixel(1, 0, makeColour(0, 0, 5));
    s.setPixel(2, 0, makeColour(6, 0, 0));
    s.setPixel(3, 0, makeColour(0, 9, 0));
    // Black, with 5 of room in every byte: only 6 and 9 stay in.
    auto region = regionFromBitmap(&s, 0x000000, 0x050505);
    ASSERT_NE(region, nullptr);
    EXPECT_EQ(region->rectangles(), (std::vector<Rect>{{2, 0, 4, 1}}));
}

namespace {

constexpr std::uint16_t kMaskId = 1004;

// A one-bit BMP file laid out as the carried mask: 14 + 40 bytes of headers,
// two colours, pixels at 62, rows bottom-up. Row y is black (inside) from
// column y to the end.
std::vector<std::uint8_t> maskBmp(int w, int h) {
    const std::size_t stride = std::size_t((w + 31) / 32 * 4);
    std::vector<std::uint8_t> f(62 + stride * std::size_t(h), 0);
    f[0] = 'B';
    f[1] = 'M';
    putLe32(&f[2], std::uint32_t(f.size()));
    putLe32(&f[10], 62);
    putLe32(&f[14], 40);
    putLe32(&f[18], std::uint32_t(w));
    putLe32(&f[22], std::uint32_t(h));
    putLe16(&f[26], 1);
    putLe16(&f[28], 1);
    putLe32(&f[46], 2);
    putLe32(&f[58], 0xFFFFFF); // entry 1 white
    for (int y = 0; y < h; ++y) {
        std::uint8_t* row = &f[62 + stride * std::size_t(h - 1 - y)];
        for (int x = 0; x < std::min(y, w); ++x) row[x / 8] |= std::uint8_t(0x80 >> (x % 8));
    }
    return f;
}

// Packs the file as RCDATA 1004 and reads it back as the viewer does.
struct Loaded {
    std::unique_ptr<Region> region;
    bool bitmap = false;
    std::int32_t width = 0, height = 0;
    std::uint32_t colourCount = 0;
    std::ptrdiff_t pixelsAt = -1;
};
Loaded loadMask(const std::vector<std::uint8_t>& file) {
    PackOptions options;
    options.name = "mask.bmp";
    std::vector<std::uint8_t> archive = packImp(file, options);
    const ResourceEntry table[] = {{ResourceType::RcData, kMaskId, archive.data(), archive.size()}};
    registerResources(table);
    ScopedResourceLookup lookup(
        [](std::uint32_t id) { return findResource(ResourceType::RcData, id); });
    Loaded out;
    {
        ArchivedBitmap mask;
        const Surface* bitmap = mask.loadBitmapResource(0x10000 | kMaskId); // low 16 bits count
        out.bitmap = bitmap != nullptr;
        out.width = mask.width;
        out.height = mask.height;
        out.colourCount = mask.colourCount;
        if (mask.pixelBits) out.pixelsAt = mask.pixelBits - mask.output.data;
        out.region = regionFromBitmap(bitmap, kWhiteKey, kTolerance);
        EXPECT_EQ(mask.data, nullptr); // the resource bytes are let go
    }
    unregisterResources(table);
    return out;
}

} // namespace

TEST(ArchivedBitmap, ReadsTheMaskAfterItsColourTable) {
    Loaded m = loadMask(maskBmp(40, 12));
    ASSERT_TRUE(m.bitmap);
    EXPECT_EQ(m.width, 40);
    EXPECT_EQ(m.height, 12);
    EXPECT_EQ(m.colourCount, 2u);
    EXPECT_EQ(m.pixelsAt, 62);
    ASSERT_NE(m.region, nullptr);
    // Row y is inside from column y on; row 0 reads from the file's last row.
    std::vector<Rect> rows;
    for (int y = 0; y < 12; ++y) rows.push_back({y, y, 40, y + 1});
    EXPECT_EQ(*m.region, Region(rows));
}

TEST(ArchivedBitmap, NoArchiveGivesNoBitmap) {
    ArchivedBitmap mask;
    EXPECT_EQ(mask.loadBitmapResource(kMaskId), nullptr); // no lookup, no resource
    EXPECT_EQ(regionFromBitmap(nullptr, kWhiteKey, kTolerance), nullptr);
}

// Every size and offset of the header is held against the member's bytes: a
// header that promises more than is there gives no bitmap, and so no region
// (the window stays rectangular).
TEST(ArchivedBitmap, HeadersThatLieGiveNoBitmap) {
    const std::vector<std::uint8_t> good = maskBmp(40, 12);
    auto with32 = [&](std::size_t at, std::uint32_t v) {
        auto f = good;
        putLe32(&f[at], v);
        return f;
    };
    auto with16 = [&](std::size_t at, std::uint16_t v) {
        auto f = good;
        putLe16(&f[at], v);
        return f;
    };
    struct Case {
        const char* name;
        std::vector<std::uint8_t> file;
    };
    const Case cases[] = {
        {"file header only", std::vector<std::uint8_t>(good.begin(), good.begin() + 14)},
        {"information header cut", std::vector<std::uint8_t>(good.begin(), good.begin() + 50)},
        {"one row short", std::vector<std::uint8_t>(good.begin(), good.end() - 8)},
        {"header size past the end", with32(14, 0x7FFFFFF0)},
        {"header size below 40", with32(14, 12)},
        {"taller than the rows", with32(22, 13)},
        {"top-down, taller than the rows", with32(22, std::uint32_t(-13))},
        {"wider than the rows", with32(18, 65)},
        {"negative width", with32(18, 0xFFFFFFD8)},
        {"zero height", with32(22, 0)},
        {"colour table past the end", with32(46, 0x40000000)},
        {"colour count wraps the offset", with32(46, 0xFFFFFFFF)},
        {"256 colours for 1 bit", with32(46, 256)},
        {"24 bits of pixels", with16(28, 24)},
        {"32 bits with masks past the end",
         [&] {
             auto f = with16(28, 32);
             putLe32(&f[30], 3);
             putLe32(&f[46], 0x3FFFFFF0);
             return f;
         }()},
        {"huge", with32(18, 0x7FFFFFFF)},
    };
    for (const Case& c : cases) {
        Loaded m = loadMask(c.file);
        EXPECT_FALSE(m.bitmap) << c.name;
        EXPECT_EQ(m.region, nullptr) << c.name;
    }
    EXPECT_TRUE(loadMask(good).bitmap);
}
