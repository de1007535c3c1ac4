// SPDX-License-Identifier: GPL-3.0-or-later
// zavex-nfo patch: a copy of a built viewer with another text.

#include "tools/nfo/commands.h"
#include "tools/nfo/nfo_record.h"
#include "tools/nfo/viewer_file.h"

#include "tools/common/files.h"

#include <algorithm>
#include <string>
#include <vector>

using zavex::cli::CommandLine;
using zavex::cli::fail;

namespace {

// The command-line parser fills these fields; an empty nfo string means no NFO was given.
struct PatchCommand {
    std::string exe;
    std::string nfo;
    std::string out;
    bool empty = false;
};

// Both help and parsing build their command line here, so they cannot disagree. The command line
// keeps pointers into o, so o must outlive it.
CommandLine patchCommandLine(PatchCommand& o) {
    CommandLine cl("zavex-nfo patch", "VIEWER (NFO | --empty) -o OUT",
                   "Copies a built viewer to OUT with its text replaced by NFO, or by no\n"
                   "text at all with --empty. VIEWER itself is left as it is; OUT is\n"
                   "executable. Lone LF line ends become CR LF; UTF-8 and tabs are reported.");
    cl.positional("VIEWER", &o.exe, true, "the built viewer to copy");
    cl.positional("NFO", &o.nfo, false, "the text the copy shows (code page 437)");
    cl.text("out", 'o', "OUT", &o.out, "the patched copy to write (required)");
    cl.flag("empty", 0, &o.empty, "give the copy no text (it then says \"no nfo data !\")");
    return cl;
}

} // namespace

void helpPatch(std::FILE* to, zavex::cli::HelpPart part) {
    // This PatchCommand exists only so that the option pointers have somewhere to point while help
    // is printed.
    PatchCommand o;
    patchCommandLine(o).printHelp(to, part);
}

int runPatch(int argc, char** argv) {
    const char* program = "zavex-nfo patch";
    PatchCommand o;
    CommandLine cl = patchCommandLine(o);
    // When parse returns a code, the command stops with that code and goes no further.
    if (auto code = cl.parse(argc, argv)) return *code;
    // Exactly one of NFO and --empty must be given; these two checks enforce it.
    if (o.empty && !o.nfo.empty()) return cl.usageError("give either NFO or --empty, not both");
    if (!o.empty && o.nfo.empty()) return cl.usageError("missing NFO (or --empty)");
    if (o.out.empty()) return cl.usageError("no output file given (-o OUT)");

    // The text file is checked against OUT only when one is actually read.
    std::vector<std::string> inputs{o.exe};
    if (!o.empty) inputs.push_back(o.nfo);
    std::string error;
    if (!zavex::files::checkOutputIsNotInput(inputs, o.out, error)) return fail(program, error);
    ViewerFile viewer;
    if (!readViewerFile(o.exe, viewer, error)) return fail(program, error);
    // The record starts as the empty one, so --empty writes it unchanged.
    std::vector<std::uint8_t> record = emptyNfoRecord();
    if (!o.empty && !packNfoFile(program, o.nfo, record, error)) return fail(program, error);
    std::vector<std::uint8_t>& image = viewer.image;
    // The record overwrites the viewer's bytes from recordAt on, and the image keeps its size.
    std::copy(record.begin(), record.end(), image.begin() + long(viewer.recordAt));
    if (!writeOutput(o.out, image, copyModeOf(o.exe), error)) return fail(program, error);
    return zavex::cli::kExitOk;
}
