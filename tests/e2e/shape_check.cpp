// SPDX-License-Identifier: GPL-3.0-or-later
// Checks a capture of the whole screen against the window's mask: where the
// mask is white the desktop (a known colour) must show, where it is black
// the window. Only the window's own columns count (the dialog is narrower
// than its mask).
//
// usage: viewer_shape_check MASK.bmp SCREEN.ppm X Y WIDTH HEIGHT RRGGBB
//   X Y WIDTH HEIGHT  the window on the screen; RRGGBB the desktop's colour
// Prints the number of pixels checked and exits 0 when all agree; prints the
// first disagreement and exits 1 otherwise.

#include "platform/image.h"
#include "tests/e2e/ppm.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

using zavex::platform::Colour;
using zavex::platform::Surface;

namespace {

std::vector<std::uint8_t> readFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 8) {
        std::fprintf(stderr,
                     "usage: viewer_shape_check MASK.bmp SCREEN.ppm X Y WIDTH HEIGHT RRGGBB\n");
        return 2;
    }
    zavex::platform::BmpImage mask = zavex::platform::decodeBmp(readFile(argv[1]));
    if (mask.status != zavex::platform::BmpStatus::kOk) {
        std::fprintf(stderr, "viewer_shape_check: %s: not a BMP file\n", argv[1]);
        return 1;
    }
    Surface screen;
    if (!readPpm(argv[2], screen)) {
        std::fprintf(stderr, "viewer_shape_check: %s: not a PPM file\n", argv[2]);
        return 1;
    }
    const int wx = std::atoi(argv[3]), wy = std::atoi(argv[4]);
    const int ww = std::atoi(argv[5]), wh = std::atoi(argv[6]);
    const unsigned long rgb = std::strtoul(argv[7], nullptr, 16);
    const Colour desktop = zavex::platform::makeColour(std::uint8_t(rgb >> 16),
                                                       std::uint8_t(rgb >> 8), std::uint8_t(rgb));
    if (wx < 0 || wy < 0 || wx + ww > screen.width() || wy + wh > screen.height() ||
        ww > mask.surface.width() || wh > mask.surface.height()) {
        std::fprintf(stderr, "viewer_shape_check: the window is not on the screen\n");
        return 1;
    }
    int outside = 0;
    for (int y = 0; y < wh; ++y)
        for (int x = 0; x < ww; ++x) {
            bool inside = mask.surface.pixel(x, y) != zavex::platform::kWhite;
            bool showsDesktop = screen.pixel(wx + x, wy + y) == desktop;
            outside += !inside;
            if (inside == showsDesktop) {
                std::printf("at (%d, %d): the mask says %s, the screen shows %s (%06x)\n", x, y,
                            inside ? "inside" : "outside",
                            showsDesktop ? "the desktop" : "a window",
                            unsigned(screen.pixel(wx + x, wy + y)));
                return 1;
            }
        }
    std::printf("%d pixels checked, %d outside the outline\n", ww * wh, outside);
    return 0;
}
