// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/skingen/encode.h"

#include "common/byte_order.h"
#include "tools/common/jpeg_writer.h"

#include <cairo.h>

#include <algorithm>

namespace {

constexpr std::size_t kFileHeaderSize = 14;
constexpr std::size_t kInfoHeaderSize = 40;
constexpr std::uint32_t kPixelsPerMetre = 2835; // 72 dpi, what paint programs write

// Rows are padded to whole 4-byte words. Width 5 at 4 bits gives 4 bytes, and width 33 at 1 bit
// gives 8.
std::size_t rowBytes(int width, int bits) {
    return (std::size_t(width) * bits + 31) / 32 * 4;
}

// A 40-byte information header at `at`; `height` as stored (an icon stores
// twice its height, for the image and its mask).
void putInfoHeader(std::vector<std::uint8_t>& out, std::size_t at, int width, int height, int bits,
                   std::uint32_t imageSize, std::uint32_t colours) {
    // Planes are 1 and compression is none. Both the colours-used and important-colours fields are
    // set to colours.
    std::uint8_t* p = out.data() + at;
    putLe32(p, kInfoHeaderSize);
    putLe32(p + 4, std::uint32_t(width));
    putLe32(p + 8, std::uint32_t(height));
    putLe16(p + 12, 1);
    putLe16(p + 14, std::uint16_t(bits));
    putLe32(p + 16, 0); // BI_RGB
    putLe32(p + 20, imageSize);
    putLe32(p + 24, kPixelsPerMetre);
    putLe32(p + 28, kPixelsPerMetre);
    putLe32(p + 32, colours);
    putLe32(p + 36, colours);
}

void putColourTable(std::vector<std::uint8_t>& out, std::size_t at, const Palette& palette) {
    for (std::size_t i = 0; i < palette.size(); ++i) {
        // Each entry is written low byte first, then the next two bytes, then a zero, which is the
        // quad order of a DIB colour table.
        out[at + 4 * i] = std::uint8_t(palette[i]);
        out[at + 4 * i + 1] = std::uint8_t(palette[i] >> 8);
        out[at + 4 * i + 2] = std::uint8_t(palette[i] >> 16);
        out[at + 4 * i + 3] = 0;
    }
}

// 4-bit pixels, bottom-up, at `at`; transparent pixels (for icons) as index 0.
void putNibbles(std::vector<std::uint8_t>& out, std::size_t at, const SkinPicture& picture,
                const Palette& palette, bool clearTransparent) {
    // out must be zero-filled, because the nibbles are OR-ed in. Picture row y goes to stored row
    // height-1-y, and even x takes the high nibble, so indices 5 and 3 make 0x53.
    const std::size_t stride = rowBytes(picture.width, 4);
    for (int y = 0; y < picture.height; ++y) {
        std::uint8_t* row = out.data() + at + stride * std::size_t(picture.height - 1 - y);
        for (int x = 0; x < picture.width; ++x) {
            std::uint32_t argb = picture.pixels[std::size_t(y) * picture.width + x];
            // A pixel counts as transparent when its alpha is below 128.
            int index = clearTransparent && (argb >> 24) < 128 ? 0 : nearestColour(palette, argb);
            row[x / 2] |= std::uint8_t(x % 2 ? index : index << 4);
        }
    }
}

// This is cairo's write callback. It appends each chunk to the vector passed as closure and never
// reports failure.
cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(closure);
    out->insert(out->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}

} // namespace

// Distance is the sum of squared differences over the low three bytes, so alpha is ignored. Ties
// keep the lower index, and an empty palette gives 0. For {0x000000, 0xFFFFFF} and 0x808080, the
// distances are 49152 and 48387, so the result is 1.
int nearestColour(const Palette& palette, std::uint32_t rgb) {
    int best = 0;
    long bestDistance = -1;
    for (int i = 0; i < int(palette.size()); ++i) {
        long distance = 0;
        for (int shift = 0; shift < 24; shift += 8) {
            long d = long(rgb >> shift & 0xFF) - long(palette[std::size_t(i)] >> shift & 0xFF);
            distance += d * d;
        }
        if (bestDistance < 0 || distance < bestDistance) best = i, bestDistance = distance;
    }
    return best;
}

bool encodeJpeg(const SkinPicture& picture, int quality, std::vector<std::uint8_t>& out,
                std::string& error) {
    // The low three bytes become R, G, B in that order, and alpha is dropped.
    std::vector<std::uint8_t> rgb(picture.pixels.size() * 3);
    for (std::size_t i = 0; i < picture.pixels.size(); ++i) {
        rgb[3 * i] = std::uint8_t(picture.pixels[i] >> 16);
        rgb[3 * i + 1] = std::uint8_t(picture.pixels[i] >> 8);
        rgb[3 * i + 2] = std::uint8_t(picture.pixels[i]);
    }
    return encodeJpeg(picture.width, picture.height, rgb, quality, out, error);
}

