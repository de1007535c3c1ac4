// SPDX-License-Identifier: GPL-3.0-or-later
// zavex-fontgen: builds the 6 x 8 code page 437 glyph table of the viewer from
// an X11 bitmap font (PCF, optionally gzip-compressed) with Unicode encoding
// and a charmap that maps the 256 code page bytes to Unicode.
//
// The output is a C++ fragment of 256 initialisers of eight row bytes each
// (bit 7 = leftmost column), included by the platform's font.

#include "tools/common/command_line.h"
#include "tools/common/files.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kCellWidth = 6;
constexpr int kCellHeight = 8;

using Bytes = std::vector<std::uint8_t>;

// Reads a whole file, inflating it when it is gzip-compressed (gzread passes
// plain files through unchanged).
std::optional<Bytes> readFile(const std::string& path) {
    gzFile file = gzopen(path.c_str(), "rb");
    if (!file) return std::nullopt;
    Bytes out;
    std::uint8_t buffer[65536];
    for (;;) {
        int n = gzread(file, buffer, sizeof buffer);
        if (n < 0) {
            gzclose(file);
            return std::nullopt;
        }
        if (n == 0) break;
        out.insert(out.end(), buffer, buffer + n);
    }
    gzclose(file);
    return out;
}

struct FontError {
    std::string message;
};

// A bounds-checked little/big-endian reader over one PCF table.
class Reader {
public:
    Reader(const Bytes& bytes, std::size_t offset, std::size_t end)
        : bytes_(bytes), pos_(offset), end_(end) {}
    void setBigEndian(bool big) { big_ = big; }
    std::uint32_t u32() { return std::uint32_t(take(4)); }
    std::int32_t i32() { return std::int32_t(u32()); }
    std::int16_t i16() { return std::int16_t(take(2)); }
    std::uint8_t u8() { return std::uint8_t(take(1)); }
    std::size_t position() const { return pos_; }
    void skip(std::size_t n) {
        if (n > end_ - pos_) throw FontError{"table ends early"};
        pos_ += n;
    }

private:
    std::uint64_t take(int n) {
        if (std::size_t(n) > end_ - pos_) throw FontError{"table ends early"};
        std::uint64_t v = 0;
        for (int i = 0; i < n; ++i) {
            std::uint64_t b = bytes_[pos_ + i];
            v |= big_ ? b << (8 * (n - 1 - i)) : b << (8 * i);
        }
        pos_ += n;
        return v;
    }
    const Bytes& bytes_;
    std::size_t pos_;
    std::size_t end_;
    bool big_ = false;
};

// PCF table types and format bits.
constexpr std::uint32_t kPcfAccelerators = 1u << 1;
constexpr std::uint32_t kPcfMetrics = 1u << 2;
constexpr std::uint32_t kPcfBitmaps = 1u << 3;
constexpr std::uint32_t kPcfEncodings = 1u << 5;
constexpr std::uint32_t kPcfBdfAccelerators = 1u << 8;
constexpr std::uint32_t kFormatByteMsb = 1u << 2;
constexpr std::uint32_t kFormatBitMsb = 1u << 3;
constexpr std::uint32_t kFormatCompressedMetrics = 0x100;

struct Metrics {
    int leftBearing = 0;
    int rightBearing = 0;
    int ascent = 0;
    int descent = 0;
};

struct Glyph {
    Metrics metrics;
    std::vector<std::vector<bool>> rows; // ascent + descent rows of (rsb - lsb) pixels
};

class PcfFont {
public:
    explicit PcfFont(Bytes bytes) : bytes_(std::move(bytes)) { parse(); }

    int fontAscent() const { return fontAscent_; }
    int fontDescent() const { return fontDescent_; }
    const Glyph* glyphFor(std::uint32_t codePoint) const {
        auto it = encoding_.find(codePoint);
        return it == encoding_.end() ? nullptr : &glyphs_[it->second];
    }

private:
    struct Table {
        std::uint32_t format = 0;
        std::uint32_t size = 0;
        std::uint32_t offset = 0;
    };

