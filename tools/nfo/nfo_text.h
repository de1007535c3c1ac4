// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// What the tools do to a text on its way into a viewer, and back out of it.
//
// The viewer counts its lines at CR LF, so a text written on Linux (LF alone)
// would show as an empty skin: lone LFs become CR LF. Bytes that are not code
// page 437 art are kept but reported: UTF-8 sequences (the text was saved by
// a Unicode editor and its box drawing turns into letter salad) and tabs (the
// viewer draws the tab glyph rather than spaces).

struct NfoTextReport {
    std::size_t loneLineFeeds = 0; // LFs without a CR before them, now CR LF
    bool lastLineEnded = false;    // a last line without a line end, now ended with CR LF
    std::size_t utf8Sequences = 0; // multi-byte UTF-8 characters, when the text reads as UTF-8
    std::size_t firstUtf8Line = 0; // 1-based; 0 when there is none
    std::size_t tabs = 0;
    std::size_t firstTabLine = 0;
};

// The text with every lone LF turned into CR LF and a last line without a
// line end ended with CR LF (the viewer would not count it, and show nothing
// of it); the report says what was changed and what looks wrong.
std::vector<std::uint8_t> prepareNfoText(std::span<const std::uint8_t> text, NfoTextReport& report);

// Lines and columns as the text drawing lays them out: a break at CR LF, a
// lone CR or a lone LF; '&' takes no cell unless doubled.
struct TextExtent {
    int lines = 0;
    int columns = 0;
};
TextExtent measureNfoText(std::span<const std::uint8_t> text);

// One line per finding, each starting with "program: 'path': ".
std::vector<std::string> describeNfoTextReport(const NfoTextReport& report);

// The text in UTF-8 for a terminal: each byte as the character the viewer's
// font shows for it, CR LF and lone LFs as a line feed, a lone CR and a tab as
// themselves. The other control bytes become their screen pictures (01 is a
// smiley), so no escape sequence reaches the terminal.
std::string cp437ToUtf8(std::span<const std::uint8_t> text);
