// SPDX-License-Identifier: GPL-3.0-or-later
// A PNG skin with transparency: every kind of PNG decodes with the outline
// its alpha gives, the transparent pixels are coloured from the inside so
// that nothing of their own colour reaches the JPEG, and a viewer made from
// a PNG has exactly the alpha's outline, pixel for pixel, as the viewer
// itself builds it from what it carries.

#include "app/viewer_dialog.h"
#include "app/window_shape.h"
#include "platform/image.h"
#include "platform/resources.h"
#include "tools/common/jpeg_writer.h"
#include "tools/common/mask_bitmap.h"
#include "tools/nfo/png_skin.h"
#include "tools/nfo/viewer_file.h"

#include <png.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

using namespace zavex::platform;

namespace {

constexpr int kWidth = 517, kHeight = 288;

// A PNG written by libpng's own simplified writer in the given format, from
// a function giving each pixel's components in that format's order.
std::vector<std::uint8_t> writePng(int w, int h, png_uint_32 format,
                                   const std::function<void(int, int, std::uint8_t*)>& pixel,
                                   const std::vector<std::uint8_t>& colourMap = {}) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(w);
    image.height = png_uint_32(h);
    image.format = format;
    image.colormap_entries = png_uint_32(colourMap.size() / 4);
    const std::size_t size = PNG_IMAGE_PIXEL_CHANNELS(format); // 1 for a palette index
    const bool linear = format & PNG_FORMAT_FLAG_LINEAR;
    std::vector<std::uint8_t> bytes(std::size_t(w) * h * size * (linear ? 2 : 1));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            pixel(x, y, &bytes[(std::size_t(y) * w + x) * size * (linear ? 2 : 1)]);
    png_alloc_size_t length = 0;
    png_image_write_to_memory(&image, nullptr, &length, 0, bytes.data(), 0,
                              colourMap.empty() ? nullptr : colourMap.data());
    std::vector<std::uint8_t> png(length);
    EXPECT_TRUE(png_image_write_to_memory(&image, png.data(), &length, 0, bytes.data(), 0,
                                          colourMap.empty() ? nullptr : colourMap.data()))
        << image.message;
    png.resize(length);
    return png;
}

// The alphas on both sides of the threshold, in a pattern of small blocks.
constexpr std::uint8_t kAlphas[] = {0, 127, 128, 255};
std::uint8_t patternIndex(int x, int y) {
    return std::uint8_t((x / 7 + y / 5) % 4);
}

