// SPDX-License-Identifier: GPL-3.0-or-later
#include "archive/huffman.h"

#include <algorithm>
#include <array>

namespace {

// Each byte with its bits in the opposite order.
constexpr std::array<std::uint8_t, 256> makeReversedBytes() {
    std::array<std::uint8_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned r = 0;
        for (unsigned bit = 0; bit < 8; ++bit) r |= ((i >> bit) & 1u) << (7 - bit);
        table[i] = static_cast<std::uint8_t>(r);
    }
    return table;
}
constexpr auto kReversedBytes = makeReversedBytes();
static_assert(kMaxCodeLength == 16, "codes are reversed as two bytes");

} // namespace

void buildCodes(std::span<const std::uint8_t> lengths, std::span<std::uint32_t> codes) {
    std::uint32_t count[kMaxCodeLength + 1] = {};
    for (std::uint8_t length : lengths)
        if (length <= kMaxCodeLength) ++count[length];
    count[0] = 0;
    // First code of each length (RFC 1951, 3.2.2). An over-subscribed set
    // runs past the length's range; only the low bits are kept below.
    std::uint32_t next[kMaxCodeLength + 1] = {};
    std::uint32_t code = 0;
    for (unsigned length = 1; length <= kMaxCodeLength; ++length) {
        code = (code + count[length - 1]) << 1;
        next[length] = code;
    }
    for (std::size_t symbol = 0; symbol < lengths.size(); ++symbol) {
        const unsigned length = lengths[symbol];
        if (length == 0 || length > kMaxCodeLength) {
            codes[symbol] = 0;
            continue;
        }
        // The low `length` bits of the code, reversed: reversing all 16 low
        // bits puts them at the top, the shift brings them down.
        const std::uint32_t value = next[length]++;
        const std::uint32_t reversed16 = (std::uint32_t{kReversedBytes[value & 0xFF]} << 8) |
                                         kReversedBytes[(value >> 8) & 0xFF];
        codes[symbol] = reversed16 >> (kMaxCodeLength - length);
    }
}

namespace {

// Levels below a node down to its deepest leaf or empty child (1 for a node
// whose children are both leaves).
unsigned subtreeDepth(std::span<const std::uint32_t> overflow, std::uint32_t node) {
    unsigned deepest = 1;
    for (unsigned bit = 0; bit < 2; ++bit) {
        const std::uint32_t child = overflow[2 * node + bit];
        if ((child & kHuffmanLinkFlag) && (child & 0xFFFF) != 0)
            deepest = std::max(deepest, 1 + subtreeDepth(overflow, child & 0xFFFF));
    }
    return deepest;
}

// Replaces each primary link into the overflow tree by a block of the
// secondary table indexed by the bits below the primary ones. Walking the
// tree bit by bit and indexing the block give the same leaf.
int flattenSubtrees(HuffmanTableView table, std::size_t* secondaryUsed) {
    std::size_t used = 0;
    for (std::uint32_t& entry : table.primary) {
        if (!(entry & kHuffmanLinkFlag) || (entry & 0xFFFF) == 0) continue;
        const std::uint32_t root = entry & 0xFFFF;
        const unsigned depth = subtreeDepth(table.overflow, root);
        const std::size_t size = std::size_t{1} << depth;
        if (depth > kMaxCodeLength - table.k || used + size > table.secondary.size())
            return kImpMalformed;
        for (std::size_t index = 0; index < size; ++index) {
            std::uint32_t child = kHuffmanLinkFlag | root;
            std::size_t rest = index;
            while ((child & kHuffmanLinkFlag) && (child & 0xFFFF) != 0) {
                child = table.overflow[2 * (child & 0xFFFF) + (rest & 1)];
                rest >>= 1;
            }
            table.secondary[used + index] = (child & kHuffmanLinkFlag) ? kHuffmanNoCode : child;
        }
        entry = kHuffmanLinkFlag | kHuffmanSecondaryFlag | (depth << 16) |
                static_cast<std::uint32_t>(used);
        used += size;
    }
    if (secondaryUsed) *secondaryUsed = used;
    return 0;
}

} // namespace

int buildTable(std::span<const std::uint8_t> lengths, std::span<const std::uint32_t> codes,
               HuffmanTableView table, std::size_t* secondaryUsed) {
    const unsigned k = table.k;
    const std::size_t n = lengths.size();
    std::fill(table.primary.begin(), table.primary.end(), kHuffmanNoCode);
    std::fill(table.overflow.begin(), table.overflow.end(), kHuffmanNoCode);
    std::uint32_t nextNode = 1;
    for (std::size_t symbol = 0; symbol < n; ++symbol) {
        const unsigned length = lengths[symbol];
        if (length == 0 || length > kMaxCodeLength) continue;
        const std::uint32_t code = codes[symbol];
        const std::uint32_t leaf = huffmanLeaf(static_cast<unsigned>(symbol), length);
        if (length <= k) {
            for (std::size_t i = code; i < table.primary.size(); i += std::size_t{1} << length)
                table.primary[i] = leaf;
            continue;
        }
        // Walk the nodes that exist, then make the missing levels. A slot
        // that holds a leaf or no code becomes a fresh node: a colliding
        // earlier code loses, as it does among primary entries.
        std::uint32_t* slot = &table.primary[code & ((1u << k) - 1)];
        std::uint32_t rest = code >> k;
        for (unsigned level = k; level < length; ++level) {
            std::uint32_t node = (*slot & kHuffmanLinkFlag) ? (*slot & 0xFFFF) : 0;
            if (node == 0) {
                if (nextNode >= n) return kImpMalformed;
                node = nextNode++;
                *slot = kHuffmanLinkFlag | node;
            }
            slot = &table.overflow[2 * node + (rest & 1)];
            rest >>= 1;
        }
        *slot = leaf;
    }
    return flattenSubtrees(table, secondaryUsed);
}

