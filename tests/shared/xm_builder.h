/*
 * Turns a song held in plain fields into XM bytes. build() writes the fixed lead, then the song
 * header with its 256-byte order table, then every pattern as unpacked five-byte cells, then every
 * instrument with its sample headers and delta-coded 16-bit frames, all little-endian. Set
 * channels before calling addPattern, because each pattern's cell count is fixed from channels at
 * that moment and build() writes the current channels into the header. demoSong fills in one
 * instrument and one pattern with a few events.
 */
#pragma once

// Writes small XM files in memory, so tests load real songs through the
// player's own input path.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

struct XmBuilder {
    struct Cell {
        std::uint8_t note = 0, instrument = 0, volume = 0, effect = 0, parameter = 0;
    };
    struct Pattern {
        int rows = 0;
        std::vector<Cell> cells; // rows x channels
    };
    struct Sample {
        std::vector<std::int16_t> frames;
        std::uint8_t type = 0;                       // bit 0 forward loop, bit 1 ping-pong
        std::uint32_t loopStart = 0, loopLength = 0; // frames
        std::uint8_t volume = 64, panning = 128;
        std::int8_t finetune = 0, relativeNote = 0;
    };
    struct Instrument {
        std::vector<Sample> samples;
        int declaredSamples = -1; // sample count written to the file (-1: samples.size())
    };

    int channels = 2;
    // In XM, bit 0 of flags selects the linear frequency table, so the default 1 makes songs
    // linear.
    std::uint16_t speed = 6, bpm = 125, flags = 1, restart = 0;
    std::vector<std::uint8_t> orders{0};
    std::vector<Pattern> patterns;
    std::vector<Instrument> instruments;

    // New cells start zeroed, that is, empty. The returned reference points into patterns, and a
    // later addPattern may reallocate that vector, so take references only after all patterns are
    // added.
    Pattern& addPattern(int rows) {
        patterns.push_back(
            Pattern{rows, std::vector<Cell>(static_cast<std::size_t>(rows * channels))});
        return patterns.back();
    }
    // A row-major lookup with no range check: row must be below the pattern's rows and channel
    // below channels. With 2 channels, row 4 channel 1 is cell 9.
    Cell& cell(Pattern& pattern, int row, int channel) {
        return pattern.cells[static_cast<std::size_t>(row * channels + channel)];
    }

