// SPDX-License-Identifier: GPL-3.0-or-later
#include "mixer/output_rate.h"

#include "mixer/mixer.h"

void setOutputRate(Mixer& mixer, std::int32_t newRate) {
    mixer.rate.store(newRate, std::memory_order_relaxed);
    const std::int32_t frames =
        newRate > 0 ? static_cast<std::int32_t>(std::int64_t{newRate} * 128 / 44100) : 0;
    mixer.ramp.store(frames, std::memory_order_relaxed);
    mixer.rampReciprocal.store(frames > 0 ? 1.0f / static_cast<float>(frames) : 0.0f,
                               std::memory_order_relaxed);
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
