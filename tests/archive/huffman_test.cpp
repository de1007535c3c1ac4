// SPDX-License-Identifier: GPL-3.0-or-later
#include "archive/bit_reader.h"
#include "archive/huffman.h"
#include "tests/archive/imp_writer_for_tests.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using imptest::BitWriter;
using imptest::Bytes;

struct Input {
    MemoryStream stream;
    BitReader bits;
    explicit Input(const Bytes& bytes) {
        stream.attach(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
        bits.resetBits(&stream);
    }
};

TEST(BitReader, FieldsAreTakenLowBitFirstAcrossBytes) {
    const Bytes bytes = {0xB5, 0x3C, 0xFF, 0x01};
    Input in(bytes);
    EXPECT_EQ(in.bits.readBits(3), 0x5u);   // 101
    EXPECT_EQ(in.bits.readBits(7), 0x016u); // 10110 from 0xB5, then 00 from 0x3C
    EXPECT_EQ(in.bits.readBits(22), 0x01FF3Cu >> 2);
}

TEST(BitReader, AfterAShortPullTheLastBytesComeAroundAgain) {
    Bytes bytes(300);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i);
    Input in(bytes);
    for (std::size_t i = 0; i < 300; ++i) ASSERT_EQ(in.bits.readBits(8), i % 256);
    // The second pull held bytes 256 to 299; they repeat from their start.
    for (std::size_t i = 0; i < 100; ++i) ASSERT_EQ(in.bits.readBits(8), 256 + i % 44 - 256);
    EXPECT_TRUE(in.bits.inputExhausted);
}

TEST(BitReader, APullThatDeliversNothingHandsTheBufferOutAgain) {
    // The input ends right where a full pull ended: the next pull gets no
    // byte, and the 256 bytes of the one before come around from the start.
    Bytes exact(512);
    for (std::size_t i = 0; i < exact.size(); ++i) exact[i] = static_cast<std::uint8_t>(i * 7 + 3);
    Input in(exact);
    for (std::size_t i = 0; i < 512; ++i) ASSERT_EQ(in.bits.readBits(8), exact[i]);
    for (std::size_t i = 0; i < 600; ++i) ASSERT_EQ(in.bits.readBits(8), exact[256 + i % 256]) << i;

    // A reset keeps the buffer: a block that starts at the input's end reads
    // what the buffer still holds.
    in.stream.seek(0, 2);
    in.bits.resetBits(&in.stream);
    for (std::size_t i = 0; i < 300; ++i) ASSERT_EQ(in.bits.readBits(8), exact[256 + i % 256]) << i;

    // A reader that never pulled a byte holds zeros.
    const Bytes none;
    Input empty(none);
    EXPECT_EQ(empty.bits.readBits(25), 0u);
}

// Reads one byte per call, the way a trickling source might.
class TrickleStream : public MemoryStream {
public:
    std::uint32_t read(void* destination, std::uint32_t count) override {
        return MemoryStream::read(destination, count ? 1 : 0);
    }
};

TEST(BitReader, OneBytePullsGiveTheSameBits) {
    Bytes bytes(700);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 37 + 11);
    TrickleStream trickle;
    trickle.attach(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    BitReader slow;
    slow.resetBits(&trickle);
    Input whole(bytes);
    const unsigned widths[] = {4, 24, 1, 20, 13, 7, 25, 3, 16};
    for (std::size_t taken = 0, i = 0; taken + 25 <= bytes.size() * 8; ++i) {
        const unsigned n = widths[i % std::size(widths)];
        ASSERT_EQ(slow.readBits(n), whole.bits.readBits(n)) << taken;
        taken += n;
    }
}

TEST(Huffman, CanonicalCodesAreBitReversed) {
    // The example of RFC 1951: codes 010 011 100 101 110 00 1110 1111.
    const std::uint8_t lengths[] = {3, 3, 3, 3, 3, 2, 4, 4};
    std::uint32_t codes[8];
    buildCodes(lengths, codes);
    const std::uint32_t reversed[] = {0b010, 0b110, 0b001, 0b101, 0b011, 0b00, 0b0111, 0b1111};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(codes[i], reversed[i]) << i;
}

TEST(Huffman, ALoneOneBitCodeFillsHalfThePrimaryTable) {
    std::vector<std::uint8_t> lengths(21, 0);
    lengths[5] = 1;
    CodeLengthTable table;
    ASSERT_EQ(buildTable(lengths, table.view()), 0);
    int filled = 0;
    for (std::uint32_t entry : table.primary) filled += (entry & kHuffmanLinkFlag) ? 0 : 1;
    EXPECT_EQ(filled, 32);

    const Bytes bits = {0b10};
    Input in(bits);
    EXPECT_EQ(decodeSymbol(table, in.bits), 5);
    const unsigned before = in.bits.bitCount;
    EXPECT_EQ(decodeSymbol(table, in.bits), -1); // the 1 bit selects no code
    EXPECT_EQ(in.bits.bitCount, before);         // and nothing is consumed
}

