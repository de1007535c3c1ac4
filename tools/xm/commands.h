// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The subcommands of zavex-xm; argv[0] is the subcommand's own name. Each
// prints its own help with the helpX function.

#include "tools/common/command_line.h"

#include <cstdio>

int runRender(int argc, char** argv);
int runInfo(int argc, char** argv);
int runPlay(int argc, char** argv);
int runConvert(int argc, char** argv);
void helpRender(std::FILE* to, zavex::cli::HelpPart part);
void helpInfo(std::FILE* to, zavex::cli::HelpPart part);
void helpPlay(std::FILE* to, zavex::cli::HelpPart part);
void helpConvert(std::FILE* to, zavex::cli::HelpPart part);
