// SPDX-License-Identifier: GPL-3.0-or-later
// zavex-xm info: loads a song with the player's own loader and prints what it
// made of it: header, order table, patterns, instruments with their samples,
// loops and envelopes, and every repair the loader had to make.

#include "mixer/mixer.h"
#include "tools/common/command_line.h"
#include "tools/xm/commands.h"
#include "tools/xm/file_input.h"
#include "tools/xm/pass_length.h"
#include "xm/context.h"
#include "xm/loader.h"
#include "xm/song.h"
#include "xm/song_life.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Any type other than forward or ping-pong is shown as "none".
const char* loopName(std::uint8_t type) {
    switch (type) {
    case kLoopForward:
        return "forward";
    case kLoopPingPong:
        return "ping-pong";
    default:
        return "none";
    }
}

void printEnvelope(const char* name, const EnvelopePoint* points, int count, std::uint8_t type,
                   int sustain, int loopStart, int loopEnd) {
    std::printf("    %s envelope: %s", name, (type & kEnvelopeOn) ? "on" : "off");
    // An envelope that is off and has no points gets just "off". If it is off but still has
    // points, its flags and points are printed anyway.
    if (!(type & kEnvelopeOn) && count == 0) {
        std::printf("\n");
        return;
    }
    if (type & kEnvelopeSustain) std::printf(", sustain point %d", sustain);
    if (type & kEnvelopeLoop) std::printf(", loop points %d..%d", loopStart, loopEnd);
    std::printf(", %d points:", count);
    // Each point is printed as (tick,value), in stored order.
    for (int i = 0; i < count; ++i) std::printf(" (%u,%u)", points[i].tick, points[i].value);
    std::printf("\n");
}

void printSample(int index, const XmSample& s) {
    // The loop's start and length appear only when the sample loops, for example "loop forward
    // 100+64".
    std::printf("    sample %d: %u frames, loop %s", index, s.length, loopName(s.loopType));
    if (s.loopType != kLoopNone) std::printf(" %u+%u", s.loopStart, s.loopLength);
    std::printf(", volume %u, finetune %d, panning %u, relative note %d\n", s.volume, s.finetune,
                s.panning, s.relativeNote);
}

void printInstrument(int index, const XmInstrument& ins) {
    // Instruments are numbered from 1 and their samples from 0. An instrument with no samples gets
    // a single line, with no fadeout, vibrato or envelopes.
    std::printf("instrument %d: %u sample%s", index + 1, ins.sampleCount,
                ins.sampleCount == 1 ? "" : "s");
    if (ins.sampleCount == 0) {
        std::printf("\n");
        return;
    }
    std::printf(", fadeout %u, auto-vibrato type %u sweep %u depth %u rate %u\n", ins.fadeout,
                ins.vibratoType, ins.vibratoSweep, ins.vibratoDepth, ins.vibratoRate);
    printEnvelope("volume", ins.volumeEnvelope, ins.volumePointCount, ins.volumeType,
                  ins.volumeSustainPoint, ins.volumeLoopStart, ins.volumeLoopEnd);
    printEnvelope("panning", ins.panningEnvelope, ins.panningPointCount, ins.panningType,
                  ins.panningSustainPoint, ins.panningLoopStart, ins.panningLoopEnd);
    for (std::uint32_t i = 0; i < ins.sampleCount; ++i) printSample(int(i), *ins.samples[i]);
}

void printNote(std::uint8_t note) {
    static const char* names[12] = {"C-", "C#", "D-", "D#", "E-", "F-",
                                    "F#", "G-", "G#", "A-", "A#", "B-"};
    // Note 0 is an empty cell and the key-off value shows as "===". Notes 1 to 96 get a name and
    // an octave: note 49 gives (48 % 12) = 0 for "C-" and 48 / 12 = 4, so "C-4". Any other value
    // is shown as hex.
    if (note == 0)
        std::printf("...");
    else if (note == kXmKeyOff)
        std::printf("===");
    else if (note <= 96)
        std::printf("%s%d", names[(note - 1) % 12], (note - 1) / 12);
    else
        std::printf("?%02X", note);
}

