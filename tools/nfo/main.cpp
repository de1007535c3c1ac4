// SPDX-License-Identifier: GPL-3.0-or-later
// zavex-nfo: builds the viewer's NFO payload record, shows and swaps the text
// of a built viewer, and draws a text as the viewer does.

#include "app/text_stencil.h"
#include "tools/nfo/commands.h"
#include "tools/nfo/content_checks.h"
#include "tools/nfo/nfo_record.h"
#include "tools/nfo/nfo_text.h"

#include "tools/common/command_line.h"
#include "tools/common/files.h"
#include "tools/common/subcommands.h"

#include <sys/stat.h>

#include <string>
#include <vector>

using zavex::cli::CommandLine;
using zavex::cli::fail;

// Line-end conversion only adds bytes: a larger file never fits the record.
std::size_t maxTextFileBytes() {
    return kNfoTextCapacity;
}

// Reads at most maxBytes from path and turns them into the viewer's text with prepareNfoText,
// printing each line of its report to stderr. A line wider than the viewer shows only draws a
// warning, so false comes only from a failed read.
bool readNfoText(const char* program, const std::string& path, std::size_t maxBytes,
                 std::vector<std::uint8_t>& text, std::string& error) {
    std::vector<std::uint8_t> raw;
    if (!zavex::files::readWholeFile(path, raw, error, maxBytes)) return false;
    NfoTextReport report;
    text = prepareNfoText(raw, report);
    for (const std::string& line : describeNfoTextReport(report))
        std::fprintf(stderr, "%s: '%s': %s\n", program, path.c_str(), line.c_str());
    // Columns visible in the text area of a window-sized rectangle at the origin, the same area
    // the viewer draws into.
    const int shown = visibleTextColumns(textRectFor({0, 0, windowWidth(), windowHeight()}));
    const int columns = measureNfoText(text).columns;
    if (columns > shown)
        std::fprintf(stderr,
                     "%s: '%s': warning: its longest line has %d columns; the viewer shows %d "
                     "and cuts the rest\n",
                     program, path.c_str(), columns, shown);
    return true;
}

bool packNfoFile(const char* program, const std::string& path, std::vector<std::uint8_t>& record,
                 std::string& error) {
    std::vector<std::uint8_t> text;
    if (!readNfoText(program, path, maxTextFileBytes(), text, error)) return false;
    // packNfoRecord returns an empty record with error set on failure, so an empty result is the
    // only failure signal and gets the file's path put in front of the message.
    record = packNfoRecord(text, error);
    if (record.empty()) {
        error = "'" + path + "': " + error;
        return false;
    }
    return true;
}

unsigned copyModeOf(const std::string& viewer) {
    struct stat st {};
    // Keeps the viewer's permission bits and adds read, write and execute for the owner, so 0644
    // becomes 0744 and 0755 stays 0755; when stat fails the copy gets 0755.
    return stat(viewer.c_str(), &st) == 0 ? ((st.st_mode & 0777) | 0700) : 0755;
}

bool writeOutput(const std::string& path, const std::vector<std::uint8_t>& bytes, unsigned mode,
                 std::string& error) {
    zavex::files::OutputFile out;
    if (!out.open(path, error, mode_t(mode))) return false;
    // After a failed write the error comes from writeError and the partial output is discarded, so
    // a bad write never leaves a committed file at path.
    if (!out.write(bytes)) {
        error = out.writeError();
        out.discard();
        return false;
    }
    // The file becomes visible at path only here, after every byte was written.
    return out.commit(error);
}

namespace {

struct PackCommand {
    std::string nfo;
    std::string out;
};

// The returned CommandLine writes into o's fields through pointers, so o must outlive every parse
// with it.
CommandLine packCommandLine(PackCommand& o) {
    CommandLine cl("zavex-nfo pack", "NFO -o RECORD",
                   "Compresses a CP437 text with LZO1X into the 10244-byte payload record\n"
                   "the viewer carries. Lone LF line ends become CR LF.");
    cl.positional("NFO", &o.nfo, true, "the text to pack");
    cl.text("out", 'o', "RECORD", &o.out, "record file to write (required)");
    return cl;
}

} // namespace

void helpPack(std::FILE* to, zavex::cli::HelpPart part) {
    // A PackCommand that is never filled, only there so the options exist for printHelp.
    PackCommand o;
    packCommandLine(o).printHelp(to, part);
}

int runPack(int argc, char** argv) {
    const char* program = "zavex-nfo pack";
    PackCommand o;
    CommandLine cl = packCommandLine(o);
    // A returned code, as after help or a bad argument, ends the run with it.
    if (auto code = cl.parse(argc, argv)) return *code;
    // -o is declared as a plain option, so its presence is checked here.
    if (o.out.empty()) return cl.usageError("no output file given (-o RECORD)");
    std::string error;
    // Checked before anything is read, so the text file is never overwritten by its own record.
    if (!zavex::files::checkOutputIsNotInput({o.nfo}, o.out, error)) return fail(program, error);
    std::vector<std::uint8_t> record;
    if (!packNfoFile(program, o.nfo, record, error)) return fail(program, error);
    // Unlike make, which copies the viewer's mode through copyModeOf, the record gets OutputFile's
    // default mode.
    if (!writeOutput(o.out, record, zavex::files::OutputFile::kDefaultMode, error))
        return fail(program, error);
    return zavex::cli::kExitOk;
}

int main(int argc, char** argv) {
    // Runs the entry whose name matches the first argument, with its help function for help
    // requests.
    return zavex::cli::dispatchSubcommands(
        "zavex-nfo",
        "Builds the viewer's NFO payload record, shows and swaps the text of a built viewer,\n"
        "makes a viewer with new content (text, skin, mask, song, faces, icon) and draws a\n"
        "text with the viewer's font.",
        {{"pack", runPack, helpPack},
         {"show", runShow, helpShow},
         {"patch", runPatch, helpPatch},
         {"render", runRender, helpRender},
         {"make", runMake, helpMake}},
        argc, argv);
}
