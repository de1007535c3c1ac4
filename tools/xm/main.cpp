#include "tools/xm/commands.h"

#include "tools/common/subcommands.h"

#include <cstdio>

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
    return zavex::dispatchSubcommands("zavex-xm", ZAVEX_VERSION, usage,
                                      {{"render", runRender}, {"info", runInfo}, {"play", runPlay}},
                                      argc, argv);
}
