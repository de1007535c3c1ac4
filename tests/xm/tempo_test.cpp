// SPDX-License-Identifier: GPL-3.0-or-later
#include "mixer/mixer.h"
#include "mixer/output_rate.h"
#include "xm/song.h"
#include "xm/tempo.h"

#include <gtest/gtest.h>

namespace {

// Each case expects the tick length to be rate × 2.5 / bpm rounded down: 44100 Hz at 125 BPM gives
// 882 frames, and 8000 Hz at 130 BPM gives 153.8, kept as 153.
TEST(Tempo, TickLengthIsFloorOfTwoAndAHalfBeats) {
    struct Case {
        std::int32_t rate, bpm, frames;
    };
    for (Case c : {Case{44100, 125, 882}, Case{44100, 255, 432}, Case{44100, 32, 3445},
                   Case{48000, 125, 960}, Case{8000, 130, 153}}) {
        Mixer mixer;
        setOutputRate(mixer, c.rate);
        XmSong song{};
        song.mixer = &mixer;
        setBpm(&song, c.bpm);
        EXPECT_EQ(song.bpm, c.bpm);
        EXPECT_EQ(song.samplesPerTick, c.frames) << c.rate << " Hz " << c.bpm << " BPM";
    }
    // A null song has to be accepted without a crash; nothing else is checked for it.
    setBpm(nullptr, 125); // ignored
}

TEST(Tempo, TickNeverShorterThanOneFrame) {
    Mixer mixer;
    setOutputRate(mixer, 44100);
    XmSong song{};
    song.mixer = &mixer;
    // A tempo of 0 would divide by zero; the test asks that the zero is still stored and that the
    // tick stays at least one frame long.
    setBpm(&song, 0);
    EXPECT_EQ(song.bpm, 0);
    EXPECT_GE(song.samplesPerTick, 1);
    // An output rate of 0 makes the formula give 0 frames, and the tick is held at exactly 1.
    setOutputRate(mixer, 0);
    setBpm(&song, 125);
    EXPECT_EQ(song.samplesPerTick, 1);
}

} // namespace
