// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/xm/song_fixture.h"
#include "xm/loader.h"

#include <gtest/gtest.h>

using namespace xmtest;

namespace {

// Smallest song the tests build on: a single pattern of 4 rows and 1 channel with no cells, so
// each test adds only the parts it checks.
Song oneChannelSong() {
    Song s;
    s.patterns.push_back(patternOf(4, 1, {}));
    return s;
}

// Copies the first count decoded frames into a vector so whole runs compare in one expectation;
// count must stay within the frames the loader allocated.
std::vector<std::int16_t> framesOf(const XmSample& s, std::uint32_t count) {
    return std::vector<std::int16_t>(s.data, s.data + count);
}

// The orders name pattern 5 while only three patterns are stored, so the loader must create the
// missing ones as empty patterns and count that as no repair.
TEST(XmLoader, HeaderOrdersAndPatternsNamedButMissing) {
    Song tune;
    tune.channels = 2;
    tune.orders = {0, 5, 1};
    tune.restart = 2;
    tune.flags = 0;
    tune.speed = 3;
    tune.bpm = 140;
    for (int i = 0; i < 3; ++i) tune.patterns.push_back(patternOf(8, 2, {}));
    auto bytes = buildXm(tune);
    // This byte follows the three order entries; a 9 read here would raise the pattern count to
    // 10, so the count of 6 below shows it is left alone.
    bytes[80 + 3] = 9; // beyond the song length: not looked at

    SongPtr song = loadOrFail(bytes);
    EXPECT_EQ(song->songLength, 3);
    EXPECT_EQ(song->restartPosition, 2);
    EXPECT_EQ(song->channelCount, 2);
    EXPECT_EQ(song->flags, 0);
    EXPECT_EQ(song->defaultSpeed, 3);
    EXPECT_EQ(song->defaultBpm, 140);
    EXPECT_EQ(song->initialGlobalVolume, 64);
    EXPECT_EQ(song->tickHandler, &replayTick);
    // The highest pattern named in the orders is 5, so 5 + 1 = 6 slots, of which slots 3 to 5 come
    // from no stored pattern.
    EXPECT_EQ(song->usedPatternCount, 6);
    EXPECT_EQ(song->allocatedPatternCount, 6);
    EXPECT_EQ(song->loaderRepairs, 0u);
    for (int p = 3; p < 6; ++p) {
        // Each missing pattern gets 64 rows of 2 channels, so 128 cells, all with note 0.
        ASSERT_EQ(song->patterns[p].rowCount, 64u) << p;
        ASSERT_NE(song->patterns[p].cells, nullptr);
        for (int i = 0; i < 64 * 2; ++i) EXPECT_EQ(song->patterns[p].cells[i].note, 0);
    }
}

// A pattern flagged emptyPacked still gets rows × channels cells, and a coded pattern is decoded
// cell by cell from its packed bytes.
TEST(XmLoader, PackedAndUnpackedCells) {
    Song tune;
    tune.channels = 2;
    Pattern empty;
    empty.rows = 3;
    empty.emptyPacked = true;
    Pattern coded;
    coded.rows = 2;
    // Row 0: flagged note+instrument; unpacked key off. Row 1: instrument
    // bytes 0x81 and 0x80. The packed size below the real one is ignored.
    coded.packed = {0x83, 0x31, 0x02, 0x61, 0x01, 0x40, 0x0C, 0x20, 0x82, 0x81, 0x82, 0x80};
    tune.patterns = {empty, coded};
    auto bytes = buildXm(tune);
    bytes[336 + 9 + 7] = 1; // coded pattern's packed size

    SongPtr song = loadOrFail(bytes);
    const XmPattern& e = song->patterns[0];
    EXPECT_EQ(e.rowCount, 3u);
    // The empty pattern has 3 rows × 2 channels = 6 cells, each with no note.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(e.cells[i].note, 0);
    // Cells run row by row with the channels of a row side by side, so c[0] and c[1] are row 0 and
    // c[2] and c[3] are row 1.
    const XmCell* c = song->patterns[1].cells;
    EXPECT_EQ(c[0].note, 49);
    EXPECT_EQ(c[0].instrument, 2);
    EXPECT_EQ(c[0].volumeColumn + c[0].effect + c[0].parameter, 0);
    // A key off is stored in the note field as 255.
    EXPECT_EQ(c[1].note, 255);
    EXPECT_EQ(c[1].instrument, 1);
    EXPECT_EQ(c[1].volumeColumn, 0x40);
    EXPECT_EQ(c[1].effect, 12);
    EXPECT_EQ(c[1].parameter, 0x20);
    EXPECT_EQ(c[2].instrument, 0);
    EXPECT_EQ(c[3].instrument, 0x80);
}

// The first instrument has no samples and a header 11 bytes longer than what is read; unless the
// loader skips to its header end, the second instrument is read from the wrong place and its
// volume and length come out wrong.
TEST(XmLoader, InstrumentWithoutSamplesSkipsToItsHeaderEnd) {
    Song tune = oneChannelSong();
    Instrument none;
    none.headerSize = 40; // 11 bytes past the 29 that are read
    tune.instruments = {none, loopedInstrument(8, 33)};
    SongPtr song = loadOrFail(buildXm(tune));
    ASSERT_EQ(song->instrumentCount, 2);
    const XmInstrument& first = song->instruments[0];
    EXPECT_EQ(first.sampleCount, 0u);
    // Unused sample slots point at the shared emptySample, never null, so any slot can be
    // dereferenced.
    for (XmSample* s : first.samples) EXPECT_EQ(s, &emptySample);
    const XmInstrument& second = song->instruments[1];
    ASSERT_EQ(second.sampleCount, 1u);
    EXPECT_EQ(second.samples[0]->volume, 33);
    EXPECT_EQ(second.samples[0]->length, 8u);
    // Every instrument has 16 slots; those past sampleCount share emptySample.
    for (int i = 1; i < 16; ++i) EXPECT_EQ(second.samples[i], &emptySample);
}

// Each case sets the sample type byte and the loop fields as stored in bytes, then checks the loop
// type and the lengths in frames.
TEST(XmLoader, SampleHeaders) {
    struct Case {
        std::uint8_t type;
        std::uint32_t lengthBytes, loopStartBytes, loopLengthBytes;
        std::uint8_t loopType, bits;
        std::uint32_t length, loopStart, loopLength;
    };
    // Worked case 0x11: 16-bit with 20 bytes gives 10 frames, and a loop of 4 and 8 bytes gives
    // start 2 and length 4 frames; without a loop the start is 0 and the loop length equals the
    // sample length, e.g. 5 frames from 10 bytes of 16-bit data.
    const Case cases[] = {
        {3, 10, 2, 4, kLoopPingPong, 16, 10, 2, 4},   // both loop bits: ping-pong
        {0x10, 10, 4, 4, kLoopNone, 16, 5, 0, 5},     // 16-bit without loop
        {0x11, 20, 4, 8, kLoopForward, 16, 10, 2, 4}, // 16-bit loop in frames
        {1, 10, 3, 0, kLoopNone, 16, 10, 0, 10},      // loop of no length
        {0, 10, 3, 5, kLoopNone, 16, 10, 0, 10},      // loop fields ignored
    };
    for (const Case& c : cases) {
        Song tune = oneChannelSong();
        Instrument ins;
        Sample s;
        // The builder takes the loop bits and the 16-bit flag apart, so the case's type byte is
        // split into both.
        s.type = c.type & 3;
        s.sixteenBit = c.type & 0x10;
        s.raw.assign(c.lengthBytes, 0);
        s.rawLength = c.lengthBytes;
        s.volume = 40;
        s.finetune = -7;
        s.panning = 200;
        s.relativeNote = -12;
        ins.samples.push_back(s);
        tune.instruments.push_back(ins);
        auto bytes = buildXm(tune);
        // Loop fields in bytes, as the file stores them.
        const std::size_t header = bytes.size() - c.lengthBytes - 40;
        for (int i = 0; i < 4; ++i) {
            bytes[header + 4 + i] = std::uint8_t(c.loopStartBytes >> (8 * i));
            bytes[header + 8 + i] = std::uint8_t(c.loopLengthBytes >> (8 * i));
        }
        SongPtr song = loadOrFail(bytes);
        const XmSample& got = *song->instruments[0].samples[0];
        SCOPED_TRACE(int(c.type));
        EXPECT_EQ(got.loopType, c.loopType);
        // All cases expect 16 bits, 8-bit ones included: the loader keeps every decoded sample as
        // 16-bit frames.
        EXPECT_EQ(got.bits, c.bits);
        EXPECT_EQ(got.length, c.length);
        EXPECT_EQ(got.loopStart, c.loopStart);
        EXPECT_EQ(got.loopLength, c.loopLength);
        EXPECT_EQ(got.volume, 40);
        EXPECT_EQ(got.finetune, -7);
        EXPECT_EQ(got.panning, 200u);
        EXPECT_EQ(got.relativeNote, -12);
    }
}

// Covers delta decoding for both sample widths and the guard frame written just past each sample
// for its loop type.
TEST(XmLoader, DeltaDecodingAndGuardFrames) {
    Song tune = oneChannelSong();
    Instrument ins;
    Sample eight;
    eight.raw = {0x10, 0x10, 0xE0};
    eight.rawLength = 3;
    ins.samples.push_back(eight);
    Sample sixteen;
    sixteen.sixteenBit = true;
    sixteen.frames = {1000, -1000, 32767, -32768, 5};
    ins.samples.push_back(sixteen);
    std::vector<std::int16_t> ramp;
    for (int i = 0; i < 10; ++i) ramp.push_back(std::int16_t((i + 1) * 256));
    Sample forward;
    forward.frames = ramp;
    forward.type = 1;
    forward.loopStart = 2;
    forward.loopLength = 4;
    Sample pingPong = forward;
    pingPong.type = 2;
    Sample once;
    once.frames = ramp;
    ins.samples.insert(ins.samples.end(), {forward, pingPong, once});
    tune.instruments.push_back(ins);

    SongPtr song = loadOrFail(buildXm(tune));
    // Slots hold the samples in the order added: eight, sixteen, forward, pingPong, once.
    XmSample* const* s = song->instruments[0].samples;
    // Worked: deltas 0x10, 0x10 and 0xE0 (−32) give 16, 32, 0, each scaled by 256 to 4096, 8192,
    // 0.
    EXPECT_EQ(framesOf(*s[0], 3), (std::vector<std::int16_t>{4096, 8192, 0}));
    EXPECT_EQ(s[0]->data[3], 4096) << "guard frame of a sample without loop is frame 0";
    // The extremes 32767 and −32768 come back unchanged after being written and loaded.
    EXPECT_EQ(framesOf(*s[1], 5), (std::vector<std::int16_t>{1000, -1000, 32767, -32768, 5}));
    // The forward loop covers frames 2 to 5, so the guard at index 6 repeats frame 2, where the
    // loop jumps back to.
    EXPECT_EQ(s[2]->data[6], s[2]->data[2]);
    // A ping-pong loop turns at its end, so its guard repeats the last loop frame, 5.
    EXPECT_EQ(s[3]->data[6], s[3]->data[5]);
    // Without a loop the guard at index length, 10, repeats frame 0, as for the 8-bit sample.
    EXPECT_EQ(s[4]->data[10], s[4]->data[0]);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(s[i]->bits, 16);
    // The test relies on the buffer of a 10-frame sample reaching index 17, with everything past
    // the guard zero.
    EXPECT_EQ(s[4]->data[17], 0) << "spare frames are zero";
}

// Checks that instrument fields are copied, that fadeout is rescaled and that a one-point envelope
// is switched off.
TEST(XmLoader, InstrumentFields) {
    Song tune = oneChannelSong();
    Instrument a = loopedInstrument();
    a.fadeout = 0x8000;
    a.volume.points = {{0, 64}};
    a.volume.type = kEnvelopeOn;
    a.panning.points = {{0, 32}, {10, 0}};
    a.panning.type = kEnvelopeOn | kEnvelopeLoop;
    a.panning.loopEnd = 1;
    a.vibratoType = 2;
    a.vibratoSweep = 3;
    a.vibratoDepth = 4;
    a.vibratoRate = 5;
    a.sampleMap[10] = 7;
    Instrument b = loopedInstrument();
    b.fadeout = 0x0400;
    tune.instruments = {a, b};
    SongPtr song = loadOrFail(buildXm(tune));
    const XmInstrument& i0 = song->instruments[0];
    EXPECT_EQ(i0.fadeout, 0);
    EXPECT_EQ(i0.volumeType, 0) << "one point is no envelope";
    // Two points make a real envelope, so the panning flags are kept as stored.
    EXPECT_EQ(i0.panningType, kEnvelopeOn | kEnvelopeLoop);
    EXPECT_EQ(i0.panningPointCount, 2);
    EXPECT_EQ(i0.panningEnvelope[1].tick, 10);
    EXPECT_EQ(i0.panningLoopEnd, 1);
    EXPECT_EQ(i0.vibratoType, 2);
    EXPECT_EQ(i0.vibratoSweep, 3);
    EXPECT_EQ(i0.vibratoDepth, 4);
    EXPECT_EQ(i0.vibratoRate, 5);
    EXPECT_EQ(i0.sampleMap[10], 7);
    EXPECT_EQ(song->instruments[1].fadeout, 0x0800);
    // None of these values counts as a repair.
    EXPECT_EQ(song->loaderRepairs, 0u);
}

// The hook stands in for reading sample data: it gets the buffer, its byte count, the bits, the
// instrument and sample index, and fills each byte with sample × 16 + bits + i.
TEST(XmLoader, SampleDataHookDeliversPlainFrames) {
    // Static so the lambda can count calls without a capture; reset each run since it keeps its
    // value between runs.
    static int calls;
    calls = 0;
    auto hook = [](void* buffer, std::int32_t bytes, std::int32_t bits, std::int32_t instrument,
                   std::int32_t sample) {
        ++calls;
        EXPECT_EQ(instrument, 0);
        auto* out = static_cast<std::uint8_t*>(buffer);
        for (std::int32_t i = 0; i < bytes; ++i) out[i] = std::uint8_t(sample * 16 + bits + i);
    };
    Song tune = oneChannelSong();
    Instrument ins;
    Sample a;
    a.raw = {9, 9, 9};
    a.rawLength = 3;
    Sample b = a;
    ins.samples = {a, b};
    tune.instruments.push_back(ins);
    bool ok = false;
    SongPtr song = readSong(buildXm(tune), ok, hook);
    ASSERT_TRUE(ok);
    EXPECT_EQ(calls, 2);
    // Not delta-decoded: each byte becomes a frame as it is.
    EXPECT_EQ(framesOf(*song->instruments[0].samples[1], 3),
              (std::vector<std::int16_t>{24 * 256, 25 * 256, 26 * 256}));
}

// Files the player cannot hold are refused, and everything the loader made
// before is released (leaks show under the sanitizer build).
TEST(XmLoader, Refusals) {
    // Each case names the failure, the file bytes and the load error expected.
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        XmLoadError error;
    };
    Song base = oneChannelSong();
    base.instruments = {loopedInstrument()};
    auto good = buildXm(base);

