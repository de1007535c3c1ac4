// SPDX-License-Identifier: GPL-3.0-or-later
// zavex-xm convert: any tracker module libxmp reads (MOD, S3M, IT, ...) as an
// XM song for the viewer's player, and an XM song cut short as a complete
// one. What XM cannot carry is named with its count.

#include "tools/common/command_line.h"
#include "tools/common/files.h"
#include "tools/convert/module_convert.h"
#include "tools/xm/commands.h"
#include "tools/xm/file_input.h"
#include "xm/context.h"
#include "xm/song_life.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr const char* kProgram = "zavex-xm convert";
// Modules are small; a file larger than this is no module.
constexpr std::size_t kMaxModuleBytes = std::size_t{256} << 20;

struct ConvertOptions {
    std::string song;
    std::string out;
};

zavex::cli::CommandLine convertCommandLine(ConvertOptions& o) {
    zavex::cli::CommandLine cl(
        kProgram, "SONG -o OUT.xm",
        "Writes SONG as an XM song that the viewer's player plays. SONG is any\n"
        "module libxmp reads (MOD, S3M, IT, XM and many more). Notes, effects,\n"
        "instruments with their envelopes, and 8- and 16-bit samples are carried\n"
        "over; what XM cannot carry is approximated or left out, and a warning\n"
        "names each kind with its count. An XM song is written as it is, or, when\n"
        "it is cut short, completed as other players play it: missing pattern rows\n"
        "are empty and missing sample data is silence (a repair is named).");
    cl.positional("SONG", &o.song, true, "the module to convert");
    cl.text("out", 'o', "OUT.xm", &o.out, "the XM song to write (required)");
    cl.notes("Approximated or dropped: IT new-note actions, filters and pitch envelopes,\n"
             "envelopes beyond 12 points, sustain loops, channels beyond 32, instruments\n"
             "beyond 128, speeds beyond 31, tempo slides and other effects without an XM\n"
             "counterpart; IT channel volume is folded into the notes' volumes.\n"
             "zavex-nfo make --song converts the same way.");
    return cl;
}

} // namespace

void helpConvert(std::FILE* to, zavex::cli::HelpPart part) {
    ConvertOptions o;
    convertCommandLine(o).printHelp(to, part);
}

int runConvert(int argc, char** argv) {
    ConvertOptions o;
    zavex::cli::CommandLine cl = convertCommandLine(o);
    if (auto code = cl.parse(argc, argv)) return *code;
    if (o.out.empty()) return cl.usageError("no output file given (-o OUT.xm)");
    std::string error;
    if (!zavex::files::checkOutputIsNotInput({o.song}, o.out, error))
        return zavex::cli::fail(kProgram, error);
    std::vector<std::uint8_t> bytes, xm;
    if (!zavex::files::readWholeFile(o.song, bytes, error, kMaxModuleBytes))
        return zavex::cli::fail(kProgram, error);
    zavex::convert::ConversionReport report;
    if (!zavex::convert::convertModule(o.song, bytes, xm, report, error))
        return zavex::cli::fail(kProgram, error);
    for (const std::string& line : report.lines())
        std::fprintf(stderr, "%s: '%s': %s\n", kProgram, o.song.c_str(), line.c_str());

    zavex::files::OutputFile out;
    if (!out.open(o.out, error)) return zavex::cli::fail(kProgram, error);
    if (!out.write(xm.data(), xm.size())) return zavex::cli::fail(kProgram, out.writeError());
    if (!out.commit(error)) return zavex::cli::fail(kProgram, error);

    // The result must be a song the player takes; say so if not, rather
    // than leave it to the viewer to stay silent.
    XmContext context;
    XmSong* song = loadSongFile(context, o.out, error);
    if (!song) return zavex::cli::fail(kProgram, "the converted song does not load: " + error);
    freeSong(context, song);
    unregisterFileInput(context);
    return zavex::cli::kExitOk;
}
