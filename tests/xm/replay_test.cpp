// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/xm/song_fixture.h"
#include "xm/replay.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

using namespace xmtest;

namespace {

using Position = std::pair<int, int>; // order position, row

// Adds to ReplayTest a way to record where each row start lands.
class XmReplay : public ReplayTest {
protected:
    // The (order, row) of every row start among the next ticks.
    std::vector<Position> rowStarts(int ticks) {
        std::vector<Position> rows;
        for (int i = 0; i < ticks; ++i) {
            // Tick 0 before the call means this tick starts a row; the position is read after it
            // so jumps made on that tick are included.
            const bool start = song().tick == 0;
            tick();
            if (start) rows.emplace_back(song().orderPosition, song().cellRow);
        }
        return rows;
    }
};

// At the default speed of 6, 64 rows take 384 ticks in order 0 and the 385th tick starts order 1
// at row 0.
TEST_F(XmReplay, RowsAdvanceEverySpeedTicksAndPatternsFollowTheOrders) {
    Song tune;
    tune.orders = {0, 1};
    tune.patterns = {patternOf(64, 1, {}), patternOf(64, 1, {})};
    play(tune);
    for (int row = 0; row < 64; ++row) {
        for (int t = 0; t < 6; ++t) {
            tick();
            ASSERT_EQ(song().row, row);
            ASSERT_EQ(song().orderPosition, 0);
        }
    }
    tick();
    EXPECT_EQ(song().orderPosition, 1);
    EXPECT_EQ(song().row, 0);
}

// At speed 1 each tick starts a row; after the last order, playback goes to restart position 1,
// not to 0.
TEST_F(XmReplay, LastOrderContinuesAtTheRestartPosition) {
    Song tune;
    tune.speed = 1;
    tune.orders = {0, 1, 2};
    tune.restart = 1;
    tune.patterns = {patternOf(1, 1, {}), patternOf(1, 1, {}), patternOf(1, 1, {})};
    play(tune);
    EXPECT_EQ(rowStarts(6),
              (std::vector<Position>{{0, 0}, {1, 0}, {2, 0}, {1, 0}, {2, 0}, {1, 0}}));
}

// One jump case: the song to build, how many ticks to run and the (order, row) of each row start.
struct PositionCase {
    const char* what;
    std::vector<Pattern> patterns;
    std::vector<std::uint8_t> orders;
    std::uint16_t channels;
    std::uint16_t speed;
    int ticks;
    std::vector<Position> rows;
};

TEST_F(XmReplay, JumpsBreaksLoopsAndDelays) {
    // D parameters read as two decimal digits, so 0x32 is row 32 and 0x10 row 10; a break past row
    // 63 or past the next pattern's rows starts at row 0; B past the song goes to order 0; a B on
    // a later channel than D resets the row to 0, while D after B keeps its row; EE2 at speed 6
    // lasts 6 + 2 × 6 = 18 ticks, so the 19th starts row 1.
    const PositionCase cases[] = {
        {"D32 on the last order",
         {patternOf(40, 1, {{0, 0, cell(0, 0, 0, 0xB, 1)}}),
          patternOf(2, 1, {{0, 0, cell(0, 0, 0, 0xD, 0x32)}})},
         {0, 1},
         1,
         1,
         3,
         {{0, 0}, {1, 0}, {0, 32}}},
        {"B05 then D10",
         {patternOf(1, 2, {{0, 0, cell(0, 0, 0, 0xB, 5)}, {0, 1, cell(0, 0, 0, 0xD, 0x10)}}),
          patternOf(16, 2, {})},
         {0, 1, 1, 1, 1, 1},
         2,
         1,
         2,
         {{0, 0}, {5, 10}}},
        {"D10 then B05",
         {patternOf(1, 2, {{0, 0, cell(0, 0, 0, 0xD, 0x10)}, {0, 1, cell(0, 0, 0, 0xB, 5)}}),
          patternOf(16, 2, {})},
         {0, 1, 1, 1, 1, 1},
         2,
         1,
         2,
         {{0, 0}, {5, 0}}},
        {"B beyond the song",
         {patternOf(2, 1, {{1, 0, cell(0, 0, 0, 0xB, 9)}})},
         {0, 0},
         1,
         1,
         3,
         {{0, 0}, {0, 1}, {0, 0}}},
        {"break above 63",
         {patternOf(1, 1, {{0, 0, cell(0, 0, 0, 0xD, 0x70)}}), patternOf(80, 1, {})},
         {0, 1},
         1,
         1,
         2,
         {{0, 0}, {1, 0}}},
        {"break past the next pattern's rows",
         {patternOf(1, 1, {{0, 0, cell(0, 0, 0, 0xD, 0x20)}}), patternOf(16, 1, {})},
         {0, 1},
         1,
         1,
         3,
         {{0, 0}, {1, 0}, {1, 1}}},
        {"E60 on row 1, E62 on row 3",
         {patternOf(5, 1, {{1, 0, cell(0, 0, 0, 0xE, 0x60)}, {3, 0, cell(0, 0, 0, 0xE, 0x62)}})},
         {0},
         1,
         1,
         9,
         {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 1}, {0, 2}, {0, 3}, {0, 1}, {0, 2}}},
        {"E61 at row 0 loops to the pattern's start",
         {patternOf(2, 1, {{0, 0, cell(0, 0, 0, 0xE, 0x60)}, {1, 0, cell(0, 0, 0, 0xE, 0x61)}})},
         {0},
         1,
         1,
         5,
         {{0, 0}, {0, 1}, {0, 0}, {0, 1}, {0, 0}}},
        {"F00: every tick a row",
         {patternOf(4, 1, {{0, 0, cell(0, 0, 0, 0xF, 0)}})},
         {0},
         1,
         6,
         4,
         {{0, 0}, {0, 1}, {0, 2}, {0, 3}}},
        {"EE2 at speed 6 lasts 18 ticks",
         {patternOf(2, 1, {{0, 0, cell(0, 0, 0, 0xE, 0xE2)}})},
         {0},
         1,
         6,
         19,
         {{0, 0}, {0, 1}}},
    };
    for (const PositionCase& c : cases) {
        SCOPED_TRACE(c.what);
        Song tune;
        tune.channels = c.channels;
        tune.speed = c.speed;
        tune.orders = c.orders;
        tune.patterns = c.patterns;
        play(tune);
        EXPECT_EQ(rowStarts(c.ticks), c.rows);
        // Frees the fixture's song before the next case plays its own.
        song_.reset();
    }
}

