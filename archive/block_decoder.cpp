// SPDX-License-Identifier: GPL-3.0-or-later
#include "archive/block_decoder.h"

#include "archive/huffman.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <new>

#if defined(__SSE2__) && !defined(_WIN32)
#include <emmintrin.h>
#endif

// The Windows build, whose viewer unpacks a few dozen kilobytes once and is
// held to its small size, leaves out what only buys speed: the wider
// literal/length lookup and the direct build of a complete code's tables
// (ZAVEX_DECODER_FAST_TABLES), the fast loop compiled a second time where the
// processor has BMI2 and BMI1 (ZAVEX_DECODER_BMI2) and the delta filter's
// sums sixteen bytes at a time (ZAVEX_DECODER_SSE2).
#ifndef _WIN32
#define ZAVEX_DECODER_FAST_TABLES 1
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && !defined(_WIN32)
#define ZAVEX_DECODER_BMI2 1
#include <cpuid.h>
#endif

namespace {

// Symbols that write nothing (ignored markers, dropped matches) are rare in
// a sound block. Past the input's end the bit reader repeats its last bytes
// forever, so a damaged block could cycle through such symbols without end;
// after this many in one block it is treated as ending there.
constexpr std::uint32_t kIdleSymbolLimit = 1u << 16;

// The accumulator of a BitReader, as plain values.
struct BitState {
    std::uint64_t buffer;
    unsigned count;
    const std::uint8_t* pointer;
    const std::uint8_t* end;
};

// The byte-at-a-time refill at the refill buffer's end and past the input's
// end. Takes and returns the state by value so that the caller's copy can
// stay in registers.
[[gnu::noinline]] BitState refillThroughReader(BitReader& reader, BitState state) {
    reader.bitBuffer = state.buffer;
    reader.bitCount = state.count;
    reader.readPointer = state.pointer;
    reader.refill();
    return {reader.bitBuffer, reader.bitCount, reader.readPointer, reader.readEnd};
}

// The accumulator of a BitReader held in locals for the symbol loop: stores
// into the window may alias anything a pointer can reach, so working on the
// reader's own fields would reload them after every byte written.
class LocalBits {
public:
    explicit LocalBits(BitReader& reader)
        : reader_(reader), state_{reader.bitBuffer, reader.bitCount, reader.readPointer,
                                  reader.readEnd} {}
    LocalBits(const LocalBits&) = delete;
    LocalBits& operator=(const LocalBits&) = delete;

    // Makes at least 56 bits valid.
    [[gnu::always_inline]] void refill() {
        if (state_.count >= 56) return;
        if (state_.end - state_.pointer >= 8) [[likely]] {
            std::uint64_t next;
            std::memcpy(&next, state_.pointer, 8);
            if constexpr (std::endian::native == std::endian::big) next = swapBytes(next);
            // Bits above count are zero or the very bits that follow, so
            // or-ing the next eight bytes in is exact.
            state_.buffer |= next << state_.count;
            state_.pointer += (63 - state_.count) >> 3;
            state_.count |= 56;
            return;
        }
        state_ = refillThroughReader(reader_, state_);
    }
    [[gnu::always_inline]] std::uint64_t buffer() const { return state_.buffer; }
    [[gnu::always_inline]] void drop(unsigned n) {
        state_.buffer >>= n;
        state_.count -= n;
    }
    // Takes an n-bit field (n up to 32) from bits made valid by refill.
    [[gnu::always_inline]] std::uint32_t take(unsigned n) {
        const auto value =
            static_cast<std::uint32_t>(state_.buffer & ((std::uint64_t{1} << n) - 1));
        drop(n);
        return value;
    }
    // Hands the accumulator back to the reader.
    void store() {
        reader_.bitBuffer = state_.buffer;
        reader_.bitCount = state_.count;
        reader_.readPointer = state_.pointer;
    }

private:
    static std::uint64_t swapBytes(std::uint64_t v) {
        v = ((v & 0x00FF00FF00FF00FFull) << 8) | ((v >> 8) & 0x00FF00FF00FF00FFull);
        v = ((v & 0x0000FFFF0000FFFFull) << 16) | ((v >> 16) & 0x0000FFFF0000FFFFull);
        return (v << 32) | (v >> 32);
    }

