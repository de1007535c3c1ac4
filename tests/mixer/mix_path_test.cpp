// SPDX-License-Identifier: GPL-3.0-or-later
// The mixer's frame loops come in a plain, an SSE2 and an AVX2 form, chosen
// by the processor; whichever runs, every sample must come out the same to
// the bit. Each path is forced in turn over scenes that reach every kind of
// pass (constant gain and ramps, forward and backward, every loop kind, the
// frame before the sample, tails of one to three frames, steps from the
// slowest to the fastest) and the float areas and voices are compared bit by
// bit with the plain loop's.

#include "mixer/mixer.h"
#include "tests/mixer/test_sample.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Deterministic noise over the whole 16-bit range, its ends included.
std::vector<std::int16_t> noise(std::uint32_t length, std::uint32_t seed) {
    std::vector<std::int16_t> values(length);
    std::uint32_t x = seed;
    for (std::uint32_t i = 0; i < length; ++i) {
        x = x * 1664525u + 1013904223u;
        values[i] = static_cast<std::int16_t>(x >> 16);
    }
    values[length / 3] = 32767;
    values[length / 3 + 1] = -32768;
    return values;
}

struct Scene {
    const char* name;
    std::int32_t rate;
    std::uint8_t loopType;
    std::uint32_t loopStart;
    std::uint32_t loopLength;
};

const Scene kScenes[] = {
    {"once", 44100, kLoopNone, 0, 0},
    {"forward from zero", 44100, kLoopForward, 0, 700},
    {"forward inside", 48000, kLoopForward, 150, 331},
    {"ping-pong from zero", 44100, kLoopPingPong, 0, 333},
    {"ping-pong inside", 22050, kLoopPingPong, 200, 517},
    {"short ping-pong, no ramps", 300, kLoopPingPong, 10, 3},
};

// Spans of the mixing area between two rounds of voice commands.
const std::int32_t kSpans[] = {884, 1, 3, 7, 130, 2, 1000, 5, 441, 64};

struct Outcome {
    std::vector<float> area;
    std::vector<std::uint32_t> voices; // position, fraction, gains of each voice
};

Outcome play(const Scene& scene, MixPath path) {
    Mixer mixer;
    EXPECT_TRUE(setMixPath(mixer, path));
    EXPECT_TRUE(createVoicePool(mixer, scene.rate));
    TestSample sample(noise(1000, 7), scene.loopType, scene.loopStart, scene.loopLength);
    constexpr int kVoices = 24;
    Outcome out;
    std::uint32_t x = 12345;
    auto next = [&x](std::uint32_t below) {
        x = x * 22695477u + 1u;
        return (x >> 8) % below;
    };
    for (std::size_t round = 0; round < std::size(kSpans); ++round) {
        for (int v = 0; v < kVoices; ++v) {
            MixChannel* voice = voiceAt(mixer, v);
            // Steps from 100 Hz to the 705600 Hz ceiling; now and then a new
            // gain (a ramp), a new start (reading from frame 0 or a wild
            // offset) or a silent voice.
            if (round == 0 || next(3) == 0)
                setVoiceFrequency(mixer, voice, static_cast<std::int32_t>(100 + next(720000)));
            if (round == 0 || next(2) == 0) {
                setVoiceVolume(voice, v % 7 == 0 ? 0 : static_cast<std::int32_t>(next(128)));
                setVoicePanning(voice, static_cast<std::int32_t>(next(257)));
            }
            if (round == 0 || next(5) == 0) {
                voice->startOffset = next(1200);
                bindSample(mixer, v, &sample.sample);
            }
        }
        std::vector<float> area(2 * static_cast<std::size_t>(kSpans[round]), 0.25f);
        mixVoices(mixer, area.data(), kSpans[round]);
        out.area.insert(out.area.end(), area.begin(), area.end());
    }
    for (int v = 0; v < kVoices; ++v) {
        const MixChannel* voice = voiceAt(mixer, v);
        out.voices.insert(out.voices.end(),
                          {voice->position, voice->positionFraction,
                           static_cast<std::uint32_t>(voice->direction), voice->rampLeft,
                           voice->rampRight, static_cast<std::uint32_t>(voice->rampFramesLeft),
                           voice->sample ? 1u : 0u});
    }
    return out;
}

TEST(MixPath, PlainLoopIsAlwaysThereAndTheBestIsSupported) {
    EXPECT_TRUE(mixPathSupported(MixPath::kScalar));
    EXPECT_TRUE(mixPathSupported(bestMixPath()));
    Mixer mixer;
    EXPECT_EQ(mixer.mixPath, bestMixPath());
#if defined(__x86_64__)
    EXPECT_TRUE(mixPathSupported(MixPath::kSse2));
#endif
    if (!mixPathSupported(MixPath::kAvx2)) {
        EXPECT_FALSE(setMixPath(mixer, MixPath::kAvx2));
        EXPECT_EQ(mixer.mixPath, bestMixPath());
    }
}

TEST(MixPath, EveryPathGivesTheSameBits) {
    int compared = 0;
    for (const Scene& scene : kScenes) {
        SCOPED_TRACE(scene.name);
        const Outcome plain = play(scene, MixPath::kScalar);
        ASSERT_FALSE(plain.area.empty());
        for (MixPath path : {MixPath::kSse2, MixPath::kAvx2}) {
            if (!mixPathSupported(path)) continue;
            SCOPED_TRACE(static_cast<int>(path));
            const Outcome other = play(scene, path);
            ASSERT_EQ(other.area.size(), plain.area.size());
            // Bit by bit: even the sign of a zero must agree.
            std::size_t differing = 0;
            for (std::size_t i = 0; i < plain.area.size(); ++i)
                differing += std::memcmp(&plain.area[i], &other.area[i], sizeof(float)) != 0;
            EXPECT_EQ(differing, 0u);
            EXPECT_EQ(other.voices, plain.voices);
            ++compared;
        }
    }
    if (compared == 0) GTEST_SKIP() << "this processor runs the plain loop only";
}

} // namespace
