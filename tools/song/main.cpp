// SPDX-License-Identifier: GPL-3.0-or-later
// zavex-song: compiles a song score into an XM file and tells the length of
// one pass through it.

#include "tools/common/command_line.h"
#include "tools/common/files.h"
#include "tools/common/subcommands.h"
#include "tools/song/score.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Used both as the command line's title and as the program name in failure messages, so errors
// read as coming from the subcommand.
constexpr const char* kCompile = "zavex-song compile";
constexpr const char* kLength = "zavex-song length";

struct CompileOptions {
    std::string score;
    std::string out;
    // Zero means no solo; the command line accepts 1 to 32, and the value is turned into a
    // zero-based channel only when the song is changed.
    std::int64_t solo = 0;
};

// The command line keeps pointers into `o`, so `o` must outlive the returned object; the help
// functions below build a throwaway `o` just to print the text.
zavex::cli::CommandLine compileCommandLine(CompileOptions& o) {
    zavex::cli::CommandLine cl(kCompile, "SCORE -o OUT.xm [--solo CHANNEL]",
                               "Writes the XM song the score describes, its instruments\n"
                               "synthesized. The score's notation is described at its top.");
    cl.positional("SCORE", &o.score, true, "the score to read");
    cl.text("out", 'o', "OUT.xm", &o.out, "song to write (required)");
    cl.integer("solo", "CHANNEL", &o.solo, 1, 32, "channel",
               "keep the notes of this channel only (from 1), and the timing of all");
    return cl;
}

struct LengthOptions {
    std::string score;
    bool sections = false;
};

zavex::cli::CommandLine lengthCommandLine(LengthOptions& o) {
    zavex::cli::CommandLine cl(kLength, "SCORE [--sections]",
                               "Prints the seconds of one pass through the song at 44100 Hz,\n"
                               "from the start to where it loops back.");
    cl.positional("SCORE", &o.score, true, "the score to read");
    cl.flag("sections", 0, &o.sections,
            "also print where each order position starts: seconds, position, pattern");
    return cl;
}

// Parses the score at path; on failure prints the reason and gives false.
bool loadScore(const char* program, const std::string& path, zavex::song::Score& score) {
    std::vector<std::uint8_t> bytes;
    std::string error;
    if (!zavex::files::readWholeFile(path, bytes, error)) {
        zavex::cli::fail(program, error);
        return false;
    }
    // Only ScoreError is caught here, and its message gets the path put in front; a read failure
    // has already been reported with the error from readWholeFile.
    try {
        score = zavex::song::parseScore(std::string(bytes.begin(), bytes.end()));
    } catch (const zavex::song::ScoreError& e) {
        zavex::cli::fail(program, "'" + path + "', " + e.what());
        return false;
    }
    return true;
}

void helpCompile(std::FILE* to, zavex::cli::HelpPart part) {
    CompileOptions o;
    compileCommandLine(o).printHelp(to, part);
}

void helpLength(std::FILE* to, zavex::cli::HelpPart part) {
    LengthOptions o;
    lengthCommandLine(o).printHelp(to, part);
}

int runCompile(int argc, char** argv) {
    CompileOptions o;
    zavex::cli::CommandLine cl = compileCommandLine(o);
    // parse gives an exit code when the run should stop here (a parse error or help), and nothing
    // when the options are ready to use.
    if (auto code = cl.parse(argc, argv)) return *code;
    if (o.out.empty()) return cl.usageError("no output file given (-o OUT.xm)");
    std::string error;
    // Refuses an output path that is the score itself before anything is read or written.
    if (!zavex::files::checkOutputIsNotInput({o.score}, o.out, error))
        return zavex::cli::fail(kCompile, error);
    zavex::song::Score score;
    if (!loadScore(kCompile, o.score, score)) return zavex::cli::kExitFailure;
    // The channel count comes from the score, so this bound is checked only after loading; for
    // example `--solo 9` on an 8-channel song is a usage error.
    if (o.solo > score.song.channels)
        return cl.usageError("--solo " + std::to_string(o.solo) + ": the song has " +
                             std::to_string(score.song.channels) + " channels");
    if (o.solo > 0) zavex::song::soloChannel(score.song, int(o.solo - 1));
    std::vector<std::uint8_t> bytes;
    try {
        // writeXm may throw any std::exception, reported against the score's path.
        bytes = zavex::song::writeXm(score.song);
    } catch (const std::exception& e) {
        return zavex::cli::fail(kCompile, "'" + o.score + "': " + e.what());
    }
    // The bytes go out through OutputFile, and the run succeeds only if commit reports no error.
    zavex::files::OutputFile out;
    if (!out.open(o.out, error)) return zavex::cli::fail(kCompile, error);
    out.write(bytes);
    if (!out.commit(error)) return zavex::cli::fail(kCompile, error);
    return zavex::cli::kExitOk;
}

int runLength(int argc, char** argv) {
    LengthOptions o;
    zavex::cli::CommandLine cl = lengthCommandLine(o);
    if (auto code = cl.parse(argc, argv)) return *code;
    zavex::song::Score score;
    if (!loadScore(kLength, o.score, score)) return zavex::cli::kExitFailure;
    std::vector<zavex::song::PassSection> sections;
    // A negative count means passSections found no return to an already played position within its
    // two-hour limit.
    const std::int64_t frames = zavex::song::passSections(score.song, sections);
    if (frames < 0)
        return zavex::cli::fail(kLength, "'" + o.score + "' does not come back within two hours");
    if (o.sections) {
        for (const zavex::song::PassSection& s : sections) {
            // A section holds an order position, so the pattern comes through the order list;
            // patternNames is indexed like the song's patterns because the parser adds to both
            // together.
            const int pattern = score.song.orders[std::size_t(s.orderPosition)];
            // Seconds are frames over 44100; a section starting at frame 88200 prints as 2.000.
            std::printf("%.3f %d %s", double(s.frame) / 44100.0, s.orderPosition,
                        score.patternNames[std::size_t(pattern)].c_str());
            // Row 0 is left out, so only entries into the middle of a pattern, such as a pattern
            // break target, show a row.
            if (s.row) std::printf(" from row %d", s.row);
            std::printf("\n");
        }
    }
    std::printf("%.3f\n", double(frames) / 44100.0);
    return zavex::cli::kExitOk;
}

} // namespace

int main(int argc, char** argv) {
    return zavex::cli::dispatchSubcommands(
        "zavex-song", "Compiles a song score into an XM file.",
        {{"compile", runCompile, helpCompile}, {"length", runLength, helpLength}}, argc, argv);
}