    auto badMagic = good;
    // Byte 16 lies inside the text the loader checks first.
    badMagic[16] = '_';
    Song tooMany = base;
    Instrument seventeen = loopedInstrument();
    // An instrument holds 16 sample slots, so a claim of 17 is refused.
    seventeen.sampleCountField = 17;
    tooMany.instruments.push_back(seventeen);
    Song noChannels = base;
    noChannels.channels = 0;
    Song manyChannels = base;
    // 0 and 257 lie just outside the channel counts the loader accepts; 256 passes, as
    // ClaimsBeyondTheEndCostNoCallbacks shows.
    manyChannels.channels = 257;
    Song cutPattern = base;
    cutPattern.patterns[0] = patternOf(4, 1, {{3, 0, cell(49, 1, 0x20, 0xA, 1)}});
    auto cut = buildXm(cutPattern);
    cut.resize(336 + 9 + 4 + 2); // inside the last cell of the pattern
    auto hugeHeader = good;
    // Bytes 60 to 63 become 0x7FFFFFFF read little-endian, a header size refused as too large
    // rather than as truncated.
    hugeHeader[60] = hugeHeader[61] = hugeHeader[62] = 0xFF;
    hugeHeader[63] = 0x7F;

    const Case cases[] = {
        {"magic", badMagic, kLoadBadMagic},
        {"17 samples", buildXm(tooMany), kLoadTooManySamples},
        {"0 channels", buildXm(noChannels), kLoadBadChannelCount},
        {"257 channels", buildXm(manyChannels), kLoadBadChannelCount},
        {"short header", std::vector<std::uint8_t>(good.begin(), good.begin() + 100),
         kLoadTruncated},
        {"cut pattern", cut, kLoadTruncated},
        {"header size", hugeHeader, kLoadTooLarge},
        {"empty", {}, kLoadBadMagic},
    };
    // Lets loadSong open each byte vector through the name MemoryHost::nameOf gives it.
    MemoryHost::install(xmtest::context().callbacks);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bool ok = true;
        // On refusal readSong clears ok yet still returns a song that carries loadError.
        SongPtr song = readSong(c.bytes, ok);
        EXPECT_FALSE(ok);
        EXPECT_EQ(song->loadError, c.error);
        // Through loadSong a refused file yields no song at all.
        EXPECT_EQ(loadSong(xmtest::context(), MemoryHost::nameOf(c.bytes), nullptr), nullptr);
    }
}