TEST(Huffman, LongCodesWalkTheOverflowTreeAndConsumeTheirLength) {
    // A complete literal code with lengths from 2 to 16 bits.
    std::vector<std::uint8_t> lengths(288, 0);
    lengths[0] = 1;
    for (unsigned s = 1; s <= 15; ++s) lengths[s] = static_cast<std::uint8_t>(s + 1);
    lengths[16] = 16;
    const imptest::Alphabet alphabet(lengths);
    BitWriter out;
    const unsigned order[] = {16, 9, 15, 0, 10, 12, 3, 16, 8, 14};
    for (unsigned s : order) alphabet.put(out, s);
    out.put(0x2D, 7); // a marker after the last code
    LiteralTable table;
    ASSERT_EQ(buildTable(lengths, table.view()), 0);
    Input in(out.bytes());
    for (unsigned s : order) ASSERT_EQ(decodeSymbol(table, in.bits), static_cast<int>(s));
    EXPECT_EQ(in.bits.readBits(7), 0x2Du);
}

TEST(Huffman, AnOverSubscribedCodeThatNeedsTooManyNodesIsRefused) {
    std::vector<std::uint8_t> lengths(42, 16);
    DistanceTable table;
    auto view = table.view();
    EXPECT_EQ(buildTable(lengths, view), -3);

    // Over-subscribed but small enough: later symbols win, decoding is safe.
    std::vector<std::uint8_t> crowded(14, 1);
    EXPECT_EQ(buildTable(crowded, view), 0);
}

// Writes the 21 code-length alphabet fields.
void putFields(BitWriter& out, std::initializer_list<unsigned> fields) {
    for (unsigned f : fields) out.put(f, 5);
}

TEST(CodeLengths, RunFieldsSkipInBijectiveBaseTwo) {
    BitWriter out;
    // Skip 1 + 2 + 4 positions, symbol 7 gets length 4 (field 5), then skip
    // the rest: only symbol 7 has a code, 0000.
    putFields(out, {0, 0, 0, 5, 0, 0, 0, 1});
    for (int i = 0; i < 6; ++i) out.putCode(0, 4);
    Input in(out.bytes());
    std::vector<std::uint8_t> sets(6);
    ASSERT_EQ(readCodeLengths(in.bits, 6, 1, 0, sets), 0);
    // Each symbol 7 adds 7 to the last length, wrapping above 16.
    EXPECT_EQ(sets, (std::vector<std::uint8_t>{7, 14, 4, 11, 1, 8}));
}

TEST(CodeLengths, BadAlphabetsAndCodesAreRefused) {
    {
        BitWriter out;
        putFields(out, {18});
        Input in(out.bytes());
        std::vector<std::uint8_t> sets(344);
        EXPECT_EQ(readCodeLengths(in.bits, 344, 1, 0, sets), -3);
    }
    {
        // Only symbol 0 has a code (a single bit 0); a 1 bit matches nothing.
        BitWriter out;
        putFields(out, {2, 1, 1, 1, 1});
        out.put(0, 1);
        out.put(1, 1);
        Input in(out.bytes());
        std::vector<std::uint8_t> sets(344);
        EXPECT_EQ(readCodeLengths(in.bits, 344, 1, 0, sets), -3);
    }
}

// Code-length alphabet with every symbol 5 bits, then the given symbols.
Bytes codeLengthStream(std::initializer_list<unsigned> symbols) {
    BitWriter out;
    for (int i = 0; i < 21; ++i) out.put(6, 5);
    for (unsigned s : symbols) out.putCode(s, 5);
    return out.bytes();
}

TEST(CodeLengths, SymbolsBuildOnThePreviousSetAndRunUnitsDouble) {
    struct Case {
        const char* what;
        unsigned setSize;
        unsigned setCount;
        std::initializer_list<unsigned> symbols;
        std::vector<std::uint8_t> expected;
    };
    const Case cases[] = {
        {"symbol 9 over a previous 10 wraps to 2", 2, 2, {10, 3, 9, 0}, {10, 13, 2, 13}},
        {"repeat units double, a length resets them",
         8,
         1,
         {4, 19, 19, 5, 19, 20},
         {4, 4, 4, 4, 9, 9, 9, 9}},
        {"zero runs double and do not change the last length",
         8,
         1,
         {3, 17, 18, 0, 17},
         {3, 0, 0, 0, 0, 0, 3, 0}},
        {"a repeat over previous zeros keeps the last length",
         4,
         2,
         {6, 17, 17, 3, 20, 19},
         {6, 0, 0, 0, 9, 9, 9, 9}},
        {"a repeat over previous nonzero lengths follows them",
         3,
         2,
         {2, 3, 4, 20, 19},
         {2, 5, 9, 2, 5, 9}},
        {"runs stop at the end of the sequence", 3, 1, {1, 18, 18}, {1, 0, 0}},
    };
    for (const Case& c : cases) {
        const Bytes stream = codeLengthStream(c.symbols);
        Input in(stream);
        std::vector<std::uint8_t> sets(c.setSize * c.setCount);
        ASSERT_EQ(readCodeLengths(in.bits, c.setSize, c.setCount, 0, sets), 0) << c.what;
        EXPECT_EQ(sets, c.expected) << c.what;
    }
}

TEST(CodeLengths, NoSetsMeansTheDefaultSet) {
    const Bytes none;
    Input in(none);
    std::vector<std::uint8_t> set(344);
    ASSERT_EQ(readCodeLengths(in.bits, 344, 0, 8192, set), 0);
    EXPECT_EQ(set, imptest::defaultSet(8192));
    ASSERT_EQ(readCodeLengths(in.bits, 344, 0, 8193, set), 0);
    EXPECT_EQ(set, imptest::defaultSet(8193));
    EXPECT_EQ(set[256], 0);
    EXPECT_EQ(set[288 + 41], 6);
}

} // namespace
