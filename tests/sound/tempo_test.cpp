/*
 * Checks how the output rate sets the gain-ramp length and how BPM sets a song's tick length in
 * frames, including the floors for a zero BPM, a zero rate and a rate too low to ramp. The output
 * rate is shared state that setBpm and the voice pool read, so some tests set 44100 again when
 * they finish; the last test creates and frees its own voice pool.
 */
#include "sound/mixer.h"
#include "sound/tempo.h"
#include "xm/song.h"

#include <gtest/gtest.h>

namespace {

TEST(Tempo, RampFramesFollowRate) {
    struct Case {
        std::int32_t rate, ramp;
    };
    // The table matches rate * 128 / 44100 rounded down: 48000 gives 139.3, so 139, and 344 gives
    // 0.998, so 0.
    for (Case c :
         {Case{44100, 128}, Case{48000, 139}, Case{22050, 64}, Case{8000, 23}, Case{344, 0}}) {
        setOutputRate(c.rate);
        EXPECT_EQ(outputRate(), c.rate);
        EXPECT_EQ(rampFrames(), c.ramp) << c.rate;
    }
    setOutputRate(44100);
    EXPECT_EQ(rampFramesReciprocal(), 1.0f / 128.0f);
}

TEST(Tempo, TickLengthIsFloorOfTwoAndAHalfBeats) {
    struct Case {
        std::int32_t rate, bpm, frames;
    };
    // 44100 * 2.5 / 255 is 432.35, so 432; 8000 * 2.5 / 130 is 153.8, so 153.
    for (Case c : {Case{44100, 125, 882}, Case{44100, 255, 432}, Case{44100, 32, 3445},
                   Case{48000, 125, 960}, Case{8000, 130, 153}}) {
        setOutputRate(c.rate);
        XmSong song{};
        setBpm(&song, c.bpm);
        EXPECT_EQ(song.bpm, c.bpm);
        EXPECT_EQ(song.samplesPerTick, c.frames) << c.rate << " Hz " << c.bpm << " BPM";
    }
    // A null song must be accepted without a crash.
    setBpm(nullptr, 125); // ignored
}

TEST(Tempo, TickNeverShorterThanOneFrame) {
    setOutputRate(44100);
    XmSong song{};
    setBpm(&song, 0);
    EXPECT_EQ(song.bpm, 0);
    EXPECT_GE(song.samplesPerTick, 1);
    // With a zero rate, the BPM formula would give zero frames, so the one-frame floor is what the
    // test sees.
    setOutputRate(0);
    setBpm(&song, 125);
    EXPECT_EQ(song.samplesPerTick, 1);
    setOutputRate(44100);
}

TEST(Tempo, LowRatePoolJumpsGainsInsteadOfRamping) {
    ASSERT_TRUE(createVoicePool(300)); // too slow for a ramp of even one frame
    EXPECT_EQ(rampFrames(), 0);
    // Only the first nine entries are set; the sample length of 8 keeps reads inside them.
    std::int16_t frames[16] = {1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000};
    XmSample sample{};
    sample.data = frames;
    sample.length = 8;
    sample.loopLength = 8;
    sample.loopType = kLoopNone;
    MixChannel* voice = voiceAt(0);
    // The frequency equals the pool's rate of 300.
    setVoiceFrequency(voice, 300);
    setVoiceVolume(voice, 255);
    setVoicePanning(voice, 0);
    bindSample(0, &sample);
    float area[4] = {};
    // Two stereo frames fill the four floats; with no ramp, the first left value is the full 1000
    // rather than a value that rises toward it.
    mixVoices(area, 2);
    EXPECT_FLOAT_EQ(area[0], 1000.0f);
    freeVoicePool();
}

} // namespace
