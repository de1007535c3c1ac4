// SPDX-License-Identifier: GPL-3.0-or-later
#include "packer/block_encoder.h"

#include <algorithm>
#include <bit>
#include <optional>

#include "packer/parser.h"
#include "packer/set_writer.h"
#include "packer/statistics.h"

namespace zavex::packer {

PackStats encodeBlock(BitWriter& out, const BlockJob& job) {
    const Effort effort = effortOf(job.effort);
    Prices prices = initialPrices(job);
    const MatchTable* matches = job.literalsOnly ? nullptr : job.matches;
    std::optional<MatchFinder> own;
    if (!matches) {
        MatchFinder* finder = job.finder;
        if (!finder) {
            // A block of literals only is not searched: the smallest finder
            // does. Otherwise the finder's tables need reach no further than
            // the data (the directory's few bytes need no tree of megabytes).
            FinderSettings settings = effort.finder;
            if (job.literalsOnly) {
                settings = FinderSettings{1, 0, 1, 0, true};
            } else {
                settings.treeBits =
                    std::clamp(static_cast<int>(std::bit_width(job.end)), 1, settings.treeBits);
            }
            finder = &own.emplace(job.data, settings);
        }
        matches = &finder->findBlock(job);
    }
    CodingScratch ownScratch;
    CodingScratch& scratch = job.scratch ? *job.scratch : ownScratch;
    Tokens& tokens = scratch.tokens;
    // At most a token per byte and per marker: room for all at once, instead
    // of growing through fresh memory a step at a time.
    tokens.reserve(job.end - job.start + job.markers.size() + 1);
    for (int pass = 0; pass < effort.passes; ++pass) {
        if (pass > 0) {
            Histogram h;
            for (const Token& t : tokens) h.add(t);
            prices = pricesFromSet(setLengths(h, kLongSetSize), 13 * kBit, 10 * kBit);
        }
        // Statistics first come from a quick lazy parse of a sample of the
        // block: an eighth of it prices the next pass nearly as well as the
        // whole (0.15 % larger archives) for an eighth of the work.
        Effort step = effort;
        if (pass == 0 && effort.passes > 1) {
            step.optimal = false;
            step.sample = true;
        }
        parseBlock(job, *matches, prices, step, tokens, scratch.parse);
    }
    PackStats st = countTokens(tokens);
    writeTokens(out, job, tokens, st);
    return st;
}

} // namespace zavex::packer
