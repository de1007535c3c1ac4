// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The sines and powers of two in the replay's pitch arithmetic, each worked
// out once for every input the formulas are given in practice, by the very
// expressions of the formulas themselves (below), so that a value read from
// a table is the value the formula gives: the truncations the periods and
// frequencies depend on stay exactly where they were. An input outside a
// table is worked out directly.
//
// A context (xm/context.h) makes one set when it is made; its songs reach it
// from playSong on. Read-only after that, from any thread.

#include <cstdint>

// The formulas, the one home of their constants and widths.
// trunc(2^(x / 768) 8363) for x = 4608 - period + delta of the linear table
// (the largest int32 for a result beyond it).
std::int32_t linearFrequencyOf(std::int64_t x);
// A(m) = trunc(13.375 2^((132 - m) / 12)), the Amiga period of note m.
std::int32_t amigaBaseOf(std::int32_t note);
// trunc(|sin(q 2 pi / 64)| 256), the vibrato sine's magnitude at phase q.
std::int32_t vibratoSineOf(std::int32_t phase);
// trunc(sin(a 2 pi / 256) 64), the auto-vibrato sine at phase a.
std::int32_t autoVibratoSineOf(std::int32_t phase);

struct PitchTables {
    PitchTables();

    // Frequencies from 84 Hz to 850 kHz: past both ends of what a voice
    // plays, and every note of a linear song with vibrato.
    static constexpr std::int32_t kLinearLow = -5120;
    static constexpr std::int32_t kLinearHigh = 5119;
    // Notes 0 to 255 with their neighbours and an arpeggio of up to 15 above.
    static constexpr std::int32_t kAmigaLow = -1;
    static constexpr std::int32_t kAmigaHigh = 272;

    std::int32_t linearFrequency(std::int64_t x) const {
        return x >= kLinearLow && x <= kLinearHigh ? linear[x - kLinearLow] : linearFrequencyOf(x);
    }
    std::int32_t amigaBase(std::int32_t note) const {
        return note >= kAmigaLow && note <= kAmigaHigh ? amiga[note - kAmigaLow]
                                                       : amigaBaseOf(note);
    }
    std::int32_t vibratoSine(std::int32_t phase) const {
        return phase >= -32 && phase < 32 ? vibrato[phase + 32] : vibratoSineOf(phase);
    }
    std::int32_t autoVibratoSine(std::int32_t phase) const {
        return phase >= 0 && phase < 256 ? autoVibrato[phase] : autoVibratoSineOf(phase);
    }

    std::int32_t linear[kLinearHigh - kLinearLow + 1];
    std::int32_t amiga[kAmigaHigh - kAmigaLow + 1];
    std::int32_t vibrato[64];      // phases -32 to 31
    std::int32_t autoVibrato[256]; // phases 0 to 255
};
