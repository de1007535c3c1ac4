// SPDX-License-Identifier: GPL-3.0-or-later
#include "archive/block_decoder.h"
#include "tests/archive/imp_writer_for_tests.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>

namespace {

using imptest::BitWriter;
using imptest::Bytes;
using imptest::CodeSet;
using imptest::SymbolWriter;

// result is what decodeBlock returns: a byte count, or -3 on refusal. markers is filled only when
// decode is asked for the delta filter.
struct Decoded {
    int result;
    Bytes window;
    DeltaMarkers markers;
};

// Decodes a coded block into a window of exactly history + u bytes, so any
// stray access shows under the sanitizers.
Decoded decode(const Bytes& stream, std::uint32_t u, bool delta, const Bytes& history = {}) {
    MemoryStream input;
    input.attach(stream.data(), static_cast<std::uint32_t>(stream.size()));
    BitReader bits;
    bits.resetBits(&input);
    Decoded d;
    d.window = history;
    // Decoded bytes follow the history, and decodeBlock is told where they start. Bytes it never
    // writes keep the 0xEE fill.
    d.window.resize(history.size() + u, 0xEE);
    d.result = decodeBlock(bits, d.window, static_cast<std::uint32_t>(history.size()), u,
                           delta ? &d.markers : nullptr);
    return d;
}

// Turns window bytes into a string so a failed comparison prints readable text.
std::string text(const Bytes& window, std::size_t from, int count) {
    return std::string(window.begin() + static_cast<std::ptrdiff_t>(from),
                       window.begin() + static_cast<std::ptrdiff_t>(from) + count);
}

// A byte view over the string's own storage; the string must outlive the span.
std::span<const std::uint8_t> asBytes(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(BlockDecoder, TypeZeroIsRefused) {
    BitWriter out;
    // Block type 0, followed by six filler bits so the stream is not cut short.
    out.put(0, 2);
    out.put(5, 6);
    EXPECT_EQ(decode(out.bytes(), 10, false).result, -3);
}

TEST(BlockDecoder, MatchesRepeatDistancesAndLimits) {
    struct Case {
        const char* what;
        std::uint32_t u;
        std::function<void(SymbolWriter&)> symbols;
        std::string expected;
    };
    // Trace of the "remembered distances" case. After 16 literals, matchAt(3,5) copies "lmn" and
    // matchAt(3,9) copies "klm" from position 10. The first symbol 1 switches to distance 5,
    // giving "mnk". The second switches back to 9, giving "lmn". Symbol 0 then repeats 9, giving
    // "klm". That makes 31 bytes in all.
    const Case cases[] = {
        {"distance 1 repeats the byte", 6,
         [](SymbolWriter& s) {
             s.literal('a');
             s.matchAt(5, 1);
         },
         "aaaaaa"},
        {"an overlapping match repeats its pattern", 10,
         [](SymbolWriter& s) {
             s.literals(asBytes("abc"));
             s.matchAt(7, 3);
         },
         "abcabcabca"},
        {"a long overlap past eight bytes", 22,
         [](SymbolWriter& s) {
             s.literals(asBytes("abcdefghij"));
             s.matchAt(12, 10);
         },
         "abcdefghijabcdefghijab"},
        {"length extra bits", 102,
         [](SymbolWriter& s) {
             s.literals(asBytes("ab"));
             s.matchAt(100, 2);
         },
         [] {
             std::string r;
             for (int i = 0; i < 51; ++i) r += "ab";
             return r;
         }()},
        {"symbol 1 alternates the two remembered distances, 0 repeats the last", 31,
         [](SymbolWriter& s) {
             s.literals(asBytes("abcdefghijklmnop"));
             s.matchAt(3, 5);
             s.matchAt(3, 9);
             s.match(3, 1);
             s.match(3, 1);
             s.match(3, 0);
         },
         "abcdefghijklmnoplmnklmmnklmnklm"},
        {"a distance before the window start drops the match", 3,
         [](SymbolWriter& s) {
             s.literals(asBytes("ab"));
             s.matchAt(3, 5);
             s.literal('c');
         },
         "abc"},
        {"a repeat distance never set drops the match", 3,
         [](SymbolWriter& s) {
             s.literals(asBytes("ab"));
             s.match(3, 0);
             s.literal('c');
         },
         "abc"},
        {"a match is cut at the block end", 4,
         [](SymbolWriter& s) {
             s.literal('a');
             s.matchAt(10, 1);
         },
         "aaaa"},
        {"length 33,026 from the 15-bit field", 33027,
         [](SymbolWriter& s) {
             s.literal('x');
             s.matchAt(33026, 1);
         },
         std::string(33027, 'x')},
    };
    for (const Case& c : cases) {
        BitWriter out;
        // Every symbol has a code in this set, so each case can encode anything. The header is
        // written as block type 2.
        const CodeSet set = CodeSet::everything();
        imptest::writeSets(out, 2, std::span(&set, 1));
        SymbolWriter symbols(out, 2, set.lengths);
        c.symbols(symbols);
        const Decoded d = decode(out.bytes(), c.u, false);
        // The result must equal the expected length, so a dropped match produces no bytes at all,
        // not filler.
        ASSERT_EQ(d.result, static_cast<int>(c.expected.size())) << c.what;
        EXPECT_EQ(text(d.window, 0, d.result), c.expected) << c.what;
    }
}

TEST(BlockDecoder, LengthThreeTakesAlphabetTwoOnlyInTypeThree) {
    for (unsigned type : {2u, 3u}) {
        CodeSet set = CodeSet::everything(type == 3 ? 372 : 344);
        // Everything from 288 on is cleared: alphabet 0 starts at 288, alphabet 1 at 330, and type
        // 3's extra alphabet at 344.
        std::fill(set.lengths.begin() + 288, set.lengths.end(), 0);
        set.lengths[288 + 2] = set.lengths[288 + 3] = 1; // alphabet 0: distances 1 and 2
        set.lengths[330 + 2] = 1;                        // alphabet 1
        if (type == 3) set.lengths[344 + 4] = set.lengths[344 + 5] = 1; // distances 3 and 4
        BitWriter out;
        imptest::writeSets(out, type, std::span(&set, 1));
        SymbolWriter symbols(out, type, set.lengths);
        symbols.literals(asBytes("abcdef"));
        // In type 2, length 3 decodes through alphabet 0, where symbol 2 is distance 1, giving
        // "fff". In type 3 it goes through alphabet 2, where symbol 4 is distance 3, giving "def".
        symbols.match(3, type == 3 ? 4 : 2); // the same single 0 bit either way
        const Decoded d = decode(out.bytes(), 9, false);
        ASSERT_EQ(d.result, 9);
        EXPECT_EQ(text(d.window, 0, 9), type == 3 ? "abcdefdef" : "abcdeffff");
    }
}

TEST(BlockDecoder, DefaultDistancesReachFartherInALargerWindow) {
    // Above 8192 bytes of window the default alphabet 0 has codes for
    // symbols 28 to 41 too.
    Bytes history(8192);
    // History byte i holds i & 0xFF, so the copied bytes reveal which distance was used.
    for (std::size_t i = 0; i < history.size(); ++i) history[i] = static_cast<std::uint8_t>(i);
    BitWriter out;
    imptest::writeSets(out, 1, {});
    SymbolWriter symbols(out, 1, imptest::defaultSet(8192 + 5));
    symbols.literal('a');
    // The match starts at window position 8193, after the 'a', so distance 8193 reads from
    // positions 0 to 3 and copies 0, 1, 2, 3.
    symbols.match(4, 28, 0); // distance 8193
    const Decoded d = decode(out.bytes(), 5, false, history);
    ASSERT_EQ(d.result, 5);
    EXPECT_EQ(d.window[8192], 'a');
    EXPECT_EQ(d.window[8193], 0);
    EXPECT_EQ(d.window[8196], 3);
}

TEST(BlockDecoder, SetsChangeAtEndOfSetAndDecodingStopsWhenNoneIsLeft) {
    CodeSet first = CodeSet::everything();
    // The second set codes only 'x' (1 bit), 'y' and symbol 256 (2 bits each), a complete code
    // because 1/2 + 1/4 + 1/4 = 1.
    CodeSet second{Bytes(344, 0)};
    second.lengths['x'] = 1;
    second.lengths[256] = 2;
    second.lengths['y'] = 2;
    const CodeSet sets[] = {first, second};
    BitWriter out;
    imptest::writeSets(out, 1, sets);
    SymbolWriter symbols(out, 1, first.lengths);
    symbols.literals(asBytes("ab"));
    symbols.endOfSet();
    symbols.useSet(second.lengths);
    symbols.literals(asBytes("xyx"));
    symbols.endOfSet();
    // Zero bits after the last symbol, so the reader has bits to spare past it.
    out.put(0, 16);
    const Decoded d = decode(out.bytes(), 10, false);
    // Only 5 bytes come out even though 10 were allowed, because no set is left after the second
    // one ends.
    ASSERT_EQ(d.result, 5);
    EXPECT_EQ(text(d.window, 0, 5), "abxyx");
}

// Lengths of a random complete code (every bit string starts with one code)
// for `used` of the symbols: grown from one empty code by splitting a random
// code in two, so that codes of every depth up to 16 bits and long codes
// that share their first bits occur.
Bytes completeCode(std::mt19937& random, std::size_t symbols, std::size_t used,
                   std::span<const unsigned> required = {}) {
    std::vector<unsigned> leaves{0};
    while (leaves.size() < used) {
        const std::size_t i = random() % leaves.size();
        // Leaves at depth 16 are never split, which caps code lengths at 16 bits.
        if (leaves[i] == 16) continue;
        // Splitting a leaf deepens it by one and adds a sibling at the same depth, so the code
        // stays complete: {0} becomes {1,1}, then {2,1,2}.
        ++leaves[i];
        leaves.push_back(leaves[i]);
    }
    std::vector<unsigned> order(symbols);
    for (unsigned i = 0; i < symbols; ++i) order[i] = i;
    std::shuffle(order.begin(), order.end(), random);
    // The required symbols first, so they surely get a code.
    for (std::size_t r = 0; r < required.size(); ++r)
        std::iter_swap(order.begin() + static_cast<std::ptrdiff_t>(r),
                       std::find(order.begin(), order.end(), required[r]));
    Bytes lengths(symbols, 0);
    // The first `used` symbols in the shuffled order get the leaf depths; all others keep length 0
    // and have no code.
    for (std::size_t i = 0; i < used; ++i) lengths[order[i]] = static_cast<std::uint8_t>(leaves[i]);
    return lengths;
}

TEST(BlockDecoder, CompleteCodesOfEveryShapeDecode) {
    std::mt19937 random(5);
    // Length symbols 2 to 10, which the matches below use.
    const unsigned lengthSymbols[] = {257, 258, 259, 260, 261, 262, 263, 264, 265};
    for (int round = 0; round < 40; ++round) {
        CodeSet set{Bytes(kShortSetSize, 0)};
        // Between 100 and 279 literal/length symbols get codes, always including length symbols
        // 257 to 265.
        const Bytes literal = completeCode(random, 288, 100 + random() % 180, lengthSymbols);
        const Bytes far =
            completeCode(random, kDistanceAlphabetSizes[0], kDistanceAlphabetSizes[0]);
        const Bytes near =
            completeCode(random, kDistanceAlphabetSizes[1], kDistanceAlphabetSizes[1]);
        std::copy(literal.begin(), literal.end(), set.lengths.begin());
        std::copy(far.begin(), far.end(), set.lengths.begin() + kDistanceSetOffsets[0]);
        std::copy(near.begin(), near.end(), set.lengths.begin() + kDistanceSetOffsets[1]);
        std::vector<std::uint8_t> bytes;
        for (unsigned b = 0; b < 256; ++b)
            if (literal[b]) bytes.push_back(static_cast<std::uint8_t>(b));
        // Every coded symbol may fall at 256 or above, leaving no byte to write as a literal; such
        // a round is skipped.
        if (bytes.empty()) continue;

        BitWriter out;
        imptest::writeSets(out, 2, std::span(&set, 1));
        SymbolWriter symbols(out, 2, set.lengths);
        Bytes expected;
        while (expected.size() < 3000) {
            // The first 64 bytes are all literals so that early matches have something to copy
            // from. After that, about one symbol in three is a match.
            if (expected.size() < 64 || random() % 3 != 0) {
                const std::uint8_t b = bytes[random() % bytes.size()];
                symbols.literal(b);
                expected.push_back(b);
                continue;
            }
            // A match at the base distance of a random distance symbol (no
            // repeats) that reaches no further back than the output.
            const std::uint32_t length = 2 + random() % 9;
            // A length-2 match takes its distance from alphabet 1, and longer matches use alphabet
            // 0, matching how type 2 splits them.
            const unsigned alphabet = length == 2 ? 1 : 0;
            const unsigned symbol = 2 + random() % (kDistanceAlphabetSizes[alphabet] - 2);
            // Symbols 2 to 5 stand for distances 1 to 4; from symbol 6 on, the distance is the
            // table base with zero extra bits.
            const std::uint32_t distance = symbol < 6 ? symbol - 1 : kDistanceCodes[symbol].base;
            if (distance > expected.size()) continue;
            symbols.match(length, symbol, 0);
            for (std::uint32_t i = 0; i < length; ++i)
                expected.push_back(expected[expected.size() - distance]);
        }
        // Trailing zero bits so the reader never runs dry at the last symbol.
        out.put(0, 32);
        const auto u = static_cast<std::uint32_t>(expected.size());
        const Decoded d = decode(out.bytes(), u, false);
        ASSERT_EQ(d.result, static_cast<int>(u)) << "round " << round;
        ASSERT_EQ(d.window, expected) << "round " << round;
    }
}

TEST(BlockDecoder, DeltaFilterOverMarkedRegionsAndItsUndo) {
    struct Case {
        std::function<void(SymbolWriter&)> symbols;
        Bytes raw;
        Bytes filtered;
        std::uint32_t keep;
        Bytes afterUndo;
    };
    // Case traces. Case 1: marker 1 makes 1, 1, 1 into 6, 7, 8, and marker 0 stops the sum before
    // the 7s. Case 2: 10+1, 20+2, 30+11 and 40+22 give 11, 22, 41, 62. Case 3: the first three
    // bytes have nothing 3 back, then 4+1 = 5 and 5+2 = 7.
    const Case cases[] = {
        // d = 0 ends the region before it and filters nothing.
        {[](SymbolWriter& s) {
             s.literal(5);
             s.marker(1);
             s.literals(Bytes{1, 1, 1});
             s.marker(0);
             s.literals(Bytes{7, 7});
         },
         {5, 1, 1, 1, 7, 7},
         {5, 6, 7, 8, 7, 7},
         6,
         {5, 1, 1, 1, 7, 7}},
        // The last region runs to the end; the undo of the last three bytes
        // leaves the earlier ones filtered.
        {[](SymbolWriter& s) {
             s.literals(Bytes{1, 2});
             s.marker(2);
             s.literals(Bytes{10, 20, 30, 40});
         },
         {1, 2, 10, 20, 30, 40},
         {1, 2, 11, 22, 41, 62},
         3,
         {1, 2, 11, 20, 30, 40}},
        // A region at the window start has no byte d back for its first
        // positions; those stay as they are.
        {[](SymbolWriter& s) {
             s.marker(3);
             s.literals(Bytes{1, 2, 3, 4, 5});
         },
         {1, 2, 3, 4, 5},
         {1, 2, 3, 5, 7},
         5,
         {1, 2, 3, 4, 5}},
    };
    for (const Case& c : cases) {
        BitWriter out;
        const CodeSet set = CodeSet::everything();
        imptest::writeSets(out, 2, std::span(&set, 1));
        SymbolWriter symbols(out, 2, set.lengths);
        c.symbols(symbols);
        const auto u = static_cast<std::uint32_t>(c.filtered.size());

        Decoded d = decode(out.bytes(), u, true);
        ASSERT_EQ(d.result, static_cast<int>(u));
        EXPECT_EQ(d.window, c.filtered);
        // The filter is undone over only the last `keep` bytes of the block. In case 2, keep 3
        // restores 20, 30, 40 and leaves the 11.
        undoDelta(d.window, u, c.keep, d.markers);
        EXPECT_EQ(d.window, c.afterUndo);

        // Without the filter (a directory block) markers are read and ignored.
        const Decoded plain = decode(out.bytes(), u, false);
        ASSERT_EQ(plain.result, static_cast<int>(u));
        EXPECT_EQ(plain.window, c.raw);
    }
}

TEST(BlockDecoder, LongDeltaRegionsOfEveryDistance) {
    // Regions long enough to be summed many bytes at a time, of lengths that
    // leave every remainder, after a region of another distance.
    std::mt19937 random(11);
    for (unsigned d = 1; d <= 7; ++d) {
        for (std::size_t length : {std::size_t{15}, std::size_t{16}, std::size_t{47},
                                   std::size_t{100}, std::size_t{333}}) {
            // 9 plain bytes, then 20 filtered at distance 8 − d, then the rest filtered at
            // distance d.
            Bytes raw(9 + 20 + length);
            for (auto& b : raw) b = static_cast<std::uint8_t>(random());
            BitWriter out;
            const CodeSet set = CodeSet::everything();
            imptest::writeSets(out, 2, std::span(&set, 1));
            SymbolWriter symbols(out, 2, set.lengths);
            symbols.literals(std::span(raw).first(9));
            symbols.marker(8 - d);
            symbols.literals(std::span(raw).subspan(9, 20));
            symbols.marker(d);
            symbols.literals(std::span(raw).subspan(29));
            const auto u = static_cast<std::uint32_t>(raw.size());

            Bytes filtered = raw;
            for (std::size_t x = 9; x < 29; ++x)
                filtered[x] = static_cast<std::uint8_t>(filtered[x] + filtered[x - (8 - d)]);
            for (std::size_t x = 29; x < filtered.size(); ++x)
                filtered[x] = static_cast<std::uint8_t>(filtered[x] + filtered[x - d]);
            Decoded decoded = decode(out.bytes(), u, true);
            ASSERT_EQ(decoded.result, static_cast<int>(u));
            EXPECT_EQ(decoded.window, filtered) << d << " " << length;
            // Undoing across the whole block must give back exactly the random input.
            undoDelta(decoded.window, u, u, decoded.markers);
            EXPECT_EQ(decoded.window, raw) << d << " " << length;
        }
    }
}

TEST(BlockDecoder, BlocksThatCannotBeDecodedSafelyAreRefused) {
    struct Case {
        const char* what;
        unsigned type;
        bool withSet;
        std::function<void(SymbolWriter&)> symbols;
    };
    const Case cases[] = {
        {"more than 1024 delta markers", 2, true,
         [](SymbolWriter& s) {
             // 1025 markers, one more than the 1024 allowed.
             for (int i = 0; i < 1025; ++i) s.marker(1);
             s.literal(1);
         }},
        {"a length-2 match in a type-1 block", 1, true,
         [](SymbolWriter& s) {
             s.literal(1);
             s.matchAt(2, 1);
         }},
        {"a type-3 block without sets", 3, false, [](SymbolWriter&) {}},
    };
    for (const Case& c : cases) {
        BitWriter out;
        const CodeSet set = CodeSet::everything(c.type == 3 ? 372 : 344);
        if (c.withSet)
            imptest::writeSets(out, c.type, std::span(&set, 1));
        else
            imptest::writeSets(out, c.type, {});
        SymbolWriter symbols(out, c.type, set.lengths);
        c.symbols(symbols);
        // Each case must be refused with -3 rather than decoded in part.
        EXPECT_EQ(decode(out.bytes(), 16, true).result, -3) << c.what;
    }
}

TEST(BlockDecoder, AnEmptyBlockPutsNoSetToUse) {
    // Distance alphabet 0 needs more overflow nodes than it may have, so its
    // table cannot be built; a block that produces nothing never builds it.
    CodeSet set = CodeSet::everything();
    // All 42 symbols of alphabet 0 get 16-bit codes, which makes the set's table impossible to
    // build.
    std::fill(set.lengths.begin() + 288, set.lengths.begin() + 330, std::uint8_t{16});
    BitWriter out;
    imptest::writeSets(out, 2, std::span(&set, 1));
    // The symbols are written with the unchanged lengths; the decoder fails before their bits
    // matter.
    SymbolWriter symbols(out, 2, CodeSet::everything().lengths);
    symbols.literal('x');
    // Zero bytes asked for: nothing is decoded, so the bad table is never needed and the result is
    // 0. Asking for one byte forces the table to be built, and the block is refused.
    EXPECT_EQ(decode(out.bytes(), 0, true).result, 0);
    EXPECT_EQ(decode(out.bytes(), 1, true).result, -3);
}

TEST(BlockDecoder, AWindowTooSmallForTheBlockIsRefused) {
    const Bytes stream = {0x01};
    MemoryStream input;
    input.attach(stream.data(), 1);
    BitReader bits;
    bits.resetBits(&input);
    std::uint8_t window[8];
    // Start 4 plus 5 bytes needs 9, but the window holds 8, so the block is refused before any bit
    // is read.
    EXPECT_EQ(decodeBlock(bits, window, 4, 5, nullptr), -3);
}

} // namespace
