// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Small modules of other formats, built byte by byte as their trackers save
// them: a four-channel Protracker MOD ("M.K.") and a Scream Tracker 3 S3M,
// one pattern each and one 8-bit sample, with the cells a test puts in.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace moduletest {

inline void putBe16(std::vector<std::uint8_t>& out, std::size_t at, std::uint16_t v) {
    out[at] = std::uint8_t(v >> 8);
    out[at + 1] = std::uint8_t(v);
}
inline void putLe16At(std::vector<std::uint8_t>& out, std::size_t at, std::uint16_t v) {
    out[at] = std::uint8_t(v);
    out[at + 1] = std::uint8_t(v >> 8);
}
inline void putLe32At(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
    putLe16At(out, at, std::uint16_t(v));
    putLe16At(out, at + 2, std::uint16_t(v >> 16));
}

// The sample both formats carry: a ramp, so its frames are easy to check.
inline std::vector<std::int8_t> rampSample(std::size_t frames = 64) {
    std::vector<std::int8_t> s(frames);
    for (std::size_t i = 0; i < frames; ++i) s[i] = std::int8_t(int(i % 128) - 64);
    return s;
}

struct ModCell {
    int row, channel;
    std::uint16_t period; // 0 none; 428 is Protracker's C-2
    std::uint8_t sample;  // 1..31, 0 none
    std::uint8_t effect;  // 0..15
    std::uint8_t parameter;
};

// M.K. module: title, 31 sample headers (the first in use, looping over its
// second half, volume 48, finetune 0), one order, one pattern of 64 rows.
inline std::vector<std::uint8_t> buildMod(const std::vector<ModCell>& cells,
                                          const std::vector<std::int8_t>& sample = rampSample()) {
    constexpr std::size_t kHeaders = 20, kHeaderSize = 30, kOrders = 20 + 31 * 30;
    std::vector<std::uint8_t> out(kOrders + 2 + 128 + 4 + 64 * 4 * 4, 0);
    const std::string title = "fixture mod";
    std::copy(title.begin(), title.end(), out.begin());
    const auto words = std::uint16_t(sample.size() / 2);
    putBe16(out, kHeaders + 22, words);
    out[kHeaders + 24] = 0;  // finetune
    out[kHeaders + 25] = 48; // volume
    putBe16(out, kHeaders + 26, std::uint16_t(words / 2));
    putBe16(out, kHeaders + 28, std::uint16_t(words / 2));
    for (int i = 1; i < 31; ++i) putBe16(out, kHeaders + i * kHeaderSize + 28, 1); // no loop
    out[kOrders] = 1;                                                              // song length
    out[kOrders + 1] = 127; // restart byte as Protracker writes it
    std::copy_n("M.K.", 4, out.begin() + long(kOrders + 2 + 128));
    const std::size_t patterns = kOrders + 2 + 128 + 4;
    for (const ModCell& c : cells) {
        const std::size_t at = patterns + std::size_t(c.row * 16 + c.channel * 4);
        out[at] = std::uint8_t((c.sample & 0xF0) | (c.period >> 8));
        out[at + 1] = std::uint8_t(c.period);
        out[at + 2] = std::uint8_t((c.sample & 0x0F) << 4 | c.effect);
        out[at + 3] = c.parameter;
    }
    for (std::int8_t v : sample) out.push_back(std::uint8_t(v));
    return out;
}

struct S3mCell {
    int row, channel;
    std::uint8_t note;       // 0xFF none, 0xFE cut, else octave << 4 | semitone
    std::uint8_t instrument; // 0 none
    std::uint8_t volume;     // 0xFF none, else 0..64
    std::uint8_t command;    // 0 none, 1 = A ... 26 = Z
    std::uint8_t info;
};

// Scream Tracker 3 module: 4 channels (left, right, left, right), one
// order, one instrument (the ramp at c2spd, volume 40, no loop), one
// pattern of 64 rows.
// A stereo sample holds its left frames, then its right ones.
inline std::vector<std::uint8_t> buildS3m(const std::vector<S3mCell>& cells,
                                          std::uint32_t c2spd = 8363, bool stereo = false,
                                          const std::vector<std::int8_t>& sample = rampSample()) {
    std::vector<std::uint8_t> out(0x60, 0);
    const std::string title = "fixture s3m";
    std::copy(title.begin(), title.end(), out.begin());
    out[0x1C] = 0x1A;
    out[0x1D] = 16;               // module type
    putLe16At(out, 0x20, 2);      // orders, padded to an even count
    putLe16At(out, 0x22, 1);      // instruments
    putLe16At(out, 0x24, 1);      // patterns
    putLe16At(out, 0x28, 0x1320); // made with Scream Tracker 3.20
    putLe16At(out, 0x2A, 2);      // samples are unsigned
    std::copy_n("SCRM", 4, out.begin() + 0x2C);
    out[0x30] = 64;   // global volume
    out[0x31] = 6;    // speed
    out[0x32] = 125;  // tempo
    out[0x33] = 0xB0; // stereo, master volume 48
    for (int ch = 0; ch < 32; ++ch)
        out[std::size_t(0x40 + ch)] = ch < 4 ? std::uint8_t((ch & 1) ? 8 + ch : ch) : 0xFF;
    out.push_back(0);    // order 0: pattern 0
    out.push_back(0xFF); // end of the song
    const std::size_t pointers = out.size();
    out.resize(pointers + 4, 0);
    auto paragraph = [&](std::size_t at) {
        out.resize((out.size() + 15) / 16 * 16, 0);
        putLe16At(out, at, std::uint16_t(out.size() / 16));
    };
    paragraph(pointers);
    const std::size_t instrument = out.size();
    out.resize(instrument + 80, 0);
    out[instrument] = 1; // a sample
    putLe32At(out, instrument + 16, std::uint32_t(sample.size()));
    out[instrument + 28] = 40; // volume
    out[instrument + 31] = stereo ? 2 : 0;
    putLe32At(out, instrument + 32, c2spd);
    std::copy_n("SCRS", 4, out.begin() + long(instrument + 76));
    paragraph(pointers + 2);
    const std::size_t pattern = out.size();
    out.resize(pattern + 2, 0);
    for (int row = 0; row < 64; ++row) {
        for (const S3mCell& c : cells) {
            if (c.row != row) continue;
            std::uint8_t what = std::uint8_t(c.channel);
            if (c.note != 0xFF || c.instrument) what |= 32;
            if (c.volume != 0xFF) what |= 64;
            if (c.command) what |= 128;
            out.push_back(what);
            if (what & 32) out.insert(out.end(), {c.note, c.instrument});
            if (what & 64) out.push_back(c.volume);
            if (what & 128) out.insert(out.end(), {c.command, c.info});
        }
        out.push_back(0);
    }
    putLe16At(out, pattern, std::uint16_t(out.size() - pattern));
    out.resize((out.size() + 15) / 16 * 16, 0);
    const std::size_t data = out.size();
    out[instrument + 13] = std::uint8_t((data / 16) >> 16);
    putLe16At(out, instrument + 14, std::uint16_t(data / 16));
    for (int side = 0; side < (stereo ? 2 : 1); ++side)
        for (std::int8_t v : sample) out.push_back(std::uint8_t(v + 128)); // unsigned
    return out;
}

