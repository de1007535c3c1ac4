// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "packer/bit_writer.h"

namespace zavex::packer {

// Writes one or more code-length sets, `lengths` holding them back to back
// (a whole number of sets of setSize lengths each, every length 0 to 16): the
// code-length alphabet first, then the sequence coded against the previous
// set with explicit deltas, zero runs and repeat runs.
void writeCodeLengthSets(BitWriter& out, std::span<const std::uint8_t> lengths,
                         std::size_t setSize);

// The number of bits writeCodeLengthSets would write.
std::size_t codeLengthSetsBits(std::span<const std::uint8_t> lengths, std::size_t setSize);

} // namespace zavex::packer