    Reader tableReader(std::uint32_t type) const {
        auto it = tables_.find(type);
        if (it == tables_.end()) throw FontError{"missing table " + std::to_string(type)};
        const Table& t = it->second;
        if (t.offset > bytes_.size()) throw FontError{"table outside the file"};
        // Some fonts declare a last table longer than the file; read what is there.
        std::size_t end = std::min<std::size_t>(bytes_.size(), std::size_t(t.offset) + t.size);
        Reader r(bytes_, t.offset, end);
        std::uint32_t format = r.u32(); // stored little-endian, always
        r.setBigEndian((format & kFormatByteMsb) != 0);
        return r;
    }

    void parse() {
        Reader header(bytes_, 0, bytes_.size());
        if (header.u32() != 0x70636601) throw FontError{"not a PCF font"};
        std::uint32_t count = header.u32();
        for (std::uint32_t i = 0; i < count; ++i) {
            std::uint32_t type = header.u32();
            Table t;
            t.format = header.u32();
            t.size = header.u32();
            t.offset = header.u32();
            tables_[type] = t;
        }
        parseAccelerators();
        parseMetrics();
        parseBitmaps();
        parseEncodings();
    }

    void parseAccelerators() {
        std::uint32_t type =
            tables_.count(kPcfBdfAccelerators) ? kPcfBdfAccelerators : kPcfAccelerators;
        Reader r = tableReader(type);
        r.skip(8); // flags
        fontAscent_ = r.i32();
        fontDescent_ = r.i32();
    }

    void parseMetrics() {
        Reader r = tableReader(kPcfMetrics);
        bool compressed = (tables_.at(kPcfMetrics).format & kFormatCompressedMetrics) != 0;
        int count = compressed ? r.i16() : r.i32();
        if (count < 0) throw FontError{"negative glyph count"};
        glyphs_.resize(std::size_t(count));
        for (Glyph& g : glyphs_) {
            if (compressed) {
                g.metrics.leftBearing = int(r.u8()) - 0x80;
                g.metrics.rightBearing = int(r.u8()) - 0x80;
                r.u8(); // advance width
                g.metrics.ascent = int(r.u8()) - 0x80;
                g.metrics.descent = int(r.u8()) - 0x80;
            } else {
                g.metrics.leftBearing = r.i16();
                g.metrics.rightBearing = r.i16();
                r.i16();
                g.metrics.ascent = r.i16();
                g.metrics.descent = r.i16();
                r.i16(); // attributes
            }
        }
    }

    void parseBitmaps() {
        Reader r = tableReader(kPcfBitmaps);
        std::uint32_t format = tables_.at(kPcfBitmaps).format;
        std::uint32_t count = r.u32();
        if (count != glyphs_.size()) throw FontError{"bitmap and metric counts differ"};
        std::vector<std::uint32_t> offsets(count);
        for (auto& o : offsets) o = r.u32();
        std::uint32_t sizes[4];
        for (auto& s : sizes) s = r.u32();
        std::size_t dataStart = r.position();
        std::size_t dataSize = sizes[format & 3];
        if (dataStart + dataSize > bytes_.size()) throw FontError{"bitmap data outside the file"};
        std::size_t pad = std::size_t(1) << (format & 3);
        std::size_t unit = std::size_t(1) << ((format >> 4) & 3);
        bool byteMsb = (format & kFormatByteMsb) != 0;
        bool bitMsb = (format & kFormatBitMsb) != 0;
        for (std::size_t i = 0; i < count; ++i) {
            Glyph& g = glyphs_[i];
            int width = g.metrics.rightBearing - g.metrics.leftBearing;
            int height = g.metrics.ascent + g.metrics.descent;
            if (width < 0 || height < 0) throw FontError{"bad glyph metrics"};
            std::size_t rowBytes = (std::size_t(width) + 7) / 8;
            rowBytes = (rowBytes + pad - 1) / pad * pad;
            if (offsets[i] + rowBytes * std::size_t(height) > dataSize)
                throw FontError{"glyph bits outside the table"};
            const std::uint8_t* base = bytes_.data() + dataStart + offsets[i];
            g.rows.assign(std::size_t(height), std::vector<bool>(std::size_t(width)));
            for (int y = 0; y < height; ++y) {
                const std::uint8_t* row = base + rowBytes * std::size_t(y);
                for (int x = 0; x < width; ++x) {
                    std::size_t byte = std::size_t(x) / 8;
                    // Bytes of a scan unit are stored reversed in least-significant-byte order.
                    if (!byteMsb && unit > 1) byte = byte / unit * unit + (unit - 1 - byte % unit);
                    int bit = bitMsb ? 7 - x % 8 : x % 8;
                    g.rows[std::size_t(y)][std::size_t(x)] = (row[byte] >> bit) & 1;
                }
            }
        }
    }

