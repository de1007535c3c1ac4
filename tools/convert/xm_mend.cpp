// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/convert/xm_mend.h"

#include "common/byte_order.h"
#include "xm/xm_format.h"

#include <algorithm>
#include <cstring>

namespace zavex::convert {
namespace {

// The song header runs through the order table; a header size beyond this
// is damage, not a header, and is not padded out.
constexpr std::size_t kSongHeaderEnd = kXmOrderTableOffset + 256;
constexpr std::uint32_t kMaxHeaderSize = 1u << 20;
constexpr std::uint16_t kEmptyPatternRows = 64;

// Reads the input from a cursor; what lies past its end reads as zero and
// is counted, so the walk below can go on over a cut file as over a whole one.
class Cursor {
public:
    explicit Cursor(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    std::size_t at() const { return at_; }
    bool ended() const { return at_ >= bytes_.size(); }
    std::size_t left() const { return ended() ? 0 : bytes_.size() - at_; }
    // Copies n bytes to out, zeros for those past the end; returns how many
    // were past it.
    std::size_t take(std::size_t n, std::vector<std::uint8_t>& out) {
        const std::size_t have = std::min(n, left());
        out.insert(out.end(), bytes_.begin() + long(at_), bytes_.begin() + long(at_ + have));
        out.resize(out.size() + (n - have), 0);
        at_ += n;
        return n - have;
    }
    const std::uint8_t* here() const { return bytes_.data() + at_; }
    void skip(std::size_t n) { at_ += n; }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t at_ = 0;
};

// Bytes of one packed cell starting at p, or 0 when it does not end before
// end.
std::size_t packedCellSize(const std::uint8_t* p, const std::uint8_t* end) {
    if (p >= end) return 0;
    std::size_t size = 1;
    if (*p & kXmPackedLead) {
        for (int bit = 0; bit < 5; ++bit)
            if (*p & (1 << bit)) ++size;
    } else {
        size = 5;
    }
    return std::size_t(end - p) >= size ? size : 0;
}

void putPatternHeader(std::vector<std::uint8_t>& out, std::uint16_t rows, std::uint16_t packed) {
    std::uint8_t h[kXmPatternHeaderSize] = {};
    putLe32(h, kXmPatternHeaderSize);
    putLe16(h + 5, rows);
    putLe16(h + 7, packed);
    out.insert(out.end(), h, h + sizeof h);
}

void mendPattern(Cursor& in, std::uint16_t channels, std::vector<std::uint8_t>& out,
                 XmMendReport& report) {
    if (in.left() < kXmPatternHeaderSize) {
        // Its header is gone: a pattern of 64 empty rows, as for one an
        // order names but the file lacks.
        in.skip(in.left());
        putPatternHeader(out, kEmptyPatternRows, 0);
        ++report.emptyPatterns;
        return;
    }
    const std::uint8_t* h = in.here();
    const std::uint32_t headerLength = le32(h);
    const std::uint16_t rows = le16(h + 5);
    const std::uint16_t packed = le16(h + 7);
    // The data starts after the header's stated length; a length of less
    // than the header itself is taken as the usual 9.
    const std::size_t skip = std::max<std::size_t>(headerLength, kXmPatternHeaderSize);
    if (in.left() >= skip + packed) {
        putPatternHeader(out, rows, packed);
        in.skip(skip);
        in.take(packed, out);
        return;
    }
    in.skip(std::min(skip, in.left()));
    const std::uint8_t* p = in.here();
    const std::uint8_t* end = p + in.left();
    const std::size_t cells = std::size_t(rows) * channels;
    std::vector<std::uint8_t> data;
    std::size_t whole = 0;
    for (; whole < cells; ++whole) {
        const std::size_t size = packedCellSize(p, end);
        if (size == 0) break;
        data.insert(data.end(), p, p + size);
        p += size;
    }
    // The rest of the cells are empty: one lead byte naming no field each.
    data.resize(data.size() + (cells - whole), kXmPackedLead);
    report.emptyCells += std::uint32_t(cells - whole);
    in.skip(in.left());
    const std::uint16_t size = std::uint16_t(std::min<std::size_t>(data.size(), 0xFFFF));
    putPatternHeader(out, rows, size);
    out.insert(out.end(), data.begin(), data.begin() + size);
}

// Sample deltas: those that are there, then one that brings the running
// value back to zero and zeros after it, so the missing part is silence
// rather than a held level.
void mendSampleData(Cursor& in, std::uint32_t bytes, bool sixteenBit,
                    std::vector<std::uint8_t>& out, XmMendReport& report) {
    const std::size_t unit = sixteenBit ? 2 : 1;
    std::size_t have = std::min<std::size_t>(bytes, in.left());
    have -= have % unit;
    const std::uint8_t* p = in.here();
    out.insert(out.end(), p, p + have);
    in.skip(std::min<std::size_t>(bytes, in.left()));
    if (have == bytes) return;
    std::uint16_t value = 0;
    for (std::size_t i = 0; i < have; i += unit)
        value = std::uint16_t(value + (sixteenBit ? le16(p + i) : p[i]));
    const std::size_t missing = (bytes - have) / unit;
    const std::size_t first = out.size();
    out.resize(first + missing * unit, 0);
    if (missing > 0) {
        if (sixteenBit)
            putLe16(out.data() + first, std::uint16_t(-value));
        else
            out[first] = std::uint8_t(-std::uint8_t(value));
    }
    // An odd last byte of a 16-bit sample is not a frame; it is dropped.
    if (bytes % unit) out.push_back(0);
    report.silentFrames += missing;
}

void mendInstrument(Cursor& in, std::vector<std::uint8_t>& out, XmMendReport& report) {
    if (in.ended()) {
        std::uint8_t h[kXmInstrumentShortestHeader] = {};
        putLe32(h, kXmInstrumentShortestHeader);
        out.insert(out.end(), h, h + sizeof h);
        ++report.emptyInstruments;
        return;
    }
    const std::size_t start = out.size();
    report.headerBytes += std::uint32_t(in.take(4, out));
    std::uint32_t size = le32(out.data() + start);
    if (size < kXmInstrumentShortestHeader || size > kMaxHeaderSize) {
        // A size field cut to pieces: the shortest header there is.
        size = kXmInstrumentShortestHeader;
        putLe32(out.data() + start, size);
    }
    report.headerBytes += std::uint32_t(in.take(size - 4, out));
    const std::uint16_t samples = le16(out.data() + start + kXmInstrumentSampleCountOffset);
    if (samples == 0) return;
    const std::size_t headers = out.size();
    report.headerBytes += std::uint32_t(in.take(samples * kXmSampleHeaderSize, out));
    for (std::uint16_t i = 0; i < samples; ++i) {
        const std::uint8_t* h = out.data() + headers + i * kXmSampleHeaderSize;
        const std::uint32_t length = le32(h);
        const bool sixteenBit = (h[kXmSampleTypeOffset] & kXmSampleSixteenBit) != 0;
        mendSampleData(in, length, sixteenBit, out, report);
    }
}

} // namespace

std::vector<std::string> XmMendReport::lines() const {
    std::vector<std::string> result;
    auto add = [&](std::uint64_t count, const char* what) {
        if (count) result.push_back(std::string(what) + ": " + std::to_string(count));
    };
    add(emptyCells, "pattern data cut short, cells played empty");
    add(emptyPatterns, "patterns missing at the end, played as 64 empty rows");
    add(emptyInstruments, "instruments missing at the end, played silent");
    add(headerBytes, "instrument or sample header bytes missing, taken as zero");
    add(silentFrames, "sample data cut short, frames played as silence");
    return result;
}

bool isXmFile(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= kXmMagicLength &&
           std::memcmp(bytes.data(), kXmMagic, kXmMagicLength) == 0;
}

bool mendXm(std::span<const std::uint8_t> xm, std::vector<std::uint8_t>& out, XmMendReport& report,
            std::string& why) {
    report = {};
    if (!isXmFile(xm)) {
        why = "not an XM song (no \"" + std::string(kXmMagic) + "\" at its start)";
        return false;
    }
    if (xm.size() < kSongHeaderEnd) {
        why = "cut short inside its song header (" + std::to_string(xm.size()) + " of at least " +
              std::to_string(kSongHeaderEnd) + " bytes): too little is left to play";
        return false;
    }
    const std::uint32_t headerSize = le32(xm.data() + kXmHeaderSizeOffset);
    if (headerSize > kMaxHeaderSize) {
        why = "its header size field (" + std::to_string(headerSize) + ") is not a header's size";
        return false;
    }
    const std::uint16_t channels = le16(xm.data() + kXmChannelCountOffset);
    const std::uint16_t patterns = le16(xm.data() + kXmPatternCountOffset);
    const std::uint16_t instruments = le16(xm.data() + kXmInstrumentCountOffset);

    out.clear();
    Cursor in(xm);
    in.take(kXmHeaderSizeOffset + headerSize, out);
    for (std::uint16_t i = 0; i < patterns; ++i) mendPattern(in, channels, out, report);
    for (std::uint16_t i = 0; i < instruments; ++i) mendInstrument(in, out, report);
    if (!report.any()) out.assign(xm.begin(), xm.end());
    return true;
}

} // namespace zavex::convert
