// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The subcommands of zavex-imp; argv[0] is the subcommand's own name. Each
// prints its own help with the helpX function.

#include "tools/common/command_line.h"
#include <cstdint>

#include <cstdio>
#include <string>
#include <vector>

int runExtract(int argc, char** argv);
int runInfo(int argc, char** argv);
int runPack(int argc, char** argv);
void helpExtract(std::FILE* to, zavex::cli::HelpPart part);
void helpInfo(std::FILE* to, zavex::cli::HelpPart part);
void helpPack(std::FILE* to, zavex::cli::HelpPart part);

// What went wrong when ImpArchive::open gave result for the archive at
// path, in words, with the code in brackets.
std::string describeOpenFailure(int result, const std::string& path,
                                const std::vector<std::uint8_t>& bytes);
