// SPDX-License-Identifier: GPL-3.0-or-later
// The score: what each notation becomes in the song, the mistakes it reports
// with their line, and the length of one pass it promises.

#include "tools/song/score.h"

#include <gtest/gtest.h>

using namespace zavex::song;

namespace {

// Exercises every kind of score line once. Pattern a has three rows on two channels. Rows may
// carry an "NN |" prefix; the third row has none, and its missing second channel stays empty. The
// two order lines append to each other, giving a b a.
const char* kTwoChannels = R"(# a comment
title Little tune
channels 2
speed 4
bpm 150
frequencies amiga
instrument 1 beep wave=pulse width=0.3 bits=8 volume=50 panning=40
volume-envelope 0/0 4/64 10/32 sustain=1 loop=1-2
panning-envelope 0/32 8/0
auto-vibrato ramp-up sweep=3 depth=4 rate=5
fadeout 300
instrument 2 hit wave=snare length=50 loop=none

pattern a 3
00 | C-4 01 v64 A0F | === .. ... E93
01 | F#2 .. d15 B01 | B-7 02 g07 X21
C-0 01 p15 Z00
pattern b 1
... .. u03 P10 | ... .. r09 F7D
order a b
order a
restart 1
)";

// The expected cells follow note = 1 + 12 × octave + semitone (C-4 is 49, F#2 is 31, B-7 is 96,
// C-0 is 1), with === as 97 and effect letters counting from A = 10 to Z = 35 (P is 25, X is 33).
TEST(Score, NotationBecomesCells) {
    const Score score = parseScore(kTwoChannels);
    const XmFileSong& song = score.song;
    EXPECT_EQ(song.name, "Little tune");
    EXPECT_EQ(song.channels, 2);
    EXPECT_EQ(song.speed, 4);
    EXPECT_EQ(song.bpm, 150);
    EXPECT_FALSE(song.linearFrequencies);
    EXPECT_EQ(song.orders, (std::vector<std::uint8_t>{0, 1, 0}));
    EXPECT_EQ(song.restartPosition, 1);
    EXPECT_EQ(score.patternNames, (std::vector<std::string>{"a", "b"}));
    ASSERT_EQ(song.patterns[0].cells.size(), 6u);
    // Volume-column letters add their value to a base: v64 is 0x10 + 64 = 0x50, d15 is 0x6F, g07
    // is 0xF7 and p15 is 0xCF. In pattern b, u03 becomes 0xA3 and r09 becomes 0xE9.
    const XmFileCell want[] = {{49, 1, 0x50, 0x0A, 0x0F}, {97, 0, 0, 0x0E, 0x93},
                               {31, 0, 0x6F, 0x0B, 0x01}, {96, 2, 0xF7, 33, 0x21},
                               {1, 1, 0xCF, 35, 0x00},    {0, 0, 0, 0, 0}};
    for (int i = 0; i < 6; ++i) {
        const XmFileCell& c = song.patterns[0].cells[std::size_t(i)];
        EXPECT_EQ(c.note, want[i].note) << i;
        EXPECT_EQ(c.instrument, want[i].instrument) << i;
        EXPECT_EQ(c.volumeColumn, want[i].volumeColumn) << i;
        EXPECT_EQ(c.effect, want[i].effect) << i;
        EXPECT_EQ(c.parameter, want[i].parameter) << i;
    }
    EXPECT_EQ(song.patterns[1].cells[0].volumeColumn, 0xA3);
    EXPECT_EQ(song.patterns[1].cells[0].effect, 25); // P
    EXPECT_EQ(song.patterns[1].cells[1].volumeColumn, 0xE9);

    ASSERT_EQ(song.instruments.size(), 2u);
    const XmFileInstrument& beep = song.instruments[0];
    EXPECT_EQ(beep.name, "beep");
    EXPECT_EQ(beep.fadeout, 300);
    // The ramp-up vibrato waveform is stored as type 3.
    EXPECT_EQ(beep.vibratoType, 3);
    EXPECT_EQ(beep.vibratoSweep, 3);
    EXPECT_EQ(beep.vibratoDepth, 4);
    EXPECT_EQ(beep.vibratoRate, 5);
    // sustain=1 and loop=1-2 turn on those flags, with loopEnd taken from the second number; the
    // panning envelope sets neither.
    EXPECT_TRUE(beep.volumeEnvelope.enabled && beep.volumeEnvelope.sustain &&
                beep.volumeEnvelope.loop);
    EXPECT_EQ(beep.volumeEnvelope.points.size(), 3u);
    EXPECT_EQ(beep.volumeEnvelope.loopEnd, 2);
    EXPECT_FALSE(beep.panningEnvelope.sustain);
    ASSERT_EQ(beep.samples.size(), 1u);
    EXPECT_FALSE(beep.samples[0].sixteenBit);
    EXPECT_EQ(beep.samples[0].volume, 50);
    EXPECT_EQ(beep.samples[0].panning, 40);
    EXPECT_EQ(beep.samples[0].loop, XmFileLoop::kForward);
    EXPECT_EQ(song.instruments[1].samples[0].loop, XmFileLoop::kNone);
    // The parsed song must also pass the writer's own checks.
    EXPECT_NO_THROW(writeXm(song));
}

