// SPDX-License-Identifier: GPL-3.0-or-later
// zavex-skingen: draws the pictures of a skin recipe (the skin, its window
// mask, button faces, icons) and writes the files the recipe names.

#include "tools/skingen/recipe.h"

#include "tools/common/command_line.h"
#include "tools/common/files.h"

#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr const char* kProgram = "zavex-skingen";

// Filled by the command-line parser through pointers into these fields, so the options object has
// to outlive the CommandLine built from it.
struct SkingenOptions {
    std::string recipe;
    std::string out;
};

zavex::cli::CommandLine skingenCommandLine(SkingenOptions& o) {
    zavex::cli::CommandLine cl(
        kProgram, "RECIPE -o DIR",
        "Draws the pictures of a skin recipe with cairo and writes the files its\n"
        "'write' commands name into DIR: JPEG pictures, one-bit BMP masks,\n"
        "16-colour bitmaps, icons and PNGs. The viewer's own recipe, skin.recipe,\n"
        "lists the commands; it is installed in share/zavex-nfo/ beside the\n"
        "programs' bin/ (resources/ in the source tree).");
    cl.positional("RECIPE", &o.recipe, true, "the recipe to draw");
    cl.text("out", 'o', "DIR", &o.out, "directory the files go to, made when missing (required)");
    return cl;
}

} // namespace

int main(int argc, char** argv) {
    SkingenOptions o;
    zavex::cli::CommandLine cl = skingenCommandLine(o);
    // A returned code means the program stops here with that code; an empty result means parsing
    // succeeded and the options are set.
    if (auto code = cl.parse(argc, argv)) return *code;
    // The help text calls -o required, but the parser does not enforce it, so it is checked here.
    if (o.out.empty()) return cl.usageError("no output directory given (-o DIR)");
    std::error_code status;
    // An existing path that is not a directory is refused before any work is done. A missing path
    // is accepted because it is created later, and the error_code forms keep filesystem errors
    // from throwing.
    if (std::filesystem::exists(o.out, status) && !std::filesystem::is_directory(o.out, status))
        return zavex::cli::fail(kProgram, "the output '" + o.out + "' is not a directory");
    std::string error;
    std::vector<std::uint8_t> recipe;
    if (!zavex::files::readWholeFile(o.recipe, recipe, error))
        return zavex::cli::fail(kProgram, error);
    // Everything is drawn before anything is written: a bad recipe leaves
    // the directory as it was.
    std::vector<SkinFile> files;
    if (!runRecipe(std::string(recipe.begin(), recipe.end()), files, error))
        return zavex::cli::fail(kProgram, "'" + o.recipe + "': " + error);
    // The directory is made only after the whole recipe has run, so a failing recipe creates
    // nothing.
    std::filesystem::create_directories(o.out, status);
    if (status)
        return zavex::cli::fail(kProgram, "cannot make '" + o.out + "': " + status.message());
    for (const SkinFile& file : files) {
        // The recipe only lets plain file names through, so each joined path stays directly inside
        // the output directory.
        const std::string path = (std::filesystem::path(o.out) / file.name).string();
        zavex::files::OutputFile out;
        // The output path is checked against the recipe's own path before it is opened.
        if (!zavex::files::checkOutputIsNotInput({o.recipe}, path, error) || !out.open(path, error))
            return zavex::cli::fail(kProgram, error);
        out.write(file.bytes);
        // A failed commit stops the run, and files committed before it stay in place.
        if (!out.commit(error)) return zavex::cli::fail(kProgram, error);
    }
    return zavex::cli::kExitOk;
}
