// SPDX-License-Identifier: GPL-3.0-or-later
// A small IMP writer for the tests: a bit writer, canonical codes, coded
// block encoding by hand (literals, matches, markers, set changes) and the
// container around it (header, tags, directory entry, member record).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace imptest {

using Bytes = std::vector<std::uint8_t>;

// Least-significant bit first, as the reader takes them.
class BitWriter {
public:
    void put(std::uint64_t value, unsigned n);
    // A Huffman code is sent starting with its most significant bit.
    void putCode(std::uint32_t code, unsigned length);
    void alignToByte();
    std::size_t bitSize() const { return bits_; }
    void patch(std::size_t bitOffset, std::uint64_t value, unsigned n);
    const Bytes& bytes() const { return bytes_; }

private:
    Bytes bytes_;
    std::size_t bits_ = 0;
};

// Canonical codes (not reversed) of the given lengths.
std::vector<std::uint32_t> canonicalCodes(std::span<const std::uint8_t> lengths);

struct Alphabet {
    std::vector<std::uint8_t> lengths;
    std::vector<std::uint32_t> codes;
    explicit Alphabet(std::vector<std::uint8_t> lengthsIn);
    void put(BitWriter& out, unsigned symbol) const;
};

// The 344 lengths a block without sets implies.
Bytes defaultSet(std::uint32_t windowExtent);

// Lengths of every alphabet one set holds; size 344 or 372.
struct CodeSet {
    Bytes lengths;
    static CodeSet literalsOnly(unsigned setSize = 344); // every byte 8 bits, 256 none
    // All literals and lengths 9 bits (256 included), every distance symbol
    // of every alphabet 6 bits.
    static CodeSet everything(unsigned setSize = 344);
};

// Writes the code-length alphabet (all 21 symbols 5 bits) and the sets as
// differences, after the 2-bit type and 6-bit count.
void writeSets(BitWriter& out, unsigned type, std::span<const CodeSet> sets);

// Encodes the symbols of one coded block against its current set.
class SymbolWriter {
public:
    SymbolWriter(BitWriter& out, unsigned type, const Bytes& setLengths);
    void literal(std::uint8_t byte);
    void literals(std::span<const std::uint8_t> bytes);
    // A match of the given length with a raw distance symbol and the value
    // of its extra bits.
    void match(std::uint32_t length, unsigned distanceSymbol, std::uint32_t extra = 0);
    // A match at a plain distance of 1 or more (symbols 2 and up).
    void matchAt(std::uint32_t length, std::uint32_t distance);
    void marker(unsigned d);
    void endOfSet();
    void useSet(const Bytes& setLengths);

private:
    BitWriter& out_;
    unsigned type_;
    Alphabet literal_;
    std::vector<Alphabet> distance_;
};

// A whole data or directory block: header then coded content.
class BlockWriter {
public:
    // historySelector < 0 writes zeros in the selector field.
    BlockWriter(unsigned kind, bool last, std::uint32_t unpackedSize, int historySelector = -1);
    BitWriter& bits() { return out_; }
    // Pads to a byte, stores packedSize (the byte count, or the override) and
    // returns the block.
    Bytes finish(int packedSizeOverride = -1);

private:
    BitWriter out_;
};

// A block of literals with the default set (type 1, no sets).
Bytes literalBlock(std::span<const std::uint8_t> bytes, bool last, int historySelector = -1,
                   unsigned kind = 1);

// Prefix, name, content and trailing CRC of one member in the unpacked stream.
Bytes memberRecord(std::span<const std::uint8_t> content, const std::string& name);

struct EntryFields {
    std::uint32_t dataOffset = 42;
    std::uint8_t flags = 0;
    std::uint32_t memberOffset = 0;
    std::uint32_t memberSize = 0;
    std::string name = "member.bin";
    std::uint32_t memberCrc = 0;
};
Bytes directoryEntry(const EntryFields& entry);

// Header, one data stream of the given blocks and a directory block that
// holds the given entry bytes (literal-coded).
Bytes archive(std::span<const Bytes> dataBlocks, const Bytes& entries);

// A one-member archive of literal blocks of at most blockBytes each.
Bytes simpleArchive(std::span<const std::uint8_t> content, std::uint8_t flags = 0,
                    std::size_t blockBytes = 1u << 19, const std::string& name = "member.bin");

// Re-stamps header and check after editing a header byte.
void fixHeaderCheck(Bytes& archiveBytes);

Bytes bytesOf(const std::string& text);

} // namespace imptest