TEST(Score, MistakesNameTheirLine) {
    const struct {
        const char* text;
        int line;
    } cases[] = {
        {"channels 1\npattern p 1\nH-4\norder p\n", 3},
        {"channels 1\npattern p 1\nE#4\norder p\n", 3},
        {"channels 1\npattern p 1\nC-4 01 v65\norder p\n", 3},
        {"channels 1\npattern p 1\nC-4 .. x01\norder p\n", 3},
        {"channels 1\npattern p 1\nC-4 .. ... A0G\norder p\n", 3},
        {"channels 1\npattern p 1\nC-4 .. ... E93 extra\norder p\n", 3},
        {"channels 1\npattern p 2\n00 | C-4\n05 | C-4\norder p\n", 4},
        {"channels 1\npattern p 1\nC-4 | C-4\norder p\n", 3},
        {"channels 1\npattern p 3\nC-4\n", 3},
        {"channels 1\npattern p 1\nC-4 07\norder p\n", 3},
        {"channels 1\npattern p 1\nC-4\norder p q\n", 4},
        {"channels 1\npattern p 1\nC-4\norder p\nrestart 1\n", 5},
        {"channels 1\npattern p 1\nC-4\npattern p 1\nC-4\n", 4},
        {"pattern p 1\nC-4\n", 1},
        {"channels 33\n", 1},
        {"channels 1\nbpm 20\n", 2},
        {"channels 1\ninstrument 2 x\n", 2},
        {"channels 1\ninstrument 1 x wave=buzz\n", 2},
        {"channels 1\ninstrument 1 x bits=12\n", 2},
        {"channels 1\ninstrument 1 x length=100000\n", 2},
        {"channels 1\ninstrument 1 x width=1.5\n", 2},
        {"channels 1\npattern p 1\n99999999999 | C-4\norder p\n", 3},
        {"channels 1\ninstrument 1 x\nvolume-envelope 0/0\n", 3},
        {"channels 1\ninstrument 1 x\nvolume-envelope 0/0 5/64 3/10\n", 3},
        {"channels 1\ninstrument 1 x\nvolume-envelope 0/0 5/64 sustain=2\n", 3},
        {"channels 1\nfadeout 10\n", 2},
        {"channels 1\nvolume 3\n", 2},
        {"channels 1\n", 1},
    };
    // An accepted score records a failure and the loop moves on. Any exception other than
    // ScoreError escapes and fails the whole test.
    for (const auto& c : cases) {
        try {
            parseScore(c.text);
            ADD_FAILURE() << "accepted:\n" << c.text;
        } catch (const ScoreError& e) {
            EXPECT_EQ(e.line(), c.line) << e.what() << "\n" << c.text;
        }
    }
}