    BitReader& reader_;
    BitState state_;
};

// ------------------------------------------------------------ decode tables
//
// The block's tables are built by buildTable (huffman.h) and then each entry
// is rewritten into what the symbol loop wants from it in one lookup: not
// the symbol, but what the symbol means.
//
// Literal/length entry, 32 bits:
//   bit 31     a literal: bits 16-23 the byte, bits 0-4 the code length,
//              bits 8-15 the number of primary bits (so that bits 0-15 say
//              where the next code's primary bits lie: the control word of
//              a bit-field extraction);
//   bit 30     not a literal nor a length (bits 12-14 say what):
//                kLitNoCode     the bits match no code (the rest is 0);
//                kLitLink       the code is longer than the primary bits:
//                               bits 16-29 a block of `secondary`, bits 8-11
//                               the number d of further bits indexing it;
//                kLitEndOfSet   symbol 256, bits 0-4 the code length;
//                kLitMarker     symbol 287, bits 0-4 the code length;
//                kLitNoAlphabet a length whose distance alphabet the block
//                               type does not have (a malformed block);
//   neither    a length: bits 0-4 the code length, bits 8-11 the extra bits
//              that follow it, bits 16-24 the base length (2 to 259), bits
//              25-26 the distance alphabet it takes.
// Bits 5-7 are always clear. Secondary entries are literals, lengths or the
// other kinds, never links.
//
// Distance entry, 32 bits, the three alphabets' primary entries side by
// side (alphabet a at a * 128) and their secondary blocks likewise:
//   bits 0-4   the code length; 0 when the entry is no symbol: all 0 when
//              the bits match no code, else a link to the secondary block
//              at bits 12-31 indexed by bits 5-9 further bits;
//   bits 5-9   the extra bits after the code;
//   bits 10-11 the kind: kDistNear (symbols 2 to 5, the distance is the
//              base), kDistFar (6 and up, base plus the extra bits, and the
//              distance becomes the last one), kDistLast (symbol 0), or
//              kDistPrevious (symbol 1, which swaps the two);
//   bits 12-31 the base distance (1 to 786,433; 0 for the repeat kinds).
constexpr std::uint32_t kLitLiteral = 1u << 31;
constexpr std::uint32_t kLitSpecial = 1u << 30;
constexpr unsigned kLitKindShift = 12;
constexpr std::uint32_t kLitKindMask = 7u << kLitKindShift;
constexpr std::uint32_t kLitNoCode = 0u << kLitKindShift;
constexpr std::uint32_t kLitLink = 1u << kLitKindShift;
constexpr std::uint32_t kLitEndOfSet = 2u << kLitKindShift;
constexpr std::uint32_t kLitMarker = 3u << kLitKindShift;
constexpr std::uint32_t kLitNoAlphabet = 4u << kLitKindShift;
constexpr std::uint32_t kCodeLengthMask = 0x1F;

constexpr unsigned kDistKindShift = 10;
constexpr std::uint32_t kDistNear = 0;
constexpr std::uint32_t kDistFar = 1;
constexpr std::uint32_t kDistLast = 2;
constexpr std::uint32_t kDistPrevious = 3;
// The kinds after which the distance becomes the last one and the last one
// the previous (a swap is just that), and the kinds of a repeat.
constexpr std::uint32_t kDistPushes = 1;
constexpr std::uint32_t kDistRepeats = 2;
static_assert((kDistFar & kDistPushes) != 0 && (kDistPrevious & kDistPushes) != 0 &&
              (kDistNear & kDistPushes) == 0 && (kDistLast & kDistPushes) == 0);
constexpr unsigned kDistBaseShift = 12;

// The literal/length lookup takes one bit more than the table buildTable
// makes (whose width decides how a malformed code-length set decodes, and so
// stays as it is): codes of 10 bits, common in code and sample data, then
// need no second lookup.
#ifdef ZAVEX_DECODER_FAST_TABLES
constexpr unsigned kLiteralPrimaryBits = LiteralTable::kPrimaryBits + 1;
#else
constexpr unsigned kLiteralPrimaryBits = LiteralTable::kPrimaryBits;
#endif
constexpr unsigned kDistancePrimaryBits = DistanceTable::kPrimaryBits;
// As many as a table of buildTable's width can use; a lookup one bit wider
// splits its blocks in halves.
constexpr std::size_t kLiteralSecondary =
    secondaryCapacity(LiteralTable::kPrimaryBits, kLiteralAlphabetSize);
constexpr std::size_t kDistanceSecondary =
    secondaryCapacity(kDistancePrimaryBits, kMaxDistanceSymbols);
static_assert(kLiteralSecondary < (1u << 14));
static_assert(kDistanceAlphabets * kDistanceSecondary < (1u << 20));
static_assert(kDistanceCodes[kMaxDistanceSymbols - 1].base < (1u << 20));
static_assert(kMaxCodeLength <= kCodeLengthMask);

// What each literal/length symbol means in a block of the given type, with
// its code length still to be or-ed in.
using SymbolEntries = std::array<std::uint32_t, kLiteralAlphabetSize>;
constexpr SymbolEntries makeLiteralEntries(unsigned type) {
    SymbolEntries entries{};
    for (unsigned s = 0; s < kEndOfSetSymbol; ++s)
        entries[s] = kLitLiteral | (s << 16) | (kLiteralPrimaryBits << 8);
    entries[kEndOfSetSymbol] = kLitSpecial | kLitEndOfSet;
    entries[kDeltaMarkerSymbol] = kLitSpecial | kLitMarker;
    for (unsigned s = kFirstLengthSymbol; s <= kLongMatchSymbol; ++s) {
        const LengthCode code = s == kLongMatchSymbol ? LengthCode{kLongMatchBase, kLongMatchBits}
                                                      : kLengthCodes[s - kFirstLengthSymbol];
        // Only symbols without extra bits give lengths 2 and 3, so the
        // alphabet is the symbol's own.
        const unsigned alphabet = distanceAlphabetFor(code.base, type);
        entries[s] = alphabet >= type ? kLitSpecial | kLitNoAlphabet
                                      : (std::uint32_t{code.extraBits} << 8) |
                                            (std::uint32_t{code.base} << 16) | (alphabet << 25);
    }
    return entries;
}
static_assert(kLengthCodes[1].base == 3 && kLengthCodes[1].extraBits == 0 &&
              kLengthCodes[2].base == 4);

// Where a length entry's distance alphabet starts among the distance
// primary entries.
constexpr std::uint32_t distanceTableOf(std::uint32_t lengthEntry) {
    return ((lengthEntry >> 25) & 3) << kDistancePrimaryBits;
}

using DistanceEntries = std::array<std::uint32_t, kMaxDistanceSymbols>;
constexpr DistanceEntries makeDistanceEntries() {
    DistanceEntries entries{};
    entries[kLastDistanceSymbol] = kDistLast << kDistKindShift;
    entries[kPreviousDistanceSymbol] = kDistPrevious << kDistKindShift;
    for (unsigned s = kFirstNearDistanceSymbol; s < kFirstFarDistanceSymbol; ++s)
        entries[s] = ((s - 1) << kDistBaseShift) | (kDistNear << kDistKindShift);
    for (unsigned s = kFirstFarDistanceSymbol; s < kMaxDistanceSymbols; ++s)
        entries[s] = (kDistanceCodes[s].base << kDistBaseShift) |
                     (std::uint32_t{kDistanceCodes[s].extraBits} << 5) |
                     (kDistFar << kDistKindShift);
    return entries;
}
inline constexpr DistanceEntries kDistanceEntries = makeDistanceEntries();

struct BlockTables {
    std::uint32_t literalPrimary[1u << kLiteralPrimaryBits];
    std::uint32_t literalSecondary[kLiteralSecondary];
    LiteralTable literal;   // a set of lengths that is not a complete code
    DistanceTable distance; // the same, one alphabet after the other
    std::uint32_t distancePrimary[kDistanceAlphabets << kDistancePrimaryBits];
    std::uint32_t distanceSecondary[kDistanceAlphabets * kDistanceSecondary];
};

// Rewrites the entries of a table buildTable made (layout in huffman.h) into
// decode entries for a lookup of W >= K bits, into `primary` (2^W entries)
// and `secondary` from secondaryBase on. `meaning` gives each symbol's
// entry, `Links` makes a link. An entry of the wider lookup knows W - K bits
// of a long code already: it takes the entry those bits select from the
// code's block, or a block of its own made of every 2^(W-K)-th entry of it
// (the ones those bits select), which gives the same entry for the same bits.
template <unsigned W, class Links, unsigned K, unsigned N>
void rewriteTable(const HuffmanTable<K, N>& table, std::uint32_t* primary, std::uint32_t* secondary,
                  std::uint32_t secondaryBase, std::uint32_t noCode, const std::uint32_t* meaning) {
    static_assert(W >= K);
    auto leaf = [&](std::uint32_t entry) {
        if (entry & kHuffmanLinkFlag) return noCode;
        return meaning[entry & 0xFFFF] | ((entry >> 16) & kCodeLengthMask);
    };
    constexpr unsigned kKnown = W - K;
    std::uint32_t used = 0;
    for (std::size_t i = 0; i < (std::size_t{1} << W); ++i) {
        const std::uint32_t entry = table.primary[i & ((1u << K) - 1)];
        if ((entry & (kHuffmanLinkFlag | kHuffmanSecondaryFlag)) !=
            (kHuffmanLinkFlag | kHuffmanSecondaryFlag)) {
            primary[i] = leaf(entry);
            continue;
        }
        const std::uint32_t* const block = table.secondary + (entry & 0xFFFF);
        const std::uint32_t depth = (entry >> 16) & 0x1F;
        const auto known = static_cast<std::uint32_t>(i >> K);
        if (depth <= kKnown) {
            primary[i] = leaf(block[known & ((1u << depth) - 1)]);
            continue;
        }
        const std::uint32_t rest = depth - kKnown;
        for (std::uint32_t t = 0; t < (1u << rest); ++t)
            secondary[secondaryBase + used + t] = leaf(block[known + (t << kKnown)]);
        primary[i] = Links::make(secondaryBase + used, rest);
        used += 1u << rest;
    }
}

#ifdef ZAVEX_DECODER_FAST_TABLES
// Builds the decode entries of a complete code (every bit string starts with
// exactly one code) straight from its lengths, each entry with its symbol's
// meaning, so the code-tree pass of buildTable and rewriteTable are skipped.
// Such a code has no colliding codes and no more overflow nodes than
// symbols, so buildTable and rewriteTable would make the very same lookups.
// False, with the tables in any state, for every other set of lengths, which
// then takes the general path.
//
// The symbols are taken in the order of their codes (by length, then by
// symbol), whose bit-reversed values follow one another by a reversed
// increment. While the lengths are at most K, the primary table is filled
// for the lengths so far: a code of length l goes to its one entry among the
// first 2^l, and each longer length first doubles what is filled, so shorter
// codes repeat across the entries that start with them. Longer codes that
// share their first K bits come one after the other; their block is as deep
// as the first point where they fill it.
//
// `Links` makes a link entry (make).
template <unsigned K, class Links>
bool buildCompleteTable(std::span<const std::uint8_t> lengths, std::uint32_t* primary,
                        std::uint32_t* secondary, std::uint32_t secondaryBase,
                        std::size_t secondaryRoom, const std::uint32_t* meaning) {
    // Two counts for alternate symbols, so that runs of one length do not
    // wait on the count they just raised.
    std::uint32_t counts[2][kMaxCodeLength + 2] = {};
    for (std::size_t symbol = 0; symbol < lengths.size(); ++symbol)
        ++counts[symbol & 1][std::min<unsigned>(lengths[symbol], kMaxCodeLength + 1)];
    std::uint32_t count[kMaxCodeLength + 1];
    std::uint32_t kraft = 0;
    for (unsigned l = 1; l <= kMaxCodeLength; ++l) {
        count[l] = counts[0][l] + counts[1][l];
        kraft += count[l] << (kMaxCodeLength - l);
    }
    if (kraft != (1u << kMaxCodeLength)) return false;

    std::uint16_t start[kMaxCodeLength + 1];
    start[1] = 0;
    for (unsigned l = 1; l < kMaxCodeLength; ++l)
        start[l + 1] = static_cast<std::uint16_t>(start[l] + count[l]);
    std::uint32_t left = start[kMaxCodeLength] + count[kMaxCodeLength];
    std::uint16_t sorted[kLiteralAlphabetSize];
    for (std::size_t symbol = 0; symbol < lengths.size(); ++symbol) {
        const unsigned l = lengths[symbol];
        if (l - 1u < kMaxCodeLength) sorted[start[l]++] = static_cast<std::uint16_t>(symbol);
    }

    std::uint32_t codeword = 0;
    // The code after `codeword` among codes of length l, reversed.
    auto next = [&](unsigned l) {
        const std::uint32_t top = 1u << std::bit_width(codeword ^ ((1u << l) - 1)) >> 1;
        codeword = (codeword & (top - 1)) | top;
    };
    const std::uint16_t* at = sorted;
    std::size_t filled = 1;
    for (unsigned l = 1; l <= K; ++l) {
        std::memcpy(primary + filled, primary, filled * sizeof *primary);
        filled <<= 1;
        for (std::uint32_t c = count[l]; c > 0; --c) {
            primary[codeword] = meaning[*at++] | l;
            if (--left == 0) break;
            next(l);
        }
    }
    for (; filled < (std::size_t{1} << K); filled <<= 1)
        std::memcpy(primary + filled, primary, filled * sizeof *primary);

    constexpr std::uint32_t kPrefixMask = (1u << K) - 1;
    std::uint32_t prefix = ~0u;
    std::uint32_t* block = nullptr;
    unsigned depth = 0;
    std::size_t used = 0;
    for (unsigned l = K + 1; l <= kMaxCodeLength && left > 0; ++l) {
        for (std::uint32_t c = count[l]; c > 0; --c) {
            if ((codeword & kPrefixMask) != prefix) {
                prefix = codeword & kPrefixMask;
                depth = l - K;
                for (std::uint32_t space = c; space < (1u << depth) && K + depth < kMaxCodeLength;)
                    space = (space << 1) + count[K + ++depth];
                if (used + (std::size_t{1} << depth) > secondaryRoom) return false;
                primary[prefix] =
                    Links::make(secondaryBase + static_cast<std::uint32_t>(used), depth);
                block = secondary + secondaryBase + used;
                used += std::size_t{1} << depth;
            }
            const std::uint32_t entry = meaning[*at++] | l;
            for (std::size_t j = codeword >> K; j < (std::size_t{1} << depth);
                 j += std::size_t{1} << (l - K))
                block[j] = entry;
            if (--left == 0) break;
            next(l);
        }
    }
    return true;
}

#endif

// Link entries of the two kinds of table: made from a secondary block's
// offset and depth, and read back.
struct LiteralLinks {
    static constexpr std::uint32_t make(std::uint32_t offset, std::uint32_t depth) {
        return kLitSpecial | kLitLink | (offset << 16) | (depth << 8);
    }
    static constexpr std::uint32_t offset(std::uint32_t entry) { return (entry >> 16) & 0x3FFF; }
    static constexpr std::uint32_t depth(std::uint32_t entry) { return (entry >> 8) & 0xF; }
};
struct DistanceLinks {
    static constexpr std::uint32_t make(std::uint32_t offset, std::uint32_t depth) {
        return (offset << kDistBaseShift) | (depth << 5);
    }
    static constexpr std::uint32_t offset(std::uint32_t entry) { return entry >> kDistBaseShift; }
    static constexpr std::uint32_t depth(std::uint32_t entry) { return (entry >> 5) & 0x1F; }
};

// buildCompleteTable where it is compiled; else every set of lengths takes
// the general path.
template <unsigned K, class Links>
bool completeTable([[maybe_unused]] std::span<const std::uint8_t> lengths,
                   [[maybe_unused]] std::uint32_t* primary,
                   [[maybe_unused]] std::uint32_t* secondary,
                   [[maybe_unused]] std::uint32_t secondaryBase,
                   [[maybe_unused]] std::size_t secondaryRoom,
                   [[maybe_unused]] const std::uint32_t* meaning) {
#ifdef ZAVEX_DECODER_FAST_TABLES
    return buildCompleteTable<K, Links>(lengths, primary, secondary, secondaryBase, secondaryRoom,
                                        meaning);
#else
    return false;
#endif
}

// The tables of one code set. `meaning` is makeLiteralEntries of the
// block's type.
int buildSetTables(const std::uint8_t* set, unsigned type, const SymbolEntries& meaning,
                   BlockTables& tables) {
    const auto literalLengths = std::span(set, kLiteralAlphabetSize);
    if (!completeTable<kLiteralPrimaryBits, LiteralLinks>(literalLengths, tables.literalPrimary,
                                                          tables.literalSecondary, 0,
                                                          kLiteralSecondary, meaning.data())) {
        if (buildTable(literalLengths, tables.literal.view()) < 0) return kImpMalformed;
        rewriteTable<kLiteralPrimaryBits, LiteralLinks>(tables.literal, tables.literalPrimary,
                                                        tables.literalSecondary, 0,
                                                        kLitSpecial | kLitNoCode, meaning.data());
    }
    for (unsigned a = 0; a < type; ++a) {
        const auto lengths = std::span(set + kDistanceSetOffsets[a], kDistanceAlphabetSizes[a]);
        std::uint32_t* const primary = tables.distancePrimary + (a << kDistancePrimaryBits);
        const auto base = static_cast<std::uint32_t>(a * kDistanceSecondary);
        if (completeTable<kDistancePrimaryBits, DistanceLinks>(
                lengths, primary, tables.distanceSecondary, base, kDistanceSecondary,
                kDistanceEntries.data()))
            continue;
        if (buildTable(lengths, tables.distance.view()) < 0) return kImpMalformed;
        rewriteTable<kDistancePrimaryBits, DistanceLinks>(
            tables.distance, primary, tables.distanceSecondary, base, 0, kDistanceEntries.data());
    }
    return 0;
}

// The secondary entry a link entry leads to for the bits of `bits` above the
// first `primaryBits` (of at least 16 valid bits).
[[gnu::always_inline]] inline std::uint32_t
followLiteralLink(const BlockTables& tables, std::uint32_t entry, std::uint64_t bits) {
    const std::uint32_t* const block = tables.literalSecondary + LiteralLinks::offset(entry);
    return block[(bits >> kLiteralPrimaryBits) & ((1u << LiteralLinks::depth(entry)) - 1)];
}
[[gnu::always_inline]] inline std::uint32_t
followDistanceLink(const BlockTables& tables, std::uint32_t entry, std::uint64_t bits) {
    return tables.distanceSecondary[DistanceLinks::offset(entry) +
                                    ((bits >> kDistancePrimaryBits) &
                                     ((1u << DistanceLinks::depth(entry)) - 1))];
}

// The literal/length entry for the low bits of `bits` (at least 16 valid),
// links followed.
[[gnu::always_inline]] inline std::uint32_t literalEntry(const BlockTables& tables,
                                                         std::uint64_t bits) {
    const std::uint32_t entry = tables.literalPrimary[bits & ((1u << kLiteralPrimaryBits) - 1)];
    if ((entry & (kLitSpecial | kLitKindMask)) == (kLitSpecial | kLitLink)) [[unlikely]]
        return followLiteralLink(tables, entry, bits);
    return entry;
}

// The distance entry of the alphabet at `table` (distanceTableOf) for the
// low bits of `bits` (at least 16 valid), links followed.
[[gnu::always_inline]] inline std::uint32_t distanceEntry(const BlockTables& tables,
                                                          std::uint32_t table, std::uint64_t bits) {
    const std::uint32_t entry =
        tables.distancePrimary[table + (bits & ((1u << kDistancePrimaryBits) - 1))];
    if ((entry & kCodeLengthMask) == 0 && entry != 0) [[unlikely]]
        return followDistanceLink(tables, entry, bits);
    return entry;
}

// The distance a distance entry gives with the extra bits that follow its
// code, and the two remembered distances after it.
[[gnu::always_inline]] inline std::uint32_t resolveDistance(std::uint32_t entry,
                                                            std::uint32_t extra,
                                                            std::uint32_t& last,
                                                            std::uint32_t& previous) {
    const std::uint32_t kind = (entry >> kDistKindShift) & 3;
    const std::uint32_t given = (entry >> kDistBaseShift) + extra;
    // Selections by masks rather than conditions: the kinds follow one
    // another without a pattern, and a branch on them would often be wrong.
    const std::uint32_t pushes = 0u - (kind & kDistPushes);
    const std::uint32_t repeats = 0u - ((kind & kDistRepeats) >> 1);
    static_assert(kDistPushes == 1 && kDistRepeats == 2 && (kDistPrevious & 1) != 0 &&
                  (kDistLast & 1) == 0);
    const std::uint32_t repeated = (previous & pushes) | (last & ~pushes);
    const std::uint32_t distance = (repeated & repeats) | (given & ~repeats);
    previous = (last & pushes) | (previous & ~pushes);
    last = (distance & pushes) | (last & ~pushes);
    return distance;
}

constexpr std::uint64_t lowBits(std::uint64_t value, unsigned n) {
    return value & ((std::uint64_t{1} << n) - 1);
}

// ------------------------------------------------------------ match copies

// Copies n bytes from distance back, one byte after the other in effect, so
// an overlapping match repeats its pattern. Needs 0 < distance <= p and
// p + n within the window of windowSize bytes.
inline void copyMatch(std::uint8_t* window, std::size_t windowSize, std::uint32_t p,
                      std::uint32_t distance, std::uint32_t n) {
    std::uint8_t* to = window + p;
    const std::uint8_t* from = to - distance;
    if (distance >= 8) {
        // Each eight-byte piece lies wholly before the position it goes to.
        // With room after the match, the last piece may run over its end:
        // those bytes are rewritten by whatever comes next, or never used.
        if (p + std::size_t{n} + 8 <= windowSize) {
            std::uint8_t* const end = to + n;
            do {
                std::memcpy(to, from, 8);
                to += 8;
                from += 8;
            } while (to < end);
            return;
        }
        for (; n >= 8; n -= 8, to += 8, from += 8) std::memcpy(to, from, 8);
    } else if (distance == 1) {
        std::memset(to, *from, n);
        return;
    }
    for (; n > 0; --n) *to++ = *from++;
}

// Room the fast copy may write past the end of a match.
constexpr std::uint32_t kCopyOverrun = 32;

// For a distance d of 2 to 7: the multiple of d of at least 8 and at most
// d + 8. Once 8 bytes of the match are written, byte x equals byte x - d
// and so byte x - (that multiple), which lies 8 or more bytes back and is
// still inside the match's source or its output: the rest can be copied 8
// bytes at a time from there.
constexpr std::uint8_t kPatternStride[8] = {0, 0, 8, 9, 8, 10, 12, 14};

// Copies `chunk` bytes at a time from `from` to `to` until `end` is reached
// or passed; each chunk must lie wholly before the one it is copied to.
template <std::size_t Chunk>
[[gnu::always_inline]] inline void copyChunks(std::uint8_t* to, const std::uint8_t* from,
                                              const std::uint8_t* end) {
    do {
        std::memcpy(to, from, Chunk);
        to += Chunk;
        from += Chunk;
    } while (to < end);
}

// copyMatch where kCopyOverrun bytes after the match may be written. Most
// matches are short: the first 32 bytes are copied without a test, the
// loop only runs for longer ones.
[[gnu::always_inline]] inline void copyMatchFast(std::uint8_t* to, std::uint32_t distance,
                                                 std::uint32_t n) {
    const std::uint8_t* from = to - distance;
    std::uint8_t* const end = to + n;
    if (distance >= 16) {
        std::memcpy(to, from, 16);
        std::memcpy(to + 16, from + 16, 16);
        if (n > 32) copyChunks<16>(to + 32, from + 32, end);
        return;
    }
    if (distance >= 8) {
        std::memcpy(to, from, 8);
        std::memcpy(to + 8, from + 8, 8);
        std::memcpy(to + 16, from + 16, 8);
        std::memcpy(to + 24, from + 24, 8);
        if (n > 32) copyChunks<8>(to + 32, from + 32, end);
        return;
    }
    if (distance == 1) {
        const std::uint64_t v = *from * 0x0101010101010101ull;
        for (int i = 0; i < 32; i += 8) std::memcpy(to + i, &v, 8);
        for (to += 32; to < end; to += 8) std::memcpy(to, &v, 8);
        return;
    }
    for (int i = 0; i < 8; ++i) to[i] = from[i];
    if (n > 8) copyChunks<8>(to + 8, to + 8 - kPatternStride[distance], end);
}

// ------------------------------------------------------------ symbol loops

// How a symbol loop ended.
enum class LoopEnd {
    kNearEnd,   // the fast loop came near the end of its input or output
    kStopped,   // the block ends here (no code, no set left, output full)
    kMalformed, // -3
};

// Everything of a block the symbol loops share. The loops copy what they
// change into locals (stores into the window may alias any memory) and put
// it back when they end.
struct BlockState {
    BlockTables tables;
    // What each literal/length symbol means in this block's type: worked
    // out per block rather than kept as tables, a few hundred steps beside
    // decoding a block, and 4.5 KB less in the viewer.
    SymbolEntries meaning;
    unsigned type;
    const std::uint8_t* nextSet;
    std::uint32_t setsLeft;
    DeltaMarkers* markers;
    std::uint8_t* window;
    std::size_t windowSize;
    std::uint32_t p;
    std::uint32_t e;
    std::uint32_t lastDistance = 0;
    std::uint32_t previousDistance = 0;
    std::uint32_t idleSymbols = 0;
};

// Symbol 256: the next set takes over when there is more to produce.
// False when the block ends here; -3 through `malformed`.
bool nextSet(BlockState& s, std::uint32_t p, bool& malformed) {
    if (p >= s.e || s.setsLeft == 0) return false;
    if (buildSetTables(s.nextSet, s.type, s.meaning, s.tables) < 0) {
        malformed = true;
        return false;
    }
    s.nextSet += s.type == 3 ? kLongSetSize : kShortSetSize;
    --s.setsLeft;
    return true;
}

// Symbol 287 with its distance d: records the marker. False when the block
// ends here (too many idle markers); -3 through `malformed`.
bool recordMarker(BlockState& s, std::uint32_t p, std::uint32_t d, bool& malformed) {
    if (!s.markers) return ++s.idleSymbols <= kIdleSymbolLimit;
    if (s.markers->deltaMarkerCount >= static_cast<std::int32_t>(kMaxDeltaMarkers)) {
        malformed = true;
        return false;
    }
    s.markers->deltaMarkers[static_cast<std::size_t>(s.markers->deltaMarkerCount++)] =
        packDeltaMarker(p, d);
    return true;
}

// The fast loop. Preconditions, checked at the top of every pass, that let
// it skip every other check:
//   - at least kFastInputMargin bytes of input lie at `in`: a pass refills
//     at most twice, each time reading 8 bytes and moving on 7 at most;
//   - at least kFastOutputMargin bytes of output are left before e, for up
//     to two literals; a match is cut at e like anywhere else, and copied
//     the fast way when kCopyOverrun bytes of window follow it.
// The entry of the next literal/length code is looked up before the refill
// that tops the bits up, so that the lookup overlaps the refill (and the
// match copy). At the top of a pass that entry is known and at least 56
// bits are valid. A literal takes at most 16 of them, the second literal's
// lookup needs 16 more; a length code and its extra bits take 31, a refill
// follows, then a distance code and its extra bits take 34 and the next
// lookup needs 16.
//
// `count` keeps the number of valid bits in its low 8 bits only: code
// lengths are taken off by subtracting whole entries, whose bits 5 to 7 are
// clear.
constexpr std::size_t kFastInputMargin = 32;
constexpr std::uint32_t kFastOutputMargin = 2;

struct DirectBits {
    std::uint64_t buffer;
    unsigned count;
    const std::uint8_t* in;
};

template <bool kExtract>
[[gnu::always_inline]] inline LoopEnd fastLoopBody(BlockState& s, DirectBits& bitState,
                                                   const std::uint8_t* inLimit) {
    std::uint64_t buffer = bitState.buffer;
    unsigned count = bitState.count;
    const std::uint8_t* in = bitState.in;
    std::uint8_t* const w = s.window;
    std::uint8_t* out = w + s.p;
    std::uint8_t* const outEnd = w + s.e;
    std::uint8_t* const outLimit = outEnd - kFastOutputMargin;
    // Where a match copied the fast way may end: within the block, and with
    // kCopyOverrun bytes of window after it. Others are cut at the block's
    // end and copied with care.
    std::uint8_t* const fastCopyEnd =
        std::min(outEnd, w + (s.windowSize > kCopyOverrun ? s.windowSize - kCopyOverrun : 0));
    std::uint32_t last = s.lastDistance;
    std::uint32_t previous = s.previousDistance;
    LoopEnd end = LoopEnd::kNearEnd;
    bool malformed = false;

    // Bits above count are zero or the very bits that follow, so or-ing the
    // next eight bytes in is exact.
    auto refill = [&] {
        std::uint64_t next;
        std::memcpy(&next, in, 8);
        if constexpr (std::endian::native == std::endian::big) next = __builtin_bswap64(next);
        buffer |= next << (count & 63);
        in += 7 - ((count >> 3) & 7);
        count |= 56;
    };
    // Takes the code of an entry whose bits 0-4 give its length and bits 5-7
    // are clear.
    auto dropCode = [&](std::uint32_t entry) {
        buffer >>= entry & 63;
        count -= entry;
    };
    auto take = [&](unsigned n) {
        const auto value = static_cast<std::uint32_t>(lowBits(buffer, n));
        buffer >>= n;
        count -= n;
        return value;
    };

    const std::uint32_t* const literalPrimary = s.tables.literalPrimary;
    const std::uint32_t* const distancePrimary = s.tables.distancePrimary;
    auto lookup = [&] { return literalPrimary[buffer & ((1u << kLiteralPrimaryBits) - 1)]; };

    // The entry of the code after a literal's, from the bits before the
    // literal's are dropped: one bit-field extraction where the processor
    // has it, so that the next lookup waits on the one before it and
    // nothing else.
    auto lookupAfter = [&](std::uint32_t literal) {
#ifdef ZAVEX_DECODER_BMI2
        if constexpr (kExtract) {
            // (Written out: the lookup runs in a function of its own, which
            // the processor options of the loop around it do not reach. The
            // extraction reads bits 0-15 of the entry and ignores the rest.)
            std::uint64_t index;
            const std::uint64_t control = literal;
            asm("bextr %2, %1, %0" : "=r"(index) : "r"(buffer), "r"(control) : "cc");
            return s.tables.literalPrimary[index];
        }
#endif
        return s.tables.literalPrimary[(buffer >> (literal & kCodeLengthMask)) &
                                       ((1u << kLiteralPrimaryBits) - 1)];
    };

    refill();
    std::uint32_t entry = lookup();
    while (in <= inLimit && out <= outLimit) {
        if (entry & kLitLiteral) {
            const std::uint32_t first = entry;
            entry = lookupAfter(first);
            dropCode(first);
            auto literal = static_cast<std::uint8_t>(first >> 16);
            if (entry & kLitLiteral) {
                *out++ = literal;
                const std::uint32_t second = entry;
                entry = lookupAfter(second);
                dropCode(second);
                literal = static_cast<std::uint8_t>(second >> 16);
            }
            refill();
            *out++ = literal;
            continue;
        }
        if (entry & kLitSpecial) [[unlikely]] {
            if ((entry & kLitKindMask) == kLitLink) {
                entry = followLiteralLink(s.tables, entry, buffer);
                if (entry & kLitLiteral) {
                    dropCode(entry);
                    *out++ = static_cast<std::uint8_t>(entry >> 16);
                    refill();
                    entry = lookup();
                    continue;
                }
            }
            if (entry & kLitSpecial) {
                const std::uint32_t kind = entry & kLitKindMask;
                if (kind == kLitNoCode) {
                    end = LoopEnd::kStopped;
                    break;
                }
                dropCode(entry & kCodeLengthMask);
                const auto p = static_cast<std::uint32_t>(out - w);
                bool goOn;
                if (kind == kLitEndOfSet)
                    goOn = nextSet(s, p, malformed);
                else if (kind == kLitMarker)
                    goOn = recordMarker(s, p, take(kDeltaDistanceBits), malformed);
                else
                    goOn = !(malformed = true); // kLitNoAlphabet
                if (!goOn) {
                    end = malformed ? LoopEnd::kMalformed : LoopEnd::kStopped;
                    break;
                }
                refill();
                entry = lookup();
                continue;
            }
        }
        dropCode(entry & kCodeLengthMask);
        const std::uint32_t length = ((entry >> 16) & 0x1FF) + take((entry >> 8) & 0xF);
        refill();
        std::uint32_t d =
            distancePrimary[distanceTableOf(entry) + (buffer & ((1u << kDistancePrimaryBits) - 1))];
        if ((d & kCodeLengthMask) == 0) [[unlikely]] {
            if (d != 0) d = followDistanceLink(s.tables, d, buffer);
            if (d == 0) {
                end = LoopEnd::kStopped;
                break;
            }
        }
        dropCode(d & kCodeLengthMask);
        const std::uint32_t distance = resolveDistance(d, take((d >> 5) & 0x1F), last, previous);
        entry = lookup();
        refill();
        // A match that reaches before the window start, or a repeat distance
        // that was never set, would copy bytes nobody produced: drop it.
        if (distance - 1 >= static_cast<std::uint32_t>(out - w)) [[unlikely]] {
            if (++s.idleSymbols > kIdleSymbolLimit) {
                end = LoopEnd::kStopped;
                break;
            }
            continue;
        }
        if (out + length <= fastCopyEnd) [[likely]] {
            copyMatchFast(out, distance, length);
            out += length;
            continue;
        }
        const auto n = static_cast<std::uint32_t>(
            std::min<std::size_t>(length, static_cast<std::size_t>(w + s.e - out)));
        copyMatch(w, s.windowSize, static_cast<std::uint32_t>(out - w), distance, n);
        out += n;
    }
    bitState = {buffer, count & 63, in};
    s.p = static_cast<std::uint32_t>(out - w);
    s.lastDistance = last;
    s.previousDistance = previous;
    return end;
}

#ifdef ZAVEX_DECODER_BMI2
// The same loop where the processor has BMI2: shifts by a count in any
// register and masks of n low bits take one instruction each, which the
// loop is full of, and so does the bit-field extraction of BMI1.
[[gnu::target("bmi,bmi2")]] LoopEnd fastLoopBmi2(BlockState& s, DirectBits& bitState,
                                                 const std::uint8_t* inLimit) {
    return fastLoopBody<true>(s, bitState, inLimit);
}

// BMI1 and BMI2 in the processor (leaf 7, EBX bits 3 and 8). Asked of the
// processor directly: the compiler's own check brings a table of every
// processor model along, some 4.5 KB of the installed viewer.
bool processorRunsBmi2() {
    static const bool runs = [] {
        if (__get_cpuid_max(0, nullptr) < 7) return false;
        unsigned a = 0, b = 0, c = 0, d = 0;
        __cpuid_count(7, 0, a, b, c, d);
        constexpr unsigned kBmi1 = 1u << 3, kBmi2 = 1u << 8;
        return (b & (kBmi1 | kBmi2)) == (kBmi1 | kBmi2);
    }();
    return runs;
}
#endif

LoopEnd fastLoop(BlockState& s, DirectBits& bitState, const std::uint8_t* inLimit) {
#ifdef ZAVEX_DECODER_BMI2
    if (processorRunsBmi2()) return fastLoopBmi2(s, bitState, inLimit);
#endif
    return fastLoopBody<false>(s, bitState, inLimit);
}

// The careful loop: every refill and every byte checked. Serves the ends of
// the input and the output, and inputs that cannot be read in place.
LoopEnd carefulLoop(BlockState& s, LocalBits& bits) {
    std::uint32_t p = s.p;
    const std::uint32_t e = s.e;
    std::uint8_t* const w = s.window;
    LoopEnd end = LoopEnd::kStopped;
    bool malformed = false;
    while (p < e) {
        // At most 16 code bits and 15 extra bits before the next refill.
        bits.refill();
        const std::uint32_t entry = literalEntry(s.tables, bits.buffer());
        if (entry & kLitLiteral) {
            bits.drop(entry & kCodeLengthMask);
            w[p++] = static_cast<std::uint8_t>(entry >> 16);
            continue;
        }
        if (entry & kLitSpecial) {
            const std::uint32_t kind = entry & kLitKindMask;
            if (kind == kLitNoCode) break;
            bits.drop(entry & kCodeLengthMask);
            if (kind == kLitEndOfSet) {
                if (nextSet(s, p, malformed)) continue;
            } else if (kind == kLitMarker) {
                if (recordMarker(s, p, bits.take(kDeltaDistanceBits), malformed)) continue;
            } else {
                malformed = true;
            }
            break;
        }
        bits.drop(entry & kCodeLengthMask);
        const std::uint32_t length = ((entry >> 16) & 0x1FF) + bits.take((entry >> 8) & 0xF);
        // At most 16 code bits and 18 extra bits.
        bits.refill();
        const std::uint32_t d = distanceEntry(s.tables, distanceTableOf(entry), bits.buffer());
        if (d == 0) break;
        bits.drop(d & kCodeLengthMask);
        const std::uint32_t distance =
            resolveDistance(d, bits.take((d >> 5) & 0x1F), s.lastDistance, s.previousDistance);
        if (distance == 0 || distance > p) {
            if (++s.idleSymbols > kIdleSymbolLimit) break;
            continue;
        }
        const std::uint32_t n = std::min(length, e - p);
        copyMatch(w, s.windowSize, p, distance, n);
        p += n;
    }
    s.p = p;
    return malformed ? LoopEnd::kMalformed : end;
}

// Where the fast loop may read: the input's bytes from the reader's next
// unread byte on, when they can be read in place (a plain memory stream
// whose every pull so far was whole, so that the refill buffer holds the
// 256 bytes just before the stream's position).
bool directInput(const BitReader& reader, const std::uint8_t*& in, const std::uint8_t*& limit) {
    const MemoryStream* input = reader.input;
    if (!reader.inPlace || !input || reader.inputExhausted || !input->data || input->position < 0 ||
        static_cast<std::uint32_t>(input->position) > input->length)
        return false;
    const std::uint8_t* const end = input->data + input->length;
    in = input->data + input->position - (reader.readEnd - reader.readPointer);
    if (end - in < static_cast<std::ptrdiff_t>(kFastInputMargin)) return false;
    limit = end - kFastInputMargin;
    return true;
}

// Hands the fast loop's place in the input back to the reader, as if every
// byte before `in` had come through pulls of 256 bytes: the stream is where
// the last of those pulls left it and the refill buffer holds that pull.
void returnDirectInput(BitReader& reader, const DirectBits& bits) {
    MemoryStream& input = *reader.input;
    reader.bitBuffer = bits.buffer;
    reader.bitCount = bits.count;
    const std::ptrdiff_t beyond = bits.in - (input.data + input.position);
    if (beyond <= 0) {
        // Still inside the last pull.
        reader.readPointer = reader.readEnd + beyond;
        return;
    }
    // Pulls go on from the stream's position in steps of the buffer's size.
    constexpr std::ptrdiff_t kPull = sizeof reader.refillBuffer;
    const std::ptrdiff_t pullStart = (beyond - 1) / kPull * kPull;
    input.position += static_cast<std::int32_t>(pullStart);
    const std::uint32_t got = input.read(reader.refillBuffer, sizeof reader.refillBuffer);
    reader.readEnd = reader.refillBuffer + got;
    reader.inputExhausted = input.eof();
    reader.readPointer = reader.refillBuffer + (beyond - pullStart);
}

#if defined(__SSE2__) && !defined(_WIN32)
#define ZAVEX_DECODER_SSE2 1
// addBack for D = 1, 2 or 4, sixteen bytes at a time while sixteen are
// left; returns where it stopped. Within the sixteen, each byte gains the
// ones D, 2D, 4D and 8D places before it in turn (which makes it the sum of
// all those before it at multiples of D), then the last sum before the
// sixteen in its own chain: the D sums before them, repeated.
template <unsigned D>
std::uint32_t addBackSixteen(std::uint8_t* window, std::uint32_t x, std::uint32_t to) {
    static_assert(D == 1 || D == 2 || D == 4);
    std::uint32_t last = 0;
    std::memcpy(&last, window + x - D, D);
    __m128i carry = D == 1   ? _mm_set1_epi8(static_cast<char>(last))
                    : D == 2 ? _mm_set1_epi16(static_cast<short>(last))
                             : _mm_set1_epi32(static_cast<int>(last));
    for (; to - x >= 16; x += 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(window + x));
        if constexpr (D == 1) v = _mm_add_epi8(v, _mm_slli_si128(v, 1));
        if constexpr (D <= 2) v = _mm_add_epi8(v, _mm_slli_si128(v, 2));
        v = _mm_add_epi8(v, _mm_slli_si128(v, 4));
        v = _mm_add_epi8(v, _mm_slli_si128(v, 8));
        v = _mm_add_epi8(v, carry);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(window + x), v);
        if constexpr (D == 4) {
            carry = _mm_shuffle_epi32(v, 0xFF);
        } else {
            const __m128i pairs = D == 1 ? _mm_unpackhi_epi8(v, v) : v;
            const __m128i top = _mm_shufflehi_epi16(pairs, 0xFF);
            carry = _mm_unpackhi_epi64(top, top);
        }
    }
    return x;
}
#endif

