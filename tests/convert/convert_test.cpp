// SPDX-License-Identifier: GPL-3.0-or-later
// Modules of other formats, built byte by byte, come out as XM songs the
// player loads, with notes, effects and samples where they belong; XM songs
// cut short come out complete; what is no module is refused.

#include "tests/convert/module_fixtures.h"
#include "tests/xm/song_fixture.h"
#include "tools/convert/module_convert.h"
#include "tools/convert/xm_writer.h"

#include <gtest/gtest.h>

using namespace zavex::convert;
using moduletest::buildMod;
using moduletest::buildS3m;
using moduletest::rampSample;

namespace {

// One row of the effect table: a family, libxmp effect number and parameter go in. placed says
// whether mapEffect should put any effect. The XM effect, parameter and volume column are compared
// only when placed. loss is the loss expected, or kNone.
struct EffectCase {
    const char* what;
    ModuleFamily family;
    std::uint8_t type, parameter;
    bool placed;
    std::uint8_t effect, xmParameter, volumeColumn;
    ConversionLoss loss;
};

constexpr auto kMod = ModuleFamily::kProtracker;
constexpr auto kS3m = ModuleFamily::kScreamTracker;
constexpr auto kIt = ModuleFamily::kImpulseTracker;
// kCount is past every real loss, so the table uses it for "no loss". A row that places nothing
// with kNone still requires mapEffect to report kCount, as for MOD arpeggio 000 or IT A00.
constexpr auto kNone = ConversionLoss::kCount;

// libxmp's numbers and parameters in, XM's out.
const EffectCase kEffectCases[] = {
    {"MOD volume slide down, also a volume column slide", kMod, 0x0A, 0x0F, true, 0x0A, 0x0F, 0x6F,
     kNone},
    {"MOD set volume", kMod, 0x0C, 0x20, true, 0x0C, 0x20, 0x30, kNone},
    {"MOD extended command as it is", kMod, 0x0E, 0x91, true, 0x0E, 0x91, 0, kNone},
    {"MOD arpeggio 000 does nothing", kMod, 0x00, 0x00, false, 0, 0, 0, kNone},
    {"a number beyond XM's effects", kMod, 0x30, 0x01, false, 0, 0, 0,
     ConversionLoss::kOtherEffect},
    {"S3M fine volume slide up", kS3m, 0x0A, 0x3F, true, 0x0E, 0xA3, 0x93, kNone},
    {"S3M fine volume slide down", kS3m, 0x0A, 0xF3, true, 0x0E, 0xB3, 0x83, kNone},
    {"S3M volume slide up", kS3m, 0x0A, 0x30, true, 0x0A, 0x30, 0x73, kNone},
    {"S3M fine portamento down", kS3m, 0x02, 0xF3, true, 0x0E, 0x23, 0, kNone},
    {"S3M extra fine portamento down", kS3m, 0x02, 0xE3, true, 0x21, 0x23, 0, kNone},
    {"S3M fine portamento up", kS3m, 0x01, 0xF3, true, 0x0E, 0x13, 0, kNone},
    {"S3M extra fine portamento up", kS3m, 0x01, 0xE3, true, 0x21, 0x13, 0, kNone},
    {"S3M portamento up", kS3m, 0x01, 0x20, true, 0x01, 0x20, 0, kNone},
    {"S3M tempo", kS3m, 0xAB, 0x7D, true, 0x0F, 0x7D, 0, kNone},
    {"S3M arpeggio", kS3m, 0xB4, 0x37, true, 0x00, 0x37, 0, kNone},
    {"S3M fine vibrato at a quarter depth", kS3m, 0xAC, 0x48, true, 0x04, 0x42, 0, kNone},
    {"fine vibrato keeps a shallow depth", kS3m, 0xAC, 0x42, true, 0x04, 0x41, 0, kNone},
    {"IT break to a binary row, in decimal digits", kIt, 0x8E, 0x20, true, 0x0D, 0x32, 0, kNone},
    {"IT break beyond row 63 goes to row 0", kIt, 0x8E, 70, true, 0x0D, 0x00, 0, kNone},
    {"IT speed", kIt, 0xA3, 0x06, true, 0x0F, 0x06, 0, kNone},
    {"IT speed above 31 stays a speed, at 31", kIt, 0xA3, 0x40, true, 0x0F, 0x1F, 0,
     ConversionLoss::kSlowSpeed},
    {"IT A00 does nothing", kIt, 0xA3, 0x00, false, 0, 0, 0, kNone},
    {"IT tempo", kIt, 0x87, 0x80, true, 0x0F, 0x80, 0, kNone},
    {"IT tempo slide", kIt, 0x87, 0x05, false, 0, 0, 0, ConversionLoss::kTempoSlide},
    {"IT channel volume", kIt, 0x80, 0x20, false, 0, 0, 0, ConversionLoss::kChannelVolume},
    {"IT tone portamento, also in the volume column", kIt, 0x03, 0x20, true, 0x03, 0x20, 0xF2,
     kNone},
    {"IT retrigger as XM's multi retrig", kIt, 0x1B, 0x83, true, 0x1B, 0x83, 0, kNone},
    {"IT set panning, also in the volume column", kIt, 0x08, 0x80, true, 0x08, 0x80, 0xC8, kNone},
    {"an IT command libxmp has its own number for", kIt, 0x99, 0x00, false, 0, 0, 0,
     ConversionLoss::kOtherEffect},
};

// Runs every table row through mapEffect; SCOPED_TRACE names the row in any failure, since the
// loop itself gives no other clue.
TEST(ConvertEffects, EachCommandLandsOnItsXmCounterpart) {
    for (const EffectCase& c : kEffectCases) {
        SCOPED_TRACE(c.what);
        const MappedEffect e = mapEffect(c.family, c.type, c.parameter);
        EXPECT_EQ(e.placed, c.placed);
        // approximated must hold exactly when something is placed and a loss is expected. For
        // example, IT speed 0x40 is placed as F1F with kSlowSpeed, while exact mappings and
        // dropped effects are both false.
        EXPECT_EQ(e.approximated, c.placed && c.loss != kNone);
        if (c.placed) {
            EXPECT_EQ(e.effect, c.effect);
            EXPECT_EQ(e.parameter, c.xmParameter);
            EXPECT_EQ(e.volumeColumn, c.volumeColumn);
        }
        // A placed exact mapping leaves loss unchecked. A dropped effect must report its row's
        // loss, and an approximated one must name what was lost.
        if (!c.placed || c.loss != kNone) {
            EXPECT_EQ(e.loss, c.loss);
        }
    }
}

// Cells are stored row by row, channel within row. Row 3, channel 3 of a four-channel song is
// index 3 * 4 + 3 = 15. The indices are not checked against the pattern's size.
const XmCell& cellAt(const XmSong& song, int pattern, int row, int channel) {
    return song.patterns[pattern]
        .cells[std::size_t(row) * song.channelCount + std::size_t(channel)];
}

// A failed conversion is only an EXPECT: the error text is recorded, and the caller goes on with
// whatever convertModule left in xm.
std::vector<std::uint8_t> convertOrFail(const std::vector<std::uint8_t>& module,
                                        ConversionReport& report) {
    std::vector<std::uint8_t> xm;
    std::string error;
    EXPECT_TRUE(convertModule("fixture", module, xm, report, error)) << error;
    return xm;
}

TEST(ConvertModule, ProtrackerNotesEffectsAndSampleArrive) {
    // Non-XM formats are read through libxmp; without it, these tests cannot run rather than fail.
    if (!canConvertModules()) GTEST_SKIP() << "built without libxmp";
    // Periods 428, 856, 214 and 113 are Protracker's C-2, C-1, C-3 and B-3.
    const auto mod = buildMod({{0, 0, 428, 1, 0x0A, 0x0F},
                               {1, 1, 856, 1, 0x0C, 0x20},
                               {2, 2, 214, 1, 0x0E, 0x91},
                               {3, 3, 113, 1, 0x0F, 0x40}});
    ConversionReport report;
    const auto song = xmtest::loadOrFail(convertOrFail(mod, report));
    // An empty report means none of the four cells' effects or the sample lost anything.
    EXPECT_TRUE(report.lines().empty());
    EXPECT_EQ(song->channelCount, 4);
    EXPECT_EQ(song->flags & kXmLinearFrequencies, 0) << "Amiga periods play on the Amiga table";
    EXPECT_EQ(song->loaderRepairs, 0u);
    // Protracker's C-2 plays a sample at the rate XM's C-4 does.
    struct Expected {
        int row, channel;
        std::uint8_t note, effect, parameter;
    };
    // XM numbers notes from 1, so Protracker's C-2 becomes 49 (C-4). C-1 becomes 37, C-3 becomes
    // 61, and B-3 becomes 61 + 11 = 72. The effects come through unchanged.
    for (const Expected& e : {Expected{0, 0, 49, 0x0A, 0x0F}, Expected{1, 1, 37, 0x0C, 0x20},
                              Expected{2, 2, 61, 0x0E, 0x91}, Expected{3, 3, 72, 0x0F, 0x40}}) {
        const XmCell& c = cellAt(*song, 0, e.row, e.channel);
        EXPECT_EQ(c.note, e.note) << "row " << e.row;
        EXPECT_EQ(c.instrument, 1);
        EXPECT_EQ(c.effect, e.effect);
        EXPECT_EQ(c.parameter, e.parameter);
        // Protracker's channels sit left, right, right, left; each note
        // takes its channel's side along in the volume column.
        EXPECT_EQ(c.volumeColumn, e.channel == 1 || e.channel == 2 ? 0xCF : 0xC0);
    }
    const XmSample& s = *song->instruments[0].samples[0];
    const auto ramp = rampSample();
    ASSERT_EQ(s.length, ramp.size());
    // The 8-bit ramp comes back widened to 16 bits by multiplying by 256, so frame 0, -64, must
    // read -16384.
    for (std::size_t i = 0; i < ramp.size(); ++i) ASSERT_EQ(s.data[i], ramp[i] * 256) << i;
    EXPECT_EQ(s.volume, 48);
    EXPECT_EQ(s.loopType, kLoopForward);
    // buildMod writes the loop in words: a start of 16 words and a length of 16 words become 32
    // frames each.
    EXPECT_EQ(s.loopStart, 32u);
    EXPECT_EQ(s.loopLength, 32u);
    EXPECT_EQ(s.relativeNote, 0);
    EXPECT_EQ(s.finetune, 0);
}

TEST(ConvertModule, ScreamTrackerNotesVolumesAndCommandsArrive) {
    if (!canConvertModules()) GTEST_SKIP() << "built without libxmp";
    // C5 speed 16726 is an octave above the standard 8363.
    const auto s3m = buildS3m({{0, 0, 0x40, 1, 30, 1, 0x03},     // C-4, volume 30, A03
                               {1, 1, 0x52, 1, 0xFF, 4, 0xF3},   // D-5, DF3
                               {2, 2, 0xFF, 0, 0xFF, 5, 0xF2},   // EF2
                               {3, 3, 0xFE, 0, 0xFF, 0, 0},      // ^^
                               {4, 0, 0xFF, 0, 0xFF, 20, 0x90},  // T90
                               {5, 0, 0xFF, 0, 0xFF, 3, 0x12},   // C12
                               {6, 0, 0xFF, 0, 0xFF, 19, 0xD2}}, // SD2
                              16726);
    ConversionReport report;
    const auto song = xmtest::loadOrFail(convertOrFail(s3m, report));
    EXPECT_EQ(song->flags & kXmLinearFrequencies, 0);
    struct Expected {
        int row, channel;
        std::uint8_t note, volumeColumn, effect, parameter;
    };
    // Volume 30 becomes volume column 0x10 + 30. A03 becomes speed F03, and DF3 becomes fine slide
    // down EB3. EF2 becomes fine portamento down E22, and the cut 0xFE becomes a key off. T90
    // becomes F90, C12 becomes D12, and SD2 becomes ED2. D-5 is 49 + 12 + 2 = 63.
    for (const Expected& e : {Expected{0, 0, 49, 0x10 + 30, 0x0F, 0x03},
                              Expected{1, 1, 63, 0, 0x0E, 0xB3}, Expected{2, 2, 0, 0, 0x0E, 0x22},
                              Expected{3, 3, kXmKeyOff, 0, 0, 0}, Expected{4, 0, 0, 0, 0x0F, 0x90},
                              Expected{5, 0, 0, 0, 0x0D, 0x12}, Expected{6, 0, 0, 0, 0x0E, 0xD2}}) {
        const XmCell& c = cellAt(*song, 0, e.row, e.channel);
        EXPECT_EQ(c.note, e.note) << "row " << e.row;
        EXPECT_EQ(c.volumeColumn, e.volumeColumn) << "row " << e.row;
        EXPECT_EQ(c.effect, e.effect) << "row " << e.row;
        EXPECT_EQ(c.parameter, e.parameter) << "row " << e.row;
    }
    const XmSample& s = *song->instruments[0].samples[0];
    // A C5 speed of 16726 is twice 8363, so the sample rises a whole octave of 12 notes with no
    // finetune left over.
    EXPECT_EQ(s.relativeNote, 12);
    EXPECT_EQ(s.finetune, 0);
    // The sample's volume of 40 comes from the instrument header buildS3m writes.
    EXPECT_EQ(s.volume, 40);
    const auto ramp = rampSample();
    ASSERT_EQ(s.length, ramp.size());
    for (std::size_t i = 0; i < ramp.size(); ++i) ASSERT_EQ(s.data[i], ramp[i] * 256) << i;
}

// A note that rings on under the next (IT) gets a channel of its own: new
// notes alternate between the channel and its twin, and the one left behind
// is released (note off, note fade) or plays on (continue).
TEST(ConvertModule, NotesThatRingOnAlternateBetweenTwinChannels) {
    if (!canConvertModules()) GTEST_SKIP() << "built without libxmp";
    struct Case {
        const char* what;
        std::uint8_t nna;
        bool released;
    };
    // The new-note action values are those buildIt lists: 2 note off, 3 note fade, 1 continue.
    for (const Case& k :
         {Case{"note off", 2, true}, Case{"note fade", 3, true}, Case{"continue", 1, false}}) {
        SCOPED_TRACE(k.what);
        // C-5 with the instrument, D-5 without, E-5 with it again.
        const auto it = moduletest::buildIt({{0, 60, 1}, {4, 62, 0}, {8, 64, 1}}, k.nna);
        ConversionReport report;
        const auto song = xmtest::loadOrFail(convertOrFail(it, report));
        // The twin channel carries the note that rings on, so no new-note-action loss is reported.
        EXPECT_EQ(report.at(ConversionLoss::kNewNoteAction), 0u);
        // The one IT channel becomes two: the channel and its twin.
        ASSERT_EQ(song->channelCount, 2);
        // buildIt sets IT's linear-slides flag, and the XM keeps it, unlike the MOD and S3M songs
        // above.
        EXPECT_NE(song->flags & kXmLinearFrequencies, 0);
        // A released note gets a key off where the next note starts. A note that continues gets an
        // empty note there, so it plays on.
        const std::uint8_t off = k.released ? kXmKeyOff : 0;
        struct Expected {
            int row, channel;
            std::uint8_t note, instrument;
        };
        // Row 4's D-5 lands on channel 1 with instrument 1, though the IT cell had none; channel
        // 0, left behind, gets only the key off or nothing. Row 8 swaps back.
        for (const Expected& e :
             {Expected{0, 0, 49, 1}, Expected{4, 1, 51, 1}, Expected{4, 0, off, 0},
              Expected{8, 0, 53, 1}, Expected{8, 1, off, 0}}) {
            const XmCell& c = cellAt(*song, 0, e.row, e.channel);
            EXPECT_EQ(c.note, e.note) << "row " << e.row << " channel " << e.channel;
            EXPECT_EQ(c.instrument, e.instrument) << "row " << e.row << " channel " << e.channel;
        }
    }
    // Notes that are cut (the XM way) stay on their one channel.
    const auto cut = moduletest::buildIt({{0, 60, 1}, {4, 62, 0}}, 0);
    ConversionReport report;
    const auto song = xmtest::loadOrFail(convertOrFail(cut, report));
    EXPECT_EQ(song->channelCount, 1);
    EXPECT_EQ(cellAt(*song, 0, 4, 0).note, 51);
}

TEST(ConvertModule, StereoSamplesAreNamed) {
    if (!canConvertModules()) GTEST_SKIP() << "built without libxmp";
    const auto s3m = buildS3m({{0, 0, 0x40, 1, 0xFF, 0, 0}}, 8363, true);
    ConversionReport report;
    const auto song = xmtest::loadOrFail(convertOrFail(s3m, report));
    // A stereo sample is reported once as a loss. The XM sample has the 64 frames of one side, not
    // the 128 the S3M stores.
    EXPECT_EQ(report.at(ConversionLoss::kStereoSample), 1u);
    EXPECT_EQ(song->instruments[0].samples[0]->length, rampSample().size());
}

// Two channels, two patterns with notes in every row, and one instrument
// with an 8-bit and a 16-bit sample: the song the cuts below are made in.
std::vector<std::uint8_t> wholeXm() {
    using namespace zavex::song;
    XmFileSong song;
    song.channels = 2;
    song.orders = {0, 1};
    for (int p = 0; p < 2; ++p) {
        XmFilePattern pattern;
        pattern.rows = 16;
        // 16 rows of 2 channels make 32 cells. Cell i holds note 40 + i % 12 with instrument 1,
        // volume column 0x30 and effect A01, so row 1, channel 1 is index 3, note 43.
        for (int i = 0; i < 32; ++i)
            pattern.cells.push_back({std::uint8_t(40 + i % 12), 1, 0x30, 0x0A, 0x01});
        song.patterns.push_back(pattern);
    }
    XmFileInstrument ins;
    for (bool sixteen : {false, true}) {
        XmFileSample s;
        s.sixteenBit = sixteen;
        for (int i = 0; i < 400; ++i)
            s.frames.push_back(std::int16_t(((i % 50) - 25) * 1024 + 512));
        ins.samples.push_back(s);
    }
    // Every note plays sample 0.
    ins.sampleMap.fill(0);
    song.instruments.push_back(ins);
    return writeXm(song);
}

TEST(MendXm, AWholeSongIsKeptAsItIs) {
    const auto xm = wholeXm();
    std::vector<std::uint8_t> out;
    ConversionReport report;
    std::string error;
    ASSERT_TRUE(convertModule("whole.xm", xm, out, report, error)) << error;
    // A complete XM comes out byte for byte as it went in, with nothing reported.
    EXPECT_EQ(out, xm);
    EXPECT_TRUE(report.lines().empty());
}

TEST(MendXm, ASongCutShortComesOutCompleteWithTheRepairNamed) {
    const auto xm = wholeXm();
    // The 16-bit sample's 800 bytes end the file, after the 8-bit one's 400.
    const std::size_t samplesStart = xm.size() - 1200;
    struct Cut {
        const char* what;
        std::size_t keep;
        std::uint64_t silentFrames;
        bool emptyCells;
        const char* line;
    };
    const Cut cuts[] = {
        {"one byte", xm.size() - 1, 1, false, "sample data cut short"},
        {"into the 16-bit sample", xm.size() - 501, 251, false, "sample data cut short"},
        {"into the 8-bit sample", samplesStart + 100, 300 + 400, false, "sample data cut short"},
        {"inside the first pattern", 336 + 9 + 20, 0, true, "pattern data cut short"},
    };
    for (const Cut& cut : cuts) {
        SCOPED_TRACE(cut.what);
        const std::vector<std::uint8_t> cutXm(xm.begin(), xm.begin() + long(cut.keep));
        std::vector<std::uint8_t> out;
        ConversionReport report;
        std::string error;
        ASSERT_TRUE(convertModule("cut.xm", cutXm, out, report, error)) << error;
        bool found = false;
        for (const std::string& line : report.lines())
            found |= line.find(cut.line) != std::string::npos && line.find("repaired") == 0;
        EXPECT_TRUE(found) << "no named repair";
        // A zero silentFrames marks the pattern cut, where sample frames are not counted.
        if (cut.silentFrames) {
            EXPECT_EQ(report.mend.silentFrames, cut.silentFrames);
        }
        // Only the pattern cut should have to fill empty cells.
        EXPECT_EQ(report.mend.emptyCells > 0, cut.emptyCells);

        // The player loads it without a repair of its own: nothing is missing.
        const auto song = xmtest::loadOrFail(out);
        EXPECT_EQ(song->loaderRepairs, 0u);
        EXPECT_EQ(song->instrumentCount, 1);
        if (cut.emptyCells) {
            // The cells read stay, the rest are empty, and the instrument
            // the file no longer holds has no samples.
            EXPECT_EQ(cellAt(*song, 0, 0, 0).note, 40);
            EXPECT_EQ(cellAt(*song, 0, 1, 1).note, 43);
            const XmCell& lost = cellAt(*song, 0, 2, 0);
            EXPECT_EQ(lost.note | lost.instrument | lost.effect, 0);
            EXPECT_EQ(song->instruments[0].sampleCount, 0u);
            // The pattern cut ends the file before any sample, so the sample checks below do not
            // apply.
            continue;
        }
        ASSERT_EQ(song->instruments[0].sampleCount, 2u);
        // The 16-bit sample is the second one wholeXm pushes.
        const XmSample& sixteen = *song->instruments[0].samples[1];
        ASSERT_EQ(sixteen.length, 400u);
        // What is there stays; what is not is silence, not a held level.
        const std::uint32_t kept =
            400 - std::uint32_t(std::min<std::uint64_t>(cut.silentFrames, 400));
        for (std::uint32_t i = 0; i < 400; ++i)
            ASSERT_EQ(sixteen.data[i], i < kept ? ((int(i) % 50) - 25) * 1024 + 512 : 0) << i;
    }
}

TEST(ConvertModule, WhatIsNoModuleIsRefusedWithTheFileNamed) {
    const auto xm = wholeXm();
    std::vector<std::uint8_t> noise(2000);
    // The bytes follow i * 37 + 11, wrapped to a byte, so they form no known header.
    for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = std::uint8_t(i * 37 + 11);
    struct Refused {
        const char* what;
        std::vector<std::uint8_t> bytes;
        const char* says;
    };
    const Refused cases[] = {
        {"empty", {}, "is empty"},
        {"noise", noise, canConvertModules() ? "no module format" : "no XM song"},
        {"an XM cut inside its header", {xm.begin(), xm.begin() + 200}, "song header"},
    };
    for (const Refused& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::uint8_t> out;
        ConversionReport report;
        std::string error;
        EXPECT_FALSE(convertModule("bad.mod", c.bytes, out, report, error));
        // Each refusal must quote the file's name in single quotes, and it must say why.
        EXPECT_NE(error.find("'bad.mod'"), std::string::npos) << error;
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
    }
}

} // namespace
