// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The XM loader: reads a song through the input callbacks, and names its
// repair bits and refusal codes for tools that report what happened to a
// file.

#include "xm/song.h"

#include <cstdint>

struct InputFile; // an open song input, see xm/input.h

// Reads an XM song from an open input into a zeroed song. False on a wrong
// magic, an instrument of more than 16 samples, a file the player cannot hold
// (no channels or more than 256, a truncated header or pattern) or a failed
// allocation, with the reason in loadError; the caller then frees what the
// song holds with freeSong. Main thread only; the song must not be playing.
bool readXmSong(XmSong* song, InputFile* input);

// Short description of one XmRepair bit; null for an unknown bit.
const char* describeRepair(std::uint32_t repairBit);

// Short description of an XmLoadError.
const char* describeLoadError(std::uint8_t error);

// Upper bound on the cells of all patterns of a song together: 256 patterns of
// 256 rows of 256 channels, twice over. A file beyond it is refused rather
// than allowed to ask for gigabytes of empty rows.
inline constexpr std::uint64_t kXmMaxTotalCells = 2ull * 256 * 256 * 256;
