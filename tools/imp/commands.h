#pragma once

// The subcommands of zavex-imp; argv[0] is the subcommand's own name.
int runExtract(int argc, char** argv);
int runInfo(int argc, char** argv);
int runPack(int argc, char** argv);
