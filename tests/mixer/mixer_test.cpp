// SPDX-License-Identifier: GPL-3.0-or-later
#include "mixer/mixer.h"
#include "mixer/output_rate.h"
#include "tests/mixer/test_sample.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

class MixerTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(createVoicePool(testMixer(), 44100)); }
    void TearDown() override { freeVoicePool(testMixer()); }

    // A voice at full left gain with no ramp pending, so the left channel
    // reads back the interpolated sample value itself.
    static MixChannel* fullLeftVoice(std::int32_t index, const SampleView& sample) {
        MixChannel* voice = voiceAt(testMixer(), index);
        setVoiceVolume(voice, 255);
        setVoicePanning(voice, 0);
        voice->rampLeft = voice->rampTargetLeft = 255;
        voice->rampRight = voice->rampTargetRight = 0;
        setVoiceFrequency(testMixer(), voice, 44100);
        EXPECT_EQ(bindSample(testMixer(), index, &sample), index);
        return voice;
    }

    static std::vector<float> mix(std::int32_t frames) {
        std::vector<float> area(2 * static_cast<std::size_t>(frames), 0.0f);
        mixVoices(testMixer(), area.data(), frames);
        return area;
    }
};

TEST_F(MixerTest, PoolHasVoicesInIndexOrder) {
    for (std::int32_t i = 0; i < kVoiceCount; ++i) {
        MixChannel* voice = voiceAt(testMixer(), i);
        ASSERT_NE(voice, nullptr);
        EXPECT_EQ(voice->index, i);
        EXPECT_EQ(voice->sample, nullptr);
        if (i > 0) {
            EXPECT_EQ(voice->prev, voiceAt(testMixer(), i - 1));
        }
    }
    EXPECT_EQ(voiceAt(testMixer(), -1), nullptr);
    EXPECT_EQ(voiceAt(testMixer(), 256), nullptr);
    freeVoicePool(testMixer());
    EXPECT_EQ(voiceAt(testMixer(), 0), nullptr);
    EXPECT_TRUE(stopVoice(testMixer(), 3)); // harmless without a pool
    TestSample s(rampValues(4), kLoopNone, 0, 0);
    EXPECT_EQ(bindSample(testMixer(), 0, &s.sample), -1);
}

TEST_F(MixerTest, FrequencyBecomesStepAtOutputRate) {
    struct Case {
        std::int32_t hz;
        std::uint32_t step, fraction;
    };
    const Case cases[] = {
        {44100, 1, 0},     {8363, 0, 814485521u},
        {50, 0, 9739154u}, // raised to 100 Hz: 100 * 2^32 / 44100
        {1000000, 16, 0},  // lowered to 705600 Hz
        {88200, 2, 0},
    };
    for (const Case& c : cases) {
        MixChannel* voice = voiceAt(testMixer(), 0);
        setVoiceFrequency(testMixer(), voice, c.hz);
        EXPECT_EQ(voice->step, c.step) << c.hz;
        EXPECT_EQ(voice->stepFraction, c.fraction) << c.hz;
    }
}

TEST_F(MixerTest, GainsFollowLinearPanLaw) {
    struct Case {
        std::int32_t volume, panning;
        std::uint8_t left, right;
    };
    const Case cases[] = {
        {127, 255, 0, 127}, {127, 0, 127, 0},
        {127, 128, 63, 63}, {100, 256, 0, 100}, // a negative product truncates toward zero
        {0, 77, 0, 0},
    };
    for (const Case& c : cases) {
        MixChannel* voice = voiceAt(testMixer(), 9);
        setVoiceVolume(voice, c.volume);
        setVoicePanning(voice, c.panning);
        EXPECT_EQ(voice->leftGain, c.left) << c.volume << "/" << c.panning;
        EXPECT_EQ(voice->rightGain, c.right) << c.volume << "/" << c.panning;
    }
}

