// SPDX-License-Identifier: GPL-3.0-or-later
// Checks that a capture of the running viewer shows a button face pixel for
// pixel at a place.
//
// usage: viewer_face_check FACE.dib CAPTURE.ppm X Y
// Exits 0 on a match; 1 otherwise, saying how many pixels differ.

#include "platform/image.h"
#include "tests/e2e/ppm.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

using namespace zavex::platform;

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: viewer_face_check FACE.dib CAPTURE.ppm X Y\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::vector<std::uint8_t> dib{std::istreambuf_iterator<char>(in),
                                  std::istreambuf_iterator<char>()};
    BmpImage face = decodeDib(dib);
    if (face.status != BmpStatus::kOk) {
        std::fprintf(stderr, "viewer_face_check: %s: not a bitmap\n", argv[1]);
        return 1;
    }
    Surface capture;
    if (!readPpm(argv[2], capture)) {
        std::fprintf(stderr, "viewer_face_check: %s: not a PPM\n", argv[2]);
        return 1;
    }
    int x0 = std::atoi(argv[3]), y0 = std::atoi(argv[4]);
    int differ = 0;
    for (int y = 0; y < face.surface.height(); ++y)
        for (int x = 0; x < face.surface.width(); ++x)
            if (capture.pixel(x0 + x, y0 + y) != face.surface.pixel(x, y)) ++differ;
    if (differ) {
        std::fprintf(stderr, "viewer_face_check: %d pixels differ from %s at %d,%d\n", differ,
                     argv[1], x0, y0);
        return 1;
    }
    return 0;
}