    void parseEncodings() {
        Reader r = tableReader(kPcfEncodings);
        int minByte2 = r.i16();
        int maxByte2 = r.i16();
        int minByte1 = r.i16();
        int maxByte1 = r.i16();
        r.i16(); // default character
        for (int b1 = minByte1; b1 <= maxByte1; ++b1) {
            for (int b2 = minByte2; b2 <= maxByte2; ++b2) {
                std::uint16_t index = std::uint16_t(r.i16());
                if (index != 0xFFFF && index < glyphs_.size())
                    encoding_[std::uint32_t(b1 << 8 | b2)] = index;
            }
        }
    }

    Bytes bytes_;
    std::map<std::uint32_t, Table> tables_;
    std::vector<Glyph> glyphs_;
    std::map<std::uint32_t, std::size_t> encoding_;
    int fontAscent_ = 0;
    int fontDescent_ = 0;
};

// Unicode candidates for each byte, the first the font has wins.
using CodeMap = std::array<std::vector<std::uint32_t>, 256>;

// Parses a glibc charmap ("<U2591>     /xb0   LIGHT SHADE") into byte -> code point.
CodeMap parseCharmap(const Bytes& bytes) {
    CodeMap map;
    std::istringstream in(std::string(bytes.begin(), bytes.end()));
    std::string line;
    bool inMap = false;
    while (std::getline(in, line)) {
        if (line.rfind("CHARMAP", 0) == 0)
            inMap = true;
        else if (line.rfind("END CHARMAP", 0) == 0)
            break;
        else if (inMap && line.size() > 2 && line[0] == '<' && line[1] == 'U') {
            unsigned codePoint = 0;
            unsigned byte = 0;
            if (std::sscanf(line.c_str(), "<U%x> /x%x", &codePoint, &byte) == 2 && byte < 256)
                map[byte] = {codePoint};
        }
    }
    return map;
}

// Parses a console screen font map ("0x01\tU+263a" or "0x10\tU+25b6 U+25ba" per
// line, '#' comments): the graphic characters a PC screen shows for the control
// bytes, which the charmap maps to control codes.
void applyConsoleTable(const Bytes& bytes, CodeMap& map) {
    std::istringstream in(std::string(bytes.begin(), bytes.end()));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string first;
        fields >> first;
        unsigned byte = 0;
        if (std::sscanf(first.c_str(), "0x%x", &byte) != 1 || byte >= 256) continue;
        if (byte == 0 || (byte >= 0x20 && byte != 0x7F)) continue;
        std::vector<std::uint32_t> candidates;
        for (std::string field; fields >> field;) {
            unsigned codePoint = 0;
            if (std::sscanf(field.c_str(), "U+%x", &codePoint) == 1)
                candidates.push_back(codePoint);
        }
        if (!candidates.empty()) map[byte] = candidates;
    }
}

using Cell = std::array<std::uint8_t, kCellHeight>;