TEST_F(MixerTest, BindStartsAtOffsetUnlessPastLoopEnd) {
    TestSample s(rampValues(12), kLoopForward, 2, 6); // loop end 8
    MixChannel* voice = voiceAt(testMixer(), 1);
    voice->startOffset = 7;
    voice->direction = kVoiceBackward;
    voice->positionFraction = 5;
    ASSERT_EQ(bindSample(testMixer(), 1, &s.sample), 1);
    EXPECT_EQ(voice->position, 7u);
    EXPECT_EQ(voice->positionFraction, 0u);
    EXPECT_EQ(voice->startOffset, 0u);
    EXPECT_EQ(voice->direction, kVoiceForward);

    voice->startOffset = 8; // at the loop end: start over
    bindSample(testMixer(), 1, &s.sample);
    EXPECT_EQ(voice->position, 0u);
    EXPECT_EQ(bindSample(testMixer(), 1, nullptr), -1);
    EXPECT_EQ(voice->sample, &s.sample);
    EXPECT_EQ(bindSample(testMixer(), 256, &s.sample), -1);

    EXPECT_TRUE(stopVoice(testMixer(), 1));
    EXPECT_EQ(voice->sample, nullptr);
    EXPECT_EQ(voice->position, 0u);
}

TEST_F(MixerTest, SampleWithoutLoopEndsAndFallsSilent) {
    TestSample s(rampValues(10), kLoopNone, 0, 0);
    MixChannel* voice = fullLeftVoice(0, s.sample);
    const auto area = mix(16);
    for (int i = 0; i < 10; ++i) EXPECT_FLOAT_EQ(area[2 * i], 100.0f * (i + 1)) << i;
    for (int i = 10; i < 16; ++i) EXPECT_EQ(area[2 * i], 0.0f) << i;
    for (int i = 0; i < 16; ++i) EXPECT_EQ(area[2 * i + 1], 0.0f) << i;
    EXPECT_EQ(voice->sample, nullptr);
    EXPECT_EQ(voice->position, 0u);
}

TEST_F(MixerTest, ForwardLoopRepeatsLoopFrames) {
    TestSample s(rampValues(10), kLoopForward, 4, 6);
    MixChannel* voice = fullLeftVoice(0, s.sample);
    const auto area = mix(16);
    const int expected[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 4, 5, 6, 7, 8, 9};
    for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(area[2 * i], 100.0f * (expected[i] + 1)) << i;
    EXPECT_EQ(voice->position, 4u);
    EXPECT_EQ(voice->sample, &s.sample);
}

TEST_F(MixerTest, ForwardLoopWrapsLargeStepsInsideLoop) {
    // Step 7 over a loop of 3 frames: each wrap subtracts the loop length
    // until the position is back below the end.
    TestSample s(rampValues(12), kLoopForward, 6, 3);
    MixChannel* voice = fullLeftVoice(0, s.sample);
    setVoiceFrequency(testMixer(), voice, 7 * 44100);
    const auto area = mix(3);
    EXPECT_FLOAT_EQ(area[0], 100.0f); // frame 0
    EXPECT_FLOAT_EQ(area[2], 800.0f); // frame 7
    EXPECT_FLOAT_EQ(area[4], 900.0f); // 14 -> 8
    EXPECT_EQ(voice->position, 6u);   // 15 -> 6
}

TEST_F(MixerTest, PingPongReflectsJustInsideTheEnds) {
    TestSample s(rampValues(10), kLoopPingPong, 4, 6);
    MixChannel* voice = fullLeftVoice(0, s.sample);
    const auto area = mix(16);
    for (int i = 0; i < 10; ++i) EXPECT_FLOAT_EQ(area[2 * i], 100.0f * (i + 1)) << i;
    // Backward just below 10, 9, 8, 7, 6, 5: each reads almost all of the
    // frame above (the guard frame repeats frame 9).
    const float backward[6] = {1000, 1000, 900, 800, 700, 600};
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(area[2 * (10 + i)], backward[i], 0.01) << i;
    EXPECT_EQ(voice->position, 4u);
    EXPECT_EQ(voice->positionFraction, 0u);
    EXPECT_EQ(voice->direction, kVoiceForward);

    const auto next = mix(2);
    EXPECT_FLOAT_EQ(next[0], 500.0f);
    EXPECT_FLOAT_EQ(next[2], 600.0f);
}

TEST_F(MixerTest, PingPongFromLoopStartZeroStaysInsideSample) {
    // With this step the backward run lands exactly on frame 0 after some
    // 500 frames; mirrored half a step inside, the position would wrap below
    // the sample's start.
    TestSample s(rampValues(7), kLoopPingPong, 0, 7);
    MixChannel* voice = fullLeftVoice(0, s.sample);
    voice->step = 2;
    voice->stepFraction = 2396406114u;
    for (int span = 0; span < 40; ++span) {
        mix(25);
        ASSERT_LT(voice->position, 7u) << span;
    }
}

