// SPDX-License-Identifier: GPL-3.0-or-later
// The skin the viewer carries, as the viewer gets it from its resources: the
// picture, the archived window mask, the six button faces and the icon.

#include "archive/imp_archive.h"
#include "common/byte_order.h"
#include "platform/image.h"
#include "platform/resources.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

using namespace zavex::platform;

namespace {

constexpr int kPictureWidth = 517, kPictureHeight = 288;
constexpr int kWindowWidth = 513; // the dialog's client area is narrower than the picture
// Where a black glyph can land: the visible text area starts at (10, 5) and
// is 483 x 258, and the stencil is stamped from 10 rows below its top.
constexpr Rect kGlyphArea{10, 15, 10 + 483, 5 + 258};
// The two skin buttons, 13 x 13 each, at (pictureWidth - 23, 23) and (.., 36).
constexpr Rect kButtons{kPictureWidth - 23, 23, kPictureWidth - 23 + 13, 36 + 13};

std::span<const std::uint8_t> resource(ResourceType type, unsigned id) {
    auto bytes = findResource(type, id);
    EXPECT_FALSE(bytes.empty()) << "resource " << id;
    return bytes;
}

Surface skinPicture() {
    return decodeJpeg(resource(ResourceType::RcData, 1003));
}

// The window mask, unpacked from its archive the way the viewer reads it.
std::vector<std::uint8_t> maskFile() {
    ScopedResourceLookup lookup(
        [](std::uint32_t id) { return findResource(ResourceType::RcData, id); });
    ImpArchive archive;
    EXPECT_EQ(archive.attachResource(1004), 1);
    EXPECT_EQ(archive.open(), kImpOk);
    std::vector<std::uint8_t> file(archive.output.data,
                                   archive.output.data + archive.output.size());
    return file;
}

double linear(std::uint8_t c) {
    double v = c / 255.0;
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

// Relative luminance as the web accessibility guidelines define it.
double luminance(Colour c) {
    return 0.2126 * linear(redOf(c)) + 0.7152 * linear(greenOf(c)) + 0.0722 * linear(blueOf(c));
}

bool insideMask(const Surface& mask, int x, int y) {
    return mask.pixel(x, y) != kWhite;
}

} // namespace

TEST(SkinContent, PictureIsABaselineJpegOfThreeComponents) {
    auto jpeg = resource(ResourceType::RcData, 1003);
    // Walk the markers up to the first scan: the frame must be SOF0.
    std::size_t at = 2;
    int frameMarker = 0, components = 0;
    ASSERT_TRUE(jpeg.size() > 4 && jpeg[0] == 0xFF && jpeg[1] == 0xD8);
    while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF && jpeg[at + 1] != 0xDA) {
        int marker = jpeg[at + 1];
        std::size_t length = std::size_t(jpeg[at + 2]) << 8 | jpeg[at + 3];
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
            marker != 0xCC) {
            frameMarker = marker;
            components = jpeg[at + 9];
        }
        at += 2 + length;
    }
    EXPECT_EQ(frameMarker, 0xC0);
    EXPECT_EQ(components, 3);
    Surface picture = skinPicture();
    EXPECT_EQ(picture.width(), kPictureWidth);
    EXPECT_EQ(picture.height(), kPictureHeight);
}

// Black glyphs need a contrast ratio of at least 7:1 against every pixel of
// the panel they can land on: (L + 0.05) / (0 + 0.05) >= 7.
TEST(SkinContent, BlackGlyphsReachSevenToOneOnThePanel) {
    Surface picture = skinPicture();
    double worst = 1e9;
    int worstX = 0, worstY = 0;
    for (int y = kGlyphArea.top; y < kGlyphArea.bottom; ++y)
        for (int x = kGlyphArea.left; x < kGlyphArea.right; ++x) {
            double ratio = (luminance(picture.pixel(x, y)) + 0.05) / 0.05;
            if (ratio < worst) worst = ratio, worstX = x, worstY = y;
        }
    EXPECT_GE(worst, 7.0) << "at (" << worstX << ", " << worstY << ")";
}