std::vector<std::uint8_t> encodeDib16(const SkinPicture& picture, const Palette& palette) {
    // The DIB is the info header, the colour table and the pixels, with no file header. A 32x32
    // picture with 16 colours takes 104 bytes ahead of 512 pixel bytes, 616 in all.
    const std::size_t imageSize = rowBytes(picture.width, 4) * std::size_t(picture.height);
    const std::size_t pixelsAt = kInfoHeaderSize + 4 * palette.size();
    std::vector<std::uint8_t> out(pixelsAt + imageSize, 0);
    putInfoHeader(out, 0, picture.width, picture.height, 4, std::uint32_t(imageSize),
                  std::uint32_t(palette.size()));
    putColourTable(out, kInfoHeaderSize, palette);
    putNibbles(out, pixelsAt, picture, palette, false);
    return out;
}

std::vector<std::uint8_t> encodeBmp16(const SkinPicture& picture, const Palette& palette) {
    std::vector<std::uint8_t> dib = encodeDib16(picture, palette);
    std::vector<std::uint8_t> out(kFileHeaderSize + dib.size(), 0);
    out[0] = 'B';
    out[1] = 'M';
    putLe32(&out[2], std::uint32_t(out.size()));
    // The pixel offset counts the file header, the info header and the palette. The reserved bytes
    // 6 to 9 stay zero.
    putLe32(&out[10], std::uint32_t(kFileHeaderSize + kInfoHeaderSize + 4 * palette.size()));
    std::copy(dib.begin(), dib.end(), out.begin() + kFileHeaderSize);
    return out;
}

std::vector<std::uint8_t> encodeIco16(const SkinPicture& picture, const Palette& palette) {
    constexpr std::size_t kDirectorySize = 6 + 16; // the directory with its one entry
    const std::size_t colourSize = rowBytes(picture.width, 4) * std::size_t(picture.height);
    const std::size_t maskStride = rowBytes(picture.width, 1);
    const std::size_t maskSize = maskStride * std::size_t(picture.height);
    const std::size_t pixelsAt = kDirectorySize + kInfoHeaderSize + 4 * palette.size();
    // imageBytes covers the info header, palette, colour pixels and mask that follow the
    // directory. For 32x32 with 16 colours that is 104 + 512 + 128 = 744 bytes, and the file is
    // 766.
    const std::size_t imageBytes = pixelsAt - kDirectorySize + colourSize + maskSize;
    std::vector<std::uint8_t> out(kDirectorySize + imageBytes, 0);
    putLe16(&out[2], 1); // an icon, not a cursor
    putLe16(&out[4], 1); // one image
    // Width, height and colour count get one byte each in the directory entry.
    out[6] = std::uint8_t(picture.width);
    out[7] = std::uint8_t(picture.height);
    out[8] = std::uint8_t(palette.size());
    putLe16(&out[10], 1); // planes
    putLe16(&out[12], 4); // bits per pixel
    putLe32(&out[14], std::uint32_t(imageBytes));
    putLe32(&out[18], std::uint32_t(kDirectorySize));
    putInfoHeader(out, kDirectorySize, picture.width, 2 * picture.height, 4,
                  std::uint32_t(colourSize + maskSize), std::uint32_t(palette.size()));
    putColourTable(out, kDirectorySize + kInfoHeaderSize, palette);
    putNibbles(out, pixelsAt, picture, palette, true);
    const std::size_t maskAt = pixelsAt + colourSize;
    // Mask rows are bottom-up too; a set bit marks a transparent pixel, most significant bit
    // first. x = 9 sets 0x40 in byte 1.
    for (int y = 0; y < picture.height; ++y) {
        std::uint8_t* row = &out[maskAt + maskStride * std::size_t(picture.height - 1 - y)];
        for (int x = 0; x < picture.width; ++x)
            if ((picture.pixels[std::size_t(y) * picture.width + x] >> 24) < 128)
                row[x / 8] |= std::uint8_t(0x80 >> (x % 8));
    }
    return out;
}

bool encodePng(const SkinPicture& picture, std::vector<std::uint8_t>& out, std::string& error) {
    // Cairo ARGB32 stores premultiplied pixels as native 32-bit words, so whole words are written
    // per pixel at the surface's stride.
    cairo_surface_t* surface =
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, picture.width, picture.height);
    // Flushing before the direct writes and marking the surface dirty after them keeps cairo in
    // step with the changed data.
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < picture.height; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(data + std::size_t(stride) * y);
        for (int x = 0; x < picture.width; ++x) {
            std::uint32_t p = picture.pixels[std::size_t(y) * picture.width + x];
            std::uint32_t a = p >> 24, premultiplied = a << 24;
            for (int shift = 0; shift < 24; shift += 8)
                premultiplied |= ((p >> shift & 0xFF) * a + 127) / 255 << shift;
            row[x] = premultiplied;
        }
    }
    cairo_surface_mark_dirty(surface);
    // out is cleared first, because the callback only appends.
    out.clear();
    cairo_status_t status = cairo_surface_write_to_png_stream(surface, appendBytes, &out);
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS) {
        error = cairo_status_to_string(status);
        return false;
    }
    return true;
}
