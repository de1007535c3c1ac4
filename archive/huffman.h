// Canonical Huffman codes, their decoding tables and the code-length sets a
// coded block transmits before its symbols.
#pragma once

#include "archive/bit_reader.h"

#include <cstddef>
#include <cstdint>
#include <span>

// Result of a block-level decoding error (malformed coded data).
inline constexpr int huffmanMalformed = -3;

// Alphabet sizes and their offsets inside one code-length set.
inline constexpr unsigned literalAlphabetSize = 288;
inline constexpr unsigned distanceAlphabetSizes[3] = {42, 14, 28};
inline constexpr unsigned distanceSetOffsets[3] = {288, 330, 344};
inline constexpr unsigned codeLengthAlphabetSize = 21;
// A set covers the literal/length alphabet and distance alphabets 0 and 1;
// blocks that use three distance alphabets add alphabet 2.
inline constexpr unsigned shortSetSize = 344;
inline constexpr unsigned longSetSize = 372;
inline constexpr unsigned maxCodeLength = 16;

// Table entry layout, 32 bits, the same in the primary table and among the
// overflow children:
//   bit 31 = 0  a leaf:  bits 0-15 the symbol, bits 16-20 its code length,
//                        the other bits 0;
//   bit 31 = 1  a link:  bits 0-15 an overflow node number (1 to n - 1) whose
//                        two children resolve the next code bit, or 0 when
//                        the bits seen so far match no code.
// Overflow node m keeps its child for a 0 bit at index 2m and for a 1 bit at
// 2m + 1 (indexes 0 and 1 are never used).
inline constexpr std::uint32_t huffmanLinkFlag = 0x80000000u;
inline constexpr std::uint32_t huffmanNoCode = huffmanLinkFlag;

inline constexpr std::uint32_t huffmanLeaf(unsigned symbol, unsigned length) {
    return symbol | (length << 16);
}

struct HuffmanTableView {
    std::span<std::uint32_t> primary;  // 2^k entries, indexed by the next k bits
    std::span<std::uint32_t> overflow; // 2n entries
    unsigned k;
};

template <unsigned K, unsigned N> struct HuffmanTable {
    static constexpr unsigned primaryBits = K;
    static constexpr unsigned symbolCount = N;
    std::uint32_t primary[1u << K];
    std::uint32_t overflow[2 * N];
    HuffmanTableView view() { return {primary, overflow, K}; }
};

using LiteralTable = HuffmanTable<9, literalAlphabetSize>;
using DistanceTable = HuffmanTable<7, 42>;
using CodeLengthTable = HuffmanTable<6, codeLengthAlphabetSize>;

// The canonical codes of the given lengths (0 = no code), each stored with
// its length's bits reversed, so it can be matched against the low bits of
// the accumulator. Lengths above 16 are treated as 0.
void buildCodes(std::span<const std::uint8_t> lengths, std::span<std::uint32_t> codes);

// Fills a table for the n = lengths.size() symbols; fails with -3 when the
// overflow nodes run out (an over-subscribed code). Over-subscribed codes
// that fit are resolved by the later symbol winning.
int buildTable(std::span<const std::uint8_t> lengths, std::span<const std::uint32_t> codes,
               HuffmanTableView table);

// buildCodes and buildTable in one step.
int buildTable(std::span<const std::uint8_t> lengths, HuffmanTableView table);

// Longer codes than the primary width walk the overflow tree, one bit a level.
int decodeSymbolSlowly(std::uint32_t entry, const std::uint32_t* overflow, unsigned k,
                       BitReader& bits);

// Decodes the next symbol and consumes its bits, or returns -1 and consumes
// nothing when the bits match no code.
template <unsigned K, unsigned N>
inline int decodeSymbol(const HuffmanTable<K, N>& table, BitReader& bits) {
    bits.refill();
    const std::uint32_t entry = table.primary[bits.bitBuffer & ((1u << K) - 1)];
    if (!(entry & huffmanLinkFlag)) {
        bits.dropBits(entry >> 16);
        return static_cast<int>(entry & 0xFFFF);
    }
    return decodeSymbolSlowly(entry, table.overflow, K, bits);
}

// Fills the one default set (344 lengths). The window extent (history plus
// the block's unpacked size) decides how far distance alphabet 0 reaches.
void fillDefaultLengths(std::span<std::uint8_t> set, std::uint32_t windowExtent);

// Reads setCount sets of setSize lengths back to back into sets (which holds
// at least setCount * setSize bytes), or fills the default set when setCount
// is 0. Returns 0, or -3 for malformed lengths.
int readCodeLengths(BitReader& bits, unsigned setSize, unsigned setCount,
                    std::uint32_t windowExtent, std::span<std::uint8_t> sets);