// Loops that start at frame 0 can put the position a hair below the sample:
// the boundary count works on cut fractions, so a pass may end a little past
// the loop start or a little short of the loop end. The position arithmetic
// runs on as it is; the missing frame before the sample reads as frame 0.
TEST_F(MixerTest, PingPongBelowLoopStartZeroReadsFrameZero) {
    struct Case {
        const char* what;
        std::uint32_t position, fraction, step, stepFraction;
        std::vector<float> left;
        std::uint32_t endPosition, endFraction;
    };
    const Case cases[] = {
        // Steps of 1 + 255 * 2^-32 from 2 + 256 * 2^-32 count 3 frames to the
        // start; the third lies 254 * 2^-32 below frame 0. Reflected to
        // 0 - (-(1 + 509 * 2^-32)) - 2^-32.
        {"last frame past the start", 2, 256, 1, 255, {300, 200, 100}, 1, 508},
        // Landing exactly on 0 reflects to -2^-32, which reads frame 0, and
        // steps on from there.
        {"landing on the start", 2, 0, 1, 0, {300, 200, 100, 200}, 1, 0xFFFFFFFFu},
    };
    for (const Case& c : cases) {
        TestSample s(rampValues(8), kLoopPingPong, 0, 6);
        MixChannel* voice = fullLeftVoice(0, s.sample);
        voice->position = c.position;
        voice->positionFraction = c.fraction;
        voice->step = c.step;
        voice->stepFraction = c.stepFraction;
        voice->direction = kVoiceBackward;
        const auto area = mix(static_cast<std::int32_t>(c.left.size()));
        for (std::size_t i = 0; i < c.left.size(); ++i)
            EXPECT_EQ(area[2 * i], c.left[i]) << c.what << " frame " << i;
        EXPECT_EQ(voice->position, c.endPosition) << c.what;
        EXPECT_EQ(voice->positionFraction, c.endFraction) << c.what;
        EXPECT_EQ(voice->direction, kVoiceForward) << c.what;
    }
}

TEST_F(MixerTest, ForwardLoopFromZeroWrapsPassEndingShortOfLoopEnd) {
    // The position 2^-32 below the loop end counts 0 frames to the boundary,
    // so the loop wraps at once: the whole frames lose the loop length until
    // they are below the loop end, unsigned, which from loopEnd - 1 first
    // wraps below zero and comes down to (2^32 - 1) mod loopLength. Where the
    // loop length divides 2^32 that is where it started and would repeat for
    // ever; the position then goes back one loop length, to -2^-32.
    struct Case {
        std::uint32_t loopLength;
        float left;
        std::uint32_t endPosition;
    };
    const Case cases[] = {
        {3, 200, 1},           // to 0 + (1 - 2^-32), then one frame
        {6, 500, 4},           // to 3 + (1 - 2^-32), then one frame
        {4, 100, 0},           // back to -2^-32: reads frame 0
        {1, 100, 0xFFFFFFFFu}, // back to -2^-32 after the frame as well
    };
    for (const Case& c : cases) {
        TestSample s(rampValues(8), kLoopForward, 0, c.loopLength);
        MixChannel* voice = fullLeftVoice(0, s.sample);
        voice->position = c.loopLength - 1;
        voice->positionFraction = 0xFFFFFFFFu;
        const auto area = mix(1);
        EXPECT_EQ(area[0], c.left) << c.loopLength;
        EXPECT_EQ(voice->position, c.endPosition) << c.loopLength;
        EXPECT_EQ(voice->positionFraction, 0xFFFFFFFFu) << c.loopLength;
    }
}

