// SPDX-License-Identifier: GPL-3.0-or-later
// Checks a capture of the running viewer against the frame model: finds the
// scroll position at which the captured window matches the model pixel for
// pixel (the two buttons drawn over the window aside).
//
// usage: viewer_frame_check SKIN.jpg TEXT.nfo CAPTURE.ppm [MASK.bmp]
//        viewer_frame_check --limit TEXT.nfo
// Prints "position N" and exits 0 on a match; exits 1 otherwise. With the
// window's mask, what the capture shows outside the window's outline (the
// desktop) is not compared. With --limit, prints the position at which the
// scroller turns at the bottom of the text.

#include "platform/image.h"
#include "tests/app/frame_model.h"
#include "tests/e2e/ppm.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace frame_model;
using zavex::platform::Rect;

namespace {

std::vector<std::uint8_t> readFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::uint32_t bounceLimit(const TextModel& text) {
    return std::uint32_t(pitch / 2 * (text.lines - 28));
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--limit") {
        std::vector<std::uint8_t> bytes = readFile(argv[2]);
        std::printf("%u\n",
                    unsigned(bounceLimit(TextModel(std::string(bytes.begin(), bytes.end())))));
        return 0;
    }
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr, "usage: viewer_frame_check SKIN.jpg TEXT.nfo CAPTURE.ppm [MASK.bmp]\n"
                             "       viewer_frame_check --limit TEXT.nfo\n");
        return 2;
    }
    Surface picture;
    try {
        picture = zavex::platform::decodeJpeg(readFile(argv[1]));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "viewer_frame_check: %s: %s\n", argv[1], e.what());
        return 1;
    }
    std::vector<std::uint8_t> bytes = readFile(argv[2]);
    TextModel text(std::string(bytes.begin(), bytes.end()));
    Surface capture;
    if (!readPpm(argv[3], capture) || capture.width() != W || capture.height() != H) {
        std::fprintf(stderr, "viewer_frame_check: %s: not a %d x %d PPM\n", argv[3], W, H);
        return 1;
    }
    if (argc == 5) {
        zavex::platform::BmpImage mask = zavex::platform::decodeBmp(readFile(argv[4]));
        if (mask.status != zavex::platform::BmpStatus::kOk) {
            std::fprintf(stderr, "viewer_frame_check: %s: not a BMP file\n", argv[4]);
            return 1;
        }
        // Outside the outline lies the frame, never the text: what the
        // model expects there is the picture.
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                if (mask.surface.pixel(x, y) == zavex::platform::kWhite)
                    capture.setPixel(x, y, picture.pixel(x, y));
    }
    // The "exit" and "mini" buttons lie over the window, 13 x 13 each.
    const std::vector<Rect> buttons = {{494, 23, 507, 36}, {494, 36, 507, 49}};
    const std::uint32_t limit = bounceLimit(text);
    std::string firstMismatch;
    for (std::uint32_t position = 0; position <= limit; ++position) {
        std::string mismatch = compareFrame(capture, picture, text, position, buttons);
        if (mismatch.empty()) {
            std::printf("position %u\n", unsigned(position));
            return 0;
        }
        if (position == 0) firstMismatch = mismatch;
    }
    std::fprintf(stderr, "viewer_frame_check: no scroll position matches (position 0 differs %s)\n",
                 firstMismatch.c_str());
    return 1;
}
