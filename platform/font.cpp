// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/text.h"

#include <algorithm>
#include <cctype>

namespace zavex::platform {

namespace {

// Converted at build time from the system's bitmap font (see zavex-fontgen).
const std::uint8_t kCp437Glyphs[256][Font::kCellHeight] = {
#include "cp437_glyphs.inc"
};

// The character each glyph shows, from the same conversion.
const std::uint32_t kCp437CodePoints[256] = {
#include "cp437_unicode.inc"
};

constexpr Font kTerminal(kCp437Glyphs, "Terminal");

bool sameName(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

} // namespace

const Font& terminalFont() {
    return kTerminal;
}

const Font* findFont(std::string_view faceName) {
    return sameName(faceName, kTerminal.faceName()) ? &kTerminal : nullptr;
}

std::uint32_t cp437CodePoint(std::uint8_t code) {
    return kCp437CodePoints[code];
}

TextMetrics textMetrics(const DrawContext&) {
    // Every font of the program is the one 6 x 8 cell font; its baseline sits
    // above the last row, which descenders and the prefix underline use.
    TextMetrics m;
    m.tmHeight = Font::kCellHeight;
    m.tmAscent = Font::kCellHeight - 1;
    m.tmDescent = 1;
    m.tmAveCharWidth = Font::kCellWidth;
    m.tmMaxCharWidth = Font::kCellWidth;
    return m;
}

} // namespace zavex::platform
