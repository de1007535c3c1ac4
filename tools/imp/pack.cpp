#include "tools/imp/commands.h"

#include <cstdio>

int runPack(int, char**) {
    std::fputs("zavex-imp: this command is not built yet\n", stderr);
    return 2;
}