TEST(PngSkin, EveryKindOfPngGivesTheOutlineOfItsAlpha) {
    struct Case {
        const char* what;
        png_uint_32 format;
        bool hasAlpha;
    } cases[] = {
        {"RGBA", PNG_FORMAT_RGBA, true},
        {"grey with alpha", PNG_FORMAT_GA, true},
        {"RGB, opaque all over", PNG_FORMAT_RGB, false},
        {"grey, opaque all over", PNG_FORMAT_GRAY, false},
        {"palette with transparent entries", PNG_FORMAT_RGBA_COLORMAP, true},
        {"16 bits with alpha", PNG_FORMAT_LINEAR_RGB_ALPHA, true},
    };
    // Palette entry i: a colour of its own and the i-th alpha.
    std::vector<std::uint8_t> colourMap;
    for (int i = 0; i < 4; ++i)
        colourMap.insert(colourMap.end(),
                         {std::uint8_t(60 * i), std::uint8_t(255 - 60 * i), 100, kAlphas[i]});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::uint8_t> png = writePng(
            kWidth, kHeight, c.format,
            [&](int x, int y, std::uint8_t* p) {
                const std::uint8_t a = kAlphas[patternIndex(x, y)];
                switch (c.format) {
                case PNG_FORMAT_RGBA:
                    p[0] = std::uint8_t(3 * x), p[1] = std::uint8_t(5 * y), p[2] = 77, p[3] = a;
                    break;
                case PNG_FORMAT_GA:
                    p[0] = std::uint8_t(x + y), p[1] = a;
                    break;
                case PNG_FORMAT_RGB:
                    p[0] = std::uint8_t(3 * x), p[1] = std::uint8_t(5 * y), p[2] = 77;
                    break;
                case PNG_FORMAT_GRAY:
                    p[0] = std::uint8_t(x + y);
                    break;
                case PNG_FORMAT_RGBA_COLORMAP:
                    p[0] = patternIndex(x, y);
                    break;
                default: { // 16-bit linear, premultiplied: grey at the pixel's alpha
                    auto* q = reinterpret_cast<std::uint16_t*>(p);
                    const std::uint16_t a16 = std::uint16_t(a * 257);
                    q[0] = q[1] = q[2] = std::uint16_t(a16 / 2);
                    q[3] = a16;
                }
                }
            },
            c.format == PNG_FORMAT_RGBA_COLORMAP ? colourMap : std::vector<std::uint8_t>{});
        ASSERT_TRUE(isPng(png));
        RgbaPicture picture;
        std::string error;
        ASSERT_TRUE(decodePngSkin("kind.png", png, picture, error)) << error;
        ASSERT_EQ(picture.width, kWidth);
        ASSERT_EQ(picture.height, kHeight);
        const std::vector<bool> inside = insideFromAlpha(picture);
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                const std::size_t i = std::size_t(y) * kWidth + x;
                const std::uint8_t a = kAlphas[patternIndex(x, y)];
                ASSERT_EQ(inside[i], !c.hasAlpha || a >= 128) << x << "," << y;
                if (c.hasAlpha && c.format != PNG_FORMAT_LINEAR_RGB_ALPHA) {
                    ASSERT_EQ(picture.pixels[i] >> 24, a) << x << "," << y;
                }
            }
        }
        // Opaque pixels keep their colour exactly.
        const std::uint32_t p = picture.pixels[std::size_t(0) * kWidth + 21]; // index 3: opaque
        std::uint32_t want = 0;
        if (c.format == PNG_FORMAT_RGBA || c.format == PNG_FORMAT_RGB) want = 0x3F004D;
        if (c.format == PNG_FORMAT_GA || c.format == PNG_FORMAT_GRAY) want = 0x151515;
        if (c.format == PNG_FORMAT_RGBA_COLORMAP) want = 0xB44B64;
        if (want) {
            EXPECT_EQ(p & 0xFFFFFF, want);
        }
    }
}

TEST(PngSkin, RefusesWhatIsNoSkinWithAMessage) {
    auto plain = [](int w, int h) {
        return writePng(w, h, PNG_FORMAT_GRAY, [](int, int, std::uint8_t* p) { *p = 200; });
    };
    const std::vector<std::uint8_t> good = plain(kWidth, kHeight);
    std::vector<std::uint8_t> cut(good.begin(), good.begin() + long(good.size() / 2));
    std::vector<std::uint8_t> damaged = good;
    damaged[damaged.size() / 2] ^= 0x55; // inside the compressed pixels: a CRC error
    const std::vector<std::uint8_t> header(good.begin(), good.begin() + 8);
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        const char* says;
    } cases[] = {
        {"empty", {}, "'x.png' is empty"},
        {"not a PNG", {0xFF, 0xD8, 0xFF, 0xE0, 1, 2, 3, 4, 5}, "is not a PNG picture"},
        {"the signature alone", header, "does not decode"},
        {"cut short", cut, "does not decode"},
        {"damaged", damaged, "does not decode"},
        {"smaller than the window", plain(512, 288),
         "is 512 x 288 pixels; the skin must be at least as large as the window, 513 x 288"},
        {"larger than a skin", plain(4097, 300), "is 4097 x 300 pixels; a skin is at most 4096"},
    };
    for (const Case& c : cases) {
        RgbaPicture picture;
        std::vector<std::uint8_t> jpeg, mask;
        std::string error;
        EXPECT_FALSE(skinFromPng("x.png", c.bytes, jpeg, mask, error)) << c.what;
        EXPECT_NE(error.find(c.says), std::string::npos) << c.what << ": " << error;
        EXPECT_TRUE(jpeg.empty() && mask.empty()) << c.what;
    }
}

