// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "packer/bit_writer.h"
#include "packer/imp_writer.h"

namespace zavex::packer {

// A delta-filter marker: from `position` (an index into the coded buffer) on,
// up to the next marker or the end of the block, bytes were stored as the
// difference to the byte `distance` places before (0 stops filtering).
struct DeltaMarker {
    std::size_t position;
    int distance;
};

// One coded block: the bytes [start, end) of `data` (already delta-coded where
// markers say so), matches reaching back no further than `lowest`.
class MatchFinder;

struct BlockJob {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0; // bytes of `data`, at least `end`
    std::size_t lowest = 0;
    std::size_t start = 0;
    std::size_t end = 0;
    std::vector<DeltaMarker> markers; // increasing positions inside [start, end)
    int effort = 2;
    bool literalsOnly = false; // no matches at all: a bound on the coded size
    // The data stream's finder, which has seen the blocks before (made with
    // the effort's settings); null: the block gets a finder of its own.
    MatchFinder* finder = nullptr;
};

// Writes the coded block (type, set count, code-length sets, symbols) after a
// block header and tells what it chose (blocks and deltaBlocks stay 0).
PackStats encodeBlock(BitWriter& out, const BlockJob& job);

} // namespace zavex::packer