// Each damaged song must load with exactly its one repair bit and then keep every bound checked
// below.
TEST(XmLoader, RepairsKeepTheSongInsideItsMemory) {
    Song base = oneChannelSong();
    base.instruments = {loopedInstrument()};

    Song noLength = base;
    // Lengths 0 and 300 both fall outside 1 to 256.
    noLength.songLengthField = 0;
    Song longSong = base;
    longSong.songLengthField = 300;
    Song restart = base;
    // With one order entry, restart 1 is not below the song length.
    restart.restart = 1;
    Song noBpm = base;
    noBpm.bpm = 0;
    Song negativeBpm = base;
    negativeBpm.bpm = 0x8000;
    Song noRows = base;
    noRows.patterns[0].rows = 0;
    noRows.patterns[0].cells.clear();
    Song envelope = base;
    envelope.instruments[0].volume.points = {{0, 64}, {4, 80}, {8, 0}};
    // Claims 14 points with sustain 12 and loop end 13, all beyond the 12 points an envelope
    // holds.
    envelope.instruments[0].volume.count = 14;
    envelope.instruments[0].volume.type = kEnvelopeOn | kEnvelopeSustain | kEnvelopeLoop;
    envelope.instruments[0].volume.sustain = 12;
    envelope.instruments[0].volume.loopEnd = 13;
    Song loop = base;
    loop.instruments[0].samples[0].loopStart = 60;
    loop.instruments[0].samples[0].loopLength = 10; // 64 frames
    Song loopStart = base;
    // A loop starting at 64 begins at the end of the 64-frame sample.
    loopStart.instruments[0].samples[0].loopStart = 64;
    Song loud = base;
    loud.instruments[0].samples[0].volume = 65;
    Song manyInstruments = base;
    // 130 instruments is more than the 128 the song holds.
    manyInstruments.instruments.assign(130, Instrument{});

    struct Case {
        const char* what;
        Song song;
        std::uint32_t repair;
    };
    const Case cases[] = {
        {"song length 0", noLength, kRepairSongLength},
        {"song length 300", longSong, kRepairSongLength},
        {"restart", restart, kRepairRestartPosition},
        {"bpm 0", noBpm, kRepairDefaultBpm},
        {"bpm negative", negativeBpm, kRepairDefaultBpm},
        {"0 rows", noRows, kRepairEmptyPattern},
        {"envelope", envelope, kRepairEnvelope},
        {"loop end", loop, kRepairSampleLoop},
        {"loop start", loopStart, kRepairSampleLoop},
        {"130 instruments", manyInstruments, kRepairInstrumentCount},
        {"sample volume 65", loud, kRepairSampleVolume},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SongPtr song = loadOrFail(buildXm(c.song));
        EXPECT_EQ(song->loaderRepairs, c.repair);
        // describeRepair must return text for each repair bit.
        EXPECT_NE(describeRepair(c.repair), nullptr) << "info names every repair";
        EXPECT_GE(song->songLength, 1);
        EXPECT_LE(song->songLength, 256);
        EXPECT_LT(song->restartPosition, song->songLength);
        EXPECT_GE(std::int16_t(song->defaultBpm), 1);
        EXPECT_LE(song->instrumentCount, 128);
        for (int p = 0; p < song->usedPatternCount; ++p) EXPECT_GT(song->patterns[p].rowCount, 0u);
        for (int i = 0; i < song->instrumentCount; ++i) {
            const XmInstrument& ins = song->instruments[i];
            EXPECT_LE(ins.volumePointCount, 12);
            if (ins.volumeType & kEnvelopeSustain) {
                EXPECT_LT(ins.volumeSustainPoint, ins.volumePointCount);
            }
            if (ins.volumeType & kEnvelopeLoop) {
                EXPECT_LT(ins.volumeLoopEnd, ins.volumePointCount);
            }
            for (int p = 0; p < 12; ++p) EXPECT_LE(ins.volumeEnvelope[p].value, 64);
            for (std::uint32_t s = 0; s < ins.sampleCount; ++s) {
                const XmSample& smp = *ins.samples[s];
                EXPECT_GT(smp.loopLength, 0u);
                EXPECT_LE(smp.volume, 64);
                // Summed in 64 bits so a huge start plus length cannot wrap and pass.
                EXPECT_LE(std::uint64_t(smp.loopStart) + smp.loopLength, smp.length);
            }
        }
    }
    // The cut-back loop keeps its start; a loop starting at the end is no loop.
    SongPtr cutLoop = loadOrFail(buildXm(loop));
    EXPECT_EQ(cutLoop->instruments[0].samples[0]->loopStart, 60u);
    // Worked: 64 frames − start 60 leaves a loop of 4.
    EXPECT_EQ(cutLoop->instruments[0].samples[0]->loopLength, 4u);
    EXPECT_EQ(cutLoop->instruments[0].samples[0]->loopType, kLoopForward);
    SongPtr noLoop = loadOrFail(buildXm(loopStart));
    EXPECT_EQ(noLoop->instruments[0].samples[0]->loopType, kLoopNone);
    SongPtr defaultTempo = loadOrFail(buildXm(noBpm));
    // A tempo of 0 is replaced with 125.
    EXPECT_EQ(defaultTempo->defaultBpm, 125);
}

