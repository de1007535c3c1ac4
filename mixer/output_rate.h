// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The output rate and the length derived from it: frames per gain ramp of a
// voice.
//
// Thread safety: setOutputRate only while no mixer thread runs (openSound,
// createVoicePool); the getters anywhere.

#include <cstdint>

struct Mixer; // mixer/mixer.h

// Stores the rate and derives rampFrames = rate * 128 / 44100 and its
// reciprocal, and the multiplier that divides by the rate (stepAtRate).
// Rates below 345 Hz give no ramp at all (gains jump).
void setOutputRate(Mixer& mixer, std::int32_t rate);

std::int32_t outputRate(const Mixer& mixer);

// Frames in every gain ramp: 128 at 44100 Hz.
std::int32_t rampFrames(const Mixer& mixer);

// 1 / rampFrames as a 32-bit float (0 when rampFrames is 0).
float rampFramesReciprocal(const Mixer& mixer);

// frequency * 2^32 / outputRate rounded down, the 32.32 step of a voice, for
// a frequency of 0 to 2^20 - 1 Hz and a rate of at least 1: the quotient
// without a division (see output_rate.cpp for why it is exact).
std::uint64_t stepAtRate(const Mixer& mixer, std::uint32_t frequency);
