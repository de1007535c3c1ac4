// SPDX-License-Identifier: GPL-3.0-or-later
#include "mixer/mixer.h"
#include "mixer/output_rate.h"
#include "tests/mixer/test_sample.h"

#include <gtest/gtest.h>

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