// A 100-frame sample looping from 40 for 60 loses its last 50 bytes; the loader keeps the 50
// frames that arrived and cuts the loop to 50 − 40 = 10.
TEST(XmLoader, SampleCutShortByTheEndOfTheFileKeepsWhatArrived) {
    Song tune = oneChannelSong();
    Instrument ins = loopedInstrument(100);
    ins.samples[0].loopStart = 40;
    ins.samples[0].loopLength = 60;
    tune.instruments = {ins};
    auto bytes = buildXm(tune);
    // Each frame of this sample takes one byte, so dropping 50 bytes drops 50 frames.
    bytes.resize(bytes.size() - 50);
    SongPtr song = loadOrFail(bytes);
    EXPECT_EQ(song->loaderRepairs, std::uint32_t(kRepairTruncatedSample | kRepairSampleLoop));
    const XmSample& s = *song->instruments[0].samples[0];
    EXPECT_EQ(s.length, 50u);
    EXPECT_EQ(s.loopStart, 40u);
    EXPECT_EQ(s.loopLength, 10u);
    // The guard after frame 49 repeats loop-start frame 40.
    EXPECT_EQ(s.data[50], s.data[40]);
}

// A file that claims far more cells than it holds is refused without
// reading past its end callback by callback (found by the fuzzer: a song of
// 256 channels whose patterns claim 65535 rows each took minutes).
TEST(XmLoader, ClaimsBeyondTheEndCostNoCallbacks) {
    // 3 patterns of 256 channels × 65535 rows claim about 50 million cells while each stores only
    // 3 packed bytes.
    Song tune;
    tune.channels = 256;
    Pattern huge;
    huge.rows = 65535;
    huge.packed = {0x80, 0x80, 0x80};
    tune.patterns.assign(3, huge);
    const auto bytes = buildXm(tune);
    MemoryHost::install(xmtest::context().callbacks);
    auto* song = static_cast<XmSong*>(std::calloc(1, sizeof(XmSong)));
    // A bare zeroed song whose next and prev point at itself, as freeSong is given it below.
    song->next = song->prev = song;
    InputFile* input = openInput(xmtest::context().callbacks, MemoryHost::nameOf(bytes));
    EXPECT_FALSE(readXmSong(song, input));
    closeInput(input);
    EXPECT_EQ(song->loadError, kLoadTruncated);
    // MemoryHost::reads counts read callbacks; under 10 means the claim is refused before cells
    // are read one by one.
    EXPECT_LT(MemoryHost::reads, 10);
    freeSong(xmtest::context(), song);
}

