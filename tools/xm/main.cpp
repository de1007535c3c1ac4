#include "tools/xm/commands.h"

#include <cstdio>
#include <cstring>

#ifndef ZAVEX_VERSION
#define ZAVEX_VERSION "0"
#endif

namespace {

void usage(std::FILE* to) {
    std::fputs("usage: zavex-xm render SONG.xm -o OUT.wav [--seconds S] [--rate R]\n"
               "       zavex-xm info SONG.xm\n"
               "       zavex-xm play SONG.xm [--rate R] [--buffer MS] [--seconds S]\n"
               "       zavex-xm --help | --version\n",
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
        std::printf("zavex-xm %s\n", ZAVEX_VERSION);
        return 0;
    }
    if (!std::strcmp(cmd, "render")) return runRender(argc - 1, argv + 1);
    if (!std::strcmp(cmd, "info")) return runInfo(argc - 1, argv + 1);
    if (!std::strcmp(cmd, "play")) return runPlay(argc - 1, argv + 1);
    std::fprintf(stderr, "zavex-xm: unknown command '%s'\n", cmd);
    usage(stderr);
    return 2;
}
