// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Hand-made samples for mixer tests: frames laid out as the loader lays them
// out, with the guard frame at the loop end and spare frames after it.

#include "mixer/mixer.h"
#include "mixer/sample_view.h"

#include <cstdint>
#include <vector>

struct TestSample {
    std::vector<std::int16_t> frames;
    SampleView sample{};

    // frames 0..length-1 from the list; loopType kLoopNone plays them once.
    TestSample(std::vector<std::int16_t> values, std::uint8_t loopType, std::uint32_t loopStart,
               std::uint32_t loopLength)
        : frames(std::move(values)) {
        const auto length = static_cast<std::uint32_t>(frames.size());
        frames.resize(length + 8, 0);
        sample.length = length;
        sample.loopType = loopType;
        sample.loopStart = loopType == kLoopNone ? 0 : loopStart;
        sample.loopLength = loopType == kLoopNone ? length : loopLength;
        const std::uint32_t end = sample.loopStart + sample.loopLength;
        frames[end] = loopType == kLoopPingPong ? frames[end - 1] : frames[sample.loopStart];
        sample.data = frames.data();
    }
};

// Frames 0..length-1 holding 100, 200, 300, ... so a position reads back.
inline std::vector<std::int16_t> rampValues(std::uint32_t length) {
    std::vector<std::int16_t> values(length);
    for (std::uint32_t i = 0; i < length; ++i) values[i] = static_cast<std::int16_t>(100 * (i + 1));
    return values;
}

// The mixer these tests drive: their own, shared by nothing else.
inline Mixer& testMixer() {
    static Mixer mixer;
    return mixer;
}