TEST_F(XmReplay, LoopEndLaterTicksReadTheRowE6MovedTo) {
    // Row 2 loops back to row 1, so the row becomes 0 at tick 0; its later
    // ticks then read row 0 (sliding down by 1) instead of its own cells.
    // Tick 0 of row 2 still slides up by 1 from its own volume column.
    Song tune;
    tune.speed = 3;
    tune.instruments = {loopedInstrument()};
    tune.patterns = {patternOf(4, 1,
                               {{0, 0, cell(49, 1, 0x30, 0xA, 0x01)},
                                {1, 0, cell(0, 0, 0, 0xE, 0x60)},
                                {2, 0, cell(0, 0, 0x71, 0xE, 0x61)}})};
    play(tune);
    tick(6);
    // Worked: volume column 0x30 sets 32 and A01 slides down 1 on each of the 2 later ticks of row
    // 0, leaving 30.
    EXPECT_EQ(channel().volume, 30);
    tick(3);
    // Worked: 30 + 1 on tick 0 of row 2, then − 1 on each of its 2 later ticks read from row 0,
    // gives 29.
    EXPECT_EQ(channel().volume, 29);
    EXPECT_EQ(song().row, 0) << "moved back so that the loop start comes next";
    EXPECT_EQ(song().nextRow, 1);
}

TEST_F(XmReplay, LoopFromRowZeroKeepsItsOwnCellsOnLaterTicks) {
    // A loop from row 0 moves the row to -1, which has no cells: the later
    // ticks of the loop end keep reading the loop end's own row.
    Song tune;
    tune.speed = 3;
    tune.instruments = {loopedInstrument()};
    tune.patterns = {patternOf(
        3, 1, {{0, 0, cell(49, 1, 0x30, 0xE, 0x60)}, {1, 0, cell(0, 0, 0x71, 0xE, 0x61)}})};
    play(tune);
    tick(3);
    // Row 0 sets 32 and has no slide.
    EXPECT_EQ(channel().volume, 32);
    tick(3);
    EXPECT_EQ(channel().volume, 35) << "its own slide on tick 0 and both later ticks";
    EXPECT_EQ(song().row, -1);
    EXPECT_EQ(song().nextRow, 0);
}

