// SPDX-License-Identifier: GPL-3.0-or-later
#include "xm/pitch_tables.h"

#include <bit>
#include <cmath>

namespace {

// The pitch constants are single-precision on purpose: periods and
// frequencies truncate, and these exact values decide where.
const float kOneTwelfth = std::bit_cast<float>(0x3DAAAAABu);  // 1/12
const float kOneOver768 = std::bit_cast<float>(0x3AAAAAABu);  // 1/768
const float kLinearCentre = 4608.0f;                          // period of 8363 Hz
constexpr double kVibratoPhaseStep = 2.0 * 0.049087375;       // 2 pi / 64
constexpr double kAutoVibratoPhaseStep = 2.0 * 0.01227184375; // 2 pi / 256

} // namespace

std::int32_t linearFrequencyOf(std::int64_t x) {
    // (4608 - period) + delta, as the sum of the three in double: whole
    // numbers far below 2^53, so it is x itself.
    const double exponent = double(x) * double(kOneOver768);
    const double f = std::pow(2.0, exponent) * 8363.0;
    // Beyond the mixer's range anyway; keep the conversion defined.
    return f < 2147483647.0 ? std::int32_t(f) : 2147483647;
}

std::int32_t amigaBaseOf(std::int32_t note) {
    return std::int32_t(13.375 * std::pow(2.0, double(132 - note) * double(kOneTwelfth)));
}

std::int32_t vibratoSineOf(std::int32_t phase) {
    return std::int32_t(std::fabs(std::sin(double(phase) * kVibratoPhaseStep)) * 256.0);
}

std::int32_t autoVibratoSineOf(std::int32_t phase) {
    return std::int32_t(std::sin(double(phase) * kAutoVibratoPhaseStep) * 64.0);
}

PitchTables::PitchTables() {
    for (std::int32_t x = kLinearLow; x <= kLinearHigh; ++x)
        linear[x - kLinearLow] = linearFrequencyOf(x);
    for (std::int32_t m = kAmigaLow; m <= kAmigaHigh; ++m) amiga[m - kAmigaLow] = amigaBaseOf(m);
    for (std::int32_t q = -32; q < 32; ++q) vibrato[q + 32] = vibratoSineOf(q);
    for (std::int32_t a = 0; a < 256; ++a) autoVibrato[a] = autoVibratoSineOf(a);
}
