// SPDX-License-Identifier: GPL-3.0-or-later
#include "mixer/output_rate.h"

#include "mixer/mixer.h"

#include <bit>

// Dividing by the rate without a division. Every step is the quotient
// q = floor(N / d) of N = frequency 2^32 by the rate d, where the frequency
// is below 2^20 (voices clamp it to 705600) so N < 2^52, and 1 <= d < 2^31.
// With L = ceil(log2 d) and s = 52 + L, the multiplier m = ceil(2^s / d) lies
// in [2^52, 2^53), and q = floor(N m / 2^s), the product taking at most 105
// bits. Why that is exact: m d = 2^s + e with 0 <= e < d, so
//   N m / 2^s = N / d + N e / (d 2^s),
// and the second term is below N / 2^s <= 1 / d, because N < 2^52 and d <= 2^L
// give N d < 2^s. Writing N = q d + r with 0 <= r <= d - 1,
//   q <= N m / 2^s < q + r / d + 1 / d <= q + 1,
// so rounding down gives q. (The step's whole and fraction, frequency div d
// and ((frequency mod d) 2^32) div d, are the upper and lower 32 bits of q.)
namespace {

constexpr std::uint32_t kNumeratorBits = 52;

void setStepReciprocal(Mixer& mixer, std::int32_t rate) {
    if (rate <= 0) {
        mixer.stepMultiplier = 0;
        mixer.stepShift = 0;
        return;
    }
    const auto d = static_cast<std::uint64_t>(rate);
    const auto ceilLog2 = static_cast<std::uint32_t>(std::bit_width(d - 1));
    const std::uint32_t shift = kNumeratorBits + ceilLog2;
    // ceil(2^shift / d) by long division in two 32-bit digits: 2^(shift - 32)
    // is at most 2^51, and each remainder times 2^32 stays below 2^63.
    const std::uint64_t high = (std::uint64_t{1} << (shift - 32)) / d;
    const std::uint64_t rest = ((std::uint64_t{1} << (shift - 32)) % d) << 32;
    mixer.stepMultiplier = (high << 32) + rest / d + (rest % d != 0 ? 1 : 0);
    mixer.stepShift = shift;
}

} // namespace

void setOutputRate(Mixer& mixer, std::int32_t newRate) {
    mixer.rate.store(newRate, std::memory_order_relaxed);
    const std::int32_t frames =
        newRate > 0 ? static_cast<std::int32_t>(std::int64_t{newRate} * 128 / 44100) : 0;
    mixer.ramp.store(frames, std::memory_order_relaxed);
    mixer.rampReciprocal.store(frames > 0 ? 1.0f / static_cast<float>(frames) : 0.0f,
                               std::memory_order_relaxed);
    setStepReciprocal(mixer, newRate);
}

std::uint64_t stepAtRate(const Mixer& mixer, std::uint32_t frequency) {
    const unsigned __int128 n = static_cast<unsigned __int128>(frequency) << 32;
    return static_cast<std::uint64_t>((n * mixer.stepMultiplier) >> mixer.stepShift);
}

std::int32_t outputRate(const Mixer& mixer) {
    return mixer.rate.load(std::memory_order_relaxed);
}

std::int32_t rampFrames(const Mixer& mixer) {
    return mixer.ramp.load(std::memory_order_relaxed);
}

float rampFramesReciprocal(const Mixer& mixer) {
    return mixer.rampReciprocal.load(std::memory_order_relaxed);
}
