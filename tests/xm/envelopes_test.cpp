// SPDX-License-Identifier: GPL-3.0-or-later
#include "mixer/mixer.h"
#include "tests/xm/song_fixture.h"
#include "xm/envelopes.h"
#include "xm/pitch_tables.h"
#include "xm/replay.h"

#include <gtest/gtest.h>

#include <vector>

using namespace xmtest;

namespace {

// Points fill volumeEnvelope from index 0, so callers pass no more than that array holds.
XmInstrument volumeEnvelope(std::initializer_list<EnvelopePoint> points, std::uint8_t type,
                            std::uint8_t sustain = 0, std::uint8_t loopStart = 0,
                            std::uint8_t loopEnd = 0) {
    XmInstrument ins{};
    int i = 0;
    for (const EnvelopePoint& p : points) ins.volumeEnvelope[i++] = p;
    ins.volumePointCount = std::uint8_t(points.size());
    ins.volumeType = type;
    ins.volumeSustainPoint = sustain;
    ins.volumeLoopStart = loopStart;
    ins.volumeLoopEnd = loopEnd;
    return ins;
}

// Steps a fresh channel's volume envelope as the engine does and collects
// the output of every tick.
std::vector<int> walk(XmChannel& c, const XmInstrument& ins, int ticks) {
    std::vector<int> out;
    for (int i = 0; i < ticks; ++i) {
        if (!c.volumeEnvelopeDone) stepEnvelope(c, ins, EnvelopeKind::kVolume);
        out.push_back(c.volumeEnvelopeOutput);
    }
    return out;
}

XmChannel freshChannel() {
    XmChannel c{};
    // resetInstrument puts the envelope back to its start, so walk's first step returns point 0.
    resetInstrument(c, emptySample);
    return c;
}

TEST(XmEnvelopes, FallingEnvelopeEndsOnItsLastPoint) {
    XmInstrument ins = volumeEnvelope({{0, 64}, {10, 0}}, kEnvelopeOn);
    XmChannel c = freshChannel();
    // The step is in 16.16 fixed point: −64 × 65536 / 10 = −419430.4, kept as −419430. Outputs
    // truncate, so 57.6 gives 57.
    EXPECT_EQ(walk(c, ins, 12), (std::vector<int>{64, 57, 51, 44, 38, 32, 25, 19, 12, 6, 0, 0}));
    EXPECT_EQ(c.volumeEnvelopeStep, -419430);
    EXPECT_EQ(c.volumeEnvelopeDone, 1);
}

TEST(XmEnvelopes, SustainHoldsUntilKeyOff) {
    XmInstrument ins =
        volumeEnvelope({{0, 0}, {4, 64}, {8, 32}}, kEnvelopeOn | kEnvelopeSustain, 1);
    XmChannel c = freshChannel();
    // Sustain point 1 is tick 4 at 64. The envelope stops there until keyOff, then falls by 8 a
    // tick to the last point.
    EXPECT_EQ(walk(c, ins, 8), (std::vector<int>{0, 16, 32, 48, 64, 64, 64, 64}));
    c.keyOff = 1;
    EXPECT_EQ(walk(c, ins, 6), (std::vector<int>{64, 56, 48, 40, 32, 32}));
    EXPECT_EQ(c.volumeEnvelopeDone, 1);
}

TEST(XmEnvelopes, LoopRepeatsForever) {
    XmInstrument ins = volumeEnvelope({{0, 0}, {4, 64}}, kEnvelopeOn | kEnvelopeLoop, 0, 0, 1);
    XmChannel c = freshChannel();
    // Loop end 1 sends the position back to point 0 on reaching tick 4, so 64 is never output.
    EXPECT_EQ(walk(c, ins, 12), (std::vector<int>{0, 16, 32, 48, 0, 16, 32, 48, 0, 16, 32, 48}));
    EXPECT_EQ(c.volumeEnvelopeDone, 0);
}

TEST(XmEnvelopes, PointsOnTheSameTickGiveAFlatStep) {
    // No division by the zero tick distance: the segment is flat, and the
    // point behind it (whose tick has passed) is never reached again.
    XmInstrument ins = volumeEnvelope({{0, 0}, {2, 40}, {2, 10}, {4, 0}}, kEnvelopeOn);
    XmChannel c = freshChannel();
    EXPECT_EQ(walk(c, ins, 6), (std::vector<int>{0, 20, 40, 40, 40, 40}));
    EXPECT_EQ(c.volumeEnvelopeStep, 0);
}

TEST(XmEnvelopes, PanningEnvelopeMovesThePanningByItsReach) {
    struct Case {
        int panning, output, voicePanning;
    };
    // With panning 128, output 64 moves the voice to 256 and output 0 moves it to 0. Panning 20
    // does not move at either end.
    const Case cases[] = {
        {128, 64, 256}, {128, 0, 0},   {128, 32, 128}, {20, 64, 20},
        {20, 0, 20},    {64, 64, 128}, {200, 40, 208}, {255, 0, 255},
    };
    // voiceAt needs the pool made first, and the pool is freed once all cases have run.
    ASSERT_TRUE(createVoicePool(xmtest::mixer(), 44100));
    XmSong song{};
    song.flags = kXmLinearFrequencies;
    for (const Case& k : cases) {
        XmChannel c{};
        c.voice = voiceAt(xmtest::mixer(), 0);
        c.panning = k.panning;
        c.panningEnvelopeOutput = k.output;
        // applyToVoice sends only the parts named in updateFlags, here panning.
        c.updateFlags = kUpdatePanning;
        applyToVoice(c, emptySample, song);
        EXPECT_EQ(voiceAt(xmtest::mixer(), 0)->panning, k.voicePanning)
            << k.panning << " " << k.output;
    }
    freeVoicePool(xmtest::mixer());
}

TEST(XmEnvelopes, VoiceVolumeCombinesEveryFactor) {
    struct Case {
        int volume, delta, envelope, fadeout, global, voiceVolume;
    };
    // All factors at full give 127, and halving any one gives 63. 40, 50, 40000 and 60 give 127 ×
    // 0.625 × 0.78125 × 0.61 × 0.9375 ≈ 35.5, stored as 35.
    const Case cases[] = {
        {64, 0, 64, 65536, 64, 127}, {32, 0, 64, 65536, 64, 63}, {64, -64, 64, 65536, 64, 0},
        {64, 0, 32, 65536, 64, 63},  {64, 0, 64, 32768, 64, 63}, {64, 0, 64, 65536, 16, 31},
        {1, 0, 1, 65536, 64, 0},     {40, 0, 50, 40000, 60, 35},
    };
    ASSERT_TRUE(createVoicePool(xmtest::mixer(), 44100));
    XmSong song{};
    for (const Case& k : cases) {
        XmChannel c{};
        c.voice = voiceAt(xmtest::mixer(), 0);
        c.volume = k.volume;
        c.volumeDelta = k.delta;
        c.volumeEnvelopeOutput = k.envelope;
        c.fadeoutVolume = k.fadeout;
        song.globalVolume = k.global;
        c.updateFlags = kUpdateVolume;
        applyToVoice(c, emptySample, song);
        EXPECT_EQ(voiceAt(xmtest::mixer(), 0)->volume, k.voiceVolume)
            << k.volume << " " << k.envelope;
    }
    freeVoicePool(xmtest::mixer());
}

TEST(XmEnvelopes, AutoVibratoWaveforms) {
    struct Case {
        std::uint8_t type, depth, sweep, rate;
        std::vector<int> deltas;
    };
    // Rate 64 moves a quarter of the 256-step cycle per call, so five calls show one full period.
    // Sweep 4 lets the depth grow over its first ticks.
    const std::vector<Case> cases = {
        {0, 16, 0, 64, {0, 15, 0, -16, 0}},     // sine
        {1, 16, 0, 64, {16, 16, -16, -16, 16}}, // square
        {2, 8, 0, 64, {0, -4, 8, 4, 0}},        // ramp down
        {3, 8, 0, 64, {0, 4, 8, -4, 0}},        // ramp up
        {0, 16, 4, 64, {0, 3, 0, -12, 0}},      // sine, growing over 4 ticks
        {7, 16, 0, 64, {0, 0, 0, 0, 0}},        // no such waveform
    };
    for (const Case& k : cases) {
        XmInstrument ins{};
        ins.vibratoType = k.type;
        ins.vibratoDepth = k.depth;
        ins.vibratoSweep = k.sweep;
        ins.vibratoRate = k.rate;
        XmChannel c = freshChannel();
        std::vector<int> deltas;
        for (std::size_t t = 0; t < k.deltas.size(); ++t) {
            c.periodDelta = 0;
            c.updateFlags = 0;
            autoVibrato(c, ins);
            // Each call asks for a new frequency, even when the delta is 0.
            EXPECT_EQ(c.updateFlags, kUpdateFrequency);
            deltas.push_back(c.periodDelta);
        }
        EXPECT_EQ(deltas, k.deltas) << int(k.type) << " sweep " << int(k.sweep);
        // The sweep counter stops at the sweep value, which is 0 when there is no sweep.
        EXPECT_EQ(c.autoVibratoSweepTicks, k.sweep);
    }
}

TEST(XmEnvelopes, AutoVibratoRampShapes) {
    XmInstrument down{};
    down.vibratoType = 2;
    down.vibratoDepth = 64;
    XmInstrument up = down;
    up.vibratoType = 3;
    struct Case {
        int position, down, up;
    };
    // depth 64: the delta is the waveform value itself.
    const Case cases[] = {{0, 0, 0}, {127, -64, 63}, {128, 64, 64}, {129, 63, -64}, {255, 0, -1}};
    for (const Case& k : cases) {
        XmChannel a{}, b{};
        a.autoVibratoPosition = b.autoVibratoPosition = k.position;
        autoVibrato(a, down);
        autoVibrato(b, up);
        EXPECT_EQ(a.periodDelta, k.down) << k.position;
        EXPECT_EQ(b.periodDelta, k.up) << k.position;
    }
}

TEST(XmEnvelopes, VibratoWaveforms) {
    struct Case {
        std::uint8_t control;
        std::int8_t position;
        int delta;
    };
    // The low bits of vibratoControl choose the waveform, and 0x14 matches 0. The phase is signed,
    // from −32 to 31.
    const Case cases[] = {
        {0, 8, -44},  {0, 16, -60}, {0, -8, 44}, {0, 0, 0},   {1, 8, -16},    {1, -8, 12},
        {1, -32, 60}, {1, 0, 0},    {2, 5, -60}, {3, -5, 60}, {0x14, 8, -44},
    };
    for (const Case& k : cases) {
        XmChannel c{};
        c.vibratoControl = k.control;
        c.vibratoPosition = k.position;
        c.vibratoDepth = 8;
        vibrato(c);
        EXPECT_EQ(c.periodDelta, k.delta) << int(k.control) << " " << int(k.position);
        EXPECT_EQ(c.vibratoPosition, k.position) << "the phase moves elsewhere";
    }
}

TEST(XmPitch, NotePeriods) {
    struct Case {
        int note, finetune, linear, amiga;
    };
    // Linear period is 7680 − 64 × note − finetune / 2, with C truncation. So −3 gives 4609 and −1
    // leaves 4608. Amiga periods halve each octave: 1712, 856, 428 and then 107 at note 96.
    const Case cases[] = {
        {48, 0, 4608, 1712},  {48, 127, 4545, 1616}, {48, -128, 4672, 1813}, {60, 0, 3840, 856},
        {72, 0, 3072, 428},   {96, 0, 1536, 107},    {0, 0, 7680, 27392},    {0, -16, 7688, 27584},
        {48, -1, 4608, 1712}, {48, -3, 4609, 1714},
    };
    const PitchTables tables;
    for (const Case& k : cases) {
        EXPECT_EQ(linearPeriod(k.note, k.finetune), k.linear) << k.note << " " << k.finetune;
        EXPECT_EQ(amigaPeriod(k.note, k.finetune), k.amiga) << k.note << " " << k.finetune;
        EXPECT_EQ(amigaPeriod(k.note, k.finetune, &tables), k.amiga) << k.note << " " << k.finetune;
    }
}

// The tables hold what the formulas give, entry by entry, and an input just
// past either end is worked out rather than read from beside the table.
TEST(XmPitch, TablesHoldTheFormulasValues) {
    const PitchTables t;
    // The loop runs two inputs beyond each end of the table, so the fallback path is compared too.
    for (std::int64_t x = PitchTables::kLinearLow - 2; x <= PitchTables::kLinearHigh + 2; ++x)
        ASSERT_EQ(t.linearFrequency(x), linearFrequencyOf(x)) << x;
    for (std::int32_t m = PitchTables::kAmigaLow - 2; m <= PitchTables::kAmigaHigh + 2; ++m)
        ASSERT_EQ(t.amigaBase(m), amigaBaseOf(m)) << m;
    for (std::int32_t q = -34; q < 34; ++q) ASSERT_EQ(t.vibratoSine(q), vibratoSineOf(q)) << q;
    for (std::int32_t a = -2; a < 258; ++a)
        ASSERT_EQ(t.autoVibratoSine(a), autoVibratoSineOf(a)) << a;
    // Landmarks of the curves, read through the tables.
    EXPECT_EQ(t.linearFrequency(0), 8363);
    EXPECT_EQ(t.amigaBase(48), 1712);
    EXPECT_EQ(t.vibratoSine(8), 181);
    EXPECT_EQ(t.autoVibratoSine(64), 63);
    EXPECT_EQ(t.autoVibratoSine(192), -63);
}

TEST(XmPitch, Frequencies) {
    XmSong linear{};
    linear.flags = kXmLinearFrequencies;
    XmSong amiga{};
    struct Case {
        const XmSong* song;
        int period, delta, hz;
    };
    // Linear: 768 units either way doubles or halves 8363, and a positive delta acts like a lower
    // period. Amiga: the delta adds to the period, so 1700 + 12 matches 1712. A huge negative
    // period is capped at the largest int32.
    const Case cases[] = {
        {&linear, 4608, 0, 8363}, {&linear, 3840, 0, 16726},
        {&linear, 5376, 0, 4181}, {&linear, 7680, 0, 522},
        {&linear, 4545, 0, 8852}, {&linear, 4608, 768, 16726},
        {&amiga, 1712, 0, 8362},  {&amiga, 1700, 12, 8362},
        {&amiga, 856, 0, 16725},  {&linear, -1 << 28, 0, 2147483647},
    };
    const PitchTables tables;
    for (const Case& k : cases) {
        // Worked out directly (a song not yet played) and read from the tables.
        for (const PitchTables* pitch : {static_cast<const PitchTables*>(nullptr), &tables}) {
            XmSong song = *k.song;
            song.pitch = pitch;
            std::int32_t hz = 0;
            EXPECT_TRUE(periodFrequency(song, k.period, k.delta, hz));
            EXPECT_EQ(hz, k.hz) << k.period << " " << k.delta;
        }
    }
    std::int32_t hz = 0;
    EXPECT_FALSE(periodFrequency(linear, 100, -100, hz));
    EXPECT_FALSE(periodFrequency(amiga, 0, 0, hz));
}

TEST(XmPitch, ZeroPeriodSendsNoFrequency) {
    ASSERT_TRUE(createVoicePool(xmtest::mixer(), 44100));
    XmSong song{};
    XmChannel c{};
    c.voice = voiceAt(xmtest::mixer(), 0);
    // With the pool at 44100, asking for 44100 Hz gives step 1, which this test expects to stay.
    setVoiceFrequency(xmtest::mixer(), c.voice, 44100);
    c.updateFlags = kUpdateFrequency;
    // The channel's period is 0, so no frequency is sent: the flag is cleared and the step stays
    // 1.
    applyToVoice(c, emptySample, song);
    EXPECT_EQ(c.updateFlags & kUpdateFrequency, 0);
    EXPECT_EQ(voiceAt(xmtest::mixer(), 0)->step, 1u);
    freeVoicePool(xmtest::mixer());
}

} // namespace
