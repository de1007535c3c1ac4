// SPDX-License-Identifier: GPL-3.0-or-later
#include "packer/set_writer.h"

#include <algorithm>
#include <array>
#include <limits>
#include <span>

#include "packer/code_length_sets.h"
#include "packer/huffman.h"

namespace zavex::packer {

namespace {

// Set splitting weighs bits in 1/256 of a bit, in integers: the archive
// must not hang on how a platform's libm rounds a logarithm.
constexpr int kFractionBits = 8;

// Bits a set spends on each symbol's length, about.
constexpr std::uint64_t kLengthBitsEstimate = 5 << (kFractionBits - 1); // 2.5

// log2(1 + m / 256) in 1/256 bits for every m below 256, worked out at
// compile time with + - * / alone: ln y = 2 atanh((y - 1) / (y + 1)).
constexpr std::array<std::uint32_t, 256> makeLog2Fractions() {
    std::array<std::uint32_t, 256> table{};
    for (std::size_t m = 0; m < table.size(); ++m) {
        const double y = 1.0 + static_cast<double>(m) / 256.0;
        const double z = (y - 1.0) / (y + 1.0);
        double term = z;
        double sum = 0.0;
        for (int k = 0; k < 40; ++k) {
            sum += term / (2 * k + 1);
            term *= z * z;
        }
        const double log2y = 2.0 * sum / 0.6931471805599453;
        table[m] = static_cast<std::uint32_t>(log2y * (1 << kFractionBits) + 0.5);
    }
    return table;
}

constexpr std::array<std::uint32_t, 256> kLog2Fractions = makeLog2Fractions();

// log2 x in 1/256 bits, x >= 1: its top bit's place and the 8 bits below.
std::uint64_t log2Fixed(std::uint64_t x) {
    const int top = 63 - __builtin_clzll(x);
    const std::uint64_t below = top >= 8 ? x >> (top - 8) : x << (8 - top);
    return (static_cast<std::uint64_t>(top) << kFractionBits) + kLog2Fractions[below & 0xFF];
}

// Bits of the symbols counted in h under codes fitted to them, as their
// entropy, plus a rough price for sending a length of each symbol used:
// what splitSets weighs, at a small part of the cost of building the codes.
std::uint64_t estimatedBits(const Histogram& h) {
    const auto alphabet = [](std::span<const std::uint32_t> counts) -> std::uint64_t {
        std::uint64_t total = 0;
        std::uint64_t sum = 0;
        std::uint64_t used = 0;
        for (std::uint32_t c : counts) {
            if (!c) continue;
            total += c;
            sum += c * log2Fixed(c);
            ++used;
        }
        // (The sum of c log2 c never passes total log2 total: log2Fixed
        // never falls as x grows.)
        return total ? total * log2Fixed(total) - sum + used * kLengthBitsEstimate : 0;
    };
    std::uint64_t bits = alphabet(h.lit);
    for (std::size_t a = 0; a < kDistanceAlphabets; ++a) {
        bits += alphabet(std::span(h.dist[a]).first(kDistanceAlphabetSizes[a]));
    }
    return bits;
}

// Splits the tokens into runs that each get their own code-length set where
// the statistics change enough to pay for another set.
std::vector<std::size_t> splitSets(const Tokens& tokens) {
    const std::size_t n = tokens.size();
    const std::size_t chunk = std::max<std::size_t>(4096, (n + kMaxSetCount - 1) / kMaxSetCount);
    std::vector<std::size_t> bounds = {0};
    Histogram cur;
    std::uint64_t curBits = 0;
    for (std::size_t c = 0; c < n; c += chunk) {
        Histogram h;
        const std::size_t e = std::min(n, c + chunk);
        for (std::size_t i = c; i < e; ++i) h.add(tokens[i]);
        if (c == 0) {
            cur = h;
            curBits = estimatedBits(cur);
            continue;
        }
        Histogram merged = cur;
        merged.add(h);
        const std::uint64_t mergedBits = estimatedBits(merged);
        const std::uint64_t alone = estimatedBits(h);
        if (mergedBits <= curBits + alone) {
            cur = merged;
            curBits = mergedBits;
        } else {
            bounds.push_back(c);
            cur = h;
            curBits = alone;
        }
    }
    bounds.push_back(n);
    return bounds;
}

void putToken(BitWriter& out, const Token& t, const std::vector<std::uint8_t>& set,
              const std::vector<std::uint16_t>& codes, bool type3) {
    // A code (16 bits at most) and its length's extra bits (15 at most) go
    // out together.
    out.put(codes[t.sym] | static_cast<std::uint32_t>(t.lenExtra) << set[t.sym],
            set[t.sym] + t.lenBits);
    if (t.sym <= kEndOfSetSymbol || t.sym == kDeltaMarkerSymbol) return;
    const std::size_t a = (t.alphabet == 2 && !type3) ? 0 : t.alphabet;
    out.put(codes[kDistanceSetOffsets[a] + t.distSym], set[kDistanceSetOffsets[a] + t.distSym]);
    out.put(t.distExtra, t.distBits);
}

std::size_t extraBits(const Tokens& tokens) {
    std::size_t bits = 0;
    for (const Token& t : tokens) bits += t.lenBits + t.distBits;
    return bits;
}

// Bits of the block coded with the default set, or nothing when some symbol
// has no default code.
std::size_t defaultBits(const Tokens& tokens, const std::vector<std::uint8_t>& set) {
    std::size_t bits = kBlockTypeBits + kSetCountBits + extraBits(tokens);
    for (const Token& t : tokens) {
        if (!set[t.sym]) return std::numeric_limits<std::size_t>::max();
        bits += set[t.sym];
        if (t.sym <= kEndOfSetSymbol || t.sym == kDeltaMarkerSymbol) continue;
        const std::size_t a = t.alphabet == 2 ? 0 : t.alphabet;
        const std::uint8_t l = set[kDistanceSetOffsets[a] + t.distSym];
        if (!l) return std::numeric_limits<std::size_t>::max();
        bits += l;
    }
    return bits;
}

// Splits the table of all codes of one set into the per-alphabet codes.
std::vector<std::uint16_t> setCodes(const std::vector<std::uint8_t>& set) {
    std::vector<std::uint16_t> codes(set.size(), 0);
    const auto lit = canonicalCodes(std::span(set).first(kLiteralAlphabetSize));
    std::copy(lit.begin(), lit.end(), codes.begin());
    for (std::size_t a = 0; a < kDistanceAlphabets; ++a) {
        if (kDistanceSetOffsets[a] >= set.size()) break;
        const auto d = canonicalCodes(
            std::span(set).subspan(kDistanceSetOffsets[a], kDistanceAlphabetSizes[a]));
        std::copy(d.begin(), d.end(),
                  codes.begin() + static_cast<std::ptrdiff_t>(kDistanceSetOffsets[a]));
    }
    return codes;
}

} // namespace

void writeTokens(BitWriter& out, const BlockJob& job, const Tokens& tokens, PackStats& st) {
    const std::size_t extent = job.end - job.lowest;
    const std::vector<std::uint8_t> fallback = defaultSet(extent);
    const std::size_t defBits = defaultBits(tokens, fallback);

    const std::vector<std::size_t> bounds = splitSets(tokens);
    const std::size_t sets = bounds.size() - 1;
    std::vector<std::uint8_t> all;
    std::vector<std::vector<std::uint8_t>> perSet;
    std::size_t symbols = 0;
    for (std::size_t s = 0; s < sets; ++s) {
        Histogram h;
        for (std::size_t i = bounds[s]; i < bounds[s + 1]; ++i) h.add(tokens[i]);
        if (s + 1 < sets) ++h.lit[kEndOfSetSymbol];
        perSet.push_back(setLengths(h, kLongSetSize));
        all.insert(all.end(), perSet.back().begin(), perSet.back().end());
        symbols += symbolBits(h, perSet.back());
    }
    const std::size_t explicitBits = kBlockTypeBits + kSetCountBits +
                                     codeLengthSetsBits(all, kLongSetSize) + symbols +
                                     extraBits(tokens);

    if (defBits <= explicitBits) {
        ++st.defaultSetBlocks;
        // The default set holds distance alphabets 0 and 1 only.
        out.put(2, kBlockTypeBits);
        out.put(0, kSetCountBits);
        const auto codes = setCodes(fallback);
        for (const Token& t : tokens) putToken(out, t, fallback, codes, false);
        return;
    }
    st.sets = sets;
    out.put(kDistanceAlphabets, kBlockTypeBits);
    out.put(static_cast<std::uint32_t>(sets), kSetCountBits);
    writeCodeLengthSets(out, all, kLongSetSize);
    for (std::size_t s = 0; s < sets; ++s) {
        const auto codes = setCodes(perSet[s]);
        for (std::size_t i = bounds[s]; i < bounds[s + 1]; ++i) {
            putToken(out, tokens[i], perSet[s], codes, true);
        }
        if (s + 1 < sets) out.put(codes[kEndOfSetSymbol], perSet[s][kEndOfSetSymbol]);
    }
}

} // namespace zavex::packer
