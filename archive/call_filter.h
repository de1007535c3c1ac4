// SPDX-License-Identifier: GPL-3.0-or-later
// Turns the operands of x86 call instructions (opcode 0xE8) of an extracted
// member back from the absolute positions its packer stored into relative
// displacements, while the member streams out of the decoding window.
#pragma once

#include "archive/memory_stream.h"

#include <cstdint>
#include <span>

class CallTranslator {
public:
    // Mode 0 copies, 2 translates 16-bit operands, 4 translates 32-bit ones.
    void start(std::int32_t mode);

    // Hands on one piece of the content: position is the content position of
    // its first byte, memberSize the whole content's size N. Pieces arrive in
    // order; an opcode whose operand reaches into the next piece is held back
    // until that piece arrives. The result is the same however the content is
    // cut into pieces.
    void translateCalls(std::span<const std::uint8_t> piece, std::uint32_t position,
                        std::uint32_t memberSize, bool last, MemoryStream& output);

    // Writes whatever is held back unchanged; for content that ended before
    // its announced size, whose last operand never arrived.
    void flush(MemoryStream& output);

    std::int32_t callMode = 0;
    std::int32_t callCarryCount = 0;
    // The held-back opcode and the operand bytes seen so far.
    std::uint8_t callCarry[8] = {};

private:
    void translateOperand(std::uint8_t* operand, std::uint64_t operandPosition) const;

    std::uint64_t carryPosition_ = 0;
    std::uint32_t memberSize_ = 0;
};

// Staging size for translated output: each write hands on at most this much.
inline constexpr std::uint32_t kCallStagingSize = 16384;