// Adds window[x - D] to window[x] for x from `from` (at least D) up to
// `to`, in increasing order. The last D sums stay in registers, so a byte
// does not wait for the store of the one D places before it.
template <unsigned D> void addBack(std::uint8_t* window, std::uint32_t from, std::uint32_t to) {
    std::uint32_t x = from;
#ifdef ZAVEX_DECODER_SSE2
    if constexpr (D == 1 || D == 2 || D == 4) x = addBackSixteen<D>(window, x, to);
#endif
    std::uint8_t sum[D];
    for (unsigned j = 0; j < D; ++j) sum[j] = window[x - D + j];
    for (; to - x >= D; x += D) {
        for (unsigned j = 0; j < D; ++j) {
            sum[j] = static_cast<std::uint8_t>(sum[j] + window[x + j]);
            window[x + j] = sum[j];
        }
    }
    for (unsigned j = 0; x < to; ++x, ++j) {
        sum[j] = static_cast<std::uint8_t>(sum[j] + window[x]);
        window[x] = sum[j];
    }
}

// Adds each marked region onto itself d bytes back, in recording order. The
// last region ends at the block's end, but only produced bytes are touched.
void applyDelta(std::uint8_t* window, std::uint32_t produced_end, std::uint32_t block_end,
                const DeltaMarkers& markers) {
    static constexpr void (*kAddBack[])(std::uint8_t*, std::uint32_t, std::uint32_t) = {
        nullptr,    addBack<1>, addBack<2>, addBack<3>,
        addBack<4>, addBack<5>, addBack<6>, addBack<7>};
    static_assert(std::size(kAddBack) == kMarkerDistanceMask + 1);
    const auto count = static_cast<std::uint32_t>(markers.deltaMarkerCount);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t marker = markers.deltaMarkers[i];
        const std::uint32_t d = deltaMarkerDistance(marker);
        if (d == 0) continue;
        const std::uint32_t start = std::max(deltaMarkerPosition(marker), d);
        std::uint32_t end =
            i + 1 < count ? deltaMarkerPosition(markers.deltaMarkers[i + 1]) : block_end;
        end = std::min(end, produced_end);
        if (start < end) kAddBack[d](window, start, end);
    }
}

} // namespace

