// SPDX-License-Identifier: GPL-3.0-or-later
#include "archive/crc32.h"
#include "archive/memory_stream.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Each test borrows this array through attach rather than copying it.
const std::uint8_t ten[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};

TEST(MemoryStream, ShortReadsAndTheEofFlag) {
    MemoryStream s;
    s.attach(ten, 5);
    std::uint8_t out[4] = {};
    EXPECT_EQ(s.read(out, 0), 0u); // a read of nothing leaves the flag alone
    EXPECT_FALSE(s.eof());

    // A read at exactly the end returns nothing and raises the eof flag.
    EXPECT_EQ(s.seek(5, 0), 5);
    EXPECT_EQ(s.read(out, 1), 0u);
    EXPECT_TRUE(s.eof());
    EXPECT_EQ(s.seek(6, 0), 6);
    EXPECT_EQ(s.read(out, 1), 0u);
    EXPECT_TRUE(s.eof()); // beyond the end: nothing changes, the flag included
    EXPECT_EQ(s.tell(), 6);

    // A short read returns what remains and sets eof; a later full read after a seek clears it
    // again.
    MemoryStream t;
    t.attach(ten, 10);
    t.seek(8, 0);
    EXPECT_EQ(t.read(out, 4), 2u);
    EXPECT_EQ(out[0], 8);
    EXPECT_EQ(out[1], 9);
    EXPECT_TRUE(t.eof());
    t.seek(2, 0);
    EXPECT_EQ(t.read(out, 1), 1u);
    EXPECT_EQ(out[0], 2);
    EXPECT_FALSE(t.eof());
    EXPECT_EQ(t.tell(), 3);
}

// Each case starts at position 3 of a 5-byte stream. Origin 0 counts from the start, 1 from the
// current position and 2 from the end, so -5 from the end is 0. Targets past the end succeed,
// while negative targets, origin 3 and 3+0x7FFFFFFF fail with -1 and leave the position at 3.
TEST(MemoryStream, SeekTargets) {
    struct Case {
        std::int32_t offset;
        int origin;
        std::int32_t expected;
        std::int32_t positionAfter;
    };
    const Case cases[] = {
        {-1, 0, -1, 3}, {0, 3, -1, 3}, {10, 2, 15, 15}, {-2, 1, 1, 1},
        {-4, 1, -1, 3}, {-5, 2, 0, 0}, {-6, 2, -1, 3},  {0x7FFFFFFF, 1, -1, 3},
    };
    for (const Case& c : cases) {
        MemoryStream s;
        s.attach(ten, 5);
        s.seek(3, 0);
        EXPECT_EQ(s.seek(c.offset, c.origin), c.expected) << c.offset << " " << c.origin;
        EXPECT_EQ(s.tell(), c.positionAfter) << c.offset << " " << c.origin;
    }
}

// Capacity rounds up to whole 1024-byte steps: 33931 bytes need 34 steps (34816), and 40001 need
// 40 (40960).
TEST(MemoryStream, WritesGrowInWholeStepsAndOverwrite) {
    MemoryStream s;
    std::string big(33931, 'x');
    EXPECT_EQ(s.write(big.data(), 33931), 33931u);
    EXPECT_EQ(s.size(), 33931u);
    EXPECT_EQ(s.capacity, 34816u);
    EXPECT_EQ(s.borrowed, 0);

    s.seek(0, 0);
    EXPECT_EQ(s.write("abc", 3), 3u);
    EXPECT_EQ(s.size(), 33931u);
    EXPECT_EQ(std::memcmp(s.data, "abcx", 4), 0);

    // A write after a seek past the end extends length to the new end.
    s.seek(40000, 0);
    EXPECT_EQ(s.write("z", 1), 1u);
    EXPECT_EQ(s.size(), 40001u);
    EXPECT_EQ(s.capacity, 40960u);
}

// Capacity grows only to the next 1024 multiple that covers the request, and a smaller request
// leaves it unchanged.
TEST(MemoryStream, ReserveStepsFromTheCurrentCapacity) {
    MemoryStream s;
    EXPECT_EQ(s.reserve(1), 1);
    EXPECT_EQ(s.capacity, 1024u);
    EXPECT_EQ(s.reserve(1025), 1);
    EXPECT_EQ(s.capacity, 2048u);
    EXPECT_EQ(s.reserve(100), 1);
    EXPECT_EQ(s.capacity, 2048u);
}

