// zavex-skingen: draws the pictures of a skin recipe (the skin, its window
// mask, button faces, icons) and writes the files the recipe names.

#include "tools/skingen/recipe.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#ifndef ZAVEX_VERSION
#define ZAVEX_VERSION "0"
#endif

namespace {

void usage(std::FILE* to) {
    std::fputs("usage: zavex-skingen RECIPE -o DIR\n"
               "       zavex-skingen --help | --version\n"
               "\n"
               "Draws the pictures of a skin recipe (see resources/skin.recipe for the\n"
               "commands) and writes the files its 'write' commands name into DIR:\n"
               "JPEG pictures, one-bit BMP masks, 16-colour bitmaps, icons and PNGs.\n",
               to);
}

// Writes beside the target and renames, so a failed run leaves no half file.
bool writeFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::filesystem::path temporary = path;
    temporary += ".partial";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        if (!out.flush()) {
            out.close();
            std::filesystem::remove(temporary);
            return false;
        }
    }
    std::error_code error;
    std::filesystem::rename(temporary, path, error);
    if (error) std::filesystem::remove(temporary, error);
    return !error;
}

} // namespace

int main(int argc, char** argv) {
    std::string recipePath, outDir;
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
            outDir = argv[++i];
        } else if (recipePath.empty() && argv[i][0] != '-') {
            recipePath = argv[i];
        } else {
            usage(stderr);
            return 2;
        }
    }
    if (recipePath.empty() || outDir.empty()) {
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
    std::vector<SkinFile> files;
    std::string error;
    if (!runRecipe(text.str(), files, error)) {
        std::fprintf(stderr, "zavex-skingen: %s: %s\n", recipePath.c_str(), error.c_str());
        return 1;
    }
    std::error_code made;
    std::filesystem::create_directories(outDir, made);
    for (const SkinFile& file : files) {
        std::filesystem::path path = std::filesystem::path(outDir) / file.name;
        if (!writeFile(path, file.bytes)) {
            std::fprintf(stderr, "zavex-skingen: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
