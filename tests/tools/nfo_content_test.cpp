// SPDX-License-Identifier: GPL-3.0-or-later
// The content checks of zavex-nfo make that reshape what they are given:
// the mask taken from a skin, a mask rewritten in the form the viewer reads,
// and a button face moved into the BITMAP resource form.

#include "common/byte_order.h"
#include "platform/image.h"
#include "tools/common/mask_bitmap.h"
#include "tools/nfo/content_checks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace zavex::platform;

namespace {

constexpr Colour kPaper = makeColour(255, 255, 255);

// A BMP file of one bit per pixel written the way some programs do: the
// colour table says 0 white and 1 black, the rows run top to bottom
// (negative height) and the pixels start 8 bytes after the table.
std::vector<std::uint8_t> unusualMask(int w, int h, const std::vector<bool>& inside) {
    const std::size_t stride = (std::size_t(w) + 31) / 32 * 4, pixelsAt = 70;
    std::vector<std::uint8_t> f(pixelsAt + stride * h, 0);
    f[0] = 'B', f[1] = 'M';
    putLe32(&f[2], std::uint32_t(f.size()));
    putLe32(&f[10], std::uint32_t(pixelsAt));
    putLe32(&f[14], 40);
    putLe32(&f[18], std::uint32_t(w));
    putLe32(&f[22], std::uint32_t(-h));
    putLe16(&f[26], 1);
    putLe16(&f[28], 1);
    putLe32(&f[46], 2);
    f[54] = f[55] = f[56] = 0xFF; // entry 0 white, entry 1 black
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (inside[std::size_t(y) * w + x])
                f[pixelsAt + stride * y + x / 8] |= std::uint8_t(0x80 >> (x % 8));
    return f;
}

} // namespace

// Near-white pixels joined to the border are outside; a near-white
// highlight inside the frame and a pixel just darker than the tolerance
// stay inside. The file is the one-bit, bottom-up BMP with its pixels at 62.
TEST(NfoContent, MaskFromSkinCutsOnlyTheNearWhiteSurroundings) {
    const int w = 40, h = 30;
    Surface skin = Surface::colour(w, h);
    std::vector<bool> inside(std::size_t(w) * h, false);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool frame = x >= 5 && x < 35 && y >= 5 && y < 25;
            skin.setPixel(x, y, frame ? makeColour(40, 60, 90) : makeColour(253, 254, 255));
            inside[std::size_t(y) * w + x] = frame;
        }
    skin.setPixel(20, 15, kPaper); // a highlight inside the frame
    skin.setPixel(1, 1, makeColour(252, 255, 255));
    inside[std::size_t(1) * w + 1] = true;

    const std::vector<std::uint8_t> mask = maskFromSkin(skin);
    EXPECT_EQ(mask, encodeMaskBitmap(w, h, inside));
    EXPECT_EQ(le16(mask.data() + 28), 1);
    EXPECT_EQ(le32(mask.data() + 10), kMaskPixelsAt);
    EXPECT_EQ(int(le32(mask.data() + 22)), h); // rows bottom-up
}

// The viewer reads a mask's pixels right after its colour table and bottom
// up; a mask laid out otherwise is rewritten so that it keeps its outline.
TEST(NfoContent, MasksAreRewrittenInTheFormTheViewerReads) {
    const int w = 517, h = 288;
    std::vector<bool> inside(std::size_t(w) * h, false);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) inside[std::size_t(y) * w + x] = (x + 2 * y) % 7 != 0;
    std::vector<std::uint8_t> mask;
    std::string error;
    ASSERT_TRUE(checkMask("unusual.bmp", unusualMask(w, h, inside), w, h, mask, error)) << error;
    EXPECT_EQ(mask, encodeMaskBitmap(w, h, inside));

    std::vector<std::uint8_t> archive;
    ASSERT_TRUE(packMask("unusual.bmp", mask, archive, error)) << error;
    int width = 0, height = 0;
    ASSERT_TRUE(archivedMaskSize(archive, width, height));
    EXPECT_EQ(width, w);
    EXPECT_EQ(height, h);
}

// A face whose pixels do not follow its colour table directly shows the
// same pixels once it is a BITMAP resource.
TEST(NfoContent, FacesKeepTheirPixelsAsResources) {
    std::vector<bool> inside(13 * 13);
    for (int i = 0; i < 13 * 13; ++i) inside[std::size_t(i)] = i % 3 == 0;
    const std::vector<std::uint8_t> bmp = unusualMask(13, 13, inside);
    std::vector<std::uint8_t> dib;
    std::string error;
    ASSERT_TRUE(checkFace("face.bmp", bmp, dib, error)) << error;
    const BmpImage face = decodeDib(dib), original = decodeBmp(bmp);
    ASSERT_EQ(face.status, BmpStatus::kOk);
    for (int y = 0; y < 13; ++y)
        for (int x = 0; x < 13; ++x)
            EXPECT_EQ(face.surface.pixel(x, y), original.surface.pixel(x, y)) << x << "," << y;
}