// Places a glyph on the cell's baseline; codes B0 to DF repeat their fifth
// column into the sixth, as the VGA text mode does, so shades, blocks and
// line drawing meet the neighbouring cell.
Cell renderCell(const Glyph& glyph, int fontAscent, int code) {
    Cell cell{};
    bool extend = code >= 0xB0 && code <= 0xDF;
    for (std::size_t gy = 0; gy < glyph.rows.size(); ++gy) {
        int y = fontAscent - glyph.metrics.ascent + int(gy);
        if (y < 0 || y >= kCellHeight) continue;
        for (std::size_t gx = 0; gx < glyph.rows[gy].size(); ++gx) {
            int x = glyph.metrics.leftBearing + int(gx);
            if (x < 0 || x >= kCellWidth || !glyph.rows[gy][gx]) continue;
            cell[std::size_t(y)] |= std::uint8_t(0x80u >> x);
        }
    }
    if (extend)
        for (auto& row : cell)
            if (row & 0x08) row |= 0x04;
    return cell;
}

// Glyphs the font draws in a shape that reads as another character at 1:1,
// and the font's own glyph that stands in, lowered onto the baseline. The
// 5 x 8 misc-fixed full stop is a 3 x 3 plus, the same shape as its bullet
// operator (F9), so "Release ......:" reads as "++++++"; its middle dot (FA)
// is the single pixel a full stop is, as in VGA text.
struct BaselineStandIn {
    int code;
    std::uint32_t standIn;
};
constexpr BaselineStandIn kBaselineStandIns[] = {{0x2E, 0x00B7}};

// Moves a cell's pixels down until its lowest lit row sits on the baseline
// (the last row of the ascent).
Cell lowerOntoBaseline(Cell cell, int fontAscent) {
    int lowest = -1;
    for (int y = 0; y < kCellHeight; ++y)
        if (cell[std::size_t(y)]) lowest = y;
    const int shift = fontAscent - 1 - lowest;
    if (lowest < 0 || shift <= 0) return cell;
    Cell lowered{};
    for (int y = 0; y + shift < kCellHeight; ++y)
        lowered[std::size_t(y + shift)] = cell[std::size_t(y)];
    return lowered;
}

struct FontgenOptions {
    std::string font;
    std::string charmap;
    std::string out;
    std::string console;
    std::string unicode;
};

zavex::cli::CommandLine fontgenCommandLine(FontgenOptions& o) {
    zavex::cli::CommandLine cl(
        "zavex-fontgen", "FONT.pcf[.gz] CHARMAP[.gz] OUTPUT [CONSOLE-TABLE]",
        "Converts a 5 x 8 Unicode bitmap font into the viewer's 6 x 8 code page 437\n"
        "glyph table, a C++ fragment the build includes. Bytes the font has no glyph\n"
        "for stay blank and are listed on standard error.");
    cl.positional("FONT.pcf[.gz]", &o.font, true, "the bitmap font (PCF, gzip-compressed or not)");
    cl.positional("CHARMAP[.gz]", &o.charmap, true, "a glibc charmap of code page 437");
    cl.positional("OUTPUT", &o.out, true, "the glyph table to write");
    cl.positional("CONSOLE-TABLE", &o.console, false,
                  "lines \"0xNN U+XXXX\" naming the graphic characters shown for the "
                  "control bytes 00-1F and 7F");
    cl.text("unicode", 0, "FILE", &o.unicode,
            "also write the Unicode character each byte shows, a C++ fragment of 256 numbers");
    return cl;
}

} // namespace

