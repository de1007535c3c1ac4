// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/convert/xm_writer.h"

#include "common/byte_order.h"
#include "xm/xm_format.h"

#include <stdexcept>

namespace zavex::song {
namespace {

// Counted from the header-size field itself: its own 4 bytes, 16 bytes of counts, flags, speed and
// tempo, then the 256-byte order table, so 4 + 16 + 256 = 276.
constexpr std::uint32_t kHeaderSize = 276;           // from offset 60: fields and order table
// The fields writeInstrument emits take 241 bytes; padTo then fills the rest with zeros up to this
// size.
constexpr std::uint32_t kInstrumentHeaderSize = 263; // up to and with the reserved bytes
constexpr std::uint16_t kFormatVersion = 0x0104;

// Sample type byte.
constexpr std::uint8_t kTypeForward = 1;
constexpr std::uint8_t kTypePingPong = 2;

// Every check goes through here, so a song that fails any of them leaves writeXm by an exception
// and returns no bytes at all.
[[noreturn]] void refuse(const std::string& why) {
    throw std::invalid_argument(why);
}

// Appends little-endian values to bytes; u8 and u16 keep only the low bits of their argument, so
// callers must range-check first.
class Output {
public:
    std::vector<std::uint8_t> bytes;
    void u8(std::uint32_t v) { bytes.push_back(std::uint8_t(v)); }
    void u16(std::uint32_t v) {
        std::uint8_t b[2];
        putLe16(b, std::uint16_t(v));
        bytes.insert(bytes.end(), b, b + 2);
    }
    void u32(std::uint32_t v) {
        std::uint8_t b[4];
        putLe32(b, v);
        bytes.insert(bytes.end(), b, b + 4);
    }
    // Fixed-width text padded with zeros; longer text is cut.
    void text(const std::string& s, std::size_t width, std::uint8_t pad = 0) {
        // Name fields pass ' ' as the pad, so they come out space-filled rather than zero-filled.
        for (std::size_t i = 0; i < width; ++i) u8(i < s.size() ? std::uint8_t(s[i]) : pad);
    }
    void padTo(std::size_t size) {
        if (bytes.size() < size) bytes.resize(size, 0);
    }
};

// Checks the song-wide fields before any byte is written. The restart position must index the
// order list, and every order must name an existing pattern.
void checkSong(const XmFileSong& song) {
    if (song.channels < 1 || song.channels > kXmFileMaxChannels)
        refuse("channel count must be 1 to 32");
    if (song.orders.empty() || song.orders.size() > kXmFileMaxOrders)
        refuse("the order list must hold 1 to 256 entries");
    if (song.restartPosition >= song.orders.size())
        refuse("restart position beyond the order list");
    if (song.patterns.empty() || song.patterns.size() > kXmFileMaxPatterns)
        refuse("a song holds 1 to 256 patterns");
    for (std::uint8_t order : song.orders)
        if (order >= song.patterns.size()) refuse("order list names a missing pattern");
    if (song.instruments.size() > kXmFileMaxInstruments) refuse("more than 128 instruments");
    if (song.speed < 1 || song.speed > 31) refuse("speed must be 1 to 31");
    if (song.bpm < 32 || song.bpm > 255) refuse("BPM must be 32 to 255");
}

// Instrument numbers in cells count from 1, with 0 meaning none, so a value equal to the
// instrument count is still valid.
void checkCell(const XmFileCell& c, std::size_t instruments) {
    if (c.note > kXmFileKeyOff) refuse("note beyond B-7");
    if (c.instrument > instruments) refuse("cell names a missing instrument");
    if (c.effect > kXmFileLastEffect) refuse("effect beyond Z");
}

// Writes the first 60 bytes of fixed text, then the fields kHeaderSize counts; the order table
// always takes 256 bytes, with unused entries zero.
void writeHeader(Output& out, const XmFileSong& song) {
    out.text(kXmMagic, kXmMagicLength);
    out.text(song.name, 20, ' ');
    out.u8(0x1A);
    out.text("Zavex song writer", 20, ' ');
    out.u16(kFormatVersion);
    out.u32(kHeaderSize);
    out.u16(std::uint16_t(song.orders.size()));
    out.u16(song.restartPosition);
    out.u16(song.channels);
    out.u16(std::uint16_t(song.patterns.size()));
    out.u16(std::uint16_t(song.instruments.size()));
    out.u16(song.linearFrequencies ? 1 : 0);
    out.u16(song.speed);
    out.u16(song.bpm);
    for (int i = 0; i < kXmFileMaxOrders; ++i)
        out.u8(i < int(song.orders.size()) ? song.orders[std::size_t(i)] : 0);
}

// A cell costs one byte when empty; a full cell goes out unpacked (five
// bytes), anything between as a lead byte naming the fields that follow.
void packCell(std::vector<std::uint8_t>& packed, const XmFileCell& c) {
    // Each non-zero field sets its flag. A cell holding only a note and an instrument costs three
    // bytes: the lead and the two fields.
    std::uint8_t mask = 0;
    if (c.note) mask |= kXmPackedNote;
    if (c.instrument) mask |= kXmPackedInstrument;
    if (c.volumeColumn) mask |= kXmPackedVolume;
    if (c.effect) mask |= kXmPackedEffect;
    if (c.parameter) mask |= kXmPackedParameter;
    // With all five flags set, the unpacked form is one byte shorter than a lead plus five fields.
    // Readers treat a first byte without the lead bit as an unpacked cell.
    if (mask == 0x1F) {
        packed.insert(packed.end(), {c.note, c.instrument, c.volumeColumn, c.effect, c.parameter});
        return;
    }
    packed.push_back(std::uint8_t(kXmPackedLead | mask));
    if (mask & kXmPackedNote) packed.push_back(c.note);
    if (mask & kXmPackedInstrument) packed.push_back(c.instrument);
    if (mask & kXmPackedVolume) packed.push_back(c.volumeColumn);
    if (mask & kXmPackedEffect) packed.push_back(c.effect);
    if (mask & kXmPackedParameter) packed.push_back(c.parameter);
}

void writePattern(Output& out, const XmFilePattern& p, const XmFileSong& song) {
    if (p.rows < 1 || p.rows > kXmFileMaxRows) refuse("a pattern holds 1 to 256 rows");
    const std::size_t cellCount = std::size_t(p.rows) * song.channels;
    if (p.cells.size() != cellCount) refuse("pattern cells do not match rows times channels");
    std::vector<std::uint8_t> packed;
    bool empty = true;
    for (const XmFileCell& c : p.cells) {
        checkCell(c, song.instruments.size());
        packCell(packed, c);
        // A cell counts as non-empty if any one field is non-zero, mirroring the flags set in
        // packCell.
        if (c.note || c.instrument || c.volumeColumn || c.effect || c.parameter) empty = false;
    }
    // An empty pattern is stored without data, as trackers do.
    if (empty) packed.clear();
    // The packed size has to fit the 16-bit field below; at most 256 rows × 32 channels × 5 bytes
    // can exceed it.
    if (packed.size() > 0xFFFF) refuse("packed pattern larger than 65535 bytes");
    // Pattern header: its length, a zero byte, the row count, then the packed data size.
    out.u32(std::uint32_t(kXmPatternHeaderSize));
    out.u8(0);
    out.u16(p.rows);
    out.u16(std::uint16_t(packed.size()));
    out.bytes.insert(out.bytes.end(), packed.begin(), packed.end());
}

// Ticks must start at 0 and strictly rise. Sustain and loop indices must fall inside the points,
// with the loop start not after its end.
void checkEnvelope(const XmFileEnvelope& e) {
    if (e.points.size() > kXmFileMaxEnvelopePoints) refuse("envelope of more than 12 points");
    if (e.enabled && e.points.size() < 2) refuse("an envelope that is on needs 2 points");
    for (std::size_t i = 0; i < e.points.size(); ++i) {
        if (e.points[i].value > 64) refuse("envelope value above 64");
        if (i == 0 ? e.points[i].tick != 0 : e.points[i].tick <= e.points[i - 1].tick)
            refuse("envelope ticks must start at 0 and rise");
    }
    const std::size_t n = e.points.size();
    if (e.sustain && e.sustainPoint >= n) refuse("envelope sustain point beyond its points");
    if (e.loop && (e.loopStart > e.loopEnd || e.loopEnd >= n))
        refuse("envelope loop beyond its points");
}

// Bit 0 on, bit 1 sustain, bit 2 loop; an enabled envelope with a loop but no sustain gives 5.
std::uint8_t envelopeType(const XmFileEnvelope& e) {
    return std::uint8_t((e.enabled ? 1 : 0) | (e.sustain ? 2 : 0) | (e.loop ? 4 : 0));
}

// Always writes 12 points, zeros for the unused ones, so the instrument header keeps the same
// layout whatever the envelope holds.
void writeEnvelopePoints(Output& out, const XmFileEnvelope& e) {
    for (std::size_t i = 0; i < kXmFileMaxEnvelopePoints; ++i) {
        const bool used = i < e.points.size();
        out.u16(used ? e.points[i].tick : 0);
        out.u16(used ? e.points[i].value : 0);
    }
}

// The loop bound is added in 64 bits so that start plus length cannot wrap around and slip past
// the check.
void checkSample(const XmFileSample& s) {
    if (s.volume > 64) refuse("sample volume above 64");
    // Lengths are stored in bytes in 32 bits.
    if (s.frames.size() > 0x3FFFFFFF) refuse("sample too long");
    if (s.loop != XmFileLoop::kNone) {
        if (s.loopLength == 0) refuse("a looped sample needs a loop length");
        if (std::uint64_t(s.loopStart) + s.loopLength > s.frames.size())
            refuse("sample loop reaches past its end");
    }
}

// Lengths and loop bounds go out in bytes: 1000 frames of a 16-bit sample are stored as 2000.
void writeSampleHeader(Output& out, const XmFileSample& s) {
    const std::uint32_t scale = s.sixteenBit ? 2 : 1;
    const bool looped = s.loop != XmFileLoop::kNone;
    out.u32(std::uint32_t(s.frames.size()) * scale);
    out.u32(looped ? s.loopStart * scale : 0);
    out.u32(looped ? s.loopLength * scale : 0);
    out.u8(s.volume);
    out.u8(std::uint8_t(s.finetune));
    std::uint8_t type = s.sixteenBit ? kXmSampleSixteenBit : 0;
    if (s.loop == XmFileLoop::kForward) type |= kTypeForward;
    if (s.loop == XmFileLoop::kPingPong) type |= kTypePingPong;
    out.u8(type);
    out.u8(s.panning);
    out.u8(std::uint8_t(s.relativeNote));
    out.u8(0);
    out.text(s.name, 22);
}

// Each frame is stored as its difference from the one before, which packs
// far better than the frames themselves.
void writeSampleData(Output& out, const XmFileSample& s) {
    if (s.sixteenBit) {
        std::uint16_t previous = 0;
        for (std::int16_t f : s.frames) {
            out.u16(std::uint16_t(std::uint16_t(f) - previous));
            previous = std::uint16_t(f);
        }
        return;
    }
    std::uint8_t previous = 0;
    for (std::int16_t f : s.frames) {
        // The high byte, rounded to the nearest step of 256.
        const int high = (int(f) + 128) >> 8;
        const auto byte = std::uint8_t(std::int8_t(high > 127 ? 127 : high));
        out.u8(std::uint8_t(byte - previous));
        previous = byte;
    }
}

// Every check runs before the first byte of this instrument is written. The sample map is checked
// only when the instrument has samples.
void writeInstrument(Output& out, const XmFileInstrument& ins) {
    if (ins.samples.size() > kXmFileMaxSamples) refuse("instrument of more than 16 samples");
    checkEnvelope(ins.volumeEnvelope);
    checkEnvelope(ins.panningEnvelope);
    if (ins.vibratoType > 3) refuse("auto-vibrato type must be 0 to 3");
    for (std::uint8_t slot : ins.sampleMap)
        if (!ins.samples.empty() && slot >= ins.samples.size())
            refuse("sample map names a missing sample");
    for (const XmFileSample& s : ins.samples) checkSample(s);

    // The instrument's start offset, so padTo can extend its header to exactly
    // kInstrumentHeaderSize.
    const std::size_t start = out.bytes.size();
    out.u32(kInstrumentHeaderSize);
    out.text(ins.name, 22);
    out.u8(0);
    out.u16(std::uint16_t(ins.samples.size()));
    out.u32(std::uint32_t(kXmSampleHeaderSize));
    for (std::uint8_t slot : ins.sampleMap) out.u8(slot);
    writeEnvelopePoints(out, ins.volumeEnvelope);
    writeEnvelopePoints(out, ins.panningEnvelope);
    out.u8(std::uint8_t(ins.volumeEnvelope.points.size()));
    out.u8(std::uint8_t(ins.panningEnvelope.points.size()));
    out.u8(ins.volumeEnvelope.sustainPoint);
    out.u8(ins.volumeEnvelope.loopStart);
    out.u8(ins.volumeEnvelope.loopEnd);
    out.u8(ins.panningEnvelope.sustainPoint);
    out.u8(ins.panningEnvelope.loopStart);
    out.u8(ins.panningEnvelope.loopEnd);
    out.u8(envelopeType(ins.volumeEnvelope));
    out.u8(envelopeType(ins.panningEnvelope));
    out.u8(ins.vibratoType);
    out.u8(ins.vibratoSweep);
    out.u8(ins.vibratoDepth);
    out.u8(ins.vibratoRate);
    out.u16(ins.fadeout);
    out.padTo(start + kInstrumentHeaderSize);
    // All sample headers come before any sample data, each run in the same order, so a reader
    // pairs them by position.
    for (const XmFileSample& s : ins.samples) writeSampleHeader(out, s);
    for (const XmFileSample& s : ins.samples) writeSampleData(out, s);
}

} // namespace

// Writes the header, then every pattern, then every instrument. The per-pattern and per-instrument
// checks run as each is written, and the first failure throws.
std::vector<std::uint8_t> writeXm(const XmFileSong& song) {
    checkSong(song);
    Output out;
    writeHeader(out, song);
    for (const XmFilePattern& p : song.patterns) writePattern(out, p, song);
    for (const XmFileInstrument& ins : song.instruments) writeInstrument(out, ins);
    return std::move(out.bytes);
}

} // namespace zavex::song
