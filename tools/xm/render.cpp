#include "tools/xm/commands.h"

#include <cstdio>

int runRender(int, char**) {
    std::fputs("zavex-xm: this command is not built yet\n", stderr);
    return 2;
}