TEST_F(MixerTest, SilentVoiceMovesOnLikeAnAudibleOne) {
    // A voice at gain 0 adds nothing, but its position, direction and end
    // must follow exactly what mixing would have done, loops included, so a
    // note faded to silence comes back in at the right place.
    for (const std::uint8_t loop : {kLoopNone, kLoopForward, kLoopPingPong}) {
        freeVoicePool(testMixer());
        ASSERT_TRUE(createVoicePool(testMixer(), 44100));
        TestSample s(rampValues(50), loop, 10, 33);
        MixChannel* loud = fullLeftVoice(0, s.sample);
        MixChannel* silent = fullLeftVoice(1, s.sample);
        setVoiceVolume(silent, 0);
        silent->rampLeft = silent->rampTargetLeft = 0;
        for (MixChannel* voice : {loud, silent}) setVoiceFrequency(testMixer(), voice, 30011);
        for (const std::int32_t span : {7, 100, 1, 300}) {
            mix(span);
            EXPECT_EQ(silent->sample, loud->sample) << int{loop} << " " << span;
            EXPECT_EQ(silent->position, loud->position) << int{loop} << " " << span;
            EXPECT_EQ(silent->positionFraction, loud->positionFraction);
            EXPECT_EQ(silent->direction, loud->direction);
        }
    }
}

TEST_F(MixerTest, InterpolatesBetweenFrames) {
    TestSample s({0, 1000, 3000, 3000}, kLoopNone, 0, 0);
    fullLeftVoice(0, s.sample);
    setVoiceFrequency(testMixer(), voiceAt(testMixer(), 0), 22050); // half a frame per output frame
    const auto area = mix(5);
    const float expected[5] = {0, 500, 1000, 2000, 3000};
    for (int i = 0; i < 5; ++i) EXPECT_FLOAT_EQ(area[2 * i], expected[i]) << i;
}

TEST_F(MixerTest, FirstNoteFadesInOverRampFrames) {
    TestSample s(std::vector<std::int16_t>(400, 1000), kLoopNone, 0, 0);
    MixChannel* voice = voiceAt(testMixer(), 2);
    setVoiceFrequency(testMixer(), voice, 44100);
    setVoiceVolume(voice, 127);
    setVoicePanning(voice, 0); // left gain 127, right 0
    bindSample(testMixer(), 2, &s.sample);
    const auto area = mix(200);

    const double step = static_cast<float>(127.0 / 255.0 / 128.0);
    EXPECT_EQ(area[0], 0.0f);
    for (int n : {1, 64, 127}) EXPECT_NEAR(area[2 * n], 1000.0 * step * n, 1e-3) << n;
    for (int n = 128; n < 200; ++n) EXPECT_FLOAT_EQ(area[2 * n], 1000.0f * (127.0f / 255.0f));
    for (int n = 0; n < 200; ++n) EXPECT_EQ(area[2 * n + 1], 0.0f);
    EXPECT_EQ(voice->rampLeft, 127);
    EXPECT_EQ(voice->rampFramesLeft, 0);
}

TEST_F(MixerTest, RampCarriesAcrossSpansFromRoundedGain) {
    TestSample s(std::vector<std::int16_t>(400, 1000), kLoopNone, 0, 0);
    MixChannel* voice = voiceAt(testMixer(), 0);
    setVoiceFrequency(testMixer(), voice, 44100);
    setVoiceVolume(voice, 127);
    setVoicePanning(voice, 0);
    bindSample(testMixer(), 0, &s.sample);
    mix(50);
    EXPECT_EQ(voice->rampFramesLeft, 78);
    // 50 increments of 127/255/128: 255 * that is 49.6..., stored as 50.
    EXPECT_EQ(voice->rampLeft, 50);
    const auto area = mix(78);
    EXPECT_NEAR(area[0], 1000.0 * 50 / 255.0, 1e-3); // resumes from the byte
    EXPECT_EQ(voice->rampFramesLeft, 0);
    EXPECT_EQ(voice->rampLeft, 127);
}

TEST_F(MixerTest, RampCutAtLoopBoundaryResumesFromRoundedGain) {
    // A ramp from 0 to 127 over a loop of 10 frames: the pass stops at the
    // loop end after 10 increments (255 * gain = 9.92), and the next pass
    // starts from the byte 10, not from where the increments had got to.
    TestSample s(std::vector<std::int16_t>(10, 1000), kLoopForward, 0, 10);
    MixChannel* voice = voiceAt(testMixer(), 0);
    setVoiceFrequency(testMixer(), voice, 44100);
    setVoiceVolume(voice, 127);
    setVoicePanning(voice, 0);
    bindSample(testMixer(), 0, &s.sample);
    const auto area = mix(12);
    const double step = static_cast<float>(127.0 / 255.0 / 128.0);
    EXPECT_NEAR(area[2 * 9], 1000.0 * 9 * step, 1e-3);
    EXPECT_EQ(area[2 * 10], static_cast<float>(1000.0 * (10 / 255.0)));
    EXPECT_EQ(area[2 * 11], static_cast<float>(1000.0 * (10 / 255.0 + step)));
    EXPECT_EQ(voice->rampFramesLeft, 128 - 12);
    EXPECT_EQ(voice->rampLeft, 12); // 255 * (10 / 255 + 2 steps) = 11.98
}

