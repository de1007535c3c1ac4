#include "packer/block_encoder.h"

#include <algorithm>

#include "packer/parser.h"
#include "packer/set_writer.h"
#include "packer/statistics.h"

namespace zavex::packer {

PackStats encodeBlock(BitWriter& out, const BlockJob& job) {
    const Effort effort = effortOf(job.effort);
    Prices prices = initialPrices(job);
    std::vector<Token> tokens;
    for (int pass = 0; pass < effort.passes; ++pass) {
        if (pass > 0) {
            Histogram h;
            for (const Token& t : tokens) h.add(t);
            prices = pricesFromSet(setLengths(h, kLongSetSize), 13 * kBit, 10 * kBit);
        }
        // Statistics first come from a quick lazy parse.
        Effort step = effort;
        if (pass == 0 && effort.passes > 1) {
            step.optimal = false;
            step.chain = std::max(8, step.chain / 2);
        }
        tokens = parseBlock(job, prices, step);
    }
    PackStats st = countTokens(tokens);
    writeTokens(out, job, tokens, st);
    return st;
}

} // namespace zavex::packer
