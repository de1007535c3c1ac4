// SPDX-License-Identifier: GPL-3.0-or-later
#include "packer/statistics.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <span>

#include "packer/huffman.h"

namespace zavex::packer {

namespace {

// For each length below the long-match base, the last code whose base does
// not pass it (lengths 2 to 10 have one each).
constexpr std::array<std::uint8_t, kLongMatchBase> makeLengthCodeIndex() {
    // Entries below kMinMatchLength are left at 0.
    std::array<std::uint8_t, kLongMatchBase> index{};
    for (std::size_t n = kMinMatchLength; n < kLongMatchBase; ++n) {
        // Scanning down from the last code yields the highest-indexed code whose base is at most
        // n; the search runs once per length, at compile time.
        std::size_t i = kLengthCodeCount - 1;
        while (kLengthCodes[i].base > n) --i;
        index[n] = static_cast<std::uint8_t>(i);
    }
    return index;
}

// Built at compile time, so lengthCode below is a single table lookup for short lengths instead of
// a scan.
constexpr std::array<std::uint8_t, kLongMatchBase> kLengthCodeIndex = makeLengthCodeIndex();

} // namespace

// Lengths from kLongMatchBase on share kLongMatchSymbol and carry n - kLongMatchBase in
// kLongMatchBits extra bits; shorter ones take their code's symbol, offset by kFirstLengthSymbol,
// with the distance past that code's base as the extra value.
SymbolCode lengthCode(std::size_t n) {
    if (n >= kLongMatchBase)
        return {static_cast<int>(kLongMatchSymbol), static_cast<int>(kLongMatchBits),
                static_cast<std::uint32_t>(n - kLongMatchBase)};
    const std::size_t i = kLengthCodeIndex[n];
    return {static_cast<int>(kFirstLengthSymbol + i), kLengthCodes[i].extraBits,
            static_cast<std::uint32_t>(n - kLengthCodes[i].base)};
}

// The inverse of the distance table: for v = d - 1 with its top bit at
// position m + 2, symbol 6 + 2m covers the lower half of [2^(m+2), 2^(m+3))
// and symbol 7 + 2m the upper half, each with m + 1 extra bits.
SymbolCode distanceCode(std::uint32_t d) {
    // Needs d of 5 or more, so that v >= 4, hb >= 2 and m >= 0; d = 1 would give v = 0, for which
    // __builtin_clz is undefined.
    const std::uint32_t v = d - 1;
    const int hb = 31 - __builtin_clz(v);
    const int m = hb - 2;
    // half is the midpoint of [2^(m+2), 2^(m+3)). Worked: d = 5 gives v = 4, hb = 2, m = 0, half =
    // 6, so symbol first + 0 with 1 extra bit of value 0; d = 8 gives v = 7 >= 6, so symbol first
    // + 1 with extra value 1.
    const std::uint32_t half = 3u << (m + 1);
    const int first = static_cast<int>(kFirstFarDistanceSymbol);
    if (v < half) return {first + 2 * m, m + 1, v - (1u << (m + 2))};
    return {first + 1 + 2 * m, m + 1, v - half};
}

void Prices::priceLengths() {
    // Each short length costs its symbol's literal price plus kBit per extra bit; longer lengths
    // are priced on the fly by lengthPrice.
    for (std::size_t len = kMinMatchLength; len < length.size(); ++len) {
        const SymbolCode lc = lengthCode(len);
        length[len] =
            lit[static_cast<std::size_t>(lc.sym)] + static_cast<std::uint32_t>(lc.bits) * kBit;
    }
    for (std::size_t a = 0; a < kDistanceAlphabets; ++a) {
        for (std::size_t sym = 0; sym < kMaxDistanceSymbols; ++sym) {
            // Slots past the alphabet's size get kInfinite, so priceDistance can never prefer
            // them.
            distFull[a][sym] = sym < kDistanceAlphabetSizes[a]
                                   ? dist[a][sym] + kDistanceCodes[sym].extraBits * kBit
                                   : kInfinite;
        }
    }
}

Token makeMatch(std::size_t len, std::uint32_t d, int distSym, Reps& reps) {
    Token t;
    const SymbolCode lc = lengthCode(len);
    t.sym = static_cast<std::uint16_t>(lc.sym);
    t.lenBits = static_cast<std::uint8_t>(lc.bits);
    t.lenExtra = static_cast<std::uint16_t>(lc.extra);
    t.alphabet = static_cast<std::uint8_t>(alphabetFor(len));
    t.distSym = static_cast<std::uint8_t>(distSym);
    // Only far distance symbols carry extra bits; the repeat and near symbols leave distBits and
    // distExtra at 0.
    if (distSym >= static_cast<int>(kFirstFarDistanceSymbol)) {
        const SymbolCode dc = distanceCode(d);
        t.distBits = static_cast<std::uint8_t>(dc.bits);
        t.distExtra = dc.extra;
    }
    // The remembered distances move by the same rule the reader applies, so later priceDistance
    // calls see the reader's state.
    reps = repsAfter(reps, distSym, d);
    return t;
}

Token makeLiteral(std::uint8_t b) {
    Token t;
    t.sym = b;
    return t;
}

Token makeMarker(int d) {
    Token t;
    t.sym = kDeltaMarkerSymbol;
    // A marker reuses the length fields: its distance d goes out in kDeltaDistanceBits extra bits
    // after the symbol, with no distance symbol of its own.
    t.lenBits = kDeltaDistanceBits;
    t.lenExtra = static_cast<std::uint16_t>(d);
    return t;
}

void Histogram::add(const Histogram& h) {
    for (std::size_t i = 0; i < kLiteralAlphabetSize; ++i) lit[i] += h.lit[i];
    for (std::size_t a = 0; a < kDistanceAlphabets; ++a) {
        // All kMaxDistanceSymbols slots of each alphabet are summed, not only the alphabet's own
        // size.
        for (std::size_t i = 0; i < kMaxDistanceSymbols; ++i) dist[a][i] += h.dist[a][i];
    }
}

namespace {

std::size_t alphabetsOf(std::size_t setSize) {
    // A set of kLongSetSize carries a third distance alphabet; every other set size carries two.
    return setSize == kLongSetSize ? 3 : 2;
}

} // namespace

// Literal lengths fill the front; each distance alphabet's lengths start at its
// kDistanceSetOffsets slot and come from only its first kDistanceAlphabetSizes[a] counts. Slots no
// copy reaches stay 0, which pricesFromSet reads as no code.
std::vector<std::uint8_t> setLengths(const Histogram& h, std::size_t setSize) {
    std::vector<std::uint8_t> set(setSize, 0);
    const auto lit = limitedCodeLengths(h.lit);
    std::copy(lit.begin(), lit.end(), set.begin());
    for (std::size_t a = 0; a < alphabetsOf(setSize); ++a) {
        const std::span<const std::uint32_t> f(h.dist[a].data(), kDistanceAlphabetSizes[a]);
        const auto d = limitedCodeLengths(f);
        std::copy(d.begin(), d.end(),
                  set.begin() + static_cast<std::ptrdiff_t>(kDistanceSetOffsets[a]));
    }
    return set;
}

// Counts times code lengths only: extra bits and the set's own cost are not included, and a
// counted symbol with length 0 adds nothing.
std::size_t symbolBits(const Histogram& h, const std::vector<std::uint8_t>& set) {
    std::size_t bits = 0;
    for (std::size_t i = 0; i < kLiteralAlphabetSize; ++i) bits += std::size_t{h.lit[i]} * set[i];
    for (std::size_t a = 0; a < alphabetsOf(set.size()); ++a) {
        for (std::size_t i = 0; i < kDistanceAlphabetSizes[a]; ++i) {
            bits += std::size_t{h.dist[a][i]} * set[kDistanceSetOffsets[a] + i];
        }
    }
    return bits;
}

std::vector<std::uint8_t> defaultSet(std::size_t extent) {
    // Extents beyond 2^32 - 1 are clamped before the narrowing cast so they do not wrap to a small
    // value.
    const auto lengths = defaultCodeLengths(static_cast<std::uint32_t>(
        std::min<std::size_t>(extent, std::numeric_limits<std::uint32_t>::max())));
    return std::vector<std::uint8_t>(lengths.begin(), lengths.end());
}

Prices pricesFromSet(const std::vector<std::uint8_t>& set, std::uint32_t missingLit,
                     std::uint32_t missingDist) {
    Prices p;
    for (std::size_t i = 0; i < kLiteralAlphabetSize; ++i) {
        // A length of 0 means the set gives the symbol no code, so it costs the given missing
        // price instead of 0.
        p.lit[i] = set[i] ? set[i] * kBit : missingLit;
    }
    for (std::size_t a = 0; a < kDistanceAlphabets; ++a) {
        for (std::size_t i = 0; i < kDistanceAlphabetSizes[a]; ++i) {
            const std::size_t at = kDistanceSetOffsets[a] + i;
            // A set too short for alphabet a, such as a two-alphabet set asked about alphabet 2,
            // prices that whole alphabet at missingDist.
            const std::uint8_t l = at < set.size() ? set[at] : 0;
            p.dist[a][i] = l ? l * kBit : missingDist;
        }
    }
    p.priceLengths();
    return p;
}

Prices initialPrices(const BlockJob& job) {
    Prices p;
    std::array<std::uint32_t, 256> count{};
    for (std::size_t i = job.start; i < job.end; ++i) ++count[job.data[i]];
    // An empty block leaves every count 0, so the division below is never reached and each byte
    // gets 12 bits.
    const double total = static_cast<double>(job.end - job.start);
    for (std::size_t b = 0; b < 256; ++b) {
        // A byte's price is its order-0 cost -log2(count/total): a byte that fills 1/8 of the
        // block costs 3 bits, 48 units; an absent byte gets 12 bits; all are held to 1 to 14 bits.
        const double bits = count[b] ? -std::log2(count[b] / total) : 12.0;
        p.lit[b] = static_cast<std::uint32_t>(std::clamp(bits, 1.0, 14.0) * kBit);
    }
    for (std::size_t s = kEndOfSetSymbol; s < kLiteralAlphabetSize; ++s) {
        // Length symbols get 6 bits plus 1 for every 5 symbols past the first: kFirstLengthSymbol
        // + 12 costs 8 bits, 128 units.
        p.lit[s] = static_cast<std::uint32_t>((6 + (s - kFirstLengthSymbol) / 5) * kBit);
    }
    for (std::size_t a = 0; a < kDistanceAlphabets; ++a) {
        for (std::size_t i = 0; i < kMaxDistanceSymbols; ++i) {
            // Distance symbols 0 and 1 cost 3 bits, 2 to 5 cost 5, the rest 6, or 4 in alphabet 1;
            // priceLengths overrides slots past an alphabet's size with kInfinite.
            const std::uint32_t bits = i < 2 ? 3 : i < 6 ? 5 : a == 1 ? 4 : 6;
            p.dist[a][i] = bits * kBit;
        }
    }
    p.priceLengths();
    return p;
}

PackStats countTokens(const Tokens& tokens) {
    PackStats st;
    for (const Token& t : tokens) {
        // A symbol equal to kEndOfSetSymbol falls in none of the three counts.
        if (t.sym < kEndOfSetSymbol) {
            ++st.literals;
        } else if (t.sym == kDeltaMarkerSymbol) {
            ++st.markers;
        } else if (t.sym > kEndOfSetSymbol) {
            ++st.matches;
            if (t.alphabet == 1) ++st.pairMatches;
            if (t.alphabet == 2) ++st.tripleMatches;
            // Distance symbols below the first near symbol are the repeat ones.
            if (t.distSym < kFirstNearDistanceSymbol) ++st.repeatMatches;
        }
    }
    return st;
}

} // namespace zavex::packer
