// SPDX-License-Identifier: GPL-3.0-or-later
// Canonical Huffman codes, their decoding tables and the code-length sets a
// coded block transmits before its symbols.
#pragma once

#include "archive/bit_reader.h"
#include "archive/imp_format.h"
#include "archive/imp_result.h"

#include <cstddef>
#include <cstdint>
#include <span>

// Table entry layout, 32 bits.
//
// While a table is built, its primary entries and the children of its
// overflow tree hold:
//   bit 31 = 0  a leaf:  bits 0-15 the symbol, bits 16-20 its code length,
//                        the other bits 0;
//   bit 31 = 1  a link:  bits 0-15 an overflow node number (1 to n - 1) whose
//                        two children resolve the next code bit, or 0 when
//                        the bits seen so far match no code.
// Overflow node m keeps its child for a 0 bit at index 2m and for a 1 bit at
// 2m + 1 (indexes 0 and 1 are never used).
//
// Once built, every primary link to a node is replaced by a link to a block
// of the secondary table that holds the whole subtree flattened, so a long
// code costs two lookups instead of one per bit:
//   bits 31-30 = 11  a secondary link: bits 0-15 the block's offset in
//                    `secondary`, bits 16-20 the number d of further bits
//                    that index the block (the subtree's depth);
//   bits 31-30 = 10  no code (only 0x80000000 itself);
// and secondary entries are leaves (with the code's full length) or no code.
inline constexpr std::uint32_t kHuffmanLinkFlag = 0x80000000u;
inline constexpr std::uint32_t kHuffmanSecondaryFlag = 0x40000000u;
inline constexpr std::uint32_t kHuffmanNoCode = kHuffmanLinkFlag;

inline constexpr std::uint32_t huffmanLeaf(unsigned symbol, unsigned length) {
    return symbol | (length << 16);
}

struct HuffmanTableView {
    std::span<std::uint32_t> primary;   // 2^k entries, indexed by the next k bits
    std::span<std::uint32_t> overflow;  // 2n entries
    std::span<std::uint32_t> secondary; // flattened subtrees
    unsigned k;
};

// Room the flattened subtrees can need at most: a subtree d bits deep uses at
// least d of the n - 1 nodes and at most 2^d entries, and no code is longer
// than 16 bits, so d is at most 16 - k.
constexpr std::size_t secondaryCapacity(unsigned k, unsigned n) {
    const unsigned deepest = kMaxCodeLength - k;
    const unsigned nodes = n - 1;
    return (std::size_t{nodes / deepest} << deepest) + (std::size_t{1} << (nodes % deepest));
}

template <unsigned K, unsigned N> struct HuffmanTable {
    static constexpr unsigned kPrimaryBits = K;
    static constexpr unsigned kSymbolCount = N;
    std::uint32_t primary[1u << K];
    std::uint32_t overflow[2 * N];
    std::uint32_t secondary[secondaryCapacity(K, N)];
    HuffmanTableView view() { return {primary, overflow, secondary, K}; }
};

using LiteralTable = HuffmanTable<9, kLiteralAlphabetSize>;
using DistanceTable = HuffmanTable<7, kMaxDistanceSymbols>;
using CodeLengthTable = HuffmanTable<6, kCodeLengthAlphabetSize>;

// The canonical codes of the given lengths (0 = no code), each stored with
// its length's bits reversed, so it can be matched against the low bits of
// the accumulator. Lengths above 16 are treated as 0.
void buildCodes(std::span<const std::uint8_t> lengths, std::span<std::uint32_t> codes);

// Fills a table for the n = lengths.size() symbols; fails with -3 when the
// overflow nodes run out (an over-subscribed code). Over-subscribed codes
// that fit are resolved by the later symbol winning. When secondaryUsed is
// given it receives the number of secondary entries the table uses (the
// rest of `secondary` is left as it was).
int buildTable(std::span<const std::uint8_t> lengths, std::span<const std::uint32_t> codes,
               HuffmanTableView table, std::size_t* secondaryUsed = nullptr);

// buildCodes and buildTable in one step.
int buildTable(std::span<const std::uint8_t> lengths, HuffmanTableView table,
               std::size_t* secondaryUsed = nullptr);

// The entry for the code at the low bits of `bits`, which must hold at least
// 16 valid bits: a leaf, or an entry with bit 31 set when they match no code.
template <unsigned K, unsigned N>
inline std::uint32_t lookupCode(const HuffmanTable<K, N>& table, std::uint64_t bits) {
    std::uint32_t entry = table.primary[bits & ((1u << K) - 1)];
    if ((entry & (kHuffmanLinkFlag | kHuffmanSecondaryFlag)) ==
        (kHuffmanLinkFlag | kHuffmanSecondaryFlag)) [[unlikely]] {
        const unsigned d = (entry >> 16) & 0x1F;
        entry = table.secondary[(entry & 0xFFFF) + ((bits >> K) & ((1u << d) - 1))];
    }
    return entry;
}

// Decodes the next symbol and consumes its bits, or returns -1 and consumes
// nothing when the bits match no code.
template <unsigned K, unsigned N>
inline int decodeSymbol(const HuffmanTable<K, N>& table, BitReader& bits) {
    bits.refill();
    const std::uint32_t entry = lookupCode(table, bits.bitBuffer);
    if (entry & kHuffmanLinkFlag) return -1;
    bits.dropBits(entry >> 16);
    return static_cast<int>(entry & 0xFFFF);
}

// Fills the one default set (344 lengths). The window extent (history plus
// the block's unpacked size) decides how far distance alphabet 0 reaches.
void fillDefaultLengths(std::span<std::uint8_t> set, std::uint32_t windowExtent);

// Reads setCount sets of setSize lengths back to back into sets (which holds
// at least setCount * setSize bytes), or fills the default set when setCount
// is 0. Returns 0, or -3 for malformed lengths.
int readCodeLengths(BitReader& bits, unsigned setSize, unsigned setCount,
                    std::uint32_t windowExtent, std::span<std::uint8_t> sets);
