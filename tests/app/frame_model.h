// SPDX-License-Identifier: GPL-3.0-or-later
// A small model of the viewer's frame, written from how the frame is meant
// to be composed rather than from the viewer's code: the picture under the
// text area, the text rendered once from (1, 5) of a tall surface with one
// cell height between lines, stamped black through its stencil 15 rows below
// the top of the visible area, which is (W - 30) x (H - 30) pixels at
// (10, 5). It reads only the skin picture and the font's glyphs.
#pragma once

#include "platform/raster.h"
#include "platform/text.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace frame_model {

using zavex::platform::Colour;
using zavex::platform::Font;
using zavex::platform::kBlack;
using zavex::platform::Surface;
using zavex::platform::terminalFont;

constexpr int W = 513, H = 288;      // the client area of the dialog
constexpr int areaX = 10, areaY = 5; // the visible text area
constexpr int areaW = W - 30, areaH = H - 30;
constexpr int surfaceW = W - 20; // the text surface and its stencil
constexpr int pitch = 16;        // the 8-pixel cell plus 8

// Which pixels of the tall text surface are glyph pixels, laid out by hand:
// the first cell at (1, 5), six pixels per character, eight rows per line,
// a line break at CR LF, '&' not drawn and underlining the next character,
// "&&" one '&'.
struct TextModel {
    int lines = 0;
    int height = 0;
    std::vector<bool> ink;

    explicit TextModel(const std::string& text) {
        for (std::size_t i = 0; i + 1 < text.size(); ++i)
            if (text[i] == '\r') ++lines, ++i;
        height = pitch * lines;
        ink.assign(std::size_t(surfaceW) * std::size_t(height), false);
        const Font& font = terminalFont();
        int x = 1, y = 5;
        bool underline = false;
        for (std::size_t i = 0; i < text.size(); ++i) {
            char c = text[i];
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
                ++i;
                x = 1;
                y += 8;
                continue;
            }
            if (c == '&') {
                if (i + 1 < text.size() && text[i + 1] == '&') {
                    ++i;
                } else {
                    underline = true;
                    continue;
                }
            }
            for (int row = 0; row < 8; ++row)
                for (int col = 0; col < 6; ++col)
                    if (font.glyphPixel(std::uint8_t(c), col, row) || (underline && row == 7))
                        set(x + col, y + row);
            underline = false;
            x += 6;
        }
    }

    void set(int x, int y) {
        if (x < surfaceW && y < height) ink[std::size_t(y) * surfaceW + std::size_t(x)] = true;
    }
    bool at(int x, int y) const {
        return x >= 0 && x < surfaceW && y >= 0 && y < height &&
               ink[std::size_t(y) * surfaceW + std::size_t(x)];
    }
};

// The window after a paint and a tick at scroll position `position`.
inline Colour expectedPixel(const Surface& picture, const TextModel& text, std::uint32_t position,
                            int x, int y) {
    Colour under = picture.pixel(x, y);
    bool inArea = x >= areaX && x < areaX + areaW && y >= areaY && y < areaY + areaH;
    if (!inArea) return under;
    // Text row 5 + k lands at window row 20 + k - position.
    int textX = x - areaX;
    long long textY = (long long)position + (y - areaY - 10);
    if (y - areaY < 10) return under;
    return textY < text.height && text.at(textX, int(textY)) ? kBlack : under;
}

// The first differing pixel, or "" when the frames agree. Pixels inside
// `skip` (controls drawn over the window) are not compared.
inline std::string compareFrame(const Surface& screen, const Surface& picture,
                                const TextModel& text, std::uint32_t position,
                                const std::vector<zavex::platform::Rect>& skip = {}) {
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            bool skipped = false;
            for (const auto& r : skip)
                skipped |= x >= r.left && x < r.right && y >= r.top && y < r.bottom;
            if (skipped) continue;
            Colour want = expectedPixel(picture, text, position, x, y);
            Colour got = screen.pixel(x, y);
            if (got != want) {
                char buffer[96];
                std::snprintf(buffer, sizeof buffer, "at (%d, %d): %06x, want %06x", x, y,
                              unsigned(got), unsigned(want));
                return buffer;
            }
        }
    return "";
}

} // namespace frame_model
