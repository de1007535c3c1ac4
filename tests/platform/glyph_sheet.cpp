// SPDX-License-Identifier: GPL-3.0-or-later
// Draws the 256 glyphs of the screen font in a 16 x 16 grid, magnified, as a
// PPM picture (convert it to PNG to look at it). Usage: platform_glyph_sheet OUT.ppm
#include "platform/text.h"

#include <cstdio>

namespace zp = zavex::platform;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: platform_glyph_sheet OUTPUT.ppm\n");
        return 2;
    }
    constexpr int kScale = 4, kGap = 2;
    // Each glyph sits in a dark cell; cells touch within a row, so joins show.
    const int cellW = zp::Font::kCellWidth, cellH = zp::Font::kCellHeight;
    zp::Surface sheet = zp::Surface::colour(16 * cellW, 16 * (cellH + kGap));
    zp::DrawContext dc(&sheet);
    zp::fillRect(dc, sheet.bounds(), 0x404040);
    dc.setTextColour(0x379B9B);
    dc.setBackgroundColour(0x000000);
    for (int code = 0; code < 256; ++code) {
        char c = char(code);
        int x = (code % 16) * cellW, y = (code / 16) * (cellH + kGap);
        zp::drawText(dc, &c, 1, {x, y, x + cellW, y + cellH}, zp::DT_NOPREFIX);
    }
    std::FILE* out = std::fopen(argv[1], "wb");
    if (!out) return 1;
    std::fprintf(out, "P6\n%d %d\n255\n", sheet.width() * kScale, sheet.height() * kScale);
    for (int y = 0; y < sheet.height() * kScale; ++y)
        for (int x = 0; x < sheet.width() * kScale; ++x) {
            zp::Colour c = sheet.pixel(x / kScale, y / kScale);
            unsigned char rgb[3] = {zp::redOf(c), zp::greenOf(c), zp::blueOf(c)};
            std::fwrite(rgb, 1, 3, out);
        }
    return std::fclose(out) == 0 ? 0 : 1;
}
