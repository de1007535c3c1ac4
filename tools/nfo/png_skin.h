// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

// A skin drawn with transparency, as paint programs save it: a PNG whose
// alpha is the window's outline. zavex-nfo make turns it into the two forms
// the viewer carries, the JPEG skin and the one-bit window mask, in one step.

// Whether the bytes begin with the PNG signature.
bool isPng(std::span<const std::uint8_t> bytes);

// A decoded picture: straight (not premultiplied) 0xAARRGGBB pixels, rows
// top to bottom.
struct RgbaPicture {
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;
};

// Decodes a PNG of any kind (grey, grey with alpha, RGB, RGBA, a palette
// with or without transparent entries, 1 to 16 bits, interlaced) into 8-bit
// sRGB with alpha; a PNG without transparency is opaque all over. Its size
// is checked against the window and the largest skin before any pixel is
// decoded. False with a message naming the file otherwise.
bool decodePngSkin(const std::string& path, std::span<const std::uint8_t> png, RgbaPicture& picture,
                   std::string& error);

// The window's outline from the alpha: a pixel at least half opaque
// (kInsideAlpha, tools/common/mask_bitmap.h) is inside. Width x height
// flags, rows top to bottom.
std::vector<bool> insideFromAlpha(const RgbaPicture& picture);

// Gives every outside pixel a colour spread from the inside, ring by ring
// (each pixel the mean of its 8 neighbours coloured in earlier rings), and
// leaves the inside as it is. Outside pixels never show, but a JPEG codes
// 8 x 8 blocks whole: whatever colour a transparent pixel carried (often
// black or white, sometimes leftovers of the drawing) would ring into the
// visible pixels of every block the outline crosses. A picture with no
// inside pixel is left as it is.
void fillOutside(RgbaPicture& picture, const std::vector<bool>& inside);

// The JPEG quality of a skin made from a PNG, the quality of the viewer's
// own skin, so a made skin looks as finished as the built one. On that
// skin (517 x 288, drawn: thin light lines on dark steel, gradients, grain)
// with no chroma subsampling: 95 keeps 45.0 dB PSNR in 32 KB, where nothing
// differs to the eye; 90 gives 43.1 dB in 19 KB, 85 42.0 dB in 14 KB, with
// ringing along the one-pixel lines; 95 with the usual 2 x 2 chroma
// subsampling falls to 41.6 dB and smears the coloured lines.
inline constexpr int kPngSkinQuality = 95;

// The whole step: the PNG decoded, its outside filled, encoded as the JPEG
// skin, and its alpha as the one-bit mask BMP (tools/common/mask_bitmap.h).
bool skinFromPng(const std::string& path, std::span<const std::uint8_t> png,
                 std::vector<std::uint8_t>& jpeg, std::vector<std::uint8_t>& mask,
                 std::string& error);
