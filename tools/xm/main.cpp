// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/common/subcommands.h"
#include "tools/xm/commands.h"

// Passes the arguments, the program name, a one-line description and a table of four subcommands
// (render, info, play and convert) to dispatchSubcommands, each entry pairing a subcommand name
// with its run and help functions, and returns the exit code it gives back.
int main(int argc, char** argv) {
    return zavex::cli::dispatchSubcommands("zavex-xm",
                                           "Renders, inspects and plays XM songs with the "
                                           "viewer's own player, and converts other modules "
                                           "to XM.",
                                           {{"render", runRender, helpRender},
                                            {"info", runInfo, helpInfo},
                                            {"play", runPlay, helpPlay},
                                            {"convert", runConvert, helpConvert}},
                                           argc, argv);
}
