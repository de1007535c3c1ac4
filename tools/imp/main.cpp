#include "tools/imp/commands.h"

#include "tools/common/subcommands.h"

#include <cstdio>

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
    return zavex::dispatchSubcommands("zavex-imp", ZAVEX_VERSION, usage,
                                      {{"x", runExtract}, {"info", runInfo}, {"pack", runPack}},
                                      argc, argv);
}