int buildTable(std::span<const std::uint8_t> lengths, HuffmanTableView table,
               std::size_t* secondaryUsed) {
    std::uint32_t codes[kLiteralAlphabetSize];
    const auto used = std::span<std::uint32_t>(codes).first(lengths.size());
    buildCodes(lengths, used);
    return buildTable(lengths, used, table, secondaryUsed);
}

void fillDefaultLengths(std::span<std::uint8_t> set, std::uint32_t windowExtent) {
    const auto lengths = defaultCodeLengths(windowExtent);
    std::copy(lengths.begin(), lengths.end(), set.begin());
}

namespace {

// Run lengths double with every further run symbol; past this they already
// cover any set sequence, and capping them keeps the arithmetic in range.
constexpr std::uint32_t kRunUnitCap = 1u << 30;

std::uint32_t doubled(std::uint32_t unit) {
    return unit >= kRunUnitCap ? unit : unit * 2;
}

// The 21 lengths of the code-length alphabet, 5 bits each: 2 to 17 give a
// length, 0 and 1 skip positions in bijective base 2.
int readCodeLengthAlphabet(BitReader& bits, CodeLengthTable& table) {
    std::uint8_t lengths[kCodeLengthAlphabetSize] = {};
    std::uint32_t position = 0;
    std::uint32_t unit = 1;
    while (position < kCodeLengthAlphabetSize) {
        const std::uint32_t v = bits.readBits(kCodeLengthFieldBits);
        if (v > kLastLengthField) return kImpMalformed;
        if (v >= kFirstLengthField) {
            lengths[position++] = static_cast<std::uint8_t>(v - 1);
            unit = 1;
        } else {
            position += v == 0 ? unit : 2 * unit;
            unit = doubled(unit);
        }
    }
    return buildTable(lengths, table.view()) < 0 ? kImpMalformed : 0;
}

} // namespace

int readCodeLengths(BitReader& bits, unsigned setSize, unsigned setCount,
                    std::uint32_t windowExtent, std::span<std::uint8_t> sets) {
    if (setCount == 0) {
        fillDefaultLengths(sets.first(kShortSetSize), windowExtent);
        return 0;
    }
    CodeLengthTable table;
    if (int rc = readCodeLengthAlphabet(bits, table); rc < 0) return rc;

    const std::uint32_t total = setSize * setCount;
    // Stores through `out` touch nothing else, in particular not the bit
    // reader: without saying so, its fields would be read back after every
    // length stored.
    std::uint8_t* __restrict out = sets.data();
    // A position at or beyond setSize has the same position of the previous
    // set at q - setSize; a nonzero length there is the base of a new one.
    auto previous = [&](std::uint32_t q) -> unsigned {
        return q >= setSize ? out[q - setSize] : 0;
    };
    unsigned last = 0;
    std::uint32_t zeroUnit = 1;
    std::uint32_t repeatUnit = 1;
    std::uint32_t q = 0;
    while (q < total) {
        const int symbol = decodeSymbol(table, bits);
        if (symbol < 0) return kImpMalformed;
        if (symbol < static_cast<int>(kZeroRunSymbol)) {
            const unsigned before = previous(q);
            unsigned length = (before != 0 ? before : last) + static_cast<unsigned>(symbol);
            if (length >= kLengthDeltaModulus) length -= kLengthDeltaModulus;
            out[q++] = static_cast<std::uint8_t>(length);
            last = length;
            zeroUnit = 1;
            repeatUnit = 1;
        } else if (symbol < static_cast<int>(kRepeatRunSymbol)) {
            const std::uint32_t run = symbol == kZeroRunSymbol ? zeroUnit : 2 * zeroUnit;
            const std::uint32_t end = std::min(total, q + std::min(run, total - q));
            std::fill(out + q, out + end, std::uint8_t{0});
            q = end;
            zeroUnit = doubled(zeroUnit);
            repeatUnit = 1;
        } else {
            const std::uint32_t run = symbol == kRepeatRunSymbol ? repeatUnit : 2 * repeatUnit;
            const std::uint32_t end = q + std::min(run, total - q);
            for (; q < end; ++q) {
                if (const unsigned before = previous(q); before != 0) last = before;
                out[q] = static_cast<std::uint8_t>(last);
            }
            repeatUnit = doubled(repeatUnit);
            zeroUnit = 1;
        }
    }
    for (std::uint32_t i = 0; i < total; ++i)
        if (out[i] > kMaxCodeLength) return kImpMalformed;
    return 0;
}