int main(int argc, char** argv) {
    FontgenOptions o;
    if (auto code = fontgenCommandLine(o).parse(argc, argv)) return *code;
    const char* program = "zavex-fontgen";
    std::string error;
    for (const std::string* output : {&o.out, &o.unicode})
        if (!output->empty() &&
            !zavex::files::checkOutputIsNotInput({o.font, o.charmap, o.console}, *output, error))
            return zavex::cli::fail(program, error);
    for (const std::string* path : {&o.font, &o.charmap, &o.console})
        if (!path->empty() && !zavex::files::checkReadable(*path, error))
            return zavex::cli::fail(program, error);
    auto fontBytes = readFile(o.font);
    auto charmapBytes = readFile(o.charmap);
    if (!fontBytes || !charmapBytes)
        return zavex::cli::fail(program, "cannot read '" + (fontBytes ? o.charmap : o.font) + "'");
    try {
        PcfFont font(std::move(*fontBytes));
        if (font.fontAscent() + font.fontDescent() != kCellHeight)
            throw FontError{"the font is not 8 pixels high"};
        auto charmap = parseCharmap(*charmapBytes);
        if (!o.console.empty()) {
            auto console = readFile(o.console);
            if (!console) return zavex::cli::fail(program, "cannot read '" + o.console + "'");
            applyConsoleTable(*console, charmap);
        }
        std::ostringstream out;
        out << "// Generated by zavex-fontgen from " << o.font << " and " << o.charmap
            << ". Do not edit.\n";
        std::ostringstream codes;
        codes << "// Generated by zavex-fontgen from " << o.charmap << ". Do not edit.\n";
        int missing = 0;
        for (int code = 0; code < 256; ++code) {
            Cell cell{};
            const Glyph* glyph = nullptr;
            std::uint32_t used = 0;
            for (std::uint32_t candidate : charmap[std::size_t(code)]) {
                // Control codes keep a blank cell rather than whatever the font
                // stores at those positions.
                if (candidate < 0x20 || candidate == 0x7F) continue;
                if ((glyph = font.glyphFor(candidate))) {
                    used = candidate;
                    break;
                }
            }
            const Glyph* standIn = nullptr;
            for (const BaselineStandIn& s : kBaselineStandIns)
                if (s.code == code && glyph) standIn = font.glyphFor(s.standIn);
            if (standIn) {
                cell = lowerOntoBaseline(renderCell(*standIn, font.fontAscent(), code),
                                         font.fontAscent());
            } else if (glyph) {
                cell = renderCell(*glyph, font.fontAscent(), code);
            } else if (code != 0 && code != 0x20 && code != 0xFF) {
                std::fprintf(stderr, "zavex-fontgen: no glyph for byte %02X\n", code);
                ++missing;
            }
            out << "{";
            for (int y = 0; y < kCellHeight; ++y) {
                char hex[8];
                std::snprintf(hex, sizeof hex, "0x%02X%s", cell[std::size_t(y)],
                              y + 1 < kCellHeight ? ", " : "");
                out << hex;
            }
            char comment[40];
            std::snprintf(comment, sizeof comment, "}, // %02X U+%04X\n", code, unsigned(used));
            out << comment;
            // The character the cell shows; without a glyph, what the charmap says.
            std::uint32_t shown = used;
            if (!glyph && !charmap[std::size_t(code)].empty())
                shown = charmap[std::size_t(code)][0];
            char number[32];
            std::snprintf(number, sizeof number, "0x%04X, // %02X\n", unsigned(shown), code);
            codes << number;
        }
        zavex::files::OutputFile file;
        const std::string text = out.str();
        if (!file.open(o.out, error) || !file.write(text.data(), text.size()) ||
            !file.commit(error))
            return zavex::cli::fail(program, error.empty() ? file.writeError() : error);
        if (!o.unicode.empty()) {
            zavex::files::OutputFile table;
            const std::string numbers = codes.str();
            if (!table.open(o.unicode, error) || !table.write(numbers.data(), numbers.size()) ||
                !table.commit(error))
                return zavex::cli::fail(program, error.empty() ? table.writeError() : error);
        }
        std::fprintf(stderr, "zavex-fontgen: 256 cells written, %d without a glyph\n", missing);
    } catch (const FontError& e) {
        std::fprintf(stderr, "zavex-fontgen: '%s': %s\n", o.font.c_str(), e.message.c_str());
        return 1;
    }
    return 0;
}