TEST_F(MixerTest, NewTargetMidRampStartsFullRampFromCurrentGain) {
    TestSample s(std::vector<std::int16_t>(600, 1000), kLoopNone, 0, 0);
    MixChannel* voice = voiceAt(testMixer(), 0);
    setVoiceFrequency(testMixer(), voice, 44100);
    setVoiceVolume(voice, 127);
    setVoicePanning(voice, 0);
    bindSample(testMixer(), 0, &s.sample);
    mix(64);
    const std::uint8_t reached = voice->rampLeft;
    EXPECT_EQ(reached, 64); // 63.5 up to float error, rounds to 64

    setVoiceVolume(voice, 0);
    const auto area = mix(1);
    EXPECT_NEAR(area[0], 1000.0 * reached / 255.0, 1e-3);
    EXPECT_EQ(voice->rampFramesLeft, 127); // a fresh ramp of 128, one frame done
    EXPECT_EQ(voice->rampTargetLeft, 0);
    EXPECT_FLOAT_EQ(voice->rampStepLeft, static_cast<float>(-64.0 / 255.0 / 128.0));
    mix(127);
    EXPECT_EQ(voice->rampLeft, 0);
}

TEST_F(MixerTest, RampContinuesOnRetriggerFromAudibleGain) {
    TestSample s(std::vector<std::int16_t>(40, 1000), kLoopNone, 0, 0);
    MixChannel* voice = fullLeftVoice(0, s.sample);
    mix(100); // plays out and goes idle at full gain
    ASSERT_EQ(voice->sample, nullptr);
    EXPECT_EQ(voice->rampLeft, 255);
    setVoiceVolume(voice, 0);
    bindSample(testMixer(), 0, &s.sample);
    const auto area = mix(2);
    EXPECT_FLOAT_EQ(area[0], 1000.0f); // starts where the last note left off
    EXPECT_LT(area[2], 1000.0f);
}

TEST_F(MixerTest, ManyVoicesSumWithoutLimit) {
    TestSample s(std::vector<std::int16_t>(64, 30000), kLoopForward, 0, 64);
    for (int i = 0; i < 4; ++i) fullLeftVoice(i, s.sample);
    const auto area = mix(8);
    EXPECT_FLOAT_EQ(area[14], 120000.0f);
    std::vector<std::int16_t> out(16);
    convertBlock(out.data(), area.data(), 8);
    EXPECT_EQ(out[14], 32767);
}

TEST_F(MixerTest, ZeroOrNegativeCountsDoNothing) {
    TestSample s(rampValues(10), kLoopNone, 0, 0);
    MixChannel* voice = fullLeftVoice(0, s.sample);
    float area[4] = {1, 2, 3, 4};
    mixVoices(testMixer(), area, 0);
    mixVoices(testMixer(), area, -5);
    EXPECT_EQ(voice->position, 0u);
    EXPECT_EQ(area[0], 1.0f);
    std::int16_t out[4] = {7, 7, 7, 7};
    convertBlock(out, area, 0);
    convertBlock(nullptr, area, 2);
    convertBlock(out, nullptr, 2);
    EXPECT_EQ(out[0], 7);
}

TEST(ConvertBlock, RoundsHalfToEvenAndClips) {
    const float in[] = {2.5f,      3.5f,     -2.5f,     0.49f, 32767.5f,
                        -40000.0f, 40000.0f, -32768.5f, 1.5f,  -0.5f};
    const std::int16_t expected[] = {2, 4, -2, 0, 32767, -32768, 32767, -32768, 2, 0};
    std::int16_t out[10] = {};
    convertBlock(out, in, 5);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(out[i], expected[i]) << in[i];
}

} // namespace
