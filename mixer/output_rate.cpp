// SPDX-License-Identifier: GPL-3.0-or-later
#include "mixer/output_rate.h"

#include <atomic>

namespace {

// Written only while no mixer thread runs; relaxed atomics keep the odd
// read from another thread (a status line) well defined.
std::atomic<std::int32_t> rate{0};
std::atomic<std::int32_t> ramp{0};
std::atomic<float> rampReciprocal{0.0f};

} // namespace

void setOutputRate(std::int32_t newRate) {
    rate.store(newRate, std::memory_order_relaxed);
    const std::int32_t frames =
        newRate > 0 ? static_cast<std::int32_t>(std::int64_t{newRate} * 128 / 44100) : 0;
    ramp.store(frames, std::memory_order_relaxed);
    rampReciprocal.store(frames > 0 ? 1.0f / static_cast<float>(frames) : 0.0f,
                         std::memory_order_relaxed);
}

std::int32_t outputRate() {
    return rate.load(std::memory_order_relaxed);
}

std::int32_t rampFrames() {
    return ramp.load(std::memory_order_relaxed);
}

float rampFramesReciprocal() {
    return rampReciprocal.load(std::memory_order_relaxed);
}
