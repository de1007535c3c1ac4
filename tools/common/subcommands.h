#pragma once

// The command-line front of every zavex tool: "TOOL COMMAND ARGS...", plus
// --help and --version. Each command gets argv[0] as its own name.

#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace zavex {

struct Subcommand {
    const char* name;
    int (*run)(int argc, char** argv);
};

// Runs the command named by argv[1]; a missing or unknown command prints the
// usage on stderr and returns 2.
inline int dispatchSubcommands(const char* program, const char* version, void (*usage)(std::FILE*),
                               std::initializer_list<Subcommand> commands, int argc, char** argv) {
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
        std::printf("%s %s\n", program, version);
        return 0;
    }
    for (const Subcommand& command : commands)
        if (!std::strcmp(cmd, command.name)) return command.run(argc - 1, argv + 1);
    std::fprintf(stderr, "%s: unknown command '%s'\n", program, cmd);
    usage(stderr);
    return 2;
}

} // namespace zavex
