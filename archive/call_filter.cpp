// SPDX-License-Identifier: GPL-3.0-or-later
#include "archive/call_filter.h"

#include "archive/imp_format.h"
#include "common/byte_order.h"

#include <algorithm>
#include <climits>
#include <cstring>

void CallTranslator::start(std::int32_t mode) {
    callMode = mode;
    callCarryCount = 0;
    carryPosition_ = 0;
}

void CallTranslator::translateOperand(std::uint8_t* operand, std::uint64_t operandPosition) const {
    if (callMode == 2) {
        const std::uint16_t u = le16(operand);
        putLe16(operand, static_cast<std::uint16_t>(u - operandPosition));
        return;
    }
    const auto v = static_cast<std::int32_t>(le32(operand));
    const auto n = static_cast<std::int64_t>(memberSize_);
    const auto p = static_cast<std::int64_t>(operandPosition);
    std::int64_t translated;
    if (v >= 0 && v < n)
        translated = v - p;
    else if (v < 0 && v >= -p)
        translated = n - 1 - p - v;
    else
        return;
    putLe32(operand, static_cast<std::uint32_t>(translated));
}

void CallTranslator::translateCalls(std::span<const std::uint8_t> piece, std::uint32_t position,
                                    std::uint32_t memberSize, bool last, MemoryStream& output) {
    memberSize_ = memberSize;
    const auto m = static_cast<std::uint32_t>(callMode);
    if (m != 2 && m != 4) {
        output.write(piece.data(), static_cast<std::uint32_t>(piece.size()));
        return;
    }
    std::size_t i = 0;
    // Complete a held-back opcode with the first bytes of this piece.
    if (callCarryCount > 0) {
        while (static_cast<std::uint32_t>(callCarryCount) < m + 1 && i < piece.size())
            callCarry[callCarryCount++] = piece[i++];
        if (static_cast<std::uint32_t>(callCarryCount) < m + 1) {
            if (last) flush(output);
            return;
        }
        translateOperand(callCarry + 1, carryPosition_ + 1);
        output.write(callCarry, m + 1);
        callCarryCount = 0;
    }

    // The translated bytes are staged right where they go in output when it
    // can take the whole rest of the piece, as one write of it would make
    // room; else in a buffer of our own, written whenever it fills.
    std::uint8_t buffer[kCallStagingSize];
    std::uint8_t* staging = buffer;
    std::size_t stagingSize = kCallStagingSize;
    const std::uint64_t direct =
        std::uint64_t{static_cast<std::uint32_t>(output.position)} + (piece.size() - i);
    const bool inOutput = direct <= static_cast<std::uint64_t>(INT32_MAX) &&
                          output.reserve(static_cast<std::uint32_t>(direct));
    if (inOutput) {
        staging = output.data + output.position;
        stagingSize = piece.size() - i + m + 1;
    }
    std::uint32_t staged = 0;
    const std::uint64_t base = std::uint64_t{position};
    while (i < piece.size()) {
        // Keep room for one opcode with its operand after the copied run.
        if (staged + m + 2 > stagingSize) {
            output.write(staging, staged);
            staged = 0;
        }
        // Copy up to the next opcode in one go.
        const std::size_t room = stagingSize - staged - (m + 1);
        const std::size_t span = std::min(piece.size() - i, room);
        const auto* hit =
            static_cast<const std::uint8_t*>(std::memchr(piece.data() + i, kCallOpcode, span));
        const std::size_t run = hit ? static_cast<std::size_t>(hit - (piece.data() + i)) : span;
        std::memcpy(staging + staged, piece.data() + i, run);
        staged += static_cast<std::uint32_t>(run);
        i += run;
        if (!hit) continue;

        const std::uint64_t at = base + i;
        if (at + m >= memberSize) {
            // Too close to the end of the content to carry an operand.
            staging[staged++] = kCallOpcode;
            ++i;
            continue;
        }
        if (piece.size() - i < m + 1) {
            // The operand runs into the next piece: hold the rest back.
            carryPosition_ = at;
            callCarryCount = static_cast<std::int32_t>(piece.size() - i);
            std::memcpy(callCarry, piece.data() + i, piece.size() - i);
            break;
        }
        std::memcpy(staging + staged, piece.data() + i, m + 1);
        translateOperand(staging + staged + 1, at + 1);
        staged += m + 1;
        i += m + 1;
    }
    if (inOutput && staged) {
        // What output.write would have done with the staged bytes.
        output.position += static_cast<std::int32_t>(staged);
        output.length = std::max(output.length, static_cast<std::uint32_t>(output.position));
    } else if (staged && !inOutput) {
        output.write(staging, staged);
    }
    if (last) flush(output);
}

void CallTranslator::flush(MemoryStream& output) {
    if (callCarryCount > 0) output.write(callCarry, static_cast<std::uint32_t>(callCarryCount));
    callCarryCount = 0;
}