TEST_F(XmReplay, LoopStartTakesTheRowAsAnEarlierChannelLeftIt) {
    // Row 2: channel 0 loops back (row becomes 0), then channel 1 marks its
    // loop start from that moved row, not from the row being played.
    Song tune;
    tune.channels = 2;
    tune.speed = 1;
    tune.patterns = {patternOf(4, 2,
                               {{1, 0, cell(0, 0, 0, 0xE, 0x60)},
                                {2, 0, cell(0, 0, 0, 0xE, 0x61)},
                                {2, 1, cell(0, 0, 0, 0xE, 0x60)}})};
    play(tune);
    tick(3);
    // Channel 0 marked row 1; channel 1, on row 2, saw row 0 after channel 0's loop moved it.
    EXPECT_EQ(channel(0).loopStartRow, 1);
    EXPECT_EQ(channel(1).loopStartRow, 0);
    EXPECT_EQ(song().nextRow, 1);
}

TEST_F(XmReplay, InstrumentAloneResetsWithoutRestarting) {
    Song tune;
    tune.speed = 2;
    // The test reads this instrument as 64 frames with sample volume 50 and panning 30.
    tune.instruments = {loopedInstrument(64, 50, 30)};
    tune.patterns = {patternOf(4, 1, {{0, 0, cell(49, 1, 0x20)}, {1, 0, cell(0, 1)}})};
    play(tune);
    tick(2);
    // Volume column 0x20 sets 16.
    EXPECT_EQ(channel().volume, 16);
    // Set by hand so a restart would show as a return to 0.
    voice().position = 7; // where the sample has got to
    tick();
    EXPECT_EQ(channel().volume, 50);
    EXPECT_EQ(channel().panning, 30);
    EXPECT_EQ(channel().volumeEnvelopeOutput, 64);
    EXPECT_EQ(channel().fadeoutVolume, 65536);
    // No trigger and position still 7: the instrument alone resets volume, panning, envelope and
    // fadeout but does not restart the sample.
    EXPECT_EQ(channel().updateFlags & kUpdateTrigger, 0);
    EXPECT_EQ(voice().position, 7u);
}

TEST_F(XmReplay, NoteAloneRestartsWithTheCurrentVolume) {
    Song tune;
    tune.speed = 1;
    tune.instruments = {loopedInstrument()};
    tune.patterns = {patternOf(2, 1, {{0, 0, cell(49, 1, 0x30)}, {1, 0, cell(61)}})};
    play(tune);
    tick();
    voice().position = 9;
    tick();
    // The volume 32 set on row 0 is kept; note 61 gives period 3840, and the trigger sets the
    // position back to 0.
    EXPECT_EQ(channel().volume, 32);
    EXPECT_EQ(channel().period, 3840);
    EXPECT_NE(channel().updateFlags & kUpdateTrigger, 0);
    EXPECT_EQ(voice().position, 0u);
    EXPECT_EQ(voice().sample, song().instruments[0].samples[0]);
    // Worked: 32 × 64 × 65536 × 64 × 255 = 255 × 2^33, shifted right by 35 gives 63.
    EXPECT_EQ(voice().volume, 32 * 64 * 65536ll * 64 * 255 >> 35);
}

TEST_F(XmReplay, NoteWithoutAnyInstrumentYetPlaysInstrumentOneSilently) {
    Song tune;
    tune.instruments = {loopedInstrument()};
    tune.patterns = {patternOf(1, 1, {{0, 0, cell(49)}})};
    play(tune);
    tick();
    EXPECT_EQ(voice().sample, song().instruments[0].samples[0]);
    // With no instrument yet, the channel takes instrument 1's sample but volume and fadeout 0, so
    // nothing is heard.
    EXPECT_EQ(channel().volume, 0);
    EXPECT_EQ(channel().fadeoutVolume, 0);
    EXPECT_EQ(voice().volume, 0);
    // Step 0 with a fraction: less than one frame per output sample.
    EXPECT_EQ(voice().step, 0u);
    EXPECT_EQ(voice().stepFraction, 814485521u) << "8363 Hz";
}

