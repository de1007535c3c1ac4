#include "tools/imp/commands.h"

#include <cstdio>
#include <cstring>

#ifndef ZAVEX_VERSION
#define ZAVEX_VERSION "0"
#endif

namespace {

void usage(std::FILE* to) {
    std::fputs("usage: zavex-imp x ARCHIVE -o FILE      extract the first member\n"
               "       zavex-imp info ARCHIVE           show header, directory entry and blocks\n"
               "       zavex-imp pack -o OUT.imp FILE [--name NAME] [--call16|--call32]\n"
               "                                        write an archive holding FILE\n"
               "       zavex-imp --help | --version\n",
               to);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        usage(stderr);
        return 2;
    }
    const char* cmd = argv[1];
    if (!std::strcmp(cmd, "--help") || !std::strcmp(cmd, "-h")) {
        usage(stdout);
        return 0;
    }
    if (!std::strcmp(cmd, "--version")) {
        std::printf("zavex-imp %s\n", ZAVEX_VERSION);
        return 0;
    }
    if (!std::strcmp(cmd, "x")) return runExtract(argc - 1, argv + 1);
    if (!std::strcmp(cmd, "info")) return runInfo(argc - 1, argv + 1);
    if (!std::strcmp(cmd, "pack")) return runPack(argc - 1, argv + 1);
    std::fprintf(stderr, "zavex-imp: unknown command '%s'\n", cmd);
    usage(stderr);
    return 2;
}