void printCell(const XmCell& c) {
    printNote(c.note);
    if (c.instrument)
        std::printf(" %02X", c.instrument);
    else
        std::printf(" ..");
    if (c.volumeColumn)
        std::printf(" %02X", c.volumeColumn);
    else
        std::printf(" ..");
    // Effects 0 to 9 print as digits and 10 to 35 as letters, so effect 15 prints as 'F'. Anything
    // larger prints as '?'.
    const char effectName = c.effect < 10   ? char('0' + c.effect)
                            : c.effect < 36 ? char('A' + c.effect - 10)
                                            : '?';
    // The effect column is blank only when both effect and parameter are zero, so effect 0 with a
    // parameter still shows, as 0xx.
    if (c.effect || c.parameter)
        std::printf(" %c%02X", effectName, c.parameter);
    else
        std::printf(" ...");
}

void printPattern(const XmSong& song, int index, bool cells) {
    const XmPattern& p = song.patterns[index];
    // Cells are stored row by row, channelCount to a row. A cell counts as used when any of its
    // fields is non-zero. With no cell data, used stays 0 and no rows are printed.
    const std::size_t count = std::size_t(p.rowCount) * song.channelCount;
    std::size_t used = 0;
    for (std::size_t i = 0; i < count && p.cells; ++i) {
        const XmCell& c = p.cells[i];
        if (c.note || c.instrument || c.volumeColumn || c.effect || c.parameter) ++used;
    }
    std::printf("pattern %d: %u rows, %zu of %zu cells used%s\n", index, p.rowCount, used, count,
                index >= song.usedPatternCount ? " (not in the order table)" : "");
    if (!cells || !p.cells) return;
    for (std::uint32_t row = 0; row < p.rowCount; ++row) {
        // Row numbers are printed in hex, as trackers show them.
        std::printf("  %02X |", row);
        for (int ch = 0; ch < song.channelCount; ++ch) {
            std::printf(" ");
            printCell(p.cells[std::size_t(row) * song.channelCount + std::size_t(ch)]);
            std::printf(" |");
        }
        std::printf("\n");
    }
}

// The song's title and the tracker that saved it, as the file spells them:
// 20 bytes each at offsets 17 and 38 of the header, space or zero padded.
// The player itself has no use for them, so they are read here.
struct SongNames {
    std::string title;
    std::string tracker;
};

