// The parser: the second stage of coding a block. Chooses literals, matches
// and the delta markers' places under a price model, lazily (low effort) or
// by pricing every path through the block.
#pragma once

#include <cstddef>
#include <vector>

#include "packer/block_encoder.h"
#include "packer/statistics.h"

namespace zavex::packer {

struct Effort {
    int chain;
    std::size_t nice;
    int passes;
    bool optimal; // price every path through the block instead of lazy matching
};

// Chain depth, nice length, parse passes and parser per effort level: the
// first pass of a multi-pass level is lazy and only gathers statistics.
Effort effortOf(int level);

// The tokens of the block [job.start, job.end), markers included.
std::vector<Token> parseBlock(const BlockJob& job, const Prices& prices, const Effort& effort);

} // namespace zavex::packer
