// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/common/mask_bitmap.h"

#include "common/byte_order.h"

std::vector<std::uint8_t> encodeMaskBitmap(int width, int height, const std::vector<bool>& inside) {
    constexpr std::uint32_t kInfoHeaderSize = 40;
    constexpr std::uint32_t kPixelsPerMetre = 2835; // 72 dpi, what paint programs write
    // Rows are padded to whole 32-bit words: a width of 33 gives (33 + 31) / 32 * 4 = 8 bytes per
    // row.
    const std::size_t stride = (std::size_t(width) + 31) / 32 * 4;
    const std::size_t imageSize = stride * std::size_t(height);
    // 62 bytes come before the pixels: a 14-byte file header, the 40-byte info header and two
    // 4-byte colour entries. The zero fill makes every pixel index 0, inside the window, until it
    // is set.
    std::vector<std::uint8_t> out(kMaskPixelsAt + imageSize, 0);
    out[0] = 'B';
    out[1] = 'M';
    putLe32(&out[2], std::uint32_t(out.size()));
    putLe32(&out[10], kMaskPixelsAt);
    std::uint8_t* info = &out[14];
    putLe32(info, kInfoHeaderSize);
    putLe32(info + 4, std::uint32_t(width));
    putLe32(info + 8, std::uint32_t(height));
    putLe16(info + 12, 1);
    putLe16(info + 14, 1); // one bit per pixel
    putLe32(info + 20, std::uint32_t(imageSize));
    putLe32(info + 24, kPixelsPerMetre);
    putLe32(info + 28, kPixelsPerMetre);
    putLe32(info + 32, 2);
    // Both counts are 2: colours in the table and colours that matter. The table starts at offset
    // 54; entry 0 (54 to 57) stays zero, which is black, and entry 1's blue, green and red at 58
    // to 60 are set below.
    putLe32(info + 36, 2);
    // Entry 0 black (inside), entry 1 white (outside).
    out[58] = out[59] = out[60] = 0xFF;
    for (int y = 0; y < height; ++y) {
        // Rows are stored bottom-up, so the top row y = 0 goes last in the file.
        std::uint8_t* row = &out[kMaskPixelsAt + stride * std::size_t(height - 1 - y)];
        // Pixel x is bit 7 - x % 8 of byte x / 8: x = 9 sets 0x40 in byte 1. Only outside pixels
        // are set, to entry 1.
        for (int x = 0; x < width; ++x)
            if (!inside[std::size_t(y) * width + x]) row[x / 8] |= std::uint8_t(0x80 >> (x % 8));
    }
    return out;
}
