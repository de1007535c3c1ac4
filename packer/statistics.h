// SPDX-License-Identifier: GPL-3.0-or-later
// Tokens of a coded block, their statistics and what they cost: the first
// stage of coding a block. The parser prices its choices with Prices; the
// set writer turns Histograms into code lengths.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "common/large_pages.h"

#include "archive/imp_format.h"
#include "packer/block_job.h"

namespace zavex::packer {

// Price unit: 1/16 bit.
inline constexpr std::uint32_t kBit = 16;
inline constexpr std::uint32_t kInfinite = std::numeric_limits<std::uint32_t>::max() / 4;

// One literal/length symbol with whatever follows it in the stream.
struct Token {
    std::uint16_t sym = 0;     // literal/length symbol
    std::uint8_t lenBits = 0;  // extra bits after it (3 for a marker's distance)
    std::uint8_t alphabet = 0; // distance alphabet of a match
    std::uint16_t lenExtra = 0;
    std::uint8_t distSym = 0;
    std::uint8_t distBits = 0;
    std::uint32_t distExtra = 0;
};

// A block's tokens: hundreds of thousands, kept by each thread from block
// to block.
using Tokens = LargeVector<Token>;

// A symbol with its extra bits and their value.
struct SymbolCode {
    int sym;
    int bits;
    std::uint32_t extra;
};

// The length symbol of a match of n bytes (2 to kMaxMatchLength).
SymbolCode lengthCode(std::size_t n);

// The distance symbol (6 to 41) of a distance of 5 or more.
SymbolCode distanceCode(std::uint32_t d);

// The symbol alone of any distance of 1 or more (2 to 41), without the
// repeat symbols: v = d - 1 with its top bit at position h >= 2 falls in
// symbol 2h + 2 or, in the upper half of its range, 2h + 3.
inline int distanceSymbol(std::uint32_t d) {
    if (d < 5) return static_cast<int>(d) + 1;
    const std::uint32_t v = d - 1;
    const int h = 31 - __builtin_clz(v);
    return 2 * h + 2 + static_cast<int>((v >> (h - 1)) & 1u);
}

// The distance alphabet a match of this length uses in a block of type 3;
// a block of another type codes alphabet 2's matches with alphabet 0.
inline int alphabetFor(std::size_t length) {
    return static_cast<int>(distanceAlphabetFor(static_cast<std::uint32_t>(length), 3));
}

struct Prices {
    std::array<std::uint32_t, kLiteralAlphabetSize> lit{};
    std::array<std::array<std::uint32_t, kMaxDistanceSymbols>, kDistanceAlphabets> dist{};
    // Symbol and extra bits of the lengths below the long-match symbol's.
    std::array<std::uint32_t, kLongMatchBase> length{};
    // Symbol and extra bits of each distance symbol; kInfinite past the
    // alphabet's end.
    std::array<std::array<std::uint32_t, kMaxDistanceSymbols>, kDistanceAlphabets> distFull{};

    // Fills `length` and `distFull` from `lit` and `dist`.
    void priceLengths();
    std::uint32_t lengthPrice(std::size_t len) const {
        return len < length.size() ? length[len] : lit[kLongMatchSymbol] + kLongMatchBits * kBit;
    }
};

// The last and the previous distance, as the reader keeps them.
struct Reps {
    std::uint32_t last = 0;
    std::uint32_t previous = 0;
};

// How a match is coded: its distance symbol, which also says how the
// remembered distances move.
struct MatchChoice {
    std::uint32_t price = kInfinite;
    int distSym = -1;
};

// The cheapest distance symbol for d in alphabet a, without the length.
// On equal prices the last distance wins over the previous one, and both
// over the distance's own symbol.
// sym is d's own symbol, distanceSymbol(d).
inline MatchChoice priceDistance(const Prices& pr, int a, std::uint32_t d, int sym,
                                 const Reps& reps) {
    const auto& dp = pr.distFull[static_cast<std::size_t>(a)];
    MatchChoice best;
    if (d == reps.last) best = {dp[kLastDistanceSymbol], kLastDistanceSymbol};
    if (d == reps.previous && dp[kPreviousDistanceSymbol] < best.price) {
        best = {dp[kPreviousDistanceSymbol], kPreviousDistanceSymbol};
    }
    if (dp[static_cast<std::size_t>(sym)] < best.price) {
        best = {dp[static_cast<std::size_t>(sym)], sym};
    }
    return best;
}

inline MatchChoice priceDistance(const Prices& pr, int a, std::uint32_t d, const Reps& reps) {
    return priceDistance(pr, a, d, distanceSymbol(d), reps);
}

// The cheapest coding of a whole match.
inline MatchChoice priceMatch(const Prices& pr, std::size_t len, std::uint32_t d,
                              const Reps& reps) {
    MatchChoice best = priceDistance(pr, alphabetFor(len), d, reps);
    if (best.distSym >= 0) best.price += pr.lengthPrice(len);
    return best;
}

// The remembered distances after a match at distance d coded with distSym,
// moved as the reader moves them.
inline Reps repsAfter(Reps reps, int distSym, std::uint32_t d) {
    if (distSym == static_cast<int>(kPreviousDistanceSymbol)) {
        std::swap(reps.last, reps.previous);
    } else if (distSym >= static_cast<int>(kFirstFarDistanceSymbol)) {
        reps.previous = reps.last;
        reps.last = d;
    }
    return reps;
}

// Tokens; makeMatch moves the remembered distances as the reader will.
Token makeMatch(std::size_t len, std::uint32_t d, int distSym, Reps& reps);
Token makeLiteral(std::uint8_t b);
Token makeMarker(int d);

struct Histogram {
    std::array<std::uint32_t, kLiteralAlphabetSize> lit{};
    std::array<std::array<std::uint32_t, kMaxDistanceSymbols>, kDistanceAlphabets> dist{};

    void add(const Token& t) {
        ++lit[t.sym];
        if (t.sym > kEndOfSetSymbol && t.sym != kDeltaMarkerSymbol) ++dist[t.alphabet][t.distSym];
    }
    void add(const Histogram& h);
};

// The code lengths of one set, laid out as the reader addresses them.
std::vector<std::uint8_t> setLengths(const Histogram& h, std::size_t setSize);

// Bits of the symbols counted in h under the lengths of set.
std::size_t symbolBits(const Histogram& h, const std::vector<std::uint8_t>& set);

// The lengths a block with no transmitted set uses.
std::vector<std::uint8_t> defaultSet(std::size_t extent);

// Prices from a set's lengths; symbols without a code cost the given price.
Prices pricesFromSet(const std::vector<std::uint8_t>& set, std::uint32_t missingLit,
                     std::uint32_t missingDist);

// First guess before any statistics of the block exist: literals by their
// order-0 entropy, matches by a rough table.
Prices initialPrices(const BlockJob& job);

// Counts of what the tokens chose, for PackStats.
PackStats countTokens(const Tokens& tokens);

} // namespace zavex::packer