// After detach the caller owns the block and releases it with std::free, and the stream is empty.
// A borrowed block refuses writes and reserves with 0, and close only drops the pointer.
TEST(MemoryStream, DetachHandsOverAndBorrowedBlocksAreNeverFreedOrWritten) {
    MemoryStream owned;
    owned.write("hello", 5);
    std::uint8_t* block = owned.detach();
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(owned.data, nullptr);
    EXPECT_EQ(owned.size(), 0u);
    EXPECT_EQ(owned.capacity, 0u);
    EXPECT_EQ(std::memcmp(block, "hello", 5), 0);
    std::free(block);

    std::uint8_t foreign[4] = {1, 2, 3, 4};
    {
        MemoryStream borrowed;
        borrowed.attach(foreign, 4);
        EXPECT_EQ(borrowed.write("zz", 2), 0u);
        EXPECT_EQ(borrowed.reserve(100), 0);
        EXPECT_EQ(borrowed.close(), 1); // frees nothing (the sanitizer build would object)
        EXPECT_EQ(borrowed.data, nullptr);
        borrowed.attach(foreign, 4);
    } // nor does the destructor
    EXPECT_EQ(foreign[0], 1);
}

// Serves three bytes for id 42 and an empty span for every other id.
std::span<const std::uint8_t> lookupOnly42(std::uint32_t id) {
    static const std::uint8_t bytes[3] = {7, 8, 9};
    if (id == 42) return bytes;
    return {};
}

// A null lookup makes attachResource fail with 0. A miss leaves data null, and a hit attaches the
// bytes as borrowed.
TEST(MemoryStream, AttachResourceAsksTheRegisteredLookup) {
    MemoryStream s;
    {
        ScopedResourceLookup none(nullptr);
        EXPECT_EQ(s.attachResource(42), 0);
    }
    ScopedResourceLookup only42(lookupOnly42);
    {
        // An inner lookup hides the outer one while it lasts, and only then.
        ScopedResourceLookup none(nullptr);
        EXPECT_EQ(s.attachResource(42), 0);
    }
    EXPECT_EQ(s.attachResource(1001), 0);
    EXPECT_EQ(s.data, nullptr);
    EXPECT_EQ(s.attachResource(42), 1);
    EXPECT_EQ(s.size(), 3u);
    EXPECT_EQ(s.borrowed, 1);
    std::uint8_t out[3];
    EXPECT_EQ(s.read(out, 3), 3u);
    EXPECT_EQ(out[2], 9);
}

// 0xCBF43926 is the standard CRC-32 check value for "123456789". Splitting the input over two
// crc32Update calls from 0 must give the same result, and an empty input gives 0.
TEST(Crc32, MatchesTheCommonCheckValueAndChains) {
    const std::string text = "123456789";
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()),
                                              text.size());
    EXPECT_EQ(crc32(bytes), 0xCBF43926u);
    EXPECT_EQ(crc32Update(crc32Update(0, bytes.first(4)), bytes.subspan(4)), 0xCBF43926u);
    EXPECT_EQ(crc32({}), 0u);
    EXPECT_EQ(makeCrc32Table()[1], 0x77073096u);
}

// A linear congruential step fills 1000 pseudo-random bytes. The two crc32Update forms are
// compared for starts 0..8 and lengths 0..39, so every alignment and tail length is covered.
TEST(Crc32, EightBytesAStepAgreeWithOneByteAStep) {
    std::vector<std::uint8_t> bytes(1000);
    std::uint32_t x = 12345;
    for (std::uint8_t& b : bytes)
        b = static_cast<std::uint8_t>((x = x * 1103515245u + 12345u) >> 24);
    // Every start and length of the first bytes: both loops and their seams.
    for (std::size_t from = 0; from < 9; ++from) {
        for (std::size_t n = 0; n < 40; ++n) {
            const auto part = std::span(bytes).subspan(from, n);
            EXPECT_EQ(crc32Update(0x1234u, part), crc32Update(kCrc32Table, 0x1234u, part))
                << from << " " << n;
        }
    }
    EXPECT_EQ(crc32(bytes), crc32Update(kCrc32Table, 0, bytes));
}

} // namespace