int decodeBlock(BitReader& reader, std::span<std::uint8_t> window, std::uint32_t h, std::uint32_t u,
                DeltaMarkers* markers) {
    if (std::uint64_t{h} + u > window.size()) return kImpMalformed;
    if (markers) markers->deltaMarkerCount = 0;

    const std::uint32_t type = reader.readBits(kBlockTypeBits);
    if (type == 0) return kImpMalformed;
    const std::uint32_t setCount = reader.readBits(kSetCountBits);
    // The default set has no lengths for distance alphabet 2, which type 3
    // needs for every length-3 match.
    if (type == 3 && setCount == 0) return kImpMalformed;
    const unsigned setSize = type == 3 ? kLongSetSize : kShortSetSize;
    const std::size_t setBytes = setCount ? std::size_t{setCount} * setSize : kShortSetSize;
    std::unique_ptr<std::uint8_t[]> sets(new (std::nothrow) std::uint8_t[setBytes]);
    if (!sets) return kImpOutOfMemory;
    if (int rc = readCodeLengths(reader, setSize, setCount, h + u, std::span(sets.get(), setBytes));
        rc < 0)
        return rc;

    BlockState s;
    s.meaning = makeLiteralEntries(type);
    s.type = type;
    s.nextSet = sets.get();
    s.setsLeft = std::max<std::uint32_t>(setCount, 1);
    s.markers = markers;
    s.window = window.data();
    s.windowSize = window.size();
    s.p = h;
    s.e = h + u;

    // The first set's tables, built only when the block is to produce
    // anything (an empty block decodes no symbol, so its lengths are never
    // put to use); later sets take over at the end-of-set symbol.
    if (s.p < s.e) {
        if (buildSetTables(s.nextSet, type, s.meaning, s.tables) < 0) return kImpMalformed;
        s.nextSet += setSize;
        --s.setsLeft;
    }

    LoopEnd end = LoopEnd::kNearEnd;
    const std::uint8_t* in = nullptr;
    const std::uint8_t* inLimit = nullptr;
    if (s.p < s.e && directInput(reader, in, inLimit)) {
        DirectBits direct{reader.bitBuffer, reader.bitCount, in};
        end = fastLoop(s, direct, inLimit);
        returnDirectInput(reader, direct);
    }
    if (end == LoopEnd::kNearEnd) {
        LocalBits bits(reader);
        end = carefulLoop(s, bits);
        bits.store();
    }
    if (end == LoopEnd::kMalformed) return kImpMalformed;

    if (markers) applyDelta(s.window, s.p, s.e, *markers);
    return static_cast<int>(s.p - h);
}

