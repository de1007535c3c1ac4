// SPDX-License-Identifier: GPL-3.0-or-later
// The file forms a skin recipe writes its pictures in: the JPEG skin, the
// one-bit BMP mask (tools/common/mask_bitmap.h), 16-colour device-independent
// bitmaps and BMP files (button faces), a
// 16-colour icon file and a PNG.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// A drawn picture: rows of 0xAARRGGBB pixels, not premultiplied.
struct SkinPicture {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
};

using Palette = std::array<std::uint32_t, 16>; // 0xRRGGBB

// The skin's JPEG form (tools/common/jpeg_writer.h). Alpha is ignored.
bool encodeJpeg(const SkinPicture& picture, int quality, std::vector<std::uint8_t>& out,
                std::string& error);

// The BITMAP resource form: information header, 16-entry colour table and
// 4-bit pixels bottom-up; each pixel takes the nearest palette colour.
std::vector<std::uint8_t> encodeDib16(const SkinPicture& picture, const Palette& palette);

// The same as a BMP file (a 14-byte file header in front), as paint
// programs and zavex-nfo make --faces take it.
std::vector<std::uint8_t> encodeBmp16(const SkinPicture& picture, const Palette& palette);

// An icon file with one 16-colour image; pixels with less than half opacity
// are transparent through the icon's AND mask.
std::vector<std::uint8_t> encodeIco16(const SkinPicture& picture, const Palette& palette);

// A PNG with alpha.
bool encodePng(const SkinPicture& picture, std::vector<std::uint8_t>& out, std::string& error);

// The index of the palette colour nearest to `rgb` (the first of equals).
int nearestColour(const Palette& palette, std::uint32_t rgb);
