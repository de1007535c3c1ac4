// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <vector>

// The window mask as the viewer reads it: a BMP file of one bit per pixel,
// rows bottom-up, two colour entries (0 black: inside the window, 1 white:
// outside) and its pixel data right after them, at offset 62. The skin
// generator draws it and zavex-nfo make writes it, from a mask of any form
// or from the skin picture itself.
inline constexpr std::uint32_t kMaskPixelsAt = 62;

// Where a mask comes from coverage or transparency (a shape drawn with
// smooth edges, a PNG's alpha), a pixel at least half opaque is inside:
// alpha 128 to 255 of 255.
inline constexpr std::uint8_t kInsideAlpha = 128;

// inside holds width x height flags, rows top to bottom.
std::vector<std::uint8_t> encodeMaskBitmap(int width, int height, const std::vector<bool>& inside);
