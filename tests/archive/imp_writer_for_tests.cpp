// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/archive/imp_writer_for_tests.h"

#include "archive/crc32.h"
#include "common/byte_order.h"

#include <algorithm>
#include <stdexcept>

namespace imptest {

// Appends the low n bits of value, least significant first. A new zero byte is pushed whenever
// bits_ sits on a byte boundary, so bytes_ always holds ceil(bits_/8) bytes; e.g. put(5, 3) on an
// empty writer gives one byte 0x05 and bits_ 3.
void BitWriter::put(std::uint64_t value, unsigned n) {
    for (unsigned i = 0; i < n; ++i) {
        if (bits_ % 8 == 0) bytes_.push_back(0);
        if ((value >> i) & 1) bytes_.back() |= static_cast<std::uint8_t>(1u << (bits_ % 8));
        ++bits_;
    }
}

// Sends the code from its top bit down, one put per bit, so code 0b110 of length 3 goes out as 1,
// 1, 0.
void BitWriter::putCode(std::uint32_t code, unsigned length) {
    for (unsigned i = length; i > 0; --i) put((code >> (i - 1)) & 1, 1);
}

void BitWriter::alignToByte() {
    while (bits_ % 8) put(0, 1);
}

// Rewrites n already written bits from bitOffset in the same LSB-first layout as put, clearing
// zero bits as well as setting ones; bytes_ is not grown, so the range must lie inside what was
// written.
void BitWriter::patch(std::size_t bitOffset, std::uint64_t value, unsigned n) {
    for (unsigned i = 0; i < n; ++i) {
        const std::size_t at = bitOffset + i;
        const auto mask = static_cast<std::uint8_t>(1u << (at % 8));
        if ((value >> i) & 1)
            bytes_[at / 8] |= mask;
        else
            bytes_[at / 8] &= static_cast<std::uint8_t>(~mask);
    }
}

// Gives equal-length symbols consecutive codes in symbol order, and each longer length starts just
// past the shorter ones, shifted left one bit; zero lengths are not counted and keep code 0. E.g.
// lengths {2,1,3,3}: next[1]=0, next[2]=2, next[3]=6, so the codes are 10, 0, 110, 111. Lengths
// must be 0 to 16.
std::vector<std::uint32_t> canonicalCodes(std::span<const std::uint8_t> lengths) {
    unsigned count[17] = {};
    for (auto l : lengths)
        if (l) ++count[l];
    std::uint32_t next[17] = {};
    std::uint32_t code = 0;
    for (unsigned l = 1; l <= 16; ++l) {
        code = (code + count[l - 1]) << 1;
        next[l] = code;
    }
    std::vector<std::uint32_t> codes(lengths.size());
    for (std::size_t s = 0; s < lengths.size(); ++s)
        if (lengths[s]) codes[s] = next[lengths[s]]++;
    return codes;
}

// codes is built from the moved-in lengths, which works because lengths is declared before codes
// and so is initialized first.
Alphabet::Alphabet(std::vector<std::uint8_t> lengthsIn)
    : lengths(std::move(lengthsIn)), codes(canonicalCodes(lengths)) {}

void Alphabet::put(BitWriter& out, unsigned symbol) const {
    if (symbol >= lengths.size() || lengths[symbol] == 0)
        throw std::logic_error("symbol without a code");
    out.putCode(codes[symbol], lengths[symbol]);
}

// Positions 0..287 form the literal/length alphabet, with 256 left at zero so it has no code.
// Positions 288..329 form the first distance alphabet and 330..343 the second, matching the slices
// in useSet. Extents up to 8192 give 288..315 lengths of 4 and 5 and leave 316..329 at zero;
// larger extents use lengths of 5 and 6 across 288..329.
Bytes defaultSet(std::uint32_t windowExtent) {
    Bytes set(344, 0);
    auto fill = [&](unsigned a, unsigned b, std::uint8_t l) {
        for (unsigned i = a; i <= b; ++i) set[i] = l;
    };
    fill(0, 243, 8);
    fill(244, 255, 9);
    fill(257, 260, 9);
    fill(261, 265, 10);
    fill(266, 287, 11);
    if (windowExtent <= 8192) {
        fill(288, 291, 4);
        fill(292, 315, 5);
    } else {
        fill(288, 309, 5);
        fill(310, 329, 6);
    }
    fill(330, 331, 3);
    fill(332, 343, 4);
    return set;
}

// Only the first 256 entries get a length, so symbol 256 stays uncoded and endOfSet throws under
// this set.
CodeSet CodeSet::literalsOnly(unsigned setSize) {
    CodeSet set{Bytes(setSize, 0)};
    std::fill(set.lengths.begin(), set.lengths.begin() + 256, 8);
    return set;
}

// Every entry starts at 6, then the first 288 are overwritten with 9.
CodeSet CodeSet::everything(unsigned setSize) {
    CodeSet set{Bytes(setSize, 6)};
    std::fill(set.lengths.begin(), set.lengths.begin() + 288, 9);
    return set;
}

// With no sets only the 2-bit type and the zero count are written. Otherwise each length goes out
// as symbol (target + 17 - base) % 17. base is the same position in the previous set when that is
// nonzero, else the last length sent. E.g. a first set starting 8, 8, 9 sends 8, 0, 1. Each set
// must be at least as long as the one after it.
void writeSets(BitWriter& out, unsigned type, std::span<const CodeSet> sets) {
    out.put(type, 2);
    out.put(sets.size(), 6);
    if (sets.empty()) return;
    // Code-length alphabet: all 21 symbols with length 5 (field 6).
    for (int i = 0; i < 21; ++i) out.put(6, 5);
    // Twenty-one equal lengths make the codes simply 0..20 in five bits each.
    const Alphabet codeLengths(std::vector<std::uint8_t>(21, 5));
    unsigned last = 0;
    for (std::size_t s = 0; s < sets.size(); ++s) {
        for (std::size_t q = 0; q < sets[s].lengths.size(); ++q) {
            const unsigned before = s > 0 ? sets[s - 1].lengths[q] : 0;
            const unsigned base = before ? before : last;
            const unsigned target = sets[s].lengths[q];
            codeLengths.put(out, (target + 17 - base) % 17);
            last = target;
        }
    }
}

// literal_ starts as an empty alphabet only because it has no default constructor; useSet replaces
// it at once.
SymbolWriter::SymbolWriter(BitWriter& out, unsigned type, const Bytes& setLengths)
    : out_(out), type_(type), literal_({}) {
    useSet(setLengths);
}

// Slices the set into the literal/length alphabet and two distance alphabets, plus a third from
// 344..371 when the set holds 372 entries. The set must hold at least 344 entries.
void SymbolWriter::useSet(const Bytes& set) {
    literal_ = Alphabet(std::vector<std::uint8_t>(set.begin(), set.begin() + 288));
    distance_.clear();
    distance_.emplace_back(std::vector<std::uint8_t>(set.begin() + 288, set.begin() + 330));
    distance_.emplace_back(std::vector<std::uint8_t>(set.begin() + 330, set.begin() + 344));
    if (set.size() >= 372)
        distance_.emplace_back(std::vector<std::uint8_t>(set.begin() + 344, set.begin() + 372));
}

void SymbolWriter::literal(std::uint8_t byte) {
    literal_.put(out_, byte);
}

void SymbolWriter::literals(std::span<const std::uint8_t> bytes) {
    for (auto b : bytes) literal(b);
}

// Lengths 2..10 map straight to symbols 257..265. For 11..258, each group of four symbols from 266
// shares e = (s-266)/4+1 extra bits and the base grows by 2^e per symbol; e.g. length 20 passes
// bases 11, 13, 15 and 17 and lands on symbol 270 with extra value 1 in 2 bits. Longer lengths use
// 286 plus 15 bits of length-259.
void SymbolWriter::match(std::uint32_t length, unsigned distanceSymbol, std::uint32_t extra) {
    if (length >= 2 && length <= 10) {
        literal_.put(out_, 255 + length);
    } else if (length <= 258) {
        unsigned base = 11;
        for (unsigned s = 266; s <= 285; ++s) {
            const unsigned e = (s - 266) / 4 + 1;
            if (length < base + (1u << e)) {
                literal_.put(out_, s);
                out_.put(length - base, e);
                break;
            }
            base += 1u << e;
        }
    } else {
        literal_.put(out_, 286);
        out_.put(length - 259, 15);
    }
    // Length 2 uses the second distance alphabet. Length 3 in a type 3 block uses the third, which
    // needs a 372-entry set. Every other length uses the first.
    unsigned alphabet = 0;
    if (length == 2)
        alphabet = 1;
    else if (length == 3 && type_ == 3)
        alphabet = 2;
    distance_[alphabet].put(out_, distanceSymbol);
    // Symbols below 6 carry no extra bits; from 6 on, each pair adds one bit, so 6 and 7 take 1
    // bit and 8 and 9 take 2.
    if (distanceSymbol >= 6) out_.put(extra, (distanceSymbol - 6) / 2 + 1);
}

// Distances up to 4 become symbol distance+1. From 6, even symbols start at 2^(m+2)+1 and odd ones
// at 3*2^(m+1)+1, each covering 2^(m+1) distances. E.g. distance 10 falls in 9..12, so it is
// symbol 8 with extra 1. Symbol 41 ends at 1048576, and anything beyond that throws.
void SymbolWriter::matchAt(std::uint32_t length, std::uint32_t distance) {
    if (distance <= 4) return match(length, distance + 1);
    for (unsigned d = 6; d < 42; ++d) {
        const unsigned m = (d - 6) / 2;
        const std::uint32_t base = (d % 2 == 0) ? (1u << (m + 2)) + 1 : (3u << (m + 1)) + 1;
        if (distance >= base && distance < base + (1u << (m + 1)))
            return match(length, d, distance - base);
    }
    throw std::logic_error("distance out of range");
}

void SymbolWriter::marker(unsigned d) {
    literal_.put(out_, 287);
    out_.put(d, 3);
}

// defaultSet gives 256 no length, so this throws unless a set such as everything() is in use.
void SymbolWriter::endOfSet() {
    literal_.put(out_, 256);
}

// The header is 50 bits: 4-bit kind, the last flag, a 20-bit unpacked size, a 20-bit zero at bit
// 25 that finish later overwrites with the packed size, and 5 selector bits, split as the
// selector's value >> 3 in 2 bits and its low 3 bits.
BlockWriter::BlockWriter(unsigned kind, bool last, std::uint32_t unpackedSize,
                         int historySelector) {
    out_.put(kind, 4);
    out_.put(last ? 1 : 0, 1);
    out_.put(unpackedSize, 20);
    out_.put(0, 20);
    if (historySelector < 0) {
        out_.put(0, 5);
    } else {
        out_.put(static_cast<unsigned>(historySelector) >> 3, 2);
        out_.put(static_cast<unsigned>(historySelector) & 7, 3);
    }
}

// Aligning first makes the byte count include the final partial byte, and that count covers the
// header too.
Bytes BlockWriter::finish(int packedSizeOverride) {
    out_.alignToByte();
    const auto packed = packedSizeOverride >= 0 ? static_cast<std::uint64_t>(packedSizeOverride)
                                                : out_.bytes().size();
    out_.patch(25, packed, 20);
    return out_.bytes();
}

// An empty set list (type 1, count 0) makes the block fall back to defaultSet(0); no end-of-set
// symbol is written.
Bytes literalBlock(std::span<const std::uint8_t> bytes, bool last, int historySelector,
                   unsigned kind) {
    BlockWriter block(kind, last, static_cast<std::uint32_t>(bytes.size()), historySelector);
    writeSets(block.bits(), 1, {});
    SymbolWriter symbols(block.bits(), 1, defaultSet(0));
    symbols.literals(bytes);
    return block.finish();
}

namespace {

// Appends value little-endian, truncated to the field width.
void append16(Bytes& out, std::uint64_t value) {
    out.resize(out.size() + 2);
    putLe16(&out[out.size() - 2], static_cast<std::uint16_t>(value));
}

void append32(Bytes& out, std::uint64_t value) {
    out.resize(out.size() + 4);
    putLe32(&out[out.size() - 4], static_cast<std::uint32_t>(value));
}

void storeLe16(Bytes& out, std::size_t at, std::uint32_t value) {
    putLe16(&out[at], static_cast<std::uint16_t>(value));
}

} // namespace

// Layout: content size (4), name length (2), a constant (2), a check at offset 8 (2), one zero
// byte, the name, the content, then the content CRC. The check is the low 16 bits of crc32 over
// everything before the content, taken while the check field was still zero.
Bytes memberRecord(std::span<const std::uint8_t> content, const std::string& name) {
    Bytes out;
    append32(out, content.size());
    append16(out, name.size());
    append16(out, 0x210A);
    append16(out, 0);
    out.push_back(0);
    out.insert(out.end(), name.begin(), name.end());
    storeLe16(out, 8, crc32(out) & 0xFFFF);
    out.insert(out.end(), content.begin(), content.end());
    append32(out, crc32(content));
    return out;
}

// The check at offset 36 is the low 16 bits of crc32 over the whole entry, name included, computed
// while that field is zero; the name starts at offset 38.
Bytes directoryEntry(const EntryFields& entry) {
    Bytes out;
    append16(out, 0x210A);
    append16(out, 0);
    append32(out, entry.dataOffset);
    append16(out, 0x0020);
    out.push_back(0); // aux length
    out.push_back(entry.flags);
    append32(out, entry.memberOffset);
    append32(out, entry.memberSize);
    append32(out, entry.memberCrc);
    append16(out, 0); // extra length
    append16(out, entry.name.size());
    append32(out, 0x5A210000);
    append32(out, 0x5A210000);
    append16(out, 0);
    out.insert(out.end(), entry.name.begin(), entry.name.end());
    storeLe16(out, 36, crc32(out) & 0xFFFF);
    return out;
}

// Zeroing bytes 40..41 first keeps the check from covering its own old value; the check is taken
// over the 42-byte header only.
void fixHeaderCheck(Bytes& a) {
    a[40] = 0;
    a[41] = 0;
    storeLe16(a, 40, crc32(std::span(a.data(), 42)) & 0xFFFF);
}

// Layout: a 42-byte header, the data tag and blocks, then the directory tag and one last literal
// block of entries. directoryOffset points at the directory tag, and the field at offset 20 equals
// the final archive size.
Bytes archive(std::span<const Bytes> dataBlocks, const Bytes& entries) {
    Bytes data = {'I', 'M', 'P', 'L', 'H', 0};
    for (const Bytes& block : dataBlocks) data.insert(data.end(), block.begin(), block.end());
    Bytes directory = {'I', 'M', 'P', 'D', 'E', 0};
    const Bytes dirBlock = literalBlock(entries, true);
    directory.insert(directory.end(), dirBlock.begin(), dirBlock.end());

    const std::size_t directoryOffset = 42 + data.size();
    Bytes out = {'I', 'M', 'P', '\n'};
    append32(out, directoryOffset);
    append32(out, 1);
    append32(out, 0);
    append32(out, 0);
    append32(out, directoryOffset + directory.size());
    append32(out, data.size());
    out.resize(42, 0);
    out.insert(out.end(), data.begin(), data.end());
    out.insert(out.end(), directory.begin(), directory.end());
    fixHeaderCheck(out);
    return out;
}

// The whole member record is chunked, not just the content; e.g. a 100-byte record with blockBytes
// 40 becomes blocks of 40, 40 and 20. Only the final block is marked last, and only the first
// writes a zeroed selector.
Bytes simpleArchive(std::span<const std::uint8_t> content, std::uint8_t flags,
                    std::size_t blockBytes, const std::string& name) {
    const Bytes record = memberRecord(content, name);
    std::vector<Bytes> blocks;
    for (std::size_t at = 0; at < record.size(); at += blockBytes) {
        const std::size_t n = std::min(blockBytes, record.size() - at);
        blocks.push_back(literalBlock(std::span(record).subspan(at, n), at + n == record.size(),
                                      at == 0 ? -1 : 0));
    }
    EntryFields entry;
    entry.flags = flags;
    entry.memberSize = static_cast<std::uint32_t>(content.size());
    entry.name = name;
    entry.memberCrc = crc32(content);
    return archive(blocks, directoryEntry(entry));
}

Bytes bytesOf(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

} // namespace imptest