// Every prefix of a song with all kinds of parts loads or is refused, and
// either way stays inside its memory and frees everything.
TEST(XmLoader, EveryTruncationLoadsOrFailsCleanly) {
    // Builds a song with two patterns, an envelope, an 8-bit and a 16-bit ping-pong sample and an
    // empty instrument, then loads every prefix of it.
    Song tune;
    tune.channels = 2;
    tune.orders = {0, 1};
    tune.patterns.push_back(patternOf(2, 2, {{0, 0, cell(49, 1, 0x30, 0xA, 1)}}));
    tune.patterns.push_back(patternOf(1, 2, {{0, 1, cell(97)}}));
    Instrument ins = loopedInstrument(6);
    ins.volume.points = {{0, 64}, {4, 0}};
    ins.volume.type = kEnvelopeOn;
    Sample s16;
    s16.sixteenBit = true;
    s16.frames = {1, 2, 3, 4};
    s16.type = 2;
    s16.loopStart = 1;
    s16.loopLength = 2;
    ins.samples.push_back(s16);
    tune.instruments = {ins, Instrument{}};
    const auto full = buildXm(tune);
    int loaded = 0;
    // n runs to the full size inclusive, so both the empty file and the whole file are tried.
    for (std::size_t n = 0; n <= full.size(); ++n) {
        std::vector<std::uint8_t> prefix(full.begin(), full.begin() + std::ptrdiff_t(n));
        bool ok = false;
        SongPtr song = readSong(prefix, ok);
        if (ok)
            ++loaded;
        else
            EXPECT_NE(song->loadError, kLoadOk) << n;
    }
    // The full file and the ones cut only inside sample data load.
    EXPECT_GE(loaded, 1);
    bool ok = false;
    SongPtr whole = readSong(full, ok);
    EXPECT_TRUE(ok);
    // The whole file needs no repair, so any repairs seen on prefixes come from the cutting alone.
    EXPECT_EQ(whole->loaderRepairs, 0u);
}

} // namespace
