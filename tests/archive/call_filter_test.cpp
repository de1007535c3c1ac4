// SPDX-License-Identifier: GPL-3.0-or-later
#include "archive/call_filter.h"
#include "common/byte_order.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Runs a new CallTranslator, started in the given mode, over content cut into pieces of pieceSize
// bytes, the last piece shorter when the size does not divide evenly. Each piece gets its own
// stream position (position plus its offset), the total size n, and a last flag that only the
// piece reaching the end gets. Empty content makes no call and returns nothing.
Bytes run(int mode, const Bytes& content, std::uint32_t n, std::uint32_t position,
          std::size_t pieceSize) {
    CallTranslator calls;
    calls.start(mode);
    MemoryStream output;
    for (std::size_t at = 0; at < content.size(); at += pieceSize) {
        const std::size_t size = std::min(pieceSize, content.size() - at);
        calls.translateCalls(std::span(content).subspan(at, size),
                             position + static_cast<std::uint32_t>(at), n,
                             at + size == content.size(), output);
    }
    return Bytes(output.data, output.data + output.size());
}

// The whole-content result, written out plainly.
Bytes reference(int mode, Bytes content) {
    // Each E8 with at least mode bytes after it has the operand that follows rewritten; p is the
    // offset of the operand's first byte. In mode 4 only an operand v with 0 ≤ v < n or -p ≤ v < 0
    // changes. For example, with n = 100, v = 0x10 at p = 1 becomes 0x0F, and v = -1 becomes 100 -
    // 1 - 1 + 1 = 99.
    const auto n = static_cast<std::int64_t>(content.size());
    for (std::int64_t i = 0; i < n; ++i) {
        if (content[static_cast<std::size_t>(i)] != 0xE8 || i + mode >= n) continue;
        const std::int64_t p = i + 1;
        std::uint8_t* op = &content[static_cast<std::size_t>(p)];
        if (mode == 2) {
            putLe16(op, static_cast<std::uint16_t>(le16(op) - p));
        } else {
            const auto v = static_cast<std::int32_t>(le32(op));
            std::int64_t t = v;
            if (v >= 0 && v < n)
                t = v - p;
            else if (v < 0 && v >= -p)
                t = n - 1 - p - v;
            putLe32(op, static_cast<std::uint32_t>(t));
        }
        // Skipping the operand keeps an E8 inside it from being read as another opcode.
        i += mode;
    }
    return content;
}

TEST(CallFilter, OperandsBecomeDisplacements) {
    struct Case {
        const char* what;
        int mode;
        std::uint32_t n;
        std::uint32_t position;
        Bytes in;
        Bytes out;
    };
    // The 16-bit case passes position 10, so the operand sits at 11 and 5 - 11 = -6 gives FA FF;
    // the outputs here are fixed bytes, not computed by reference.
    const Case cases[] = {
        {"32-bit operand inside the content",
         4,
         100,
         0,
         {0xE8, 0x10, 0, 0, 0},
         {0xE8, 0x0F, 0, 0, 0}},
        {"negative operand", 4, 100, 0, {0xE8, 0xFF, 0xFF, 0xFF, 0xFF}, {0xE8, 0x63, 0, 0, 0}},
        {"operand beyond the content stays", 4, 100, 0, {0xE8, 0, 1, 0, 0}, {0xE8, 0, 1, 0, 0}},
        {"negative operand below -P stays",
         4,
         100,
         0,
         {0xE8, 0xFE, 0xFF, 0xFF, 0xFF},
         {0xE8, 0xFE, 0xFF, 0xFF, 0xFF}},
        {"16-bit operand", 2, 100, 10, {0xE8, 0x05, 0x00}, {0xE8, 0xFA, 0xFF}},
        {"an operand byte E8 is not an opcode",
         4,
         300,
         0,
         {0xE8, 0xE8, 0, 0, 0},
         {0xE8, 0xE7, 0, 0, 0}},
        {"an opcode among the last M bytes stays",
         4,
         5,
         0,
         {0, 0, 0xE8, 0x01, 0},
         {0, 0, 0xE8, 0x01, 0}},
        {"mode 0 copies", 0, 5, 0, {0xE8, 0x10, 0, 0, 0}, {0xE8, 0x10, 0, 0, 0}},
    };
    // Each case runs whole and then byte by byte, so the translator must hold an opcode back until
    // its operand's bytes arrive in later pieces.
    for (const Case& c : cases) {
        EXPECT_EQ(run(c.mode, c.in, c.n, c.position, c.in.size()), c.out) << c.what;
        EXPECT_EQ(run(c.mode, c.in, c.n, c.position, 1), c.out) << c.what << ", byte pieces";
    }
}

TEST(CallFilter, AnyCuttingIntoPiecesGivesTheWholeContentResult) {
    std::mt19937 random(7);
    Bytes content(40000);
    for (auto& b : content) b = (random() % 5 == 0) ? 0xE8 : static_cast<std::uint8_t>(random());
    // Operands that point inside the content, so translation happens often.
    for (std::size_t i = 0; i + 4 < content.size(); i += 97) {
        content[i] = 0xE8;
        content[i + 1] = static_cast<std::uint8_t>(i);
        content[i + 2] = static_cast<std::uint8_t>(i >> 8);
        content[i + 3] = 0;
        content[i + 4] = 0;
    }
    // An E8 with only one byte after it must come out unchanged in both modes.
    content[content.size() - 2] = 0xE8;
    const auto n = static_cast<std::uint32_t>(content.size());
    for (int mode : {2, 4}) {
        const Bytes expected = reference(mode, content);
        // Guards against content in which nothing gets translated, which would make the comparison
        // meaningless.
        ASSERT_NE(expected, content);
        // Pieces smaller than an operand (1, 2, 3) and odd larger sizes split operands at many
        // different offsets.
        for (std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{5},
                                  std::size_t{4093}, std::size_t{16381}, content.size()})
            EXPECT_EQ(run(mode, content, n, 0, piece), expected) << mode << " " << piece;
    }
}

TEST(CallFilter, HeldBackBytesAreFlushedWhenContentEndsEarly) {
    // The announced size is larger than what arrives: the opcode waits for an
    // operand that never comes and is written as it is at the end.
    CallTranslator calls;
    calls.start(4);
    MemoryStream output;
    const Bytes piece = {1, 2, 0xE8, 7};
    // With the last flag false, bytes 1 and 2 come out, while E8 and 7 wait because the four
    // operand bytes cannot have arrived yet.
    calls.translateCalls(piece, 0, 100, false, output);
    EXPECT_EQ(output.size(), 2u);
    calls.flush(output);
    EXPECT_EQ(Bytes(output.data, output.data + output.size()), piece);
}

} // namespace
