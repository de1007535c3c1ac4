#pragma once

// The subcommands of zavex-xm; argv[0] is the subcommand's own name.
int runRender(int argc, char** argv);
int runInfo(int argc, char** argv);
int runPlay(int argc, char** argv);
