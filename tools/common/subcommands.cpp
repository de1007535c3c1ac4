// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/common/subcommands.h"

#include "tools/common/command_line.h"

#include <cstring>
#include <string>

#ifndef ZAVEX_VERSION
// A build without ZAVEX_VERSION reports version "0".
#define ZAVEX_VERSION "0"
#endif

namespace zavex::cli {

int dispatchSubcommands(const char* program, const char* summary,
                        std::initializer_list<Subcommand> commands, int argc, char** argv) {
    // Prints, for example, "TOOL: unknown command 'foo'; try 'TOOL --help'"; with no name, the
    // space and name are left out.
    auto usageError = [&](const char* what, const char* name) {
        std::fprintf(stderr, "%s: %s%s%s; try '%s --help'\n", program, what, name ? " " : "",
                     name ? name : "", program);
        return kExitUsage;
    };
    // Only the tool's name was given.
    if (argc < 2) return usageError("no command given", nullptr);
    const char* cmd = argv[1];
    // Only argv[1] is checked for help, so "TOOL COMMAND --help" reaches the command itself.
    if (!std::strcmp(cmd, "--help") || !std::strcmp(cmd, "-h")) {
        // Laid out for help2man too: "Usage:" and "or:" lines make the
        // synopsis, a line ending in a colon starts a section.
        std::printf("Usage: %s COMMAND [ARGUMENTS]\n", program);
        for (const Subcommand& command : commands) {
            std::printf("  or:  ");
            command.help(stdout, HelpPart::kSynopsis);
        }
        std::printf("%s\nEach command also takes --help alone.\n", summary);
        for (const Subcommand& command : commands) {
            std::printf("\n");
            command.help(stdout, HelpPart::kSection);
        }
        std::printf("\nExit status: 0 on success, 1 on failure, 2 on a usage error.\n");
        return kExitOk;
    }
    if (!std::strcmp(cmd, "--version")) {
        std::printf("%s %s\n", program, ZAVEX_VERSION);
        return kExitOk;
    }
    // Names match exactly and case-sensitively, and the first match wins. The command gets argv
    // shifted by one, so its argv[0] is its own name and argc counts it.
    for (const Subcommand& command : commands)
        if (!std::strcmp(cmd, command.name)) return command.run(argc - 1, argv + 1);
    // The temporary string lives to the end of the full expression, so its c_str() stays valid
    // while usageError prints it.
    if (cmd[0] == '-') return usageError("unknown option", (std::string("'") + cmd + "'").c_str());
    return usageError("unknown command", (std::string("'") + cmd + "'").c_str());
}

} // namespace zavex::cli
