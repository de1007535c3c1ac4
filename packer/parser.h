// SPDX-License-Identifier: GPL-3.0-or-later
// The parser: the second stage of coding a block. Chooses literals, matches
// and the delta markers' places under a price model, lazily (low effort) or
// by pricing every path through the block.
#pragma once

#include <cstddef>
#include <vector>

#include "packer/block_job.h"
#include "packer/match_finder.h"
#include "packer/statistics.h"

namespace zavex::packer {

struct Effort {
    FinderSettings finder;
    int passes;
    bool optimal; // price every path through the block instead of lazy matching
    // Lazy matching over one stretch in kSampleEvery only: enough for the
    // statistics that price the next pass, at a fraction of the work.
    bool sample = false;
};

// The stretches a sampling pass takes one of.
inline constexpr std::size_t kSampleStretch = 16384;
inline constexpr std::size_t kSampleEvery = 8;

// Match finder settings, parse passes and parser per effort level: the
// first pass of a multi-pass level is lazy and only gathers statistics.
Effort effortOf(int level);

// The level of the quick codings that only measure (whether the delta
// filter pays): the cheapest finder and one lazy pass.
inline constexpr int kTrialEffort = -1;

// The parser's working memory, kept by a worker from block to block: fresh
// memory of this size for every pass costs page faults.
struct ParseScratch {
    // The last step of the cheapest path found so far to a position. Its
    // cost is kept apart, so that the offers of a match at many lengths
    // compare against costs that lie side by side in memory.
    struct Arrival {
        std::uint32_t length = 0; // 0 for a literal
        std::uint32_t dist = 0;
        int distSym = -1;
        Reps reps; // the remembered distances after this step
    };
    std::vector<Arrival> path;
    std::vector<std::uint64_t> cost; // of the path to each position
    std::vector<std::size_t> steps;
    LargeVector<std::uint64_t> litPrefix;
};

// The tokens of the block [job.start, job.end), markers included, from the
// block's matches, in place of what `tokens` held.
void parseBlock(const BlockJob& job, const MatchTable& matches, const Prices& prices,
                const Effort& effort, Tokens& tokens, ParseScratch& scratch);

} // namespace zavex::packer
