// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The front of every zavex tool with subcommands: "TOOL COMMAND ARGS...",
// plus --help (every command's own help, one after the other) and --version.
// Each command gets argv[0] as its own name.

#include "tools/common/command_line.h"

#include <cstdio>
#include <initializer_list>

namespace zavex::cli {

struct Subcommand {
    const char* name;
    int (*run)(int argc, char** argv);
    void (*help)(std::FILE* to, HelpPart part);
};

// Runs the command named by argv[1]. A missing or unknown command is a usage
// error (exit 2).
int dispatchSubcommands(const char* program, const char* summary,
                        std::initializer_list<Subcommand> commands, int argc, char** argv);

} // namespace zavex::cli
