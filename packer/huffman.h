// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "archive/imp_format.h"

namespace zavex::packer {

// Optimal prefix-code lengths for the given symbol frequencies with no code
// longer than maxLength (package-merge). Symbols of frequency 0 get length 0;
// a lone used symbol gets length 1. Requires 2^maxLength >= used symbols.
std::vector<std::uint8_t> limitedCodeLengths(std::span<const std::uint32_t> freqs,
                                             int maxLength = static_cast<int>(kMaxCodeLength));

// Canonical codes for the lengths, each stored bit-reversed so that it can be
// written least significant bit first.
std::vector<std::uint16_t> canonicalCodes(std::span<const std::uint8_t> lengths);

} // namespace zavex::packer