// Ring by ring: next to the inside a pixel takes the mean of its inside
// neighbours, further out the mean of the ring before.
TEST(PngSkin, TheOutsideIsColouredFromTheInside) {
    RgbaPicture picture{5, 3, {}};
    // Inside: the first column, red above and blue below; the rest is
    // transparent magenta.
    picture.pixels.assign(15, 0x00FF00FF);
    picture.pixels[0] = 0xFFFF0000;
    picture.pixels[5] = 0xFFFF0000;
    picture.pixels[10] = 0xFF0000FF;
    std::vector<bool> inside(15, false);
    inside[0] = inside[5] = inside[10] = true;
    fillOutside(picture, inside);
    EXPECT_EQ(picture.pixels[0], 0xFFFF0000u); // the inside is left alone
    EXPECT_EQ(picture.pixels[10], 0xFF0000FFu);
    EXPECT_EQ(picture.pixels[1] & 0xFFFFFF, 0xFF0000u);  // two red neighbours
    EXPECT_EQ(picture.pixels[6] & 0xFFFFFF, 0xAA0055u);  // red, red, blue
    EXPECT_EQ(picture.pixels[11] & 0xFFFFFF, 0x800080u); // red, blue
    EXPECT_EQ(picture.pixels[12] & 0xFFFFFF, 0x95006Bu); // the ring before
    for (std::uint32_t p : picture.pixels) EXPECT_NE(p & 0xFFFFFF, 0xFF00FFu);
    // With nothing inside there is nothing to spread.
    RgbaPicture empty{2, 2, {1, 2, 3, 4}};
    fillOutside(empty, std::vector<bool>(4, false));
    EXPECT_EQ(empty.pixels, (std::vector<std::uint32_t>{1, 2, 3, 4}));
}

// A skin whose transparent pixels are bright magenta around a calm inside
// (a soft gradient, as skins are drawn): what shows is the PNG within a
// quarter of a grey level on average, and no pixel along the outline is
// pulled towards magenta. Encoded without the fill, the outline's blocks
// ring with it.
TEST(PngSkin, NoColourOfTheTransparentPixelsReachesTheSkin) {
    auto insideAt = [](int x, int y) {
        const double dx = (x - 258) / 230.0, dy = (y - 144) / 120.0;
        return dx * dx + dy * dy <= 1 && !(x > 200 && x < 240 && y > 100 && y < 140);
    };
    auto colourAt = [](int x, int y) {
        return std::array<std::uint8_t, 3>{std::uint8_t(60 + x / 8), std::uint8_t(120 + y / 6),
                                           std::uint8_t(90)};
    };
    const std::vector<std::uint8_t> png =
        writePng(kWidth, kHeight, PNG_FORMAT_RGBA, [&](int x, int y, std::uint8_t* p) {
            const auto c = colourAt(x, y);
            const bool in = insideAt(x, y);
            p[0] = in ? c[0] : 255, p[1] = in ? c[1] : 0, p[2] = in ? c[2] : 255;
            p[3] = in ? 255 : 0;
        });
    std::vector<std::uint8_t> jpeg, mask;
    std::string error;
    ASSERT_TRUE(skinFromPng("soft.png", png, jpeg, mask, error)) << error;

    // The same picture encoded as it is, transparent magenta and all.
    std::vector<std::uint8_t> rgb, unfilled;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const auto c = colourAt(x, y);
            const bool in = insideAt(x, y);
            rgb.insert(rgb.end(), {in ? c[0] : std::uint8_t(255), in ? c[1] : std::uint8_t(0),
                                   in ? c[2] : std::uint8_t(255)});
        }
    ASSERT_TRUE(encodeJpeg(kWidth, kHeight, rgb, kPngSkinQuality, unfilled, error)) << error;

    struct Error {
        double squares = 0;
        int worst = 0;
        std::size_t pixels = 0;
    };
    auto measure = [&](const std::vector<std::uint8_t>& file) {
        const Surface skin = decodeJpeg(file);
        Error e;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                if (!insideAt(x, y)) continue;
                const auto c = colourAt(x, y);
                const Colour shown = skin.pixel(x, y);
                const int got[3] = {redOf(shown), greenOf(shown), blueOf(shown)};
                for (int k = 0; k < 3; ++k) {
                    const int d = got[k] - c[std::size_t(k)];
                    e.squares += d * d;
                    e.worst = std::max(e.worst, std::abs(d));
                }
                e.pixels += 3;
            }
        return e;
    };
    const Error filled = measure(jpeg), plain = measure(unfilled);
    const double psnr = 10 * std::log10(255.0 * 255.0 * double(filled.pixels) / filled.squares);
    std::printf("inside: PSNR %.1f dB, worst %d levels filled; worst %d levels unfilled\n", psnr,
                filled.worst, plain.worst);
    EXPECT_GE(psnr, 45.0);
    EXPECT_LE(filled.worst, 4);
    EXPECT_GE(plain.worst, 3 * filled.worst);
}

