#include "tools/imp/commands.h"

#include "archive/imp_archive.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

namespace {

void extractUsage(std::FILE* to) {
    std::fputs("usage: zavex-imp x ARCHIVE -o FILE\n"
               "Extracts the first member of an IMP archive into FILE.\n",
               to);
}

} // namespace

int runExtract(int argc, char** argv) {
    const char* archivePath = nullptr;
    const char* outputPath = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
            extractUsage(stdout);
            return 0;
        }
        if (!std::strcmp(argv[i], "-o") && i + 1 < argc) {
            outputPath = argv[++i];
        } else if (argv[i][0] == '-' && argv[i][1] != '\0') {
            std::fprintf(stderr, "zavex-imp x: unknown option '%s'\n", argv[i]);
            return 2;
        } else if (!archivePath) {
            archivePath = argv[i];
        } else {
            std::fprintf(stderr, "zavex-imp x: unexpected argument '%s'\n", argv[i]);
            return 2;
        }
    }
    if (!archivePath || !outputPath) {
        extractUsage(stderr);
        return 2;
    }

    std::ifstream in(archivePath, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "zavex-imp x: cannot read '%s'\n", archivePath);
        return 1;
    }
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                          std::istreambuf_iterator<char>());
    if (bytes.size() > std::numeric_limits<std::int32_t>::max()) {
        std::fprintf(stderr, "zavex-imp x: '%s' is too large for an archive\n", archivePath);
        return 1;
    }

    ImpArchive archive;
    archive.attach(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    const int result = archive.open();
    if (result != kImpOk) {
        std::fprintf(stderr, "zavex-imp x: %s: %s\n", archivePath, impResultName(result));
        return 1;
    }
    std::ofstream out(outputPath, std::ios::binary | std::ios::trunc);
    if (archive.output.size())
        out.write(reinterpret_cast<const char*>(archive.output.data),
                  static_cast<std::streamsize>(archive.output.size()));
    if (!out) {
        std::fprintf(stderr, "zavex-imp x: cannot write '%s'\n", outputPath);
        return 1;
    }
    std::fprintf(stderr, "zavex-imp x: %u of %u bytes extracted to %s\n", archive.output.size(),
                 archive.memberSize, outputPath);
    return 0;
}
