// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/nfo/nfo_text.h"

#include "platform/text.h"

#include <algorithm>

namespace {

// A UTF-8 continuation byte has the form 10xxxxxx: masking off all but the top two bits leaves
// 0x80 only for those.
bool isContinuation(std::uint8_t b) {
    return (b & 0xC0) == 0x80;
}

// The length of the well-formed UTF-8 sequence of two or more bytes that
// starts at i (no overlong forms, no surrogates, nothing past U+10FFFF), or 0.
std::size_t utf8SequenceAt(std::span<const std::uint8_t> s, std::size_t i) {
    const std::uint8_t lead = s[i];
    std::size_t length = 0;
    // Only the second byte gets a narrower range; the third and fourth bytes just need to be
    // continuations.
    std::uint8_t low = 0x80, high = 0xBF; // bounds of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // After E0 the second byte must be A0 or more, which rules out three-byte forms of code
        // points that fit in two bytes.
        if (lead == 0xE0) low = 0xA0;
        // After ED the second byte stays at 9F or below, which keeps out the surrogates D800 to
        // DFFF.
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        // After F0 the second byte must be 90 or more, which rules out overlong four-byte forms.
        if (lead == 0xF0) low = 0x90;
        // After F4 the second byte stays at 8F or below, so nothing lies past U+10FFFF.
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    // The remaining length is checked before any byte past i is read; the caller guarantees that i
    // itself is in range.
    if (s.size() - i < length || s[i + 1] < low || s[i + 1] > high) return 0;
    for (std::size_t k = 2; k < length; ++k)
        if (!isContinuation(s[i + k])) return 0;
    return length;
}

// Encodes one code point in one to four bytes by its size class. For example, 0x2500 is below
// 0x10000, so it gives E2, then 0x80|0x14 = 94, then 80.
void appendUtf8(std::string& out, std::uint32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

} // namespace

std::vector<std::uint8_t> prepareNfoText(std::span<const std::uint8_t> text,
                                         NfoTextReport& report) {
    // The report is reset, so counts from an earlier call never carry over.
    report = NfoTextReport{};
    std::vector<std::uint8_t> out;
    // The extra 1/32 is room for inserted CRs, so a text with a few lone LFs does not reallocate.
    out.reserve(text.size() + text.size() / 32);

    // Code page 437 art is full of bytes that cannot be UTF-8, yet its
    // sequences turn up by chance ("─│" is C4 B3), so the text reads as UTF-8
    // only when nearly all of its high bytes form well-made sequences.
    std::size_t highBytes = 0, bytesInSequences = 0, sequences = 0, firstLine = 0;
    // Line numbers are 1-based and go up at each LF, so they match what an editor shows.
    std::size_t line = 1;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const std::uint8_t b = text[i];
        if (b == '\n') {
            // An LF that follows a CR already ends a CR LF pair and is copied alone. The i == 0
            // test keeps the loop from reading before the first byte.
            if (i == 0 || text[i - 1] != '\r') {
                out.push_back('\r');
                ++report.loneLineFeeds;
            }
            out.push_back('\n');
            ++line;
            continue;
        }
        // The post-increment sees 0 only for the first tab, so firstTabLine keeps the earliest
        // line. The tab byte itself is still copied below.
        if (b == '\t' && report.tabs++ == 0) report.firstTabLine = line;
        if (b >= 0x80) {
            const std::size_t length = utf8SequenceAt(text, i);
            if (length == 0) {
                // A high byte outside any sequence only counts toward the ratio test and is copied
                // unchanged below.
                ++highBytes;
            } else {
                highBytes += length;
                bytesInSequences += length;
                if (sequences++ == 0) firstLine = line;
                out.insert(out.end(), text.begin() + std::ptrdiff_t(i),
                           text.begin() + std::ptrdiff_t(i + length));
                // The sequence has been copied whole, and i is set to its last byte so that the
                // loop's ++i moves past it.
                i += length - 1;
                continue;
            }
        }
        out.push_back(b);
    }
    // A text that ends in a lone CR also counts as ended. An empty text stays empty.
    if (!out.empty() && out.back() != '\n' && out.back() != '\r') {
        out.push_back('\r');
        out.push_back('\n');
        report.lastLineEnded = true;
    }
    // The text counts as UTF-8 when at least nine tenths of its high bytes lie in sequences. For
    // example, 18 of 20 gives 180 >= 180, so it is reported; a single C4 B3 among 100 high bytes
    // gives 20 < 900. The bytes are never changed either way.
    if (sequences > 0 && bytesInSequences * 10 >= highBytes * 9) {
        report.utf8Sequences = sequences;
        report.firstUtf8Line = firstLine;
    }
    return out;
}

TextExtent measureNfoText(std::span<const std::uint8_t> text) {
    TextExtent extent;
    int column = 0;
    bool open = false; // a line with something on it, or not yet ended
    for (std::size_t i = 0; i < text.size(); ++i) {
        const std::uint8_t c = text[i];
        if (c == '\r' || c == '\n') {
            // A CR LF pair is one break, so its LF is skipped; a lone CR or lone LF breaks alone.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            ++extent.lines;
            column = 0;
            open = false;
            continue;
        }
        open = true;
        // A lone '&' takes no cell, while "&&" takes one cell for both bytes. For example,
        // "a&&b&c" is 4 columns wide.
        if (c == '&') {
            if (i + 1 < text.size() && text[i + 1] == '&')
                ++i;
            else
                continue;
        }
        extent.columns = std::max(extent.columns, ++column);
    }
    // Text after the last break counts as one more line. A text that ends in a break adds no empty
    // line.
    if (open) ++extent.lines;
    return extent;
}

// Each finding present adds one message, always in the same order: line ends, last line, UTF-8,
// tabs.
std::vector<std::string> describeNfoTextReport(const NfoTextReport& report) {
    std::vector<std::string> lines;
    if (report.loneLineFeeds > 0)
        lines.push_back("converted " + std::to_string(report.loneLineFeeds) +
                        " line end(s) from LF to CR LF, as the viewer counts lines at CR LF");
    if (report.lastLineEnded)
        lines.push_back("ended the last line with CR LF: the viewer counts a line at its CR and "
                        "would not show a last line without one");
    if (report.utf8Sequences > 0)
        lines.push_back(
            "warning: the text reads as UTF-8 (" + std::to_string(report.utf8Sequences) +
            " multi-byte character(s), the first on line " + std::to_string(report.firstUtf8Line) +
            "); the viewer shows code page 437 bytes, so convert it first "
            "(iconv -f UTF-8 -t CP437)");
    if (report.tabs > 0)
        lines.push_back("warning: " + std::to_string(report.tabs) + " tab(s), the first on line " +
                        std::to_string(report.firstTabLine) +
                        "; the viewer draws the tab glyph, not spaces");
    return lines;
}

std::string cp437ToUtf8(std::span<const std::uint8_t> text) {
    std::string out;
    out.reserve(text.size() * 2);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const std::uint8_t b = text[i];
        // The CR of a CR LF pair is dropped, so the pair comes out as a single LF.
        if (b == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        if (b == '\n' || b == '\r' || b == '\t') {
            out += char(b);
            continue;
        }
        const std::uint32_t c = zavex::platform::cp437CodePoint(b);
        // Should a control byte have no picture, a terminal still gets no control.
        appendUtf8(out, c < 0x20 || (c >= 0x7F && c < 0xA0) ? std::uint32_t('?') : c);
    }
    return out;
}