struct ItCell {
    int row;
    std::uint8_t note;       // 0..119 (60 is C-5), 255 note off; 254 none here
    std::uint8_t instrument; // 0 none
};

// Impulse Tracker module in instrument mode with linear slides: one
// channel, one instrument with the given new-note action (0 cut, 1
// continue, 2 note off, 3 note fade) over one looped 8-bit sample, one
// pattern of 16 rows.
inline std::vector<std::uint8_t> buildIt(const std::vector<ItCell>& cells, std::uint8_t nna,
                                         const std::vector<std::int8_t>& sample = rampSample()) {
    std::vector<std::uint8_t> out(0xC0, 0);
    std::copy_n("IMPM", 4, out.begin());
    putLe16At(out, 0x20, 2); // orders: 0, end
    putLe16At(out, 0x22, 1);
    putLe16At(out, 0x24, 1);
    putLe16At(out, 0x26, 1);
    putLe16At(out, 0x28, 0x0214);
    putLe16At(out, 0x2A, 0x0214);
    putLe16At(out, 0x2C, 1 | 4 | 8); // stereo, instruments, linear slides
    out[0x30] = 128;                 // global volume
    out[0x31] = 48;                  // mixing volume
    out[0x32] = 6;                   // speed
    out[0x33] = 125;                 // tempo
    out[0x34] = 128;                 // separation
    for (int ch = 0; ch < 64; ++ch) {
        out[std::size_t(0x40 + ch)] = 32; // centre
        out[std::size_t(0x80 + ch)] = 64;
    }
    out.push_back(0);
    out.push_back(255);
    const std::size_t offsets = out.size();
    out.resize(offsets + 12, 0);
    const std::size_t instrument = out.size();
    putLe32At(out, offsets, std::uint32_t(instrument));
    out.resize(instrument + 554, 0);
    std::copy_n("IMPI", 4, out.begin() + long(instrument));
    out[instrument + 0x11] = nna;
    out[instrument + 0x18] = 128;       // global volume
    out[instrument + 0x19] = 32 | 0x80; // no default panning
    putLe16At(out, instrument + 0x1C, 0x0214);
    out[instrument + 0x1E] = 1;
    for (int n = 0; n < 120; ++n) {
        out[instrument + 0x40 + std::size_t(2 * n)] = std::uint8_t(n);
        out[instrument + 0x41 + std::size_t(2 * n)] = 1;
    }
    const std::size_t header = out.size();
    putLe32At(out, offsets + 4, std::uint32_t(header));
    out.resize(header + 0x50, 0);
    std::copy_n("IMPS", 4, out.begin() + long(header));
    out[header + 0x11] = 64;       // global volume
    out[header + 0x12] = 1 | 0x10; // has a sample, loops
    out[header + 0x13] = 64;       // volume
    out[header + 0x2E] = 1;        // signed
    putLe32At(out, header + 0x30, std::uint32_t(sample.size()));
    putLe32At(out, header + 0x38, std::uint32_t(sample.size()));
    putLe32At(out, header + 0x3C, 8363);
    const std::size_t pattern = out.size();
    putLe32At(out, offsets + 8, std::uint32_t(pattern));
    out.resize(pattern + 8, 0);
    putLe16At(out, pattern + 2, 16);
    for (int row = 0; row < 16; ++row) {
        for (const ItCell& c : cells) {
            if (c.row != row) continue;
            out.push_back(1 | 0x80); // channel 1, a mask follows
            out.push_back(std::uint8_t(1 | (c.instrument ? 2 : 0)));
            out.push_back(c.note);
            if (c.instrument) out.push_back(c.instrument);
        }
        out.push_back(0);
    }
    putLe16At(out, pattern, std::uint16_t(out.size() - pattern - 8));
    putLe32At(out, header + 0x48, std::uint32_t(out.size()));
    for (std::int8_t v : sample) out.push_back(std::uint8_t(v));
    return out;
}

} // namespace moduletest