TEST(SkinContent, MaskIsAOneBitBottomUpBmpWithItsPixelsAt62) {
    std::vector<std::uint8_t> file = maskFile();
    const std::size_t rowBytes = (kPictureWidth + 31) / 32 * 4;
    ASSERT_EQ(file.size(), 62 + rowBytes * kPictureHeight);
    const std::uint8_t* p = file.data();
    EXPECT_EQ(p[0], 'B');
    EXPECT_EQ(p[1], 'M');
    EXPECT_EQ(le32(p + 2), file.size());
    EXPECT_EQ(le32(p + 10), 62u);
    EXPECT_EQ(le32(p + 14), 40u); // information header size
    EXPECT_EQ(std::int32_t(le32(p + 18)), kPictureWidth);
    EXPECT_EQ(std::int32_t(le32(p + 22)), kPictureHeight); // positive: bottom-up
    EXPECT_EQ(le16(p + 26), 1);                            // planes
    EXPECT_EQ(le16(p + 28), 1);                            // bits per pixel
    EXPECT_EQ(le32(p + 30), 0u);                           // no compression
    EXPECT_EQ(le32(p + 46), 2u);                           // two colour entries
    EXPECT_EQ(le32(p + 54), 0x000000u);                    // black: inside
    EXPECT_EQ(le32(p + 58), 0xFFFFFFu);                    // white: outside
    // Read as the window system's bitmap (pixels right after the table).
    BmpImage dib = decodeDib(std::span(file).subspan(14));
    ASSERT_EQ(dib.status, BmpStatus::kOk);
    EXPECT_EQ(dib.surface.width(), kPictureWidth);
    EXPECT_EQ(dib.surface.height(), kPictureHeight);
}

// The outline: inside the window's 513 columns, around the panel and the
// buttons, not a rectangle; and the picture agrees with it: no light pixel
// inside, and a dark edge all along the cut so it reads clean on any desktop.
TEST(SkinContent, MaskAndPictureShareTheOutline) {
    std::vector<std::uint8_t> file = maskFile();
    BmpImage mask = decodeBmp(file);
    ASSERT_EQ(mask.status, BmpStatus::kOk);
    Surface picture = skinPicture();
    std::set<std::pair<int, int>> rowExtents;
    // Counts of offending pixels, and the first of each.
    int lightInside = 0, lightEdge = 0;
    std::pair<int, int> firstLight, firstLightEdge;
    for (int y = 0; y < kPictureHeight; ++y) {
        int first = -1, last = -1;
        for (int x = 0; x < kPictureWidth; ++x) {
            Colour c = mask.surface.pixel(x, y);
            ASSERT_TRUE(c == kWhite || c == kBlack);
            if (!insideMask(mask.surface, x, y)) continue;
            if (first < 0) first = x;
            last = x;
            Colour s = picture.pixel(x, y);
            // White within the region builder's tolerance (all three bytes
            // at least 253), with a margin for other JPEG decoders.
            if (redOf(s) >= 250 && greenOf(s) >= 250 && blueOf(s) >= 250 && !lightInside++)
                firstLight = {x, y};
            bool edge = x == 0 || y == 0 || x == kPictureWidth - 1 || y == kPictureHeight - 1 ||
                        !insideMask(mask.surface, x - 1, y) ||
                        !insideMask(mask.surface, x + 1, y) ||
                        !insideMask(mask.surface, x, y - 1) || !insideMask(mask.surface, x, y + 1);
            if (edge && luminance(s) > 0.03 && !lightEdge++) firstLightEdge = {x, y};
        }
        ASSERT_GE(first, 0) << "row " << y << " is empty";
        EXPECT_LT(last, kWindowWidth) << "row " << y;
        rowExtents.insert({first, last});
    }
    EXPECT_EQ(lightInside, 0) << "first at " << firstLight.first << ", " << firstLight.second;
    EXPECT_EQ(lightEdge, 0) << "first at " << firstLightEdge.first << ", " << firstLightEdge.second;
    EXPECT_GE(rowExtents.size(), 3u) << "the outline is a plain rectangle";
    EXPECT_FALSE(insideMask(mask.surface, 0, 0)) << "the corners are not rounded";
    for (int y = kGlyphArea.top - 5; y < kGlyphArea.bottom; ++y)
        for (int x = kGlyphArea.left; x < kGlyphArea.right; ++x)
            ASSERT_TRUE(insideMask(mask.surface, x, y)) << x << ", " << y;
    for (int y = kButtons.top; y < kButtons.bottom; ++y)
        for (int x = kButtons.left; x < kButtons.right; ++x)
            ASSERT_TRUE(insideMask(mask.surface, x, y)) << x << ", " << y;
}

TEST(SkinContent, FacesAreThirteenSquareSixteenColourBitmaps) {
    for (unsigned id = 105; id <= 110; ++id) {
        SCOPED_TRACE(id);
        auto dib = resource(ResourceType::Bitmap, id);
        ASSERT_GE(dib.size(), 40u + 64u);
        EXPECT_EQ(le16(dib.data() + 14), 4);   // bits per pixel
        EXPECT_EQ(le32(dib.data() + 32), 16u); // colours in the table
        BmpImage face = decodeDib(dib);
        ASSERT_EQ(face.status, BmpStatus::kOk);
        EXPECT_EQ(face.surface.width(), 13);
        EXPECT_EQ(face.surface.height(), 13);
    }
}

