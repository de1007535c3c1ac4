// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/nfo/png_skin.h"

#include "tools/common/jpeg_writer.h"
#include "tools/common/mask_bitmap.h"
#include "tools/nfo/content_checks.h"

#include <png.h>

#include <array>
#include <cstring>

namespace {

// The eight bytes that begin every PNG file. isPng compares the start of the input with them.
constexpr std::array<std::uint8_t, 8> kPngSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

std::string quoted(const std::string& path) {
    return "'" + path + "'";
}

std::string sizeText(int width, int height) {
    return std::to_string(width) + " x " + std::to_string(height);
}

// Frees libpng's reading state however the decoding ends.
struct PngImage {
    // Zero-initialised, as libpng's simplified API expects of a png_image it has not filled yet.
    // The version has to be set before any png_image_ call accepts the structure.
    png_image image{};
    PngImage() { image.version = PNG_IMAGE_VERSION; }
    ~PngImage() { png_image_free(&image); }
    PngImage(const PngImage&) = delete;
    PngImage& operator=(const PngImage&) = delete;
};

} // namespace

// Fewer than eight bytes are never a PNG, so memcmp never reads past the span.
bool isPng(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= kPngSignature.size() &&
           std::memcmp(bytes.data(), kPngSignature.data(), kPngSignature.size()) == 0;
}

// libpng's simplified reader: it turns every colour type, depth and
// interlacing into one format, sets its own jump point for errors (no C++
// frame is ever jumped over) and reports them as a message.
bool decodePngSkin(const std::string& path, std::span<const std::uint8_t> png, RgbaPicture& picture,
                   std::string& error) {
    if (png.empty()) {
        error = quoted(path) + " is empty";
        return false;
    }
    if (!isPng(png)) {
        error = quoted(path) + " is not a PNG picture";
        return false;
    }
    PngImage reader;
    png_image& image = reader.image;
    // This reads only the header. Width and height are known here, so both size checks below run
    // before the pixel buffer is allocated.
    if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) {
        error = quoted(path) + " does not decode: " + image.message;
        return false;
    }
    const int width = int(image.width), height = int(image.height);
    if (width < windowWidth() || height < windowHeight()) {
        error = quoted(path) + " is " + sizeText(width, height) +
                " pixels; the skin must be at least as large as the window, " +
                sizeText(windowWidth(), windowHeight());
        return false;
    }
    // The upper bound limits the RGBA buffer allocated below, at 4 bytes per pixel, whatever size
    // the header claims.
    if (width > kMaxSkinSide || height > kMaxSkinSide) {
        error = quoted(path) + " is " + sizeText(width, height) + " pixels; a skin is at most " +
                sizeText(kMaxSkinSide, kMaxSkinSide);
        return false;
    }
    // Set after the header is read: libpng converts any source format to 8-bit R, G, B, A bytes. A
    // row stride of 0 packs the rows one after another.
    image.format = PNG_FORMAT_RGBA;
    std::vector<std::uint8_t> rgba(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) {
        error = quoted(path) + " does not decode: " + image.message;
        return false;
    }
    picture.width = width;
    picture.height = height;
    picture.pixels.resize(std::size_t(width) * height);
    for (std::size_t i = 0; i < picture.pixels.size(); ++i) {
        const std::uint8_t* p = &rgba[4 * i];
        // Repacks to 0xAARRGGBB: bytes R 0x12, G 0x34, B 0x56, A 0x80 give 0x80123456.
        picture.pixels[i] =
            std::uint32_t(p[3]) << 24 | std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2];
    }
    return true;
}

std::vector<bool> insideFromAlpha(const RgbaPicture& picture) {
    std::vector<bool> inside(picture.pixels.size());
    for (std::size_t i = 0; i < inside.size(); ++i)
        inside[i] = (picture.pixels[i] >> 24) >= kInsideAlpha;
    return inside;
}