void undoDelta(std::span<std::uint8_t> window, std::uint32_t contentLength, std::uint32_t k,
               const DeltaMarkers& markers) {
    const std::uint32_t c = std::min<std::uint64_t>(contentLength, window.size());
    const std::uint32_t r = c > k ? c - k : 0;
    std::uint8_t* const w = window.data();
    for (std::int32_t i = markers.deltaMarkerCount - 1; i >= 0; --i) {
        const std::uint32_t marker = markers.deltaMarkers[static_cast<std::size_t>(i)];
        const std::uint32_t position = deltaMarkerPosition(marker);
        const std::uint32_t d = deltaMarkerDistance(marker);
        if (d == 0) continue;
        std::uint32_t end =
            i + 1 < markers.deltaMarkerCount
                ? deltaMarkerPosition(markers.deltaMarkers[static_cast<std::size_t>(i) + 1])
                : c;
        end = std::min(end, c);
        const std::uint32_t start = std::max({position, r, d});
        // From the top down, each byte loses the one d places before it,
        // which is not changed yet; so sixteen bytes at a time may be loaded
        // together with the sixteen they lose before any is stored.
        std::uint32_t x = end;
        for (; x >= start + 16; x -= 16) {
            std::uint8_t value[16];
            std::uint8_t before[16];
            std::memcpy(value, w + x - 16, 16);
            std::memcpy(before, w + x - 16 - d, 16);
            for (int j = 0; j < 16; ++j) value[j] = static_cast<std::uint8_t>(value[j] - before[j]);
            std::memcpy(w + x - 16, value, 16);
        }
        for (; x > start; --x) w[x - 1] = static_cast<std::uint8_t>(w[x - 1] - w[x - 1 - d]);
        if (position <= r) break;
    }
}
