// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/xm/song_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

using namespace xmtest;

namespace {

// Builds on ReplayTest's play, tick, channel, voice and song. playCells starts a one-channel song
// with one looped instrument; trace samples one value per tick.
class XmEffects : public ReplayTest {
protected:
    // One channel, instrument 1 (volume 64, panning 128, 64 looped frames),
    // the given cells, at the given speed.
    void playCells(std::initializer_list<PlacedCell> cells, std::uint16_t speed = 6,
                   std::uint16_t rows = 8) {
        Song tune;
        tune.speed = speed;
        tune.instruments = {loopedInstrument()};
        tune.patterns = {patternOf(rows, 1, cells)};
        play(tune);
    }
    // Runs ticks and collects a value after each.
    std::vector<int> trace(int ticks, const std::function<int()>& value) {
        // Each value is read after its tick, so element i shows the state after i + 1 ticks of the
        // run.
        std::vector<int> out;
        for (int i = 0; i < ticks; ++i) {
            tick();
            out.push_back(value());
        }
        return out;
    }
};

// One case: the cells to place, the speed, how many ticks to run and the channel volume expected
// after them.
struct VolumeCase {
    const char* what;
    std::vector<PlacedCell> cells;
    std::uint16_t speed;
    int ticks;
    int volume;
};

TEST_F(XmEffects, VolumeSlidesAndSets) {
    // Volume column 0x30 gives volume 32, as every case below shows. Cells without a volume column
    // start from the instrument's 64.
    const XmCell note32 = cell(49, 1, 0x30); // volume 32
    const VolumeCase cases[] = {
        {"A10 raises by 1 on ticks 1 to 5", {{0, 0, cell(49, 1, 0x30, 0xA, 0x10)}}, 6, 6, 37},
        {"A01 lowers", {{0, 0, cell(49, 1, 0x30, 0xA, 0x01)}}, 6, 6, 27},
        {"A11: the high nibble wins", {{0, 0, cell(49, 1, 0x30, 0xA, 0x11)}}, 6, 6, 37},
        {"A00 repeats 6's slide",
         {{0, 0, cell(49, 1, 0x30, 0x6, 0x02)}, {1, 0, cell(0, 0, 0, 0xA, 0)}},
         6,
         12,
         32 - 10 - 10},
        {"A00 repeats 5's slide",
         {{0, 0, cell(49, 1, 0x30, 0x5, 0x20)}, {1, 0, cell(0, 0, 0, 0xA, 0)}},
         6,
         12,
         32 + 10 + 10},
        {"A slides stop at 64", {{0, 0, cell(49, 1, 0x50, 0xA, 0xF0)}}, 6, 6, 64},
        {"A slides stop at 0", {{0, 0, cell(49, 1, 0x12, 0xA, 0x0F)}}, 6, 6, 0},
        {"0x65 at speed 4 on all four ticks", {{0, 0, cell(49, 1, 0x65)}}, 4, 4, 44},
        {"0x75 up, not above 64", {{0, 0, cell(49, 1, 0x75)}}, 4, 4, 64},
        {"0x85 once", {{0, 0, cell(49, 1, 0x85)}}, 4, 4, 59},
        {"0x95 once", {{0, 0, note32}, {1, 0, cell(0, 0, 0x95)}}, 1, 2, 37},
        {"C50 sets 64", {{0, 0, cell(49, 1, 0x10, 0xC, 0x50)}}, 1, 1, 64},
        {"C20", {{0, 0, cell(49, 1, 0, 0xC, 0x20)}}, 1, 1, 32},
        {"EA3 then EA0 repeats",
         {{0, 0, note32}, {1, 0, cell(0, 0, 0, 0xE, 0xA3)}, {2, 0, cell(0, 0, 0, 0xE, 0xA0)}},
         2,
         6,
         38},
        {"EB4", {{0, 0, note32}, {1, 0, cell(0, 0, 0, 0xE, 0xB4)}}, 2, 4, 28},
        {"EC0 never cuts", {{0, 0, cell(49, 1, 0x30, 0xE, 0xC0)}}, 6, 6, 32},
        {"EC3 cuts at tick 3", {{0, 0, cell(49, 1, 0x30, 0xE, 0xC3)}}, 6, 4, 0},
        {"EC3 not before", {{0, 0, cell(49, 1, 0x30, 0xE, 0xC3)}}, 6, 3, 32},
    };
    // Each case builds its own eight-row, one-channel song, so a placed row indexes the cell array
    // directly. For example A0F from volume 2 at speed 6 falls by 15 on each of ticks 1 to 5 and
    // stops at 0.
    for (const VolumeCase& c : cases) {
        SCOPED_TRACE(c.what);
        Song tune;
        tune.speed = c.speed;
        tune.instruments = {loopedInstrument()};
        Pattern p = patternOf(8, 1, {});
        for (const PlacedCell& pc : c.cells) p.cells[std::size_t(pc.row)] = pc.cell;
        tune.patterns = {p};
        play(tune);
        tick(c.ticks);
        EXPECT_EQ(channel().volume, c.volume);
        // Drops the played song so the next case's play starts from scratch.
        song_.reset();
    }
}

TEST_F(XmEffects, GlobalVolume) {
    // Speed 3. G20 sets 32 on row 0. G50 on row 1 is capped at 64. H03 on row 2 takes 3 on each of
    // ticks 1 and 2, leaving 58. H00 on row 3 repeats that to 52. H20 on row 4 adds 2 twice,
    // giving 56.
    playCells({{0, 0, cell(49, 1, 0, 0x10, 0x20)},
               {1, 0, cell(0, 0, 0, 0x10, 0x50)},
               {2, 0, cell(0, 0, 0, 0x11, 0x03)},
               {3, 0, cell(0, 0, 0, 0x11, 0x00)},
               {4, 0, cell(0, 0, 0, 0x11, 0x20)}},
              3);
    tick(1);
    EXPECT_EQ(song().globalVolume, 32);
    // With global volume at half, the full voice volume of 127 drops to 63.
    EXPECT_EQ(voice().volume, 63);
    tick(3);
    EXPECT_EQ(song().globalVolume, 64) << "G50 stops at 64";
    tick(6);
    EXPECT_EQ(song().globalVolume, 58) << "H03 lowers by 3 on each later tick";
    tick(3);
    EXPECT_EQ(song().globalVolume, 52) << "H00 repeats it";
    tick(2);
    EXPECT_EQ(song().globalVolume, 56) << "H20 raises by 2";
}

TEST_F(XmEffects, PortamentoUpStopsAt56AndDownHasNoBound) {
    playCells({{0, 0, cell(49, 1, 0, 1, 2)}}, 6);
    tick();
    // Forces a period just above the limit. The slide of 8, that is 4 times parameter 2, then
    // stops at 56 instead of going below.
    channel().period = 60;
    tick();
    EXPECT_EQ(channel().period, 56);
    tick();
    EXPECT_EQ(channel().period, 56);

    playCells({{0, 0, cell(49, 1, 0, 2, 0x40)}, {1, 0, cell(0, 0, 0, 2, 0)}}, 3);
    tick(6);
    // Speed 3 gives two later ticks on each of rows 0 and 1. Each moves 4 × 0x40, and row 1's 2 00
    // reuses the stored 0x40.
    EXPECT_EQ(channel().period, 4608 + 4 * 4 * 0x40);
    EXPECT_EQ(channel().portaDownMemory, 0x40);
}

TEST_F(XmEffects, FinePortamentos) {
    playCells({{0, 0, cell(49, 1, 0, 0xE, 0x13)},
               {1, 0, cell(0, 0, 0, 0xE, 0x25)},
               {2, 0, cell(0, 0, 0, 0x21, 0x17)},
               {3, 0, cell(0, 0, 0, 0x21, 0x10)},
               {4, 0, cell(0, 0, 0, 0x21, 0x22)},
               {5, 0, cell(0, 0, 0, 0x21, 0x35)}},
              2);
    std::vector<int> periods;
    for (int row = 0; row < 6; ++row) {
        tick(2);
        periods.push_back(channel().period);
    }
    // Read after each two-tick row. E13 takes 4 × 3 off. E25 adds 4 × 5. Effect 0x21 moves single
    // units, with high nibble 1 up and 2 down: 17 takes 7, and 10 repeats that 7. 22 adds 2, and
    // 35 changes nothing.
    EXPECT_EQ(periods,
              (std::vector<int>{4608 - 12, 4608 + 8, 4608 + 1, 4608 - 6, 4608 - 4, 4608 - 4}));
}

TEST_F(XmEffects, TonePortamentoWalksToTheNoteWithoutRestarting) {
    playCells(
        {{0, 0, cell(49, 1)}, {1, 0, cell(61, 0, 0, 3, 0x10)}, {2, 0, cell(0, 0, 0, 3, 0xFF)}}, 6);
    // Finishes row 0. The voice position is then set by hand, so a restart of the sample would
    // show as 0.
    tick(6);
    voice().position = 5;
    auto periods = trace(6, [&] { return channel().period; });
    // Tick 0 of row 1 does not move. Each later tick moves 4 × 0x10 = 64 toward the target note's
    // 3840.
    EXPECT_EQ(periods, (std::vector<int>{4608, 4544, 4480, 4416, 4352, 4288}));
    EXPECT_EQ(voice().position, 5u) << "not restarted";
    tick(2);
    // Row 2's 3 FF would step 1020 from 4288 to 3268. It stops on 3840 instead of passing it.
    EXPECT_EQ(channel().period, 3840) << "stops exactly on the note";
    tick();
    EXPECT_EQ(channel().period, 3840);
}

TEST_F(XmEffects, VolumeColumnTonePortamento) {
    playCells({{0, 0, cell(49, 1)}, {1, 0, cell(61, 0, 0xF3)}}, 6);
    tick(6);
    voice().position = 5;
    tick();
    // Volume column 0xF3 gives a portamento speed of 3 × 16 = 48. Each later tick then moves the
    // period 4 × 48 = 192.
    EXPECT_EQ(channel().portaSpeed, 48);
    EXPECT_EQ(channel().period, 4608);
    EXPECT_EQ(voice().position, 5u);
    tick(2);
    EXPECT_EQ(channel().period, 4608 - 2 * 192);
}

TEST_F(XmEffects, PanningCommands) {
    struct Case {
        const char* what;
        std::vector<PlacedCell> cells;
        int ticks;
        int panning;
    };
    // Each case checks that the channel and the voice agree. 0xD8 and 0xE8 slide by 8 on the later
    // tick and clamp to 0 and 255. 0xC5 sets 5 × 16, and E8C sets 12 × 16. P20 adds 2 on five
    // later ticks. P03 then P00 take 3 on ten later ticks.
    const Case cases[] = {
        {"0xD8 with panning 3", {{0, 0, cell(49, 1, 0xD8, 8, 3)}}, 2, 0},
        {"0xE8 with panning 250", {{0, 0, cell(49, 1, 0xE8, 8, 250)}}, 2, 255},
        {"0xC5", {{0, 0, cell(49, 1, 0xC5)}}, 1, 80},
        {"E8C", {{0, 0, cell(49, 1, 0, 0xE, 0x8C)}}, 1, 192},
        {"P20 right by 2 per later tick", {{0, 0, cell(49, 1, 0, 0x19, 0x20)}}, 6, 138},
        {"P03 left, P00 repeats",
         {{0, 0, cell(49, 1, 0, 0x19, 0x03)}, {1, 0, cell(0, 0, 0, 0x19, 0)}},
         12,
         128 - 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Song tune;
        tune.speed = 6;
        tune.instruments = {loopedInstrument()};
        Pattern p = patternOf(4, 1, {});
        for (const PlacedCell& pc : c.cells) p.cells[std::size_t(pc.row)] = pc.cell;
        tune.patterns = {p};
        play(tune);
        tick(c.ticks);
        EXPECT_EQ(channel().panning, c.panning);
        EXPECT_EQ(voice().panning, c.panning);
        song_.reset();
    }
}

TEST_F(XmEffects, NoteDelayKeepsThePreviousNoteUntilItsTick) {
    // Row 0 sets volume 16 and panning 40 through effect 8. Row 1 holds note 61 with a delay of 2
    // ticks and no instrument number.
    playCells({{0, 0, cell(49, 1, 0x20, 8, 40)}, {1, 0, cell(61, 0, 0, 0xE, 0xD2)}}, 6);
    tick(6);
    voice().position = 3;
    for (int t = 0; t < 2; ++t) {
        tick();
        EXPECT_EQ(channel().volume, 16) << t;
        EXPECT_EQ(channel().period, 4608) << t;
        EXPECT_EQ(channel().panning, 40) << t;
        EXPECT_EQ(voice().position, 3u) << t;
    }
    tick();
    // Once the note starts it takes the sample's defaults of volume 64 and panning 128, the new
    // period, and position 0.
    EXPECT_EQ(channel().volume, 64) << "the sample's default volume without an instrument number";
    EXPECT_EQ(channel().panning, 128);
    EXPECT_EQ(channel().period, 3840);
    EXPECT_EQ(voice().position, 0u);
}

TEST_F(XmEffects, NoteDelayBeyondTheRowNeverStarts) {
    // A delay of 7 at speed 6 is never reached, so row 0's note keeps sounding after both rows.
    playCells({{0, 0, cell(49, 1, 0x20)}, {1, 0, cell(61, 0, 0, 0xE, 0xD7)}}, 6);
    tick(12);
    EXPECT_EQ(channel().volume, 16);
    EXPECT_EQ(channel().period, 4608);
}

TEST_F(XmEffects, RetriggerAndMultiRetrig) {
    // Effect 0x1B with parameter 83 retriggers every 3 ticks from tick 0. Volume change 8 leaves
    // the volume alone, as the table test shows.
    playCells({{0, 0, cell(49, 1, 0x30, 0x1B, 0x83)}}, 12);
    auto triggers = trace(12, [&] { return channel().updateFlags & kUpdateTrigger ? 1 : 0; });
    EXPECT_EQ(triggers, (std::vector<int>{1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0}));
    EXPECT_EQ(channel().volume, 32);

    playCells({{0, 0, cell(49, 1, 0x30, 0x1B, 0x12)}, {1, 0, cell(0, 0, 0, 0x1B, 0)}}, 4);
    auto volumes = trace(8, [&] { return channel().volume; });
    // Parameter 12 retriggers every 2 ticks and takes 1 each time. On row 1, R00 keeps both values
    // and counts again from that row's tick 0.
    EXPECT_EQ(volumes, (std::vector<int>{32, 32, 31, 31, 31, 31, 30, 30}))
        << "R00 repeats the last values";

    playCells({{0, 0, cell(49, 1, 0x30, 0x1B, 0)}}, 6);
    auto none = trace(6, [&] { return channel().updateFlags & kUpdateTrigger ? 1 : 0; });
    EXPECT_EQ(none, (std::vector<int>{1, 0, 0, 0, 0, 0})) << "R00 on a fresh channel";

    playCells({{0, 0, cell(49, 1, 0x30, 0xE, 0x92)}}, 6);
    auto e9 = trace(6, [&] { return channel().updateFlags & kUpdateTrigger ? 1 : 0; });
    // E92 retriggers every second tick, at ticks 0, 2 and 4.
    EXPECT_EQ(e9, (std::vector<int>{1, 0, 1, 0, 1, 0}));
}

TEST_F(XmEffects, MultiRetrigVolumeTable) {
    // Starting from 40 with one retrigger on tick 1: changes 0 and 8 keep 40. 1 to 5 take 1, 2, 4,
    // 8 and 16. 6 gives two thirds, so 26, and 7 halves to 20. 9 to 13 add. 14 gives one and a
    // half, so 60. 15 doubles to 80, which is capped at 64.
    const int expected[16] = {40, 39, 38, 36, 32, 24, 26, 20, 40, 41, 42, 44, 48, 56, 60, 64};
    for (int change = 0; change < 16; ++change) {
        playCells({{0, 0, cell(49, 1, 0x38, 0x1B, std::uint8_t(change << 4 | 1))}}, 2);
        tick(2);
        EXPECT_EQ(channel().volume, expected[change]) << change;
    }
}

TEST_F(XmEffects, Tremor) {
    playCells({{0, 0, cell(49, 1, 0x30, 0x1D, 0x11)}}, 8);
    // Parameter 11 gives two ticks on and two off. A volumeDelta of 0 marks the ticks that are
    // heard.
    auto on = trace(8, [&] { return channel().volumeDelta == 0 ? 1 : 0; });
    EXPECT_EQ(on, (std::vector<int>{1, 1, 0, 0, 1, 1, 0, 0}));

    playCells({{0, 0, cell(49, 1, 0x30, 0x1D, 0)}}, 4);
    auto silent = trace(4, [&] { return voice().volume; });
    EXPECT_EQ(silent, (std::vector<int>{0, 0, 0, 0})) << "T00 without earlier lengths";
}

TEST_F(XmEffects, ArpeggioInBothTables) {
    playCells({{0, 0, cell(49, 1, 0, 0, 0x47)}}, 6);
    auto linear = trace(6, [&] { return channel().periodDelta; });
    // The delta is 64 per semitone, and ticks cycle through offsets 0, 4 and 7. In the Amiga case
    // below it is the period difference instead, so +12 from note period 1712 gives 856 − 1712.
    EXPECT_EQ(linear, (std::vector<int>{0, 256, 448, 0, 256, 448}));

    Song tune;
    tune.flags = 0;
    tune.instruments = {loopedInstrument()};
    tune.patterns = {patternOf(2, 1, {{0, 0, cell(49, 1, 0, 0, 0x0C)}})};
    play(tune);
    auto amiga = trace(3, [&] { return channel().periodDelta; });
    EXPECT_EQ(amiga, (std::vector<int>{0, 0, 856 - 1712}));
}

TEST_F(XmEffects, VibratoEffectAndVolumeColumn) {
    playCells({{0, 0, cell(49, 1, 0, 4, 0x48)}}, 6);
    auto deltas = trace(4, [&] { return channel().periodDelta; });
    // Phase 0, then 4, 8, 12 (sine, depth 8): the phase moves after each later tick.
    EXPECT_EQ(deltas, (std::vector<int>{0, 0, -24, -44}));
    EXPECT_EQ(channel().vibratoPosition, 12);

    // Volume column 0xA8 sets a vibrato speed of 8 on row 0, and 0xB8 sets depth on row 1. Both
    // traced deltas come at phase 0, and the phase takes one step of 8.
    playCells({{0, 0, cell(49, 1, 0xA8)}, {1, 0, cell(0, 0, 0xB8)}}, 2);
    tick(2);
    auto column = trace(2, [&] { return channel().periodDelta; });
    EXPECT_EQ(column, (std::vector<int>{0, 0}));
    EXPECT_EQ(channel().vibratoPosition, 8);
}

TEST_F(XmEffects, VibratoPhaseWrapsFrom31ToMinus32) {
    // Speed 15, sine, depth 8: the phase runs 0, 15, 30, then 45 - 64 = -19,
    // -4, 11; a negative phase lowers the period.
    playCells({{0, 0, cell(49, 1, 0, 4, 0xF8)}}, 6);
    auto deltas = trace(6, [&] { return channel().periodDelta; });
    EXPECT_EQ(deltas, (std::vector<int>{0, 0, -60, -12, 60, 24}));
    EXPECT_EQ(channel().vibratoPosition, 11);
}

TEST_F(XmEffects, FinetuneReachesTheAmigaArpeggioAtOnce) {
    // E5F on the note's row; the arpeggio of the next row (no note) already
    // measures its intervals with finetune 15, from the unchanged realNote.
    Song tune;
    tune.flags = 0;
    tune.speed = 3;
    tune.instruments = {loopedInstrument()};
    tune.patterns = {
        patternOf(2, 1, {{0, 0, cell(49, 1, 0, 0xE, 0x5F)}, {1, 0, cell(0, 0, 0, 0, 0x4C)}})};
    play(tune);
    // Finishes row 0 at speed 3. notePeriod stays 1712 because the note was placed before E5F
    // changed the finetune.
    tick(3);
    auto deltas = trace(3, [&] { return channel().periodDelta; });
    EXPECT_EQ(deltas, (std::vector<int>{0, -351, -850}));
    EXPECT_EQ(channel().notePeriod, 1712);
    EXPECT_EQ(channel().realNote, 48);
}

TEST_F(XmEffects, SampleOffset) {
    playCells({{0, 0, cell(49, 1, 0, 9, 0)}}, 1);
    tick();
    // Offset 9 00 with no earlier offset starts at frame 0.
    EXPECT_EQ(voice().position, 0u);

    Song tune;
    tune.speed = 1;
    tune.instruments = {loopedInstrument(1000)};
    tune.patterns = {patternOf(
        4, 1,
        {{0, 0, cell(49, 1, 0, 9, 2)}, {1, 0, cell(49, 0, 0, 9, 0)}, {2, 0, cell(0, 0, 0, 9, 4)}})};
    play(tune);
    tick();
    // Each parameter unit is 256 frames, so 9 02 starts the voice at 512.
    EXPECT_EQ(voice().position, 512u);
    tick();
    EXPECT_EQ(voice().position, 512u) << "9 00 reuses the last offset";
    tick();
    // 9 04 asks for frame 1024 of a 1000-frame sample. The voice loses its sample and its start
    // offset is cleared.
    EXPECT_EQ(voice().sample, nullptr) << "offset past the end stops, also without a note";
    EXPECT_EQ(voice().startOffset, 0u);
}

TEST_F(XmEffects, SetEnvelopePosition) {
    Song tune;
    Instrument ins = loopedInstrument();
    ins.volume.points = {{0, 64}, {10, 0}, {20, 64}};
    ins.volume.type = kEnvelopeOn;
    tune.instruments = {ins};
    tune.patterns = {
        patternOf(4, 1, {{0, 0, cell(49, 1, 0, 0x15, 5)}, {1, 0, cell(0, 0, 0, 0x15, 0xFF)}})};
    play(tune);
    tick();
    // Halfway between 64 at tick 0 and 0 at tick 10 gives 32. The point index is 1, the segment's
    // end.
    EXPECT_EQ(channel().volumeEnvelopeOutput, 32);
    EXPECT_EQ(channel().volumeEnvelopePoint, 1);
    EXPECT_EQ(channel().volumeEnvelopeTick, 5);
    tick();
    // One tick further the value is 64 − 6.4 × 6 = 25.6, stored as 25.
    EXPECT_EQ(channel().volumeEnvelopeOutput, 25) << "moves on from the next tick";
    tick(5);
    // By now row 1's 0x15 FF has put the envelope past its last point at tick 20, so it holds that
    // point's 64.
    EXPECT_EQ(channel().volumeEnvelopeOutput, 64);
    EXPECT_EQ(channel().volumeEnvelopeDone, 1) << "beyond the last point";
}

TEST_F(XmEffects, SpeedAndTempo) {
    playCells({{0, 0, cell(0, 0, 0, 0xF, 0x1F)}, {1, 0, cell(0, 0, 0, 0xF, 0x20)}}, 1);
    tick();
    // F1F is below 32, so it sets the speed. F20 on the next row sets the tempo instead.
    EXPECT_EQ(song().speed, 31);
    tick(31);
    EXPECT_EQ(song().bpm, 32);
    // Consistent with 44100 × 5 / (2 × 32) = 3445.3, truncated.
    EXPECT_EQ(song().samplesPerTick, 3445);
}

TEST_F(XmEffects, FinetuneChangesTheSampleFromTheNextNote) {
    playCells({{0, 0, cell(49, 1, 0, 0xE, 0x5F)}, {1, 0, cell(49)}}, 1);
    tick();
    EXPECT_EQ(channel().notePeriod, 4608);
    // E5F writes the finetune into the instrument's sample, but the note already placed keeps
    // 4608. Only the next note, on row 1, gets 4608 − 7.
    EXPECT_EQ(song().instruments[0].samples[0]->finetune, 15);
    tick();
    EXPECT_EQ(channel().notePeriod, 4608 - 7);
    // The shared emptySample is not touched by the change.
    EXPECT_EQ(emptySample.finetune, 0);
}

// Commands without a handler leave every field of the channel and the song
// as a row without them would.
TEST_F(XmEffects, CommandsWithoutHandlerChangeNothing) {
    struct Command {
        std::uint8_t effect, parameter;
    };
    // Effect 7 and the E subcommands 3, 7, 0 and F, then each listed effect number with parameter
    // 37.
    std::vector<Command> commands = {{7, 0x44}, {14, 0x35}, {14, 0x75}, {14, 0x03}, {14, 0xF3}};
    for (std::uint8_t e : {18, 19, 22, 23, 24, 26, 28, 30, 31, 32, 34, 35})
        commands.push_back({e, 0x37});
    auto run = [&](std::uint8_t effect, std::uint8_t parameter) {
        playCells({{0, 0, cell(49, 1, 0x30, effect, parameter)}}, 6);
        tick(6);
        XmChannel c;
        std::memcpy(&c, &channel(), sizeof c); // padding included, for memcmp
        XmSong s = song();
        // Reset inside the lambda, so every run, the baseline included, starts from a fresh song.
        song_.reset();
        return std::make_pair(c, s);
    };
    // Effect 0 with parameter 0 is the baseline row with no command.
    const auto [plain, plainSong] = run(0, 0);
    for (const Command& cmd : commands) {
        SCOPED_TRACE(int(cmd.effect) * 256 + cmd.parameter);
        const auto [c, s] = run(cmd.effect, cmd.parameter);
        EXPECT_EQ(std::memcmp(&c, &plain, sizeof c), 0);
        EXPECT_EQ(s.speed, plainSong.speed);
        EXPECT_EQ(s.bpm, plainSong.bpm);
        EXPECT_EQ(s.globalVolume, plainSong.globalVolume);
        EXPECT_EQ(s.nextRow, plainSong.nextRow);
        EXPECT_EQ(s.nextOrderPosition, plainSong.nextOrderPosition);
        EXPECT_EQ(s.patternDelayTicks, plainSong.patternDelayTicks);
    }
}

} // namespace
