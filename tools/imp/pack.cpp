// SPDX-License-Identifier: GPL-3.0-or-later
// zavex-imp pack: writes an IMP archive holding one file.

#include "tools/common/command_line.h"
#include "tools/common/files.h"
#include "tools/imp/commands.h"

#include <unistd.h>

#include <cstdint>
#include <exception>

#include "packer/imp_writer.h"

namespace {

// Heads the usage text, every failure message and the progress line.
constexpr const char* kProgram = "zavex-imp pack";
// Upper bound for --threads; the lower bound passed beside it is 1, so the field's 0 default
// stands for the option being left out.
constexpr std::int64_t kMaxThreads = 256;

struct PackCommand {
    std::string in;
    std::string out;
    std::string name;
    bool call16 = false;
    bool call32 = false;
    bool noDelta = false;
    bool fast = false;
    bool best = false;
    std::int64_t threads = 0; // 0: one per processor
};

// The command line is handed addresses of o's fields, so o must outlive the returned object, as it
// does in helpPack and runPack.
zavex::cli::CommandLine packCommandLine(PackCommand& o) {
    zavex::cli::CommandLine cl(
        kProgram,
        "FILE -o OUT.imp [--name NAME] [--call16|--call32] [--no-delta] [--fast|--best] "
        "[--threads N]",
        "Writes an IMP archive holding FILE as its one member.");
    cl.positional("FILE", &o.in, true, "the file to pack");
    cl.text("out", 'o', "OUT.imp", &o.out, "archive to write (required)");
    cl.text("name", 0, "NAME", &o.name, "member name (default: FILE without its directories)");
    cl.flag("call16", 0, &o.call16,
            "store 16-bit call operands (E8 xx xx) as absolute positions (x86 code)");
    cl.flag("call32", 0, &o.call32,
            "store 32-bit call operands (E8 xx xx xx xx) as absolute positions (x86 code)");
    cl.flag("no-delta", 0, &o.noDelta, "never use the delta filter");
    cl.flag("fast", 0, &o.fast, "about 40 % less time than the default, about 6 % larger");
    cl.flag("best", 0, &o.best, "about 1.6 % smaller than the default, for twice its time");
    cl.integer("threads", "N", &o.threads, 1, kMaxThreads, "threads",
               "threads that pack (default: one per processor); the archive is the same");
    // With both pairs exclusive, runPack can test call16 before call32, and fast and best one
    // after the other, without handling both being set.
    cl.exclusive({"call16", "call32"});
    cl.exclusive({"fast", "best"});
    return cl;
}

} // namespace

// A throwaway PackCommand exists only so the same option table can print its help.
void helpPack(std::FILE* to, zavex::cli::HelpPart part) {
    PackCommand o;
    packCommandLine(o).printHelp(to, part);
}

int runPack(int argc, char** argv) {
    PackCommand o;
    zavex::cli::CommandLine cl = packCommandLine(o);
    // When parse returns a code the run ends with it, before anything is read or written.
    if (auto code = cl.parse(argc, argv)) return *code;
    // The -o option is required only by this check.
    if (o.out.empty()) return cl.usageError("no output file given (-o OUT.imp)");

    PackOptions options;
    // The mode counts call operand bytes: 2 for E8 xx xx, 4 for E8 xx xx xx xx, 0 when neither
    // flag is set.
    options.callMode = o.call16 ? 2 : o.call32 ? 4 : 0;
    options.delta = !o.noDelta;
    // Without --fast or --best, effort keeps the PackOptions default.
    if (o.fast) options.effort = 0;
    if (o.best) options.effort = 3;
    options.threads = static_cast<unsigned>(o.threads);
    // Whether --name was given decides, not whether it is empty, so an explicit empty name is kept
    // as it is.
    if (cl.given("name")) {
        options.name = o.name;
    } else {
        // Only '/' splits: "dir/sub/a.exe" gives "a.exe", and a path with no slash is used whole.
        const std::size_t slash = o.in.find_last_of('/');
        options.name = slash == std::string::npos ? o.in : o.in.substr(slash + 1);
    }

    std::string error;
    // Checked before the input is read and before the output is opened, so a clash is reported
    // before anything is touched.
    if (!zavex::files::checkOutputIsNotInput({o.in}, o.out, error))
        return zavex::cli::fail(kProgram, error);
    std::vector<std::uint8_t> content;
    if (!zavex::files::readWholeFile(o.in, content, error))
        return zavex::cli::fail(kProgram, error);
    zavex::files::OutputFile out;
    // Opened before packing, so an unwritable output fails before the slow work.
    if (!out.open(o.out, error)) return zavex::cli::fail(kProgram, error);

    // A progress line for packs that take a while, on a terminal only: in a
    // log the carriage returns would only add noise.
    const bool showProgress = content.size() >= (4u << 20) && isatty(STDERR_FILENO);
    if (showProgress) {
        // Example: done 1048576 of total 4194304 prints 25%; a zero total prints 100 rather than
        // dividing by zero, and the leading carriage return redraws the same line.
        options.progress = [](std::size_t done, std::size_t total) {
            std::fprintf(stderr, "\r%s: %zu of %zu bytes (%zu%%)", kProgram, done, total,
                         total ? done * 100 / total : 100);
            std::fflush(stderr);
        };
    }
    std::vector<std::uint8_t> archive;
    try {
        archive = packImp(content, options);
    } catch (const std::exception& e) {
        // Ends the progress line so the failure message starts on a line of its own.
        if (showProgress) std::fputc('\n', stderr);
        return zavex::cli::fail(kProgram, "cannot pack '" + o.in + "': " + e.what());
    }
    if (showProgress) std::fputc('\n', stderr);
    out.write(archive);
    // The result of commit, with its message, decides the exit code.
    if (!out.commit(error)) return zavex::cli::fail(kProgram, error);
    return zavex::cli::kExitOk;
}
