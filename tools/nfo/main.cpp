// zavex-nfo: builds the viewer's NFO payload record and swaps the text of a
// built viewer.

#include "tools/nfo/nfo_record.h"

#include "tools/common/command_line.h"
#include "tools/common/files.h"
#include "tools/common/subcommands.h"

#include <sys/stat.h>

#include <string>
#include <vector>

namespace {

using zavex::cli::CommandLine;
using zavex::cli::fail;

struct PackCommand {
    std::string nfo;
    std::string out;
};

CommandLine packCommandLine(PackCommand& o) {
    CommandLine cl("zavex-nfo pack", "NFO -o RECORD",
                   "Compresses a CP437 text (CR LF line ends) with LZO1X into the\n"
                   "10244-byte payload record the viewer carries.");
    cl.positional("NFO", &o.nfo, true, "the text to pack");
    cl.text("out", 'o', "RECORD", &o.out, "record file to write (required)");
    return cl;
}

struct PatchCommand {
    std::string exe;
    std::string nfo;
    std::string out;
    bool empty = false;
};

CommandLine patchCommandLine(PatchCommand& o) {
    CommandLine cl("zavex-nfo patch", "EXE (NFO | --empty) -o OUT",
                   "Copies a built viewer to OUT with its text replaced by NFO, or by no\n"
                   "text at all with --empty. EXE itself is left as it is.");
    cl.positional("EXE", &o.exe, true, "the built viewer to copy");
    cl.positional("NFO", &o.nfo, false, "the text the copy shows");
    cl.text("out", 'o', "OUT", &o.out, "the patched copy to write (required)");
    cl.flag("empty", 0, &o.empty, "give the copy no text (it then says \"no nfo data !\")");
    return cl;
}

void helpPack(std::FILE* to, zavex::cli::HelpPart part) {
    PackCommand o;
    packCommandLine(o).printHelp(to, part);
}

void helpPatch(std::FILE* to, zavex::cli::HelpPart part) {
    PatchCommand o;
    patchCommandLine(o).printHelp(to, part);
}

bool writeOutput(const std::string& path, const std::vector<std::uint8_t>& bytes, mode_t mode,
                 std::string& error) {
    zavex::files::OutputFile out;
    if (!out.open(path, error, mode)) return false;
    out.write(bytes);
    return out.commit(error);
}

int runPack(int argc, char** argv) {
    const char* program = "zavex-nfo pack";
    PackCommand o;
    CommandLine cl = packCommandLine(o);
    if (auto code = cl.parse(argc, argv)) return *code;
    if (o.out.empty()) return cl.usageError("no output file given (-o RECORD)");
    std::string error;
    if (!zavex::files::checkOutputIsNotInput({o.nfo}, o.out, error)) return fail(program, error);
    std::vector<std::uint8_t> text;
    if (!zavex::files::readWholeFile(o.nfo, text, error)) return fail(program, error);
    std::vector<std::uint8_t> record = packNfoRecord(text, error);
    if (record.empty()) return fail(program, "'" + o.nfo + "': " + error);
    if (!writeOutput(o.out, record, zavex::files::OutputFile::kDefaultMode, error))
        return fail(program, error);
    return zavex::cli::kExitOk;
}

int runPatch(int argc, char** argv) {
    const char* program = "zavex-nfo patch";
    PatchCommand o;
    CommandLine cl = patchCommandLine(o);
    if (auto code = cl.parse(argc, argv)) return *code;
    if (o.empty && !o.nfo.empty()) return cl.usageError("give either NFO or --empty, not both");
    if (!o.empty && o.nfo.empty()) return cl.usageError("missing NFO (or --empty)");
    if (o.out.empty()) return cl.usageError("no output file given (-o OUT)");

    std::vector<std::string> inputs{o.exe};
    if (!o.empty) inputs.push_back(o.nfo);
    std::string error;
    if (!zavex::files::checkOutputIsNotInput(inputs, o.out, error)) return fail(program, error);
    std::vector<std::uint8_t> image;
    if (!zavex::files::readWholeFile(o.exe, image, error)) return fail(program, error);
    const long at = findNfoRecord(image, error);
    if (at < 0) return fail(program, "'" + o.exe + "': " + error);

    std::vector<std::uint8_t> record;
    if (o.empty) {
        record = emptyNfoRecord();
    } else {
        std::vector<std::uint8_t> text;
        if (!zavex::files::readWholeFile(o.nfo, text, error)) return fail(program, error);
        record = packNfoRecord(text, error);
        if (record.empty()) return fail(program, "'" + o.nfo + "': " + error);
    }
    if (image.size() - static_cast<std::size_t>(at) < record.size())
        return fail(program, "'" + o.exe + "': the payload record runs past the end of the file");
    std::copy(record.begin(), record.end(), image.begin() + at);
    // The copy stays runnable like its original.
    struct stat st {};
    const mode_t mode = stat(o.exe.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0755;
    if (!writeOutput(o.out, image, mode, error)) return fail(program, error);
    return zavex::cli::kExitOk;
}

} // namespace

int main(int argc, char** argv) {
    return zavex::cli::dispatchSubcommands(
        "zavex-nfo", "Builds the viewer's NFO payload record and swaps the text of a built viewer.",
        {{"pack", runPack, helpPack}, {"patch", runPatch, helpPatch}}, argc, argv);
}
