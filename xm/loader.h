#pragma once

// Text for the loader's repair bits and refusal codes, for tools that report
// what happened to a file.

#include "xm/song.h"

#include <cstdint>

// Short description of one XmRepair bit; null for an unknown bit.
const char* describeRepair(std::uint32_t repairBit);

// Short description of an XmLoadError.
const char* describeLoadError(std::uint8_t error);

// Upper bound on the cells of all patterns of a song together: 256 patterns of
// 256 rows of 256 channels, twice over. A file beyond it is refused rather
// than allowed to ask for gigabytes of empty rows.
inline constexpr std::uint64_t kXmMaxTotalCells = 2ull * 256 * 256 * 256;
