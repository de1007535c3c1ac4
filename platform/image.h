// SPDX-License-Identifier: GPL-3.0-or-later
// Picture decoding into colour surfaces: JPEG through libjpeg, and the
// window system's BMP files and device-independent bitmaps.
#pragma once

#include "platform/raster.h"

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace zavex::platform {

// What decodeJpeg throws; what() holds the decoder's message.
class ImageError : public std::runtime_error {
public:
    explicit ImageError(const std::string& message) : std::runtime_error(message) {}
};

// Decodes a baseline or progressive JPEG/JFIF (grey or colour) into a colour
// surface of the picture's size. Throws ImageError when the bytes are not a
// decodable JPEG picture, including an empty span. A damaged picture the
// decoder carries on through (its missing or corrupt part comes out grey)
// decodes; `warning`, when given, then gets the decoder's first warning, and
// stays empty for a sound picture.
Surface decodeJpeg(std::span<const std::uint8_t> bytes, std::string* warning = nullptr);

enum class BmpStatus : std::uint8_t {
    kOk,
    kTruncated,   // header, colour table or pixel data runs past the end
    kBadHeader,   // not 'BM', header size below 40, zero or absurd dimensions
    kUnsupported, // bit depth or compression other than those below
};

struct BmpImage {
    BmpStatus status = BmpStatus::kBadHeader;
    Surface surface; // null unless status is Ok
};

// A whole BMP file: 14-byte file header ('BM', pixel data offset honoured),
// then a device-independent bitmap. 1, 4 and 8 bits with a colour table;
// 16 and 32 bits uncompressed or with bit-field masks; 24 bits; rows
// bottom-up (positive height) or top-down (negative height).
BmpImage decodeBmp(std::span<const std::uint8_t> file);

// A device-independent bitmap starting at its information header, pixel
// data right after the colour table (BITMAP resources and the archived mask
// are laid out so). The colour table has the stored colour count, or
// 2^bits entries when that is 0 and bits <= 8; with BI_BITFIELDS three masks
// precede the pixel data.
BmpImage decodeDib(std::span<const std::uint8_t> dib);

// Where decodeDib finds the pixel data of this bitmap: the offset right
// after its information header, bit-field masks and colour table; 0 when the
// header is not one decodeDib reads or the table runs past the end.
std::size_t dibPixelOffset(std::span<const std::uint8_t> dib);

// An icon picture: width x height words 0xAARRGGBB, rows top to bottom;
// alpha is 0 where the icon's mask leaves the picture transparent, 255
// elsewhere.
struct IconImage {
    BmpStatus status = BmpStatus::kBadHeader;
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels; // empty unless status is Ok
};

// Reads an icon file: a directory of entries, each a device-independent
// bitmap twice as high as the icon, the colour rows followed by the one-bit
// mask (1: transparent). Takes the entry of this width, height and colour
// count, or the first entry when none matches. Entries stored as PNG are
// Unsupported. Every offset and size is checked against the file.
IconImage decodeIcon(std::span<const std::uint8_t> file, int width, int height, int colours);

// A BITMAP resource of the program as a colour surface; a null surface when
// there is none or it does not decode.
Surface loadBitmap(unsigned id);

} // namespace zavex::platform