TEST_F(XmReplay, InstrumentBeyondTheSongPlaysSilence) {
    Song tune;
    tune.instruments = {loopedInstrument()};
    tune.patterns = {patternOf(1, 1, {{0, 0, cell(49, 5)}})};
    play(tune);
    tick();
    // Instrument 5 is past the one defined, so it resolves to the shared empty instrument and
    // sample.
    ChannelSources src = channelSources(song(), channel());
    EXPECT_EQ(src.instrument, &emptyInstrument);
    EXPECT_EQ(src.sample, &emptySample);
    EXPECT_EQ(voice().sample, &emptySample);
    EXPECT_EQ(channel().volume, 0);
}

TEST_F(XmReplay, KeyOffWithoutEnvelopeCutsTheNote) {
    Song tune;
    tune.speed = 2;
    tune.instruments = {loopedInstrument()};
    tune.patterns = {patternOf(2, 1, {{0, 0, cell(49, 1)}, {1, 0, cell(97)}})};
    play(tune);
    tick(2);
    EXPECT_GT(voice().volume, 0);
    tick();
    // Without a volume envelope, key off drops the envelope output straight to 0.
    EXPECT_EQ(channel().keyOff, 1);
    EXPECT_EQ(channel().volumeEnvelopeOutput, 0);
    EXPECT_EQ(voice().volume, 0);
}

TEST_F(XmReplay, KeyOffReleasesTheSustainAndFadesEveryTick) {
    Song tune;
    tune.speed = 3;
    Instrument ins = loopedInstrument();
    ins.volume.points = {{0, 64}, {2, 32}, {6, 0}};
    ins.volume.type = kEnvelopeOn | kEnvelopeSustain;
    ins.volume.sustain = 1;
    ins.fadeout = 0x100;
    tune.instruments = {ins};
    // Row 2 carries effect 20 with no note; the envelope holds 32 on point 1 until then.
    tune.patterns = {patternOf(4, 1, {{0, 0, cell(49, 1)}, {2, 0, cell(0, 0, 0, 20, 0)}})};
    play(tune);
    tick(6);
    EXPECT_EQ(channel().volumeEnvelopeOutput, 32) << "held on the sustain point";
    EXPECT_EQ(channel().fadeoutVolume, 65536);
    tick(); // key off by effect K: this tick already fades
    // Fadeout 0x100 loads doubled to 0x200, taken off on each tick from the key-off tick on.
    EXPECT_EQ(channel().fadeoutVolume, 65536 - 0x200);
    EXPECT_EQ(channel().volumeEnvelopeOutput, 32);
    tick(2);
    EXPECT_EQ(channel().fadeoutVolume, 65536 - 3 * 0x200);
    // The envelope falls from 32 at tick 2 to 0 at tick 6, 8 per tick, so two ticks past the
    // sustain give 16.
    EXPECT_EQ(channel().volumeEnvelopeOutput, 16) << "past the sustain, falling to 0";
}

TEST_F(XmReplay, PortamentoRowKeepsNoteInstrumentAndPeriod) {
    Song tune;
    tune.speed = 2;
    Instrument a = loopedInstrument(64, 40);
    Instrument b = loopedInstrument(64, 20, 200);
    tune.instruments = {a, b};
    // Row 1 carries effect 3 with a new note and instrument 2, whose volume 20 and panning 200
    // must not be taken.
    tune.patterns = {patternOf(2, 1, {{0, 0, cell(49, 1, 0x10)}, {1, 0, cell(61, 2, 0, 3, 0)}})};
    play(tune);
    tick(3);
    // Note and instrument stay row 0's (seen as 48 and index 0); the period stays 4608 with note
    // 61's 3840 as target.
    EXPECT_EQ(channel().note, 48);
    EXPECT_EQ(channel().instrument, 0);
    EXPECT_EQ(channel().period, 4608);
    EXPECT_EQ(channel().notePeriod, 3840);
    EXPECT_EQ(channel().portaTarget, 3840);
    EXPECT_EQ(channel().volume, 40) << "reset from the current sample, instrument 1's";
    EXPECT_EQ(channel().updateFlags & kUpdateTrigger, 0);
}

TEST_F(XmReplay, DamagedPositionsStayInsideTheSong) {
    // A song built to be out of range still plays inside its pattern.
    Song tune;
    tune.speed = 1;
    tune.patterns = {patternOf(2, 1, {})};
    play(tune);
    // Both are past the end: the pattern has 2 rows and the song 1 order entry.
    song().nextRow = 7;
    song().nextOrderPosition = 3;
    tick();
    EXPECT_EQ(song().orderPosition, 0);
    EXPECT_EQ(song().row, 0);
}

} // namespace