void fillOutside(RgbaPicture& picture, const std::vector<bool>& inside) {
    const int w = picture.width, h = picture.height;
    // kEmpty is outside and not yet reached. kColoured is inside, or filled in a finished ring,
    // and can serve as a source. kNext is queued for the coming ring, so a pixel that borders
    // several coloured ones joins it once.
    enum : std::uint8_t { kEmpty, kColoured, kNext };
    std::vector<std::uint8_t> state(picture.pixels.size());
    for (std::size_t i = 0; i < state.size(); ++i) state[i] = inside[i] ? kColoured : kEmpty;
    auto eachNeighbour = [&](std::size_t i, auto&& visit) {
        const int x = int(i % std::size_t(w)), y = int(i / std::size_t(w));
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const int nx = x + dx, ny = y + dy;
                if ((dx || dy) && nx >= 0 && nx < w && ny >= 0 && ny < h)
                    visit(std::size_t(ny) * std::size_t(w) + std::size_t(nx));
            }
    };
    // Each ring: the empty pixels next to coloured ones.
    std::vector<std::size_t> ring, nextRing;
    auto addEmptyNeighbours = [&](std::size_t i) {
        eachNeighbour(i, [&](std::size_t n) {
            if (state[n] == kEmpty) state[n] = kNext, nextRing.push_back(n);
        });
    };
    // The first ring is every outside pixel that touches an inside one. With no inside pixel it
    // stays empty, the loop never runs and the picture is unchanged.
    for (std::size_t i = 0; i < state.size(); ++i)
        if (state[i] == kColoured) addEmptyNeighbours(i);
    std::vector<std::uint32_t> colours;
    while (!nextRing.empty()) {
        ring.swap(nextRing);
        nextRing.clear();
        // Colours from earlier rings only, so the result does not depend on
        // the order within a ring.
        colours.assign(ring.size(), 0);
        for (std::size_t k = 0; k < ring.size(); ++k) {
            // Ring pixels are still kNext here, so only pixels coloured before this ring count.
            // count is at least 1, because each ring pixel was queued by a neighbour that was
            // already coloured.
            std::uint32_t sum[3] = {}, count = 0;
            eachNeighbour(ring[k], [&](std::size_t n) {
                if (state[n] != kColoured) return;
                for (int c = 0; c < 3; ++c) sum[c] += picture.pixels[n] >> (16 - 8 * c) & 0xFF;
                ++count;
            });
            std::uint32_t colour = picture.pixels[ring[k]] & 0xFF000000;
            // Rounded mean per channel, keeping the pixel's own alpha: neighbour reds 10 and 11
            // give (21 + 1) / 2 = 11.
            for (int c = 0; c < 3; ++c) colour |= (sum[c] + count / 2) / count << (16 - 8 * c);
            colours[k] = colour;
        }
        // Written only after every mean of the ring has been taken. The ring then becomes a source
        // for the next one.
        for (std::size_t k = 0; k < ring.size(); ++k) {
            picture.pixels[ring[k]] = colours[k];
            state[ring[k]] = kColoured;
        }
        // Only the new ring can still have empty neighbours, since those of earlier pixels were
        // all queued already.
        for (std::size_t i : ring) addEmptyNeighbours(i);
    }
}

bool skinFromPng(const std::string& path, std::span<const std::uint8_t> png,
                 std::vector<std::uint8_t>& jpeg, std::vector<std::uint8_t>& mask,
                 std::string& error) {
    RgbaPicture picture;
    if (!decodePngSkin(path, png, picture, error)) return false;
    // Taken before the fill and used for both the fill and the mask, so the mask's outline is the
    // one the colours spread from.
    const std::vector<bool> inside = insideFromAlpha(picture);
    fillOutside(picture, inside);
    // Alpha is dropped here. The outline travels only in the mask.
    std::vector<std::uint8_t> rgb(picture.pixels.size() * 3);
    for (std::size_t i = 0; i < picture.pixels.size(); ++i) {
        rgb[3 * i] = std::uint8_t(picture.pixels[i] >> 16);
        rgb[3 * i + 1] = std::uint8_t(picture.pixels[i] >> 8);
        rgb[3 * i + 2] = std::uint8_t(picture.pixels[i]);
    }
    std::string reason;
    if (!encodeJpeg(picture.width, picture.height, rgb, kPngSkinQuality, jpeg, reason)) {
        error = quoted(path) + ": the JPEG encoder failed: " + reason;
        return false;
    }
    mask = encodeMaskBitmap(picture.width, picture.height, inside);
    return true;
}