// One pass at 44100 Hz: every tick lasts 110250 / BPM frames, rounded down.
TEST(Score, PassLengthFollowsTheSongPosition) {
    // 110250 = 2.5 × 44100, so at 125 BPM a tick is 110250 / 125 = 882 frames.
    const std::string head = "channels 2\nspeed 6\nbpm 125\n"; // 882 frames a tick
    // F03 and F62 set speed 3 and BPM 98, giving 110250 / 98 = 1125 frames a tick. EE2 plays row 0
    // three times (18 ticks) before row 1. E60 and E62 repeat rows 1–2 three times: 6 rows, plus
    // rows 0 and 3. D01 leaves p after row 0 and plays only row 1 of q. B00 jumps back after 2
    // rows, ending the pass. With restart 1, the one-row intro counts once beside two 2-row p
    // patterns: 5 rows.
    const struct {
        const char* what;
        const char* body;
        std::int64_t frames;
    } cases[] = {
        {"plain rows", "pattern p 4\n...\n...\n...\n...\norder p\n", 4 * 6 * 882},
        {"speed and tempo change on a row",
         "pattern p 2\n... .. ... F03 | ... .. ... F62\n...\norder p\n", 2 * 3 * 1125},
        {"pattern delay", "pattern p 2\n| ... .. ... EE2\n...\norder p\n", (18 + 6) * 882},
        {"pattern loop plays rows 1 to 2 three times",
         "pattern p 4\n...\n... .. ... E60\n... .. ... E62\n...\norder p\n", (1 + 6 + 1) * 6 * 882},
        {"break to row 1 of the next order",
         "pattern p 3\n... .. ... D01\n...\n...\npattern q 2\n...\n...\norder p q\n",
         (1 + 1) * 6 * 882},
        {"jump back ends the pass", "pattern p 2\n...\n| ... .. ... B00\norder p p p\n",
         2 * 6 * 882},
        {"restart position: the intro plays once",
         "pattern i 1\n...\npattern p 2\n...\n...\norder i p p\nrestart 1\n", 5 * 6 * 882},
    };
    for (const auto& c : cases) {
        const Score score = parseScore(head + c.body);
        EXPECT_EQ(passFrames(score.song), c.frames) << c.what;
    }
    // The sections name where each order position is entered, also mid-pattern.
    const Score broken = parseScore(head + "pattern p 3\n... .. ... D01\n...\n...\n"
                                           "pattern q 2\n...\n...\norder p q\n");
    std::vector<PassSection> sections;
    EXPECT_EQ(passSections(broken.song, sections), 2 * 6 * 882);
    ASSERT_EQ(sections.size(), 2u);
    EXPECT_EQ(sections[1].frame, 6 * 882);
    EXPECT_EQ(sections[1].orderPosition, 1);
    EXPECT_EQ(sections[1].row, 1);
}

// Soloing channel 1 clears the note and volume column of channels 0 and 2 but keeps their F and E
// effects. Speed and pattern loop therefore still shape the timing. D-4 stays note 51.
TEST(Score, SoloKeepsOneChannelAndTheTiming) {
    Score score = parseScore("channels 3\npattern p 1\n"
                             "C-4 .. v10 F03 | D-4 .. v20 A01 | E-4 .. ... E62\norder p\n");
    soloChannel(score.song, 1);
    const auto& cells = score.song.patterns[0].cells;
    EXPECT_EQ(cells[0].note, 0);
    EXPECT_EQ(cells[0].volumeColumn, 0);
    EXPECT_EQ(cells[0].effect, 0x0F);
    EXPECT_EQ(cells[1].note, 51);
    EXPECT_EQ(cells[1].effect, 0x0A);
    EXPECT_EQ(cells[2].note, 0);
    EXPECT_EQ(cells[2].effect, 0x0E);
    EXPECT_EQ(cells[2].parameter, 0x62);
}

} // namespace
