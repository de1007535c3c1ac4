// SPDX-License-Identifier: GPL-3.0-or-later
// Icon files: the directory, the chosen entry's colour bitmap through the
// BMP decoder, and its transparency mask.

#include "platform/image.h"

#include "common/byte_order.h"

#include <cstring>

namespace zavex::platform {

namespace {

// An icon directory header is a reserved word, a type word and an entry count.
constexpr std::size_t kDirectoryHeaderSize = 6;
constexpr std::size_t kDirectoryEntrySize = 16;
constexpr std::uint16_t kIconType = 1;

struct Entry {
    int width, height, colours, bits;
    std::uint32_t size, offset;
};

// Width, height and colour count are bytes 0 to 2; the bit count, data size and data offset sit at
// 6, 8 and 12.
Entry readEntry(const std::uint8_t* p) {
    // A 0 in a size byte means 256.
    return {p[0] ? p[0] : 256, p[1] ? p[1] : 256, p[2], le16(p + 6), le32(p + 8), le32(p + 12)};
}

bool matches(const Entry& e, int width, int height, int colours) {
    if (e.width != width || e.height != height) return false;
    // An entry with 8 bits matches a request for 256 colours even when its colour byte is 0. The
    // bits < 31 limit keeps the shift within int.
    return e.colours == colours || (e.bits > 0 && e.bits < 31 && (1 << e.bits) == colours);
}

IconImage failed(BmpStatus status) {
    IconImage icon;
    icon.status = status;
    return icon;
}

} // namespace

IconImage decodeIcon(std::span<const std::uint8_t> file, int width, int height, int colours) {
    if (file.size() < kDirectoryHeaderSize) return failed(BmpStatus::kTruncated);
    if (le16(file.data()) != 0 || le16(file.data() + 2) != kIconType)
        return failed(BmpStatus::kBadHeader);
    const std::size_t count = le16(file.data() + 4);
    if (count == 0) return failed(BmpStatus::kBadHeader);
    if (kDirectoryHeaderSize + kDirectoryEntrySize * count > file.size())
        return failed(BmpStatus::kTruncated);
    // This is the fallback when no entry matches.
    Entry entry = readEntry(file.data() + kDirectoryHeaderSize);
    for (std::size_t i = 0; i < count; ++i) {
        Entry e = readEntry(file.data() + kDirectoryHeaderSize + kDirectoryEntrySize * i);
        if (matches(e, width, height, colours)) {
            entry = e;
            break;
        }
    }
    // The entry's bytes are bounded without forming a sum that could wrap.
    if (entry.offset > file.size() || entry.size > file.size() - entry.offset)
        return failed(BmpStatus::kTruncated);
    auto image = file.subspan(entry.offset, entry.size);
    static constexpr std::uint8_t kPngSignature[] = {0x89, 'P', 'N', 'G'};
    if (image.size() >= 4 && std::memcmp(image.data(), kPngSignature, 4) == 0)
        return failed(BmpStatus::kUnsupported);
    // The stored height is at offset 8, so at least 12 bytes are needed to read it.
    if (image.size() < 12) return failed(BmpStatus::kTruncated);

    // The stored height counts the colour rows and the mask rows: decode the
    // colour half as a bitmap of half that height.
    const std::int32_t stored = std::int32_t(le32(image.data() + 8));
    if (stored <= 0 || stored % 2) return failed(BmpStatus::kBadHeader);
    // The file span is const, and the height must be patched, so the bitmap is copied.
    std::vector<std::uint8_t> dib(image.begin(), image.end());
    // For example, a stored height of 64 becomes 32 colour rows; the other 32 rows are the mask.
    putLe32(dib.data() + 8, std::uint32_t(stored / 2));
    BmpImage colour = decodeDib(dib);
    if (colour.status != BmpStatus::kOk) return failed(colour.status);

    const int w = colour.surface.width(), h = colour.surface.height();
    // Bits per pixel is at offset 14 of the information header.
    const std::size_t bits = le16(dib.data() + 14);
    const std::size_t colourStride = (std::size_t(w) * bits + 31) / 32 * 4;
    const std::size_t maskStride = (std::size_t(w) + 31) / 32 * 4;
    // The mask follows the colour rows. Each mask row is 1 bit per pixel padded to 4 bytes, so
    // width 32 gives 4 bytes and width 33 gives 8.
    const std::size_t maskAt = dibPixelOffset(dib) + colourStride * std::size_t(h);
    if (maskAt > dib.size() || maskStride * std::size_t(h) > dib.size() - maskAt)
        return failed(BmpStatus::kTruncated);

    IconImage icon;
    icon.status = BmpStatus::kOk;
    icon.width = w;
    icon.height = h;
    icon.pixels.resize(std::size_t(w) * std::size_t(h));
    for (int y = 0; y < h; ++y) {
        const std::uint32_t* row = colour.surface.colourRow(y); // 0x00RRGGBB
        // The stored height is positive, so mask rows run bottom-up like the colour rows.
        const std::uint8_t* mask = dib.data() + maskAt + maskStride * std::size_t(h - 1 - y);
        for (int x = 0; x < w; ++x) {
            // Bit 7 of each byte is the leftmost of its eight pixels.
            bool transparent = mask[x / 8] >> (7 - x % 8) & 1;
            // A mask bit of 1 leaves alpha at 0; otherwise the colour gets alpha 255.
            icon.pixels[std::size_t(y) * std::size_t(w) + std::size_t(x)] =
                row[x] | (transparent ? 0u : 0xFF000000u);
        }
    }
    return icon;
}

} // namespace zavex::platform
