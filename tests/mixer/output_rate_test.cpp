// SPDX-License-Identifier: GPL-3.0-or-later
#include "mixer/mixer.h"
#include "mixer/output_rate.h"
#include "tests/mixer/test_sample.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(OutputRate, RampFramesFollowRate) {
    struct Case {
        std::int32_t rate, ramp;
    };
    for (Case c :
         {Case{44100, 128}, Case{48000, 139}, Case{22050, 64}, Case{8000, 23}, Case{344, 0}}) {
        setOutputRate(testMixer(), c.rate);
        EXPECT_EQ(outputRate(testMixer()), c.rate);
        EXPECT_EQ(rampFrames(testMixer()), c.ramp) << c.rate;
    }
    setOutputRate(testMixer(), 44100);
    EXPECT_EQ(rampFramesReciprocal(testMixer()), 1.0f / 128.0f);
}

TEST(OutputRate, LowRatePoolJumpsGainsInsteadOfRamping) {
    ASSERT_TRUE(createVoicePool(testMixer(), 300)); // too slow for a ramp of even one frame
    EXPECT_EQ(rampFrames(testMixer()), 0);
    std::int16_t frames[16] = {1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000};
    SampleView sample{};
    sample.data = frames;
    sample.length = 8;
    sample.loopLength = 8;
    sample.loopType = kLoopNone;
    MixChannel* voice = voiceAt(testMixer(), 0);
    setVoiceFrequency(testMixer(), voice, 300);
    setVoiceVolume(voice, 255);
    setVoicePanning(voice, 0);
    bindSample(testMixer(), 0, &sample);
    float area[4] = {};
    mixVoices(testMixer(), area, 2);
    EXPECT_FLOAT_EQ(area[0], 1000.0f);
    freeVoicePool(testMixer());
}

} // namespace

// The step is worked out with a multiplication by the rate's reciprocal; it
// must be the plain quotient for every frequency a voice takes and every
// rate, checked at the edges of both ranges and, for the usual rates, at
// every frequency.
TEST(OutputRate, StepEqualsTheQuotientOverTheWholeRange) {
    auto quotient = [](std::uint64_t hz, std::uint64_t rate) {
        return ((hz / rate) << 32) | (((hz % rate) << 32) / rate);
    };
    const std::int32_t edgeRates[] = {1,
                                      2,
                                      3,
                                      7,
                                      255,
                                      256,
                                      257,
                                      8000,
                                      11025,
                                      65535,
                                      65536,
                                      65537,
                                      96000,
                                      192000,
                                      705600,
                                      1 << 20,
                                      (1 << 20) + 1,
                                      999983,
                                      1 << 30,
                                      (1 << 30) + 1,
                                      2147483646,
                                      2147483647};
    for (std::int32_t rate : edgeRates) {
        setOutputRate(testMixer(), rate);
        const auto d = static_cast<std::uint32_t>(rate);
        // The ends of the clamped range, the largest 20-bit value, and the
        // frequencies around multiples of the rate, where the remainder wraps.
        std::vector<std::uint32_t> frequencies = {0, 1, 100, 101, 705599, 705600, (1u << 20) - 1};
        for (std::uint32_t k = 1; k <= 3 && std::uint64_t{k} * d < (1u << 20); ++k)
            for (std::uint32_t hz : {k * d - 1, k * d, k * d + 1})
                if (hz < (1u << 20)) frequencies.push_back(hz);
        for (std::uint32_t hz : frequencies)
            ASSERT_EQ(stepAtRate(testMixer(), hz), quotient(hz, d)) << hz << " Hz at " << rate;
    }
    for (std::int32_t rate : {8000, 22050, 44100, 48000, 96000}) {
        setOutputRate(testMixer(), rate);
        for (std::uint32_t hz = 100; hz <= 705600; ++hz)
            ASSERT_EQ(stepAtRate(testMixer(), hz), quotient(hz, static_cast<std::uint32_t>(rate)))
                << hz << " Hz at " << rate;
    }
    setOutputRate(testMixer(), 44100);
}
