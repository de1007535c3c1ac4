// SPDX-License-Identifier: GPL-3.0-or-later
// Reading the captures ImageMagick writes for the end-to-end checks.
#pragma once

#include "platform/raster.h"

#include <fstream>
#include <string>
#include <vector>

// A binary PPM (P6, maxval 255) as written by ImageMagick.
inline bool readPpm(const char* path, zavex::platform::Surface& out) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int width = 0, height = 0, maxval = 0;
    if (!(in >> magic >> width >> height >> maxval) || magic != "P6" || maxval != 255 ||
        width <= 0 || height <= 0)
        return false;
    // Skips the one whitespace byte that ends the header, so the pixel bytes start right after
    // maxval; without it every pixel would shift by one byte.
    in.get();
    std::vector<char> bytes(std::size_t(width) * std::size_t(height) * 3);
    if (!in.read(bytes.data(), std::streamsize(bytes.size()))) return false;
    out = zavex::platform::Surface::colour(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Pixels are stored row by row, three bytes each: pixel (1, 1) of a 4-wide image
            // starts at byte (1 * 4 + 1) * 3 = 15.
            const char* p = &bytes[(std::size_t(y) * width + x) * 3];
            // Each char goes through uint8_t so bytes above 127 keep their 0 to 255 value.
            out.setPixel(x, y,
                         zavex::platform::makeColour(std::uint8_t(p[0]), std::uint8_t(p[1]),
                                                     std::uint8_t(p[2])));
        }
    return true;
}
