// zavex-skingen: draws a skin picture from a recipe and writes it as JPEG.

#include "tools/skingen/recipe.h"

#include "tools/common/command_line.h"
#include "tools/common/files.h"

#include <string>
#include <vector>

namespace {

constexpr const char* kProgram = "zavex-skingen";

struct SkingenOptions {
    std::string recipe;
    std::string out;
};

zavex::cli::CommandLine skingenCommandLine(SkingenOptions& o) {
    zavex::cli::CommandLine cl(
        kProgram, "RECIPE -o OUT.jpg",
        "Draws a skin picture from a recipe of gradients, rectangles and\n"
        "frames (see resources/skin.recipe) and writes it as a baseline JPEG.");
    cl.positional("RECIPE", &o.recipe, true, "the recipe to draw");
    cl.text("out", 'o', "OUT.jpg", &o.out, "picture to write (required)");
    return cl;
}

} // namespace

int main(int argc, char** argv) {
    SkingenOptions o;
    zavex::cli::CommandLine cl = skingenCommandLine(o);
    if (auto code = cl.parse(argc, argv)) return *code;
    if (o.out.empty()) return cl.usageError("no output file given (-o OUT.jpg)");
    std::string error;
    if (!zavex::files::checkOutputIsNotInput({o.recipe}, o.out, error))
        return zavex::cli::fail(kProgram, error);
    std::vector<std::uint8_t> recipe;
    if (!zavex::files::readWholeFile(o.recipe, recipe, error))
        return zavex::cli::fail(kProgram, error);
    SkinPicture picture;
    std::vector<std::uint8_t> jpeg;
    if (!drawRecipe(std::string(recipe.begin(), recipe.end()), picture, error))
        return zavex::cli::fail(kProgram, "'" + o.recipe + "': " + error);
    if (!encodeJpeg(picture, jpeg, error)) return zavex::cli::fail(kProgram, error);
    zavex::files::OutputFile out;
    if (!out.open(o.out, error)) return zavex::cli::fail(kProgram, error);
    out.write(jpeg);
    if (!out.commit(error)) return zavex::cli::fail(kProgram, error);
    return zavex::cli::kExitOk;
}
