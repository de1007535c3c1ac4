// zavex-skingen: draws a skin picture from a recipe and writes it as JPEG.

#include "tools/skingen/recipe.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#ifndef ZAVEX_VERSION
#define ZAVEX_VERSION "0"
#endif

namespace {

void usage(std::FILE* to) {
    std::fputs("usage: zavex-skingen RECIPE -o OUT.jpg\n"
               "       zavex-skingen --help | --version\n"
               "\n"
               "Draws a skin picture from a recipe of gradients, rectangles and frames\n"
               "(see resources/skin.recipe) and writes it as a baseline JPEG.\n",
               to);
}

} // namespace

int main(int argc, char** argv) {
    std::string recipePath, outPath;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
            usage(stdout);
            return 0;
        }
        if (!std::strcmp(argv[i], "--version")) {
            std::printf("zavex-skingen %s\n", ZAVEX_VERSION);
            return 0;
        }
        if (!std::strcmp(argv[i], "-o") && i + 1 < argc) {
            outPath = argv[++i];
        } else if (recipePath.empty() && argv[i][0] != '-') {
            recipePath = argv[i];
        } else {
            usage(stderr);
            return 2;
        }
    }
    if (recipePath.empty() || outPath.empty()) {
        usage(stderr);
        return 2;
    }
    std::ifstream in(recipePath);
    if (!in) {
        std::fprintf(stderr, "zavex-skingen: cannot read %s\n", recipePath.c_str());
        return 1;
    }
    std::stringstream text;
    text << in.rdbuf();
    SkinPicture picture;
    std::string error;
    std::vector<std::uint8_t> jpeg;
    if (!drawRecipe(text.str(), picture, error)) {
        std::fprintf(stderr, "zavex-skingen: %s: %s\n", recipePath.c_str(), error.c_str());
        return 1;
    }
    if (!encodeJpeg(picture, jpeg, error)) {
        std::fprintf(stderr, "zavex-skingen: %s\n", error.c_str());
        return 1;
    }
    std::ofstream out(outPath, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(jpeg.data()), std::streamsize(jpeg.size()));
    if (!out.flush()) {
        std::fprintf(stderr, "zavex-skingen: cannot write %s\n", outPath.c_str());
        return 1;
    }
    return 0;
}
