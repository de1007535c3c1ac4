// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The commands of zavex-nfo, one file each; main.cpp dispatches.

#include "tools/common/command_line.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

int runPack(int argc, char** argv);
void helpPack(std::FILE* to, zavex::cli::HelpPart part);
int runPatch(int argc, char** argv);
void helpPatch(std::FILE* to, zavex::cli::HelpPart part);
int runShow(int argc, char** argv);
void helpShow(std::FILE* to, zavex::cli::HelpPart part);
int runRender(int argc, char** argv);
void helpRender(std::FILE* to, zavex::cli::HelpPart part);
int runMake(int argc, char** argv);
void helpMake(std::FILE* to, zavex::cli::HelpPart part);

// The largest built viewer the commands read (ours are a few megabytes).
inline constexpr std::size_t kMaxViewerBytes = std::size_t(256) << 20;
// The largest text file make and patch read: what a record holds, since
// converting line ends only adds bytes.
std::size_t maxTextFileBytes();

// Reads a text file, turns lone LFs into CR LF and prints what it changed
// and what looks wrong on stderr. False (with error) when it cannot be read.
bool readNfoText(const char* program, const std::string& path, std::size_t maxBytes,
                 std::vector<std::uint8_t>& text, std::string& error);

// Reads a text file as readNfoText does and packs it into a whole payload
// record. False with a message naming the file when it cannot be read or
// does not fit.
bool packNfoFile(const char* program, const std::string& path, std::vector<std::uint8_t>& record,
                 std::string& error);

// The mode of a copy of the viewer at path: its own permissions, executable
// at least for the owner.
unsigned copyModeOf(const std::string& viewer);

// Writes bytes through a temporary file beside path.
bool writeOutput(const std::string& path, const std::vector<std::uint8_t>& bytes, unsigned mode,
                 std::string& error);