    std::vector<std::uint8_t> build() const {
        std::vector<std::uint8_t> out;
        bytes(out, "Extended Module: ", 17);
        pad(out, 20);
        out.push_back(0x1A);
        pad(out, 20);
        // Version 1.04, then header size 276, counted from the size field itself: 4 bytes, eight
        // 16-bit fields (16 bytes) and the 256-byte order table. With the 60 lead bytes, patterns
        // start at offset 336.
        u16(out, 0x0104);
        u32(out, 276);
        u16(out, static_cast<std::uint16_t>(orders.size()));
        u16(out, restart);
        u16(out, static_cast<std::uint16_t>(channels));
        u16(out, static_cast<std::uint16_t>(patterns.size()));
        u16(out, static_cast<std::uint16_t>(instruments.size()));
        u16(out, flags);
        u16(out, speed);
        u16(out, bpm);
        // The table is always 256 bytes: unused entries are 0 and entries past 256 are dropped.
        for (int i = 0; i < 256; ++i)
            out.push_back(i < static_cast<int>(orders.size()) ? orders[static_cast<std::size_t>(i)]
                                                              : 0);
        for (const Pattern& p : patterns) {
            u32(out, 9);
            out.push_back(0);
            u16(out, static_cast<std::uint16_t>(p.rows));
            // Every cell is written in full, five bytes and no packing flags, so the size is cells
            // × 5: 16 rows × 2 channels gives 160 bytes.
            u16(out, static_cast<std::uint16_t>(p.cells.size() * 5));
            for (const Cell& c : p.cells) {
                out.push_back(c.note);
                out.push_back(c.instrument);
                out.push_back(c.volume);
                out.push_back(c.effect);
                out.push_back(c.parameter);
            }
        }
        for (const Instrument& ins : instruments) writeInstrument(out, ins);
        return out;
    }

private:
    static void u16(std::vector<std::uint8_t>& out, std::uint16_t v) {
        out.push_back(static_cast<std::uint8_t>(v));
        out.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    static void u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
        u16(out, static_cast<std::uint16_t>(v));
        u16(out, static_cast<std::uint16_t>(v >> 16));
    }
    static void pad(std::vector<std::uint8_t>& out, std::size_t n) { out.insert(out.end(), n, 0); }
    static void bytes(std::vector<std::uint8_t>& out, const char* text, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) out.push_back(static_cast<std::uint8_t>(text[i]));
    }

    static void writeInstrument(std::vector<std::uint8_t>& out, const Instrument& ins) {
        // declaredSamples lets a test put a header count that differs from the samples written;
        // the sample headers and data below follow samples, not count.
        const int count =
            ins.declaredSamples >= 0 ? ins.declaredSamples : static_cast<int>(ins.samples.size());
        if (count == 0) {
            u32(out, 29);
            pad(out, 23);
            u16(out, 0);
            return;
        }
        // 263 = 29 + 4 (sample header size) + 96 (map) + 96 (two 48-byte envelopes) + 14 + 2
        // (fadeout) + 22, matching the writes below.
        u32(out, 263);
        pad(out, 23);
        u16(out, static_cast<std::uint16_t>(count));
        u32(out, 40);
        pad(out, 96); // every note plays sample 0
        pad(out, 96); // envelope points
        pad(out, 14); // counts, sustain and loop points, types, auto-vibrato
        u16(out, 0);  // fadeout
        pad(out, 22);
        for (const Sample& s : ins.samples) {
            // Lengths and loop bounds are in bytes, hence × 2; the 0x10 bit on type marks every
            // sample 16-bit.
            u32(out, static_cast<std::uint32_t>(s.frames.size() * 2));
            u32(out, s.loopStart * 2);
            u32(out, s.loopLength * 2);
            out.push_back(s.volume);
            out.push_back(static_cast<std::uint8_t>(s.finetune));
            out.push_back(static_cast<std::uint8_t>(s.type | 0x10));
            out.push_back(s.panning);
            out.push_back(static_cast<std::uint8_t>(s.relativeNote));
            pad(out, 23);
        }
        for (const Sample& s : ins.samples) {
            std::int16_t previous = 0;
            for (std::int16_t frame : s.frames) {
                // Each frame is stored as its difference from the previous one, wrapping in 16
                // bits, with previous reset to 0 per sample; frames -19200, -18600 become -19200
                // and 600.
                u16(out, static_cast<std::uint16_t>(frame - previous));
                previous = frame;
            }
        }
    }
};

// A two-channel song of one 16-row pattern: a looped sawtooth on channel 0
// from row 0, a second note on channel 1 from row 4, a volume change on row 8.
inline XmBuilder demoSong() {
    XmBuilder b;
    XmBuilder::Sample saw;
    for (int i = 0; i < 64; ++i) saw.frames.push_back(static_cast<std::int16_t>((i - 32) * 600));
    saw.type = 1;
    saw.loopStart = 0;
    saw.loopLength = 64;
    b.instruments.push_back(XmBuilder::Instrument{{saw}, -1});
    XmBuilder::Pattern& p = b.addPattern(16);
    // Notes count up from 1 = C-0 in steps of twelve per octave, so 49 is C-4 and 56 is the G
    // above it.
    b.cell(p, 0, 0) = {49, 1, 0, 0, 0};
    b.cell(p, 4, 1) = {56, 1, 0, 0, 0};
    b.cell(p, 8, 0).volume = 0x30; // set volume 32
    b.cell(p, 12, 1) = {97, 0, 0, 0, 0};
    return b;
}