// The hover face shows its mark in olive-yellow, the pressed face shows the
// same mark in bright yellow one pixel lower and to the right; the normal
// face has no yellow at all.
TEST(SkinContent, PressedMarkIsTheHoverMarkMovedByOnePixel) {
    auto markOf = [](unsigned id) {
        Surface face = decodeDib(findResource(ResourceType::Bitmap, id)).surface;
        std::set<std::pair<int, int>> mark;
        for (int y = 0; y < 13; ++y)
            for (int x = 0; x < 13; ++x) {
                Colour c = face.pixel(x, y);
                // Yellows: red and green well above blue.
                if (redOf(c) > blueOf(c) + 60 && greenOf(c) > blueOf(c) + 60) mark.insert({x, y});
            }
        return mark;
    };
    struct Button {
        unsigned normal, pressed, hover;
    };
    for (Button b : {Button{108, 107, 109}, Button{106, 105, 110}}) {
        SCOPED_TRACE(b.normal);
        auto hover = markOf(b.hover);
        ASSERT_FALSE(hover.empty());
        std::set<std::pair<int, int>> moved;
        for (auto [x, y] : hover) moved.insert({x + 1, y + 1});
        EXPECT_EQ(markOf(b.pressed), moved);
        EXPECT_TRUE(markOf(b.normal).empty());
    }
}

TEST(SkinContent, IconIsOneThirtyTwoSquareSixteenColourImage) {
    auto ico = resource(ResourceType::Icon, 103);
    ASSERT_GE(ico.size(), 22u + 40u);
    const std::uint8_t* p = ico.data();
    EXPECT_EQ(le16(p + 2), 1); // an icon
    ASSERT_EQ(le16(p + 4), 1); // one image
    EXPECT_EQ(p[6], 32);
    EXPECT_EQ(p[7], 32);
    EXPECT_EQ(p[8], 16); // colours
    EXPECT_EQ(le16(p + 12), 4);
    const std::uint32_t bytes = le32(p + 14), offset = le32(p + 18);
    ASSERT_EQ(std::size_t(offset) + bytes, ico.size());
    // The image: a device-independent bitmap twice as high as the icon (the
    // colour pixels, then the one-bit transparency mask).
    std::vector<std::uint8_t> dib(ico.begin() + offset, ico.end());
    EXPECT_EQ(le32(dib.data() + 8), 64u);
    EXPECT_EQ(le16(dib.data() + 14), 4);
    const std::size_t colourBytes = 16 * 32, maskBytes = 4 * 32;
    ASSERT_EQ(dib.size(), 40 + 16 * 4 + colourBytes + maskBytes);
    putLe32(dib.data() + 8, 32); // the colour half alone
    BmpImage image = decodeDib(dib);
    ASSERT_EQ(image.status, BmpStatus::kOk);
    EXPECT_EQ(image.surface.width(), 32);
    EXPECT_EQ(image.surface.height(), 32);
    // The motif fills the middle and leaves the rounded corners transparent.
    auto transparent = [&](int x, int y) {
        const std::uint8_t* row = dib.data() + 40 + 64 + colourBytes + 4 * std::size_t(31 - y);
        return (row[x / 8] >> (7 - x % 8) & 1) != 0;
    };
    EXPECT_TRUE(transparent(0, 0));
    EXPECT_FALSE(transparent(16, 16));
    std::set<Colour> colours;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            if (!transparent(x, y)) colours.insert(image.surface.pixel(x, y));
    EXPECT_GE(colours.size(), 4u);
    EXPECT_LE(colours.size(), 16u);

    // The window gets it through the icon reader: the same colours, opaque
    // where the mask says so.
    IconImage icon = decodeIcon(ico, 32, 32, 16);
    ASSERT_EQ(icon.status, BmpStatus::kOk);
    ASSERT_EQ(icon.width, 32);
    ASSERT_EQ(icon.height, 32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            std::uint32_t argb = icon.pixels[std::size_t(y) * 32 + std::size_t(x)];
            ASSERT_EQ(argb >> 24, transparent(x, y) ? 0u : 255u) << x << "," << y;
            ASSERT_EQ(argb & 0xFFFFFF, image.surface.colourRow(y)[x]) << x << "," << y;
        }
}
