// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/image.h"

#include "common/byte_order.h"
#include "platform/resources.h"

#include <bit>
#include <cstdlib>
#include <utility>

namespace zavex::platform {

namespace {

constexpr std::uint32_t kBiRgb = 0;
constexpr std::uint32_t kBiBitfields = 3;
constexpr std::size_t kFileHeaderSize = 14;
constexpr std::size_t kInfoHeaderSize = 40;
// Same limit as for JPEG pictures: refuse rather than allocate gigabytes.
constexpr std::uint64_t kMaxPixels = 1ull << 26;

// One channel of a bit-field pixel, scaled to 0..255.
struct Channel {
    std::uint32_t mask = 0;
    int shift = 0;
    int bits = 0;

    explicit Channel(std::uint32_t m) : mask(m) {
        if (m == 0) return;
        shift = std::countr_zero(m);
        // The span of the mask, not its count of ones: a mask with holes
        // (0x00FF00FF) still gives at most 2^bits - 1, so a channel never
        // spills into its neighbours.
        bits = std::bit_width(m >> shift);
    }
    std::uint32_t operator()(std::uint32_t pixel) const {
        if (mask == 0) return 0;
        std::uint32_t v = (pixel & mask) >> shift;
        if (bits >= 8) return v >> (bits - 8);
        return v * 255 / ((1u << bits) - 1);
    }
};

struct Header {
    std::int32_t width = 0;
    std::int32_t height = 0; // absolute value
    bool bottomUp = true;
    int bits = 0;
    std::uint32_t compression = 0;
    std::uint32_t masks[3] = {};  // red, green, blue
    std::size_t paletteAt = 0;    // offset of the colour table in the DIB span
    std::size_t paletteCount = 0; // entries used for 1, 4 and 8 bits
    std::size_t afterPalette = 0; // where the pixel data follows the table
};

BmpStatus readHeader(std::span<const std::uint8_t> dib, Header& h) {
    if (dib.size() < kInfoHeaderSize) return BmpStatus::kTruncated;
    std::uint32_t headerSize = le32(dib.data());
    if (headerSize < kInfoHeaderSize) return BmpStatus::kBadHeader;
    if (headerSize > dib.size()) return BmpStatus::kTruncated;
    h.width = std::int32_t(le32(dib.data() + 4));
    std::int32_t height = std::int32_t(le32(dib.data() + 8));
    h.bits = le16(dib.data() + 14);
    h.compression = le32(dib.data() + 16);
    std::uint32_t coloursUsed = le32(dib.data() + 32);
    // INT32_MIN has no positive counterpart; no real picture is that tall.
    if (h.width <= 0 || height == 0 || height == INT32_MIN) return BmpStatus::kBadHeader;
    h.bottomUp = height > 0;
    h.height = height > 0 ? height : -height;
    if (std::uint64_t(h.width) * std::uint64_t(h.height) > kMaxPixels) return BmpStatus::kBadHeader;

    switch (h.bits) {
    case 1:
    case 4:
    case 8:
    case 24:
        if (h.compression != kBiRgb) return BmpStatus::kUnsupported;
        break;
    case 16:
    case 32:
        if (h.compression != kBiRgb && h.compression != kBiBitfields)
            return BmpStatus::kUnsupported;
        break;
    default:
        return BmpStatus::kUnsupported;
    }

    std::size_t at = headerSize;
    if (h.compression == kBiBitfields) {
        // A plain 40-byte header is followed by the three masks; longer headers hold them.
        std::size_t masksAt = headerSize == kInfoHeaderSize ? at : kInfoHeaderSize;
        if (masksAt + 12 > dib.size()) return BmpStatus::kTruncated;
        for (int k = 0; k < 3; ++k) h.masks[k] = le32(dib.data() + masksAt + 4 * std::size_t(k));
        if (headerSize == kInfoHeaderSize) at += 12;
    } else if (h.bits == 16) {
        h.masks[0] = 0x7C00;
        h.masks[1] = 0x03E0;
        h.masks[2] = 0x001F;
    } else if (h.bits == 32) {
        h.masks[0] = 0xFF0000;
        h.masks[1] = 0x00FF00;
        h.masks[2] = 0x0000FF;
    }
    std::size_t tableEntries = coloursUsed;
    if (h.bits <= 8 && coloursUsed == 0) tableEntries = std::size_t(1) << h.bits;
    if (tableEntries > 4096) return BmpStatus::kBadHeader;
    h.paletteAt = at;
    h.paletteCount = h.bits <= 8 ? tableEntries : 0;
    h.afterPalette = at + 4 * tableEntries;
    if (h.afterPalette > dib.size()) return BmpStatus::kTruncated;
    return BmpStatus::kOk;
}

std::uint32_t paletteWord(std::span<const std::uint8_t> dib, const Header& h, std::size_t index) {
    // Indices past the table show black.
    if (index >= h.paletteCount) return 0;
    std::size_t at = h.paletteAt + 4 * index;
    return le32(dib.data() + at) & 0xFFFFFF; // blue, green, red, reserved
}

// One row of file pixels into surface words 0x00RRGGBB.
void decodeRow(std::span<const std::uint8_t> dib, const Header& h, const std::uint8_t* src,
               std::uint32_t* out) {
    const Channel red(h.masks[0]), green(h.masks[1]), blue(h.masks[2]);
    for (std::int32_t x = 0; x < h.width; ++x) {
        std::size_t i = std::size_t(x);
        switch (h.bits) {
        case 1:
            out[i] = paletteWord(dib, h, (src[i / 8] >> (7 - i % 8)) & 1);
            break;
        case 4:
            out[i] = paletteWord(dib, h, (src[i / 2] >> (i % 2 ? 0 : 4)) & 0xF);
            break;
        case 8:
            out[i] = paletteWord(dib, h, src[i]);
            break;
        case 24:
            out[i] = std::uint32_t(src[3 * i]) | std::uint32_t(src[3 * i + 1]) << 8 |
                     std::uint32_t(src[3 * i + 2]) << 16;
            break;
        default: {
            std::uint32_t p = h.bits == 16 ? le16(src + 2 * i) : le32(src + 4 * i);
            out[i] = red(p) << 16 | green(p) << 8 | blue(p);
        }
        }
    }
}

BmpImage decodePixels(std::span<const std::uint8_t> dib, const Header& h, std::size_t pixelsAt) {
    const std::uint64_t stride = (std::uint64_t(h.width) * std::uint64_t(h.bits) + 31) / 32 * 4;
    if (pixelsAt > dib.size() || stride * std::uint64_t(h.height) > dib.size() - pixelsAt)
        return {BmpStatus::kTruncated, {}};
    BmpImage image{BmpStatus::kOk, Surface::colour(h.width, h.height)};
    for (std::int32_t row = 0; row < h.height; ++row) {
        const std::uint8_t* src = dib.data() + pixelsAt + std::size_t(stride) * std::size_t(row);
        int y = h.bottomUp ? h.height - 1 - row : row;
        decodeRow(dib, h, src, image.surface.colourRow(y));
    }
    return image;
}

} // namespace

BmpImage decodeDib(std::span<const std::uint8_t> dib) {
    Header h;
    BmpStatus status = readHeader(dib, h);
    if (status != BmpStatus::kOk) return {status, {}};
    return decodePixels(dib, h, h.afterPalette);
}

std::size_t dibPixelOffset(std::span<const std::uint8_t> dib) {
    Header h;
    return readHeader(dib, h) == BmpStatus::kOk ? h.afterPalette : 0;
}

BmpImage decodeBmp(std::span<const std::uint8_t> file) {
    if (file.size() < kFileHeaderSize) return {BmpStatus::kTruncated, {}};
    if (file[0] != 'B' || file[1] != 'M') return {BmpStatus::kBadHeader, {}};
    std::uint32_t pixelOffset = le32(file.data() + 10);
    if (pixelOffset < kFileHeaderSize) return {BmpStatus::kBadHeader, {}};
    auto dib = file.subspan(kFileHeaderSize);
    Header h;
    BmpStatus status = readHeader(dib, h);
    if (status != BmpStatus::kOk) return {status, {}};
    // Pixels that would overlap the headers or the colour table are a lie
    // about the layout, not a picture.
    if (pixelOffset - kFileHeaderSize < h.afterPalette && pixelOffset <= file.size())
        return {BmpStatus::kBadHeader, {}};
    return decodePixels(dib, h, pixelOffset - kFileHeaderSize);
}

Surface loadBitmap(unsigned id) {
    BmpImage image = decodeDib(findResource(ResourceType::Bitmap, id));
    return image.status == BmpStatus::kOk ? std::move(image.surface) : Surface();
}

} // namespace zavex::platform
