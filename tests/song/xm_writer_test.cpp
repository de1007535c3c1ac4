// SPDX-License-Identifier: GPL-3.0-or-later
// The XM writer against our own loader: what it writes reads back field for
// field, and what the format cannot hold is refused before a byte is written.

#include "common/byte_order.h"
#include "tests/xm/song_fixture.h"
#include "tools/convert/xm_writer.h"
#include "tools/song/synth.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace zavex::song;

namespace {

// Builds one sample; volume, finetune, panning and relative note keep the struct's defaults.
XmFileSample sampleOf(std::vector<std::int16_t> frames, bool sixteenBit, XmFileLoop loop,
                      std::uint32_t loopStart, std::uint32_t loopLength) {
    XmFileSample s;
    s.frames = std::move(frames);
    s.sixteenBit = sixteenBit;
    s.loop = loop;
    s.loopStart = loopStart;
    s.loopLength = loopLength;
    return s;
}

// Two channels, three patterns (one without a single event, which is stored
// with no data), three instruments covering both sample widths, all loop
// kinds, envelopes with sustain and loop, auto-vibrato and fadeout.
XmFileSong richSong() {
    // The orders 0, 2, 1, 2 visit every pattern, one of them twice, and restart 1 points inside
    // that list.
    XmFileSong song;
    song.name = "round trip";
    song.channels = 2;
    song.orders = {0, 2, 1, 2};
    song.restartPosition = 1;
    song.speed = 5;
    song.bpm = 98;
    XmFilePattern full;
    full.rows = 3;
    // Row-major, two cells a row. Row 0 holds note 49 and a key off, row 1 an effect-only cell and
    // note 96, row 2 note 1 and an empty cell.
    full.cells = {{49, 1, 0x40, 0x0C, 0x20}, {kXmFileKeyOff, 0, 0, 0, 0}, {0, 0, 0, 0x0E, 0x93},
                  {96, 3, 0xF5, 0x21, 0x12}, {1, 2, 0x10, 0x00, 0x00},    {0, 0, 0, 0, 0}};
    XmFilePattern empty;
    empty.rows = 7;
    // 7 rows × 2 channels, all empty; the packed-size check further down expects it stored with no
    // data.
    empty.cells.assign(14, XmFileCell{});
    XmFilePattern last;
    last.rows = 1;
    last.cells = {{0, 0, 0, 0x0F, 0x62}, {13, 0, 0, 0, 0}};
    song.patterns = {full, empty, last};

    XmFileInstrument a;
    a.name = "two samples";
    // 8-bit frames are multiples of 256 so they survive the narrowing exactly.
    a.samples.push_back(sampleOf({256, -512, 32512, -32768, 0}, false, XmFileLoop::kNone, 0, 0));
    // A 16-bit ping-pong loop over frames 2 to 5 of 7, with non-default volume, negative finetune
    // and negative relative note.
    a.samples.push_back(
        sampleOf({100, -200, 32767, -32768, 5, 6, 7}, true, XmFileLoop::kPingPong, 2, 4));
    a.samples[1].volume = 40;
    a.samples[1].finetune = -70;
    a.samples[1].panning = 200;
    a.samples[1].relativeNote = -13;
    // Notes 48–95 play the second sample and lower notes play the first.
    for (int i = 48; i < 96; ++i) a.sampleMap[std::size_t(i)] = 1;
    a.volumeEnvelope = {{{0, 0}, {4, 64}, {20, 32}, {60, 0}}, true, true, true, 1, 1, 2};
    a.panningEnvelope = {{{0, 32}, {30, 0}, {60, 64}}, true, false, true, 0, 1, 2};
    a.vibratoType = 2;
    a.vibratoSweep = 17;
    a.vibratoDepth = 9;
    a.vibratoRate = 33;
    a.fadeout = 0x0400;
    XmFileInstrument b;
    b.name = "forward 8-bit";
    b.samples.push_back(
        sampleOf({0, 256, 512, 768, 1024, 1280}, false, XmFileLoop::kForward, 1, 3));
    XmFileInstrument c;
    c.name = "no samples";
    song.instruments = {a, b, c};
    return song;
}

// Writes with writeXm, loads with the player's loader and compares every field.
TEST(XmWriter, ReadsBackFieldForField) {
    const XmFileSong in = richSong();
    const std::vector<std::uint8_t> bytes = writeXm(in);
    bool ok = false;
    xmtest::SongPtr song = xmtest::readSong(bytes, ok);
    ASSERT_TRUE(ok) << int(song->loadError);
    // Zero repairs: the loader found nothing to correct in the written file.
    EXPECT_EQ(song->loaderRepairs, 0u);
    EXPECT_EQ(song->songLength, 4);
    EXPECT_EQ(song->restartPosition, 1);
    EXPECT_EQ(song->channelCount, 2);
    EXPECT_EQ(song->flags, kXmLinearFrequencies);
    EXPECT_EQ(song->defaultSpeed, 5);
    EXPECT_EQ(song->defaultBpm, 98);
    EXPECT_EQ(song->allocatedPatternCount, 3);
    for (std::size_t i = 0; i < in.orders.size(); ++i) EXPECT_EQ(song->orderTable[i], in.orders[i]);

    for (std::size_t p = 0; p < in.patterns.size(); ++p) {
        const XmPattern& got = song->patterns[p];
        ASSERT_EQ(got.rowCount, in.patterns[p].rows);
        for (std::size_t i = 0; i < in.patterns[p].cells.size(); ++i) {
            const XmFileCell& want = in.patterns[p].cells[i];
            const XmCell& cell = got.cells[i];
            SCOPED_TRACE("pattern " + std::to_string(p) + " cell " + std::to_string(i));
            // The writer's key-off value must load as the loader's own key-off value.
            EXPECT_EQ(cell.note, want.note == kXmFileKeyOff ? kXmKeyOff : want.note);
            EXPECT_EQ(cell.instrument, want.instrument);
            EXPECT_EQ(cell.volumeColumn, want.volumeColumn);
            EXPECT_EQ(cell.effect, want.effect);
            EXPECT_EQ(cell.parameter, want.parameter);
        }
    }
    // The event-free pattern is stored as its nine header bytes, packed size 0.
    const std::size_t second = 60 + 276 + 9 + le16(&bytes[60 + 276 + 7]);
    EXPECT_EQ(le16(&bytes[second + 5]), 7);
    EXPECT_EQ(le16(&bytes[second + 7]), 0);

    ASSERT_EQ(song->instrumentCount, 3);
    for (std::size_t n = 0; n < in.instruments.size(); ++n) {
        SCOPED_TRACE("instrument " + std::to_string(n));
        const XmFileInstrument& want = in.instruments[n];
        const XmInstrument& got = song->instruments[n];
        ASSERT_EQ(got.sampleCount, want.samples.size());
        if (want.samples.empty()) {
            // A sample-less instrument points its first sample slot at the shared emptySample.
            EXPECT_EQ(got.samples[0], &emptySample);
            continue;
        }
        for (int i = 0; i < 96; ++i) EXPECT_EQ(got.sampleMap[i], want.sampleMap[std::size_t(i)]);
        // Pairs each expected envelope with the loader's separate fields, so volume and panning
        // run through one check.
        const struct {
            const XmFileEnvelope& want;
            const EnvelopePoint* points;
            std::uint8_t count, type, sustain, loopStart, loopEnd;
        } envelopes[] = {
            {want.volumeEnvelope, got.volumeEnvelope, got.volumePointCount, got.volumeType,
             got.volumeSustainPoint, got.volumeLoopStart, got.volumeLoopEnd},
            {want.panningEnvelope, got.panningEnvelope, got.panningPointCount, got.panningType,
             got.panningSustainPoint, got.panningLoopStart, got.panningLoopEnd}};
        for (const auto& e : envelopes) {
            ASSERT_EQ(e.count, e.want.points.size());
            for (std::size_t i = 0; i < e.want.points.size(); ++i) {
                EXPECT_EQ(e.points[i].tick, e.want.points[i].tick);
                EXPECT_EQ(e.points[i].value, e.want.points[i].value);
            }
            // The three envelope flags combine into the loader's type bits.
            EXPECT_EQ(e.type, (e.want.enabled ? kEnvelopeOn : 0) |
                                  (e.want.sustain ? kEnvelopeSustain : 0) |
                                  (e.want.loop ? kEnvelopeLoop : 0));
            EXPECT_EQ(e.sustain, e.want.sustainPoint);
            EXPECT_EQ(e.loopStart, e.want.loopStart);
            EXPECT_EQ(e.loopEnd, e.want.loopEnd);
        }
        EXPECT_EQ(got.vibratoType, want.vibratoType);
        EXPECT_EQ(got.vibratoSweep, want.vibratoSweep);
        EXPECT_EQ(got.vibratoDepth, want.vibratoDepth);
        EXPECT_EQ(got.vibratoRate, want.vibratoRate);
        // The loaded fadeout is twice the written one: 0x0400 reads back as 0x0800.
        EXPECT_EQ(got.fadeout, want.fadeout * 2);
        for (std::size_t k = 0; k < want.samples.size(); ++k) {
            SCOPED_TRACE("sample " + std::to_string(k));
            const XmFileSample& ws = want.samples[k];
            const XmSample& gs = *got.samples[k];
            ASSERT_EQ(gs.length, ws.frames.size());
            // The loader puts its guard copy on the frame at the loop end.
            const std::size_t end =
                ws.loop == XmFileLoop::kNone ? ws.frames.size() : ws.loopStart + ws.loopLength;
            // For instrument b, the loop ends at 1 + 3 = 4, so frames 0–3 are compared and frames
            // 4 and 5 are not.
            for (std::size_t i = 0; i < end; ++i) EXPECT_EQ(gs.data[i], ws.frames[i]);
            const std::uint8_t loopType = ws.loop == XmFileLoop::kNone      ? kLoopNone
                                          : ws.loop == XmFileLoop::kForward ? kLoopForward
                                                                            : kLoopPingPong;
            EXPECT_EQ(gs.loopType, loopType);
            EXPECT_EQ(gs.loopStart, ws.loop == XmFileLoop::kNone ? 0 : ws.loopStart);
            // An unlooped sample loads with loop start 0 and a loop length equal to its full
            // length.
            EXPECT_EQ(gs.loopLength,
                      ws.loop == XmFileLoop::kNone ? ws.frames.size() : ws.loopLength);
            EXPECT_EQ(gs.volume, ws.volume);
            EXPECT_EQ(gs.finetune, ws.finetune);
            EXPECT_EQ(gs.panning, ws.panning);
            EXPECT_EQ(gs.relativeNote, ws.relativeNote);
        }
    }
}

// 8-bit storage keeps the nearest high byte. 127 goes to 0, 128 (exactly half) to 256 and -129 to
// -256. 32767 would round to 128, beyond a signed byte, so it reads back as 127 × 256 = 32512.
// -32768 is unchanged.
TEST(XmWriter, EightBitFramesKeepTheNearestHighByte) {
    XmFileSong song;
    song.channels = 1;
    song.orders = {0};
    song.patterns = {XmFilePattern{1, {XmFileCell{}}}};
    XmFileInstrument ins;
    ins.samples.push_back(
        sampleOf({127, 128, -129, 32767, -32768}, false, XmFileLoop::kNone, 0, 0));
    song.instruments = {ins};
    bool ok = false;
    xmtest::SongPtr loaded = xmtest::readSong(writeXm(song), ok);
    ASSERT_TRUE(ok);
    const XmSample& s = *loaded->instruments[0].samples[0];
    const std::int16_t want[] = {0, 256, -256, 32512, -32768};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(s.data[i], want[i]) << i;
}

// Each case starts from a fresh richSong, breaks one rule and expects std::invalid_argument. Order
// 3 names a fourth pattern of three, and restart 4 equals the order count. A loop of 2 + 6 passes
// a sample of 7 frames. Instrument b's map entry 1 names a second sample that b does not have.
TEST(XmWriter, RefusesWhatTheFormatCannotHold) {
    const struct {
        const char* what;
        void (*spoil)(XmFileSong&);
    } cases[] = {
        {"no channels", [](XmFileSong& s) { s.channels = 0; }},
        {"33 channels", [](XmFileSong& s) { s.channels = 33; }},
        {"empty order list", [](XmFileSong& s) { s.orders.clear(); }},
        {"order names a missing pattern", [](XmFileSong& s) { s.orders.push_back(3); }},
        {"restart beyond the orders", [](XmFileSong& s) { s.restartPosition = 4; }},
        {"speed 0", [](XmFileSong& s) { s.speed = 0; }},
        {"BPM 31", [](XmFileSong& s) { s.bpm = 31; }},
        {"cells short of rows x channels", [](XmFileSong& s) { s.patterns[0].cells.pop_back(); }},
        {"pattern of 0 rows",
         [](XmFileSong& s) {
             // The cells are cleared too, so the cell count still matches rows × channels and only
             // the zero row count is refused.
             s.patterns[1].rows = 0;
             s.patterns[1].cells.clear();
         }},
        {"note 98", [](XmFileSong& s) { s.patterns[0].cells[0].note = 98; }},
        {"instrument 4 of 3", [](XmFileSong& s) { s.patterns[0].cells[0].instrument = 4; }},
        {"effect 36", [](XmFileSong& s) { s.patterns[0].cells[0].effect = 36; }},
        {"loop past the end", [](XmFileSong& s) { s.instruments[0].samples[1].loopLength = 6; }},
        {"loop of 0 frames", [](XmFileSong& s) { s.instruments[1].samples[0].loopLength = 0; }},
        {"sample volume 65", [](XmFileSong& s) { s.instruments[0].samples[0].volume = 65; }},
        {"sample map beyond the samples", [](XmFileSong& s) { s.instruments[1].sampleMap[0] = 1; }},
        {"envelope ticks falling",
         [](XmFileSong& s) { s.instruments[0].volumeEnvelope.points[2].tick = 3; }},
        {"envelope value 65",
         [](XmFileSong& s) { s.instruments[0].volumeEnvelope.points[1].value = 65; }},
        {"sustain beyond the points",
         [](XmFileSong& s) { s.instruments[0].volumeEnvelope.sustainPoint = 4; }},
        {"loop end beyond the points",
         [](XmFileSong& s) { s.instruments[0].panningEnvelope.loopEnd = 3; }},
        {"envelope on with one point",
         [](XmFileSong& s) { s.instruments[0].panningEnvelope.points.resize(1); }},
        {"auto-vibrato type 4", [](XmFileSong& s) { s.instruments[0].vibratoType = 4; }},
        {"17 samples",
         [](XmFileSong& s) { s.instruments[1].samples.resize(17, s.instruments[1].samples[0]); }},
    };
    // The untouched song must pass first, so each throw comes from its single change. Tick 3
    // follows tick 4, sustain point 4 and loop end 3 index past four and three points, and 17
    // samples exceed 16.
    ASSERT_NO_THROW(writeXm(richSong()));
    for (const auto& c : cases) {
        XmFileSong song = richSong();
        c.spoil(song);
        EXPECT_THROW(writeXm(song), std::invalid_argument) << c.what;
    }
}

// A looped tone is cut so that its loop seam continues the wave: the step
// across the seam is no larger than the steps inside the loop.
TEST(Synth, LoopSeamsAreSmoothAndBuildsRepeat) {
    // Every wave runs with the same recipe settings.
    const Wave waves[] = {Wave::kPulse, Wave::kSaw, Wave::kTriangle, Wave::kSupersaw, Wave::kFm};
    for (Wave wave : waves) {
        SynthRecipe r;
        r.wave = wave;
        r.cutoff = 3000;
        r.cutoffStart = 8000;
        r.sweepMs = 50;
        r.detuneCents = 10;
        r.indexStart = 3;
        const XmFileSample s = synthesize(r, SampleShape{}, "tone");
        ASSERT_EQ(s.loop, XmFileLoop::kForward);
        ASSERT_GT(s.loopLength, 0u);
        // The loop runs to the last frame, so playback steps from frames.back() back to
        // frames[loopStart].
        ASSERT_EQ(s.loopStart + s.loopLength, s.frames.size());
        int largest = 0;
        // largest is the biggest step between neighbouring frames inside the loop.
        for (std::size_t i = s.loopStart + 1; i < s.frames.size(); ++i)
            largest = std::max(largest, std::abs(s.frames[i] - s.frames[i - 1]));
        const int seam = std::abs(s.frames[s.loopStart] - s.frames.back());
        // The seam may exceed that by at most an eighth: a largest step of 800 allows a seam of
        // 900.
        EXPECT_LE(seam, largest + largest / 8) << int(wave);
        // Building again from the same recipe must give identical frames.
        EXPECT_EQ(s.frames, synthesize(r, SampleShape{}, "tone").frames) << int(wave);
    }
}

} // namespace
