// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Instruments made in code: band-limited pulse, saw and triangle waves,
// detuned stacks, simple FM and additive tones, and noise drums, shaped by a
// resonant low-pass filter and an amplitude contour, then cut into a short
// sample with a loop where the sound sustains.
//
// Pitch: a tonal sample holds kCycleFrames frames per cycle and gets the
// relative note and finetune that make note C-4 sound at 261.63 Hz. A drum
// sample is made at the rate note C-4 plays it (two octaves up, 33452 Hz).

#include "tools/convert/xm_writer.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zavex::song {

inline constexpr int kCycleFrames = 64;

enum class Wave { kPulse, kSaw, kTriangle, kSine, kSupersaw, kFm, kOrgan, kKick, kSnare, kHat };

struct SynthRecipe {
    Wave wave = Wave::kSaw;
    double width = 0.5;                 // pulse: share of the cycle spent high
    double cutoff = 20000;              // low-pass cutoff, Hz, where the sound sustains
    double cutoffStart = 0;             // cutoff at the first frame (0: no sweep)
    double sweepMs = 0;                 // time the cutoff takes from cutoffStart to cutoff
    double resonance = 0.7;             // filter Q
    double attackMs = 2;                // fade-in that keeps the start from clicking
    double decayMs = 0;                 // drums and one-shots: time to fall by 60 dB (0: none)
    double lengthMs = 200;              // one-shots: whole length; looped: frames before the loop
    double detuneCents = 12;            // supersaw: spread of the outer voices
    double ratio = 3.5;                 // fm: modulator frequency over carrier
    double index = 1.5;                 // fm: modulation index where the sound sustains
    double indexStart = 0;              // fm: index at the first frame (0: no change)
    std::vector<double> harmonics{1.0}; // organ: level of harmonic 1, 2, ...
    double tone = 180;                  // drums: body frequency, Hz
    double toneEnd = 50;                // kick: where the body frequency falls to
    double gain = 0.9;                  // peak level, full scale 1
    std::uint32_t seed = 1;             // noise
};

struct SampleShape {
    bool sixteenBit = true;
    XmFileLoop loop = XmFileLoop::kForward; // none for one-shots
    std::uint8_t volume = 64;
    std::uint8_t panning = 128;
};

// The sample for the recipe; deterministic for equal inputs.
XmFileSample synthesize(const SynthRecipe& recipe, const SampleShape& shape,
                        const std::string& name);

} // namespace zavex::song