// The name ends after 20 bytes, at the end of what was read, or at the first zero byte, whichever
// comes first. Trailing spaces are then removed, so "Tune" padded with spaces becomes "Tune".
std::string trimmedField(const std::vector<std::uint8_t>& header, std::size_t at) {
    std::string text;
    for (std::size_t i = at; i < at + 20 && i < header.size() && header[i] != 0; ++i) {
        const char c = static_cast<char>(header[i]);
        // Anything unprintable shows as a dot, so a damaged name cannot move
        // the terminal's cursor.
        text += (header[i] >= 0x20 && header[i] < 0x7F) ? c : '.';
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

SongNames readSongNames(const std::string& path) {
    // 60 bytes covers both fields, since 38 + 20 = 58. If the file cannot be opened, the header
    // stays all zero and both names come out empty. A short read shrinks the header, so the fields
    // stop at its end.
    std::vector<std::uint8_t> header(60, 0);
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        header.resize(std::fread(header.data(), 1, header.size(), f));
        std::fclose(f);
    }
    return {trimmedField(header, 17), trimmedField(header, 38)};
}

void printSong(const char* path, const SongNames& names, const XmSong& song, bool cells) {
    std::printf("file: %s\n", path);
    std::printf("title: %s\n", names.title.c_str());
    std::printf("tracker: %s\n", names.tracker.c_str());
    std::printf("channels: %u\n", song.channelCount);
    std::printf("song length: %u, restart position: %u\n", song.songLength, song.restartPosition);
    std::printf("patterns: %d (named by the orders: %d)\n", song.allocatedPatternCount,
                song.usedPatternCount);
    std::printf("instruments: %u\n", song.instrumentCount);
    std::printf("frequency table: %s\n", (song.flags & kXmLinearFrequencies) ? "linear" : "Amiga");
    std::printf("default speed: %u, default BPM: %u\n", song.defaultSpeed, song.defaultBpm);
    std::printf("orders:");
    // Only the first songLength order entries are printed, in hex.
    for (int i = 0; i < song.songLength; ++i) std::printf(" %02X", song.orderTable[i]);
    std::printf("\n");
    for (int i = 0; i < song.allocatedPatternCount; ++i) printPattern(song, i, cells);
    for (int i = 0; i < song.instrumentCount; ++i) printInstrument(i, song.instruments[i]);
    std::printf("repairs:");
    if (song.loaderRepairs == 0) std::printf(" none");
    std::printf("\n");
    // The bit is tested at each of the 32 positions; the loop ends when the shift pushes it out
    // and it becomes 0. A bit describeRepair has no text for is still listed.
    for (std::uint32_t bit = 1; bit != 0; bit <<= 1) {
        if (!(song.loaderRepairs & bit)) continue;
        const char* text = describeRepair(bit);
        std::printf("  %s\n", text ? text : "unknown repair");
    }
}

} // namespace

namespace {

constexpr const char* kProgram = "zavex-xm info";

struct InfoOptions {
    std::string song;
    bool cells = false;
    bool length = false;
};

zavex::cli::CommandLine infoCommandLine(InfoOptions& o) {
    zavex::cli::CommandLine cl(
        kProgram, "SONG.xm [--cells] [--length]",
        "Prints the song as the player loads it: title and tracker, header, orders,\n"
        "patterns, instruments (samples, loops, envelopes) and any repair the\n"
        "loader made.");
    cl.positional("SONG.xm", &o.song, true, "the song to read");
    cl.flag("cells", 0, &o.cells, "also print every pattern row in tracker notation");
    cl.flag("length", 0, &o.length,
            "print only the length of one pass in seconds, as the player plays it");
    // --cells and --length cannot be given together.
    cl.exclusive({"cells", "length"});
    return cl;
}

} // namespace

void helpInfo(std::FILE* to, zavex::cli::HelpPart part) {
    InfoOptions o;
    infoCommandLine(o).printHelp(to, part);
}

int runInfo(int argc, char** argv) {
    InfoOptions o;
    // parse returns a code only when the command should stop, after help or a usage error.
    if (auto code = infoCommandLine(o).parse(argc, argv)) return *code;
    std::string error;
    XmContext context;
    XmSong* song = loadSongFile(context, o.song, error);
    if (!song) return zavex::cli::fail(kProgram, error);
    // In length mode the song is freed and the callbacks are taken away before the result is
    // printed. A negative frame count means the pass never returned to a played row. Otherwise it
    // prints seconds to three decimals: 2646000 frames / 44100 = 60.000.
    if (o.length) {
        constexpr std::int32_t kRate = 44100;
        const std::int64_t frames = passFrames(context, song, kRate, 1);
        freeSong(context, song);
        unregisterFileInput(context);
        if (frames < 0)
            return zavex::cli::fail(kProgram, "'" + o.song +
                                                  "' does not come back to a row it played "
                                                  "within two hours");
        std::printf("%.3f\n", double(frames) / kRate);
        return zavex::cli::kExitOk;
    }
    // The names are read from the file again by path, after the loader has finished with it.
    printSong(o.song.c_str(), readSongNames(o.song), *song, o.cells);
    freeSong(context, song);
    unregisterFileInput(context);
    return zavex::cli::kExitOk;
}