// The viewer's own path: its mask archive unpacked into a bitmap and the
// region built from it, with the viewer's colour and tolerance.
std::unique_ptr<Region> viewerRegion(std::span<const std::uint8_t> archive) {
    const ResourceEntry table[] = {{ResourceType::RcData,
                                    std::uint16_t(ViewerDialog::kMaskResourceId), archive.data(),
                                    archive.size()}};
    registerResources(table);
    // As the viewer does at start: archives come from the content blocks.
    ScopedResourceLookup lookup(
        [](std::uint32_t id) { return findResource(ResourceType::RcData, id); });
    ArchivedBitmap bitmap;
    std::unique_ptr<Region> region =
        regionFromBitmap(bitmap.loadBitmapResource(ViewerDialog::kMaskResourceId),
                         ViewerDialog::kMaskColour, ViewerDialog::kMaskTolerance);
    unregisterResources(table);
    return region;
}

} // namespace

#ifdef ZAVEX_BASE_VIEWER
#include "tests/tools/tool_runner.h"

namespace {

// A viewer made from a PNG whose alpha draws rings, a hole, a slanted cut,
// single pixels and a checkerboard of alphas 127 and 128 has that outline
// exactly: the region the viewer builds from what it carries holds the
// pixels at least half opaque and no other.
TEST(PngSkin, AViewerMadeFromAPngHasTheAlphasOutlineExactly) {
    auto alphaAt = [](int x, int y) -> std::uint8_t {
        if (x >= 480 && y >= 200) return (x + y) % 2 ? 127 : 128; // checkerboard at the edge
        if (y > 260 && x * 288 < (y - 260) * 517 * 10) return 0;  // a slanted cut
        if (x % 97 == 13 && y % 41 == 7) return 255;              // single pixels
        const double d = std::hypot(x - 250.0, y - 140.0);
        if (d < 30) return 0; // a hole
        // Soft rings: the alpha runs smoothly through the threshold.
        const double ring = std::fmod(d, 60.0);
        return std::uint8_t(std::clamp(255.0 * (1.2 - std::abs(ring - 30) / 20), 0.0, 255.0));
    };
    const std::vector<std::uint8_t> png =
        writePng(kWidth, kHeight, PNG_FORMAT_RGBA, [&](int x, int y, std::uint8_t* p) {
            p[0] = std::uint8_t(x), p[1] = std::uint8_t(y), p[2] = 200, p[3] = alphaAt(x, y);
        });
    Scratch scratch;
    writeBytes(scratch.path("art.png"), png);
    const ToolResult made = scratch.run(std::string("'") + ZAVEX_NFO_TOOL + "' make --from '" +
                                        ZAVEX_BASE_VIEWER + "' --skin art.png -o made");
    ASSERT_EQ(made.code, 0) << made.err;

    ViewerFile viewer;
    std::string error;
    ASSERT_TRUE(readViewerFile(scratch.path("made"), viewer, error)) << error;
    const std::unique_ptr<Region> region =
        viewerRegion(viewer.find(ResourceType::RcData, ViewerDialog::kMaskResourceId));
    ASSERT_TRUE(region);
    std::size_t inside = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const bool opaque = alphaAt(x, y) >= 128;
            inside += opaque;
            ASSERT_EQ(region->contains(x, y), opaque) << "pixel " << x << "," << y;
        }
    EXPECT_GT(inside, std::size_t(kWidth * kHeight / 4));
    // The skin it carries is the PNG's picture, of its size.
    const Surface skin =
        decodeJpeg(viewer.find(ResourceType::RcData, ViewerDialog::kPictureResourceId));
    EXPECT_EQ(skin.width(), kWidth);
    EXPECT_EQ(skin.height(), kHeight);
}
#endif

} // namespace
