// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/common/subcommands.h"
#include "tools/imp/commands.h"

// Each brace entry pairs a subcommand name with its run and help functions; the dispatcher also
// gets the raw argc and argv.
int main(int argc, char** argv) {
    return zavex::cli::dispatchSubcommands(
        "zavex-imp", "Extracts, inspects and writes IMP archives.",
        {{"x", runExtract, helpExtract}, {"info", runInfo, helpInfo}, {"pack", runPack, helpPack}},
        argc, argv);
}
