// SPDX-License-Identifier: GPL-3.0-or-later
// What the archive reader's operations return: 0 for success, a negative
// code for a failure, and one positive value for a header that fails its
// check (nothing was extracted).
#pragma once

inline constexpr int kImpOk = 0;
// A data block of kind 0 or 2.
inline constexpr int kImpUnsupportedBlock = -1;
// Malformed coded data, a block kind above 3, a history class of 3, or a
// size or offset that does not fit what the archive holds.
inline constexpr int kImpMalformed = -3;
// A directory entry shorter than its lengths say, or failing its check.
inline constexpr int kImpBadEntry = -4;
// No directory tag can be read.
inline constexpr int kImpNoDirectory = -5;
// Memory for the window or the code-length sets cannot be had.
inline constexpr int kImpOutOfMemory = -10;
// The header's check does not match its bytes.
inline constexpr int kImpBadHeader = 1;
