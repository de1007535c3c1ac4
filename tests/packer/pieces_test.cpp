// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <random>
#include <vector>

#include "archive/bit_reader.h"
#include "archive/crc32.h"
#include "archive/huffman.h"
#include "archive/memory_stream.h"
#include "common/byte_order.h"
#include "packer/bit_writer.h"
#include "packer/call_transform.h"
#include "packer/code_length_sets.h"
#include "packer/container.h"
#include "packer/huffman.h"
#include "packer/match_finder.h"
#include "packer/statistics.h"

namespace {

using namespace zavex::packer;
using Bytes = std::vector<std::uint8_t>;

TEST(BitWriter, PacksLeastSignificantFirstAndPatches) {
    BitWriter w;
    w.put(0b101, 3);
    w.put(0x3FF, 10);
    w.put(0, 3);
    w.put(0xABCDEF12, 32);
    EXPECT_EQ(w.bitCount(), 48u);
    w.patch(3, 0x155, 10); // rewrite the 10-bit field across a byte boundary
    w.patch(44, 0x5, 4);   // and one still waiting in the accumulator
    EXPECT_EQ(w.take(), (Bytes{0xAD, 0x0A, 0x12, 0xEF, 0xCD, 0x5B}));
}

double kraftSum(const std::vector<std::uint8_t>& lengths) {
    double sum = 0;
    for (auto l : lengths) {
        if (l) sum += std::ldexp(1.0, -l);
    }
    return sum;
}

TEST(CodeLengths, OptimalLengthsForSmallCases) {
    struct Case {
        std::vector<std::uint32_t> freqs;
        std::vector<std::uint8_t> lengths;
    };
    const Case cases[] = {
        {{}, {}},
        {{0, 0, 0}, {0, 0, 0}},
        {{0, 9, 0}, {0, 1, 0}}, // a lone symbol still needs one bit
        {{5, 7}, {1, 1}},
        {{1, 1, 2, 4}, {3, 3, 2, 1}},
        {{10, 0, 10, 10, 10}, {2, 0, 2, 2, 2}},
    };
    for (const Case& c : cases) EXPECT_EQ(limitedCodeLengths(c.freqs), c.lengths);
}

TEST(CodeLengths, LimitKeepsTheCodeComplete) {
    // Fibonacci weights make an unlimited Huffman code as deep as the alphabet.
    std::vector<std::uint32_t> freqs(40);
    freqs[0] = freqs[1] = 1;
    for (std::size_t i = 2; i < freqs.size(); ++i) freqs[i] = freqs[i - 1] + freqs[i - 2];
    for (int limit : {16, 9, 6}) {
        const auto lengths = limitedCodeLengths(freqs, limit);
        EXPECT_EQ(*std::max_element(lengths.begin(), lengths.end()), limit);
        EXPECT_DOUBLE_EQ(kraftSum(lengths), 1.0) << limit;
        // Heavier symbols never get longer codes.
        for (std::size_t i = 1; i < lengths.size(); ++i) EXPECT_LE(lengths[i], lengths[i - 1]);
    }
    // All 288 symbols in use at the 16-bit limit.
    std::vector<std::uint32_t> wide(288);
    for (std::size_t i = 0; i < wide.size(); ++i) wide[i] = i < 30 ? (1u << (30 - i)) : 1;
    const auto lengths = limitedCodeLengths(wide, 16);
    EXPECT_LE(*std::max_element(lengths.begin(), lengths.end()), 16);
    EXPECT_DOUBLE_EQ(kraftSum(lengths), 1.0);
}

TEST(CodeLengths, CanonicalCodesAreBitReversed) {
    // The example of RFC 1951 3.2.2: A..H with lengths 3 3 3 3 3 2 4 4.
    const std::vector<std::uint8_t> lengths = {3, 3, 3, 3, 3, 2, 4, 4};
    const std::vector<std::uint16_t> forward = {0b010, 0b011, 0b100,  0b101,
                                                0b110, 0b00,  0b1110, 0b1111};
    const auto codes = canonicalCodes(lengths);
    for (std::size_t s = 0; s < lengths.size(); ++s) {
        std::uint16_t reversed = 0;
        for (int i = 0; i < lengths[s]; ++i)
            reversed |= ((forward[s] >> i) & 1) << (lengths[s] - 1 - i);
        EXPECT_EQ(codes[s], reversed) << s;
    }
}

// Reads the sets back with the archive reader's own code-length decoder.
Bytes readBack(const Bytes& coded, std::size_t setSize, std::size_t sets) {
    MemoryStream in;
    in.attach(coded.data(), static_cast<std::uint32_t>(coded.size()));
    BitReader bits;
    bits.resetBits(&in);
    Bytes out(setSize * sets, 0xFF);
    const int rc = readCodeLengths(bits, static_cast<unsigned>(setSize),
                                   static_cast<unsigned>(sets), 1u << 20, out);
    EXPECT_EQ(rc, 0);
    return out;
}

Bytes codeSets(const Bytes& lengths, std::size_t setSize) {
    BitWriter w;
    writeCodeLengthSets(w, lengths, setSize);
    EXPECT_EQ(w.bitCount(), codeLengthSetsBits(lengths, setSize));
    Bytes coded = w.take();
    coded.resize(coded.size() + 8, 0);
    return coded;
}

TEST(CodeLengthSets, HandWrittenSequencesReadBack) {
    const std::size_t S = 12;
    const std::vector<Bytes> cases = {
        // zero runs of many lengths, at the start, inside and at the end
        {0, 0, 0, 0, 0, 0, 0, 5, 0, 0, 0, 0},
        // a zero run between equal lengths: the run leaves the last length alone
        {5, 0, 0, 5, 5, 5, 16, 1, 16, 0, 1, 1},
        // wrap-around deltas: 16 after 1 and 1 after 16
        {1, 16, 1, 16, 2, 15, 3, 14, 7, 7, 7, 7},
        // two sets: the second equal, then one changed length, then zeros where
        // the first had lengths and lengths where it had zeros
        {4, 4, 4, 0, 0, 9, 9, 9, 0, 1, 2, 3, 4, 4, 4, 0, 0, 9, 9, 9, 0, 1, 2, 3},
        {4, 4, 4, 0, 0, 9, 9, 9, 0, 1, 2, 3, 4, 4, 5, 0, 0, 9, 9, 9, 0, 1, 2, 3},
        {4, 4, 4, 0, 0, 9, 9, 9, 0, 1, 2, 3, 0, 0, 0, 6, 6, 0, 0, 0, 7, 7, 7, 7},
        // three sets where a repeat run passes over zeros of the previous set
        {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0,
         0, 0, 0, 0, 0, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3},
    };
    for (const Bytes& lengths : cases) {
        EXPECT_EQ(readBack(codeSets(lengths, S), S, lengths.size() / S), lengths);
    }
}

TEST(CodeLengthSets, RandomSetsReadBack) {
    std::mt19937 rng(7);
    for (int round = 0; round < 60; ++round) {
        const std::size_t S = 372;
        const std::size_t sets = 1 + rng() % 6;
        Bytes lengths(S * sets);
        for (std::size_t q = 0; q < lengths.size(); ++q) {
            const unsigned r = rng() % 10;
            if (q >= S && r < 5) {
                lengths[q] = lengths[q - S]; // mostly like the set before
            } else if (r < 7) {
                lengths[q] = 0;
            } else if (r < 8 && q > 0) {
                lengths[q] = lengths[q - 1];
            } else {
                lengths[q] = static_cast<std::uint8_t>(1 + rng() % 16);
            }
        }
        EXPECT_EQ(readBack(codeSets(lengths, S), S, sets), lengths) << round;
    }
}

// The packer's length and distance symbols decode, through the format's
// tables, to the very length and distance they were made for.
TEST(SymbolCodes, InvertTheFormatTables) {
    for (std::size_t n = kMinMatchLength; n <= kMaxMatchLength; ++n) {
        const SymbolCode c = lengthCode(n);
        std::size_t back;
        if (c.sym == static_cast<int>(kLongMatchSymbol)) {
            ASSERT_EQ(c.bits, static_cast<int>(kLongMatchBits));
            back = kLongMatchBase + c.extra;
        } else {
            const LengthCode& code =
                kLengthCodes[static_cast<std::size_t>(c.sym) - kFirstLengthSymbol];
            ASSERT_EQ(c.bits, code.extraBits) << n;
            ASSERT_LT(c.extra, 1u << code.extraBits) << n;
            back = code.base + c.extra;
        }
        ASSERT_EQ(back, n);
    }
    for (std::uint32_t d = kDistanceCodes[kFirstFarDistanceSymbol].base; d <= kMaxDistance; ++d) {
        const SymbolCode c = distanceCode(d);
        const DistanceCode& code = kDistanceCodes[static_cast<std::size_t>(c.sym)];
        ASSERT_EQ(c.bits, code.extraBits) << d;
        ASSERT_LT(c.extra, 1u << code.extraBits) << d;
        ASSERT_EQ(code.base + c.extra, d);
        ASSERT_EQ(distanceSymbol(d), c.sym) << d;
    }
    for (std::uint32_t d = 1; d < kDistanceCodes[kFirstFarDistanceSymbol].base; ++d) {
        EXPECT_EQ(distanceSymbol(d), static_cast<int>(d + kFirstNearDistanceSymbol - 1));
    }
}

TEST(CallTransform, StoresAbsolutePositions) {
    struct Case {
        int mode;
        std::size_t size;
        std::size_t at;
        Bytes before;
        Bytes after;
    };
    const Case cases[] = {
        {4, 100, 0, {0xE8, 0x0F, 0, 0, 0}, {0xE8, 0x10, 0, 0, 0}},
        {4, 100, 0, {0xE8, 0x63, 0, 0, 0}, {0xE8, 0xFF, 0xFF, 0xFF, 0xFF}}, // past the end
        {4, 100, 0, {0xE8, 0xFF, 0, 0, 0}, {0xE8, 0xFF, 0, 0, 0}},          // far away: kept
        {4, 300, 0, {0xE8, 0xE7, 0, 0, 0}, {0xE8, 0xE8, 0, 0, 0}},
        {2, 40, 10, {0xE8, 0xFA, 0xFF}, {0xE8, 0x05, 0x00}},
        {4, 100, 96, {0xE8, 0x01, 0x02, 0x03}, {0xE8, 0x01, 0x02, 0x03}}, // too near the end
        {2, 12, 10, {0xE8, 0x01}, {0xE8, 0x01}},
    };
    for (const Case& c : cases) {
        Bytes content(c.size, 0x90);
        std::copy(c.before.begin(), c.before.end(),
                  content.begin() + static_cast<std::ptrdiff_t>(c.at));
        encodeCalls(content, c.mode);
        EXPECT_TRUE(std::equal(c.after.begin(), c.after.end(),
                               content.begin() + static_cast<std::ptrdiff_t>(c.at)))
            << c.mode << " " << c.size << " " << c.at;
    }
}

// ------------------------------------------------------------ match finder

// Random stretches, byte runs and copies of earlier stretches at near and
// far distances.
Bytes repetitive(std::size_t n, std::uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes b;
    while (b.size() < n) {
        const std::size_t len = 1 + rng() % 300;
        const unsigned kind = rng() % 4;
        if (kind == 0 || b.size() < 16) {
            for (std::size_t i = 0; i < len; ++i) b.push_back(static_cast<std::uint8_t>(rng() % 8));
        } else if (kind == 1) {
            b.insert(b.end(), len, static_cast<std::uint8_t>(rng()));
        } else {
            const std::size_t dist = 1 + rng() % (kind == 2 ? 100 : b.size());
            const std::size_t from = b.size() - std::min(dist, b.size());
            for (std::size_t i = 0; i < len; ++i) b.push_back(b[from + i]);
        }
    }
    b.resize(n);
    return b;
}

// Every match the table offers is real: inside the block's reach, the bytes
// equal, lengths and distances growing; checked block by block with one
// finder for the whole stream, for the trees, the chains and the far table.
TEST(MatchFinder, OffersOnlyRealMatchesInOrder) {
    const Bytes data = repetitive(300000, 1);
    const FinderSettings settings[] = {
        {16, 8, 32, 0}, {14, 16, 64, 18}, {20, 32, 256, 0}, {16, 4, 32, 17, true}};
    for (const FinderSettings& fs : settings) {
        MatchFinder finder(data.data(), fs);
        std::size_t listed = 0;
        for (std::size_t start = 0; start < data.size(); start += 70000) {
            BlockJob job;
            job.data = data.data();
            job.size = data.size();
            job.start = start;
            job.end = std::min(data.size(), start + 70000);
            job.lowest = start > 100000 ? start - 100000 : 0;
            const MatchTable& t = finder.findBlock(job);
            for (std::size_t pos = job.start; pos < job.end; ++pos) {
                std::uint32_t lastLen = 3;
                std::uint32_t lastDist = 0;
                for (const Match* m = t.begin(pos); m != t.end(pos); ++m, ++listed) {
                    ASSERT_GT(m->length, lastLen) << pos;
                    ASSERT_GT(m->distance, lastDist) << pos;
                    ASSERT_GE(pos - job.lowest, m->distance) << pos;
                    ASSERT_LE(pos + m->length, job.end) << pos;
                    ASSERT_TRUE(
                        std::equal(&data[pos], &data[pos] + m->length, &data[pos - m->distance]))
                        << pos << " length " << m->length << " distance " << m->distance
                        << " tree bits " << fs.treeBits;
                    lastLen = m->length;
                    lastDist = m->distance;
                }
                if (const std::uint32_t d = t.near3(pos)) {
                    ASSERT_LE(d, 8192u);
                    ASSERT_GE(pos - job.lowest, d);
                    ASSERT_TRUE(std::equal(&data[pos], &data[pos] + 3, &data[pos - d])) << pos;
                }
                if (const std::uint32_t d = t.pair(pos)) {
                    ASSERT_LE(d, 64u);
                    ASSERT_GE(pos - job.lowest, d);
                    ASSERT_TRUE(std::equal(&data[pos], &data[pos] + 2, &data[pos - d])) << pos;
                }
            }
        }
        EXPECT_GT(listed, data.size() / 4) << fs.treeBits;
    }
}

// A repeat far beyond the tree's reach is found through the far table (which
// keeps one position per hash, so not necessarily at its first byte), in a
// later block; a match that reaches the nice length is followed to its end.
TEST(MatchFinder, FindsFarRepeatsWholeAcrossBlocks) {
    std::mt19937 rng(7);
    Bytes data(400000);
    for (auto& b : data) b = static_cast<std::uint8_t>(rng());
    std::copy(data.begin() + 1000, data.begin() + 3000, data.begin() + 390000);
    for (const FinderSettings& fs : {FinderSettings{16, 8, 32, 18}, FinderSettings{20, 8, 32, 0}}) {
        MatchFinder finder(data.data(), fs);
        for (std::size_t start = 0; start < data.size(); start += 100000) {
            BlockJob job;
            job.data = data.data();
            job.size = data.size();
            job.start = start;
            job.end = start + 100000;
            const MatchTable& t = finder.findBlock(job);
            if (start != 300000) continue;
            std::size_t pos = 390000;
            while (pos < 390100 && t.begin(pos) == t.end(pos)) ++pos;
            ASSERT_LT(pos, 390100u) << fs.treeBits;
            if (fs.treeBits == 20) {
                EXPECT_EQ(pos, 390000u);
            }
            const Match& m = t.end(pos)[-1];
            EXPECT_EQ(m.distance, 389000u) << fs.treeBits;
            EXPECT_EQ(m.length, 392000 - pos) << fs.treeBits;
        }
    }
}

TEST(Container, RecordAndEntryCarryTheirChecks) {
    const Bytes content = {'a', 'b', 'c'};
    const std::uint32_t crc = crc32(content);
    const auto r = memberRecord(content, "n.txt", crc);
    ASSERT_EQ(r.size(), 11u + 5 + 3 + 4);
    EXPECT_EQ(le16(&r[0]), 3);
    EXPECT_EQ(le16(&r[4]), 5);
    EXPECT_EQ(le16(&r[6]), 0x210A);
    EXPECT_EQ(r[10], 0);
    Bytes zeroed(r.begin(), r.begin() + 16);
    zeroed[8] = zeroed[9] = 0;
    EXPECT_EQ(le16(&r[8]), crc32(zeroed) & 0xFFFF);
    EXPECT_EQ(Bytes(r.begin() + 16, r.begin() + 19), content);
    EXPECT_EQ(le32(&r[19]), crc);

    PackOptions o;
    o.name = "n.txt";
    o.callMode = 4;
    const Bytes e = directoryEntry(o, 42, 3, crc);
    ASSERT_EQ(e.size(), 38u + 5);
    EXPECT_EQ(le16(&e[0]), 0x210A);
    EXPECT_EQ(e[4], 42);
    EXPECT_EQ(le16(&e[8]), 0x20);
    EXPECT_EQ(e[11], 4);
    EXPECT_EQ(e[16], 3);
    EXPECT_EQ(e[26], 5);
    Bytes sealed = e;
    sealed[36] = sealed[37] = 0;
    EXPECT_EQ(le16(&e[36]), crc32(sealed) & 0xFFFF);
}

} // namespace
