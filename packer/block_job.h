// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What one coded block is made from, and what the coder chose: the records
// every stage of the packer passes along (the planner, the match finder, the
// parser, the statistics, the set writer, the block encoder and the writer on
// top). Nothing here includes a stage, so the stages include this and never
// each other's headers upwards.

#include <cstddef>
#include <cstdint>
#include <vector>

// What the coder chose, summed over the data blocks of one archive.
struct PackStats {
    std::size_t blocks = 0;
    std::size_t deltaBlocks = 0;      // blocks coded through the delta filter
    std::size_t defaultSetBlocks = 0; // blocks that send no code lengths
    std::size_t sets = 0;             // code-length sets sent
    std::size_t literals = 0;
    std::size_t matches = 0;
    std::size_t pairMatches = 0;   // 2-byte matches (their own distance alphabet)
    std::size_t tripleMatches = 0; // 3-byte matches through the near distance alphabet
    std::size_t repeatMatches = 0; // matches at the last or the previous distance
    std::size_t markers = 0;       // delta-filter markers
};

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
class MatchTable;
struct CodingScratch;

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
    // The block's matches, found beforehand by the data stream's finder;
    // null: the finder finds them. Not used for literals only.
    const MatchTable* matches = nullptr;
    // The coding worker's memory, kept from block to block; null: the block
    // gets memory of its own.
    CodingScratch* scratch = nullptr;
};

} // namespace zavex::packer
