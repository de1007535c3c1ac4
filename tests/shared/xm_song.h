// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Builds XM files byte by byte for the tests, the benchmarks and the fuzz
// seeds; tests/shared/memory_host.h serves them to the player.

#include "xm/song.h"
#include "xm/xm_format.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

namespace xmtest {

struct Sample {
    std::vector<std::int16_t> frames; // values to store (delta-coded on writing)
    bool sixteenBit = false;          // else frames are stored as their high bytes
    std::uint8_t type = 0;            // file type byte without the 16-bit flag
    std::uint32_t loopStart = 0;      // frames
    std::uint32_t loopLength = 0;     // frames
    std::uint8_t volume = 64;
    std::int8_t finetune = 0;
    std::uint8_t panning = 128;
    std::int8_t relativeNote = 0;
    // When set, written as the raw data bytes instead of frames, and the
    // header's length field is rawLength (bytes).
    std::vector<std::uint8_t> raw;
    std::uint32_t rawLength = 0;
};

struct Envelope {
    std::vector<EnvelopePoint> points;
    std::uint8_t count = 0; // written point count; points.size() when 0
    std::uint8_t sustain = 0, loopStart = 0, loopEnd = 0;
    std::uint8_t type = 0;
};

struct Instrument {
    std::vector<Sample> samples;
    std::uint8_t sampleMap[96] = {};
    Envelope volume, panning;
    std::uint8_t vibratoType = 0, vibratoSweep = 0, vibratoDepth = 0, vibratoRate = 0;
    std::uint16_t fadeout = 0;
    std::int32_t sampleCountField = -1; // overrides the written sample count
    std::uint32_t headerSize = 0;       // 0: 263 with samples, 29 without
};

struct Pattern {
    std::uint16_t rows = 64;
    std::vector<XmCell> cells;        // rows x channels, missing ones empty
    std::vector<std::uint8_t> packed; // raw packed data instead of cells
    bool emptyPacked = false;         // write packed size 0 and no data
};

struct Song {
    std::uint16_t channels = 1;
    std::vector<std::uint8_t> orders{0};
    std::int32_t songLengthField = -1; // overrides orders.size()
    std::uint16_t restart = 0;
    std::uint16_t flags = 1; // linear
    std::uint16_t speed = 6;
    std::uint16_t bpm = 125;
    std::vector<Pattern> patterns;
    std::vector<Instrument> instruments;
    std::int32_t instrumentCountField = -1;
};

class Writer {
public:
    std::vector<std::uint8_t> bytes;
    void u8(std::uint32_t v) { bytes.push_back(std::uint8_t(v)); }
    void u16(std::uint32_t v) {
        u8(v);
        u8(v >> 8);
    }
    void u32(std::uint32_t v) {
        u16(v);
        u16(v >> 16);
    }
    void zeros(std::size_t n) { bytes.insert(bytes.end(), n, 0); }
    void text(const char* s, std::size_t n) {
        std::size_t len = std::strlen(s);
        for (std::size_t i = 0; i < n; ++i) u8(i < len ? std::uint8_t(s[i]) : 0);
    }
};

inline void writeEnvelopePoints(Writer& w, const Envelope& e) {
    for (std::size_t i = 0; i < 12; ++i) {
        EnvelopePoint p = i < e.points.size() ? e.points[i] : EnvelopePoint{0, 0};
        w.u16(p.tick);
        w.u16(p.value);
    }
}

inline std::uint8_t pointCount(const Envelope& e) {
    return e.count ? e.count : std::uint8_t(e.points.size());
}

inline void writeSampleData(Writer& w, const Sample& s) {
    if (!s.raw.empty()) {
        w.bytes.insert(w.bytes.end(), s.raw.begin(), s.raw.end());
        return;
    }
    std::int32_t previous = 0;
    for (std::int16_t f : s.frames) {
        if (s.sixteenBit) {
            w.u16(std::uint16_t(f - previous));
            previous = f;
        } else {
            std::int32_t high = f >> 8;
            w.u8(std::uint8_t(high - previous));
            previous = high;
        }
    }
}

inline void writeInstrument(Writer& w, const Instrument& ins) {
    const std::size_t start = w.bytes.size();
    const std::uint32_t count =
        ins.sampleCountField >= 0 ? std::uint32_t(ins.sampleCountField) : ins.samples.size();
    const std::uint32_t size = ins.headerSize ? ins.headerSize : (count ? 263 : 29);
    w.u32(size);
    w.text("instrument", 22);
    w.u8(0);
    w.u16(count);
    if (count > 0) {
        w.u32(40);
        for (std::uint8_t m : ins.sampleMap) w.u8(m);
        writeEnvelopePoints(w, ins.volume);
        writeEnvelopePoints(w, ins.panning);
        w.u8(pointCount(ins.volume));
        w.u8(pointCount(ins.panning));
        w.u8(ins.volume.sustain);
        w.u8(ins.volume.loopStart);
        w.u8(ins.volume.loopEnd);
        w.u8(ins.panning.sustain);
        w.u8(ins.panning.loopStart);
        w.u8(ins.panning.loopEnd);
        w.u8(ins.volume.type);
        w.u8(ins.panning.type);
        w.u8(ins.vibratoType);
        w.u8(ins.vibratoSweep);
        w.u8(ins.vibratoDepth);
        w.u8(ins.vibratoRate);
        w.u16(ins.fadeout);
    }
    while (w.bytes.size() < start + size) w.u8(0);
    if (count == 0 || count > 16) return;
    for (const Sample& s : ins.samples) {
        const std::uint32_t unit = s.sixteenBit ? 2 : 1;
        w.u32(s.raw.empty() ? std::uint32_t(s.frames.size()) * unit : s.rawLength);
        w.u32(s.loopStart * unit);
        w.u32(s.loopLength * unit);
        w.u8(s.volume);
        w.u8(std::uint8_t(s.finetune));
        w.u8(s.type | (s.sixteenBit ? 0x10 : 0));
        w.u8(s.panning);
        w.u8(std::uint8_t(s.relativeNote));
        w.u8(0);
        w.text("sample", 22);
    }
    for (const Sample& s : ins.samples) writeSampleData(w, s);
}

inline void writePattern(Writer& w, const Pattern& p, std::uint16_t channels) {
    std::vector<std::uint8_t> data = p.packed;
    if (data.empty() && !p.emptyPacked) {
        for (std::size_t i = 0; i < std::size_t(p.rows) * channels; ++i) {
            XmCell c = i < p.cells.size() ? p.cells[i] : XmCell{0, 0, 0, 0, 0};
            // Always the flagged form, so any note byte can be stored.
            std::uint8_t flags = 0x80;
            const std::uint8_t fields[5] = {c.note, c.instrument, c.volumeColumn, c.effect,
                                            c.parameter};
            for (int f = 0; f < 5; ++f)
                if (fields[f]) flags |= std::uint8_t(1 << f);
            data.push_back(flags);
            for (int f = 0; f < 5; ++f)
                if (fields[f]) data.push_back(fields[f]);
        }
    }
    w.u32(9);
    w.u8(0);
    w.u16(p.rows);
    w.u16(p.emptyPacked ? 0 : std::uint32_t(data.size()));
    w.bytes.insert(w.bytes.end(), data.begin(), data.end());
}

inline std::vector<std::uint8_t> buildXm(const Song& song) {
    Writer w;
    w.text(kXmMagic, kXmMagicLength);
    w.text("test song", 20);
    w.u8(0x1A);
    w.text("zavex tests", 20);
    w.u16(0x0104);
    w.u32(276);
    w.u16(song.songLengthField >= 0 ? std::uint32_t(song.songLengthField) : song.orders.size());
    w.u16(song.restart);
    w.u16(song.channels);
    w.u16(song.patterns.size());
    w.u16(song.instrumentCountField >= 0 ? std::uint32_t(song.instrumentCountField)
                                         : song.instruments.size());
    w.u16(song.flags);
    w.u16(song.speed);
    w.u16(song.bpm);
    for (std::size_t i = 0; i < 256; ++i) w.u8(i < song.orders.size() ? song.orders[i] : 0);
    for (const Pattern& p : song.patterns) writePattern(w, p, song.channels);
    for (const Instrument& ins : song.instruments) writeInstrument(w, ins);
    return w.bytes;
}

// A cell as the song stores it.
inline XmCell cell(std::uint8_t note, std::uint8_t instrument = 0, std::uint8_t volume = 0,
                   std::uint8_t effect = 0, std::uint8_t parameter = 0) {
    return XmCell{note, instrument, volume, effect, parameter};
}

// One pattern of rows x channels with the given cells placed at (row, channel).
struct PlacedCell {
    int row;
    int channel;
    XmCell cell;
};
inline Pattern patternOf(std::uint16_t rows, std::uint16_t channels,
                         std::initializer_list<PlacedCell> placed) {
    Pattern p;
    p.rows = rows;
    p.cells.assign(std::size_t(rows) * channels, XmCell{0, 0, 0, 0, 0});
    for (const PlacedCell& c : placed) p.cells[std::size_t(c.row) * channels + c.channel] = c.cell;
    return p;
}

// A two-channel song of one 16-row pattern: a looped 16-bit sawtooth on
// channel 0 from row 0, a second note on channel 1 from row 4, a volume
// change on row 8, a key release on row 12.
inline Song demoSong() {
    Song song;
    song.channels = 2;
    Sample saw;
    saw.sixteenBit = true;
    for (int i = 0; i < 64; ++i) saw.frames.push_back(std::int16_t((i - 32) * 600));
    saw.type = 1;
    saw.loopStart = 0;
    saw.loopLength = 64;
    Instrument ins;
    ins.samples = {saw};
    song.instruments = {ins};
    song.patterns = {patternOf(16, 2,
                               {{0, 0, cell(49, 1)},
                                {4, 1, cell(56, 1)},
                                {8, 0, cell(0, 0, 0x30)}, // set volume 32
                                {12, 1, cell(97)}})};
    return song;
}

} // namespace xmtest
