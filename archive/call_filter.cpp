// SPDX-License-Identifier: GPL-3.0-or-later
#include "archive/call_filter.h"

#include "archive/imp_format.h"
#include "common/byte_order.h"

#include <algorithm>
#include <climits>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

// The position of the first opcode in bytes[from, n), or n. Opcodes are a
// few dozen bytes apart in machine code: sixteen bytes are compared at once
// where the processor can, without a call per opcode.
std::size_t nextOpcode(const std::uint8_t* bytes, std::size_t from, std::size_t n) {
#ifdef __SSE2__
    const __m128i opcode = _mm_set1_epi8(static_cast<char>(kCallOpcode));
    for (; n - from >= 16; from += 16) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + from));
        if (const int hits = _mm_movemask_epi8(_mm_cmpeq_epi8(chunk, opcode)))
            return from + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(hits)));
    }
#endif
    const void* hit = from < n ? std::memchr(bytes + from, kCallOpcode, n - from) : nullptr;
    return hit ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - bytes) : n;
}

} // namespace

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

    // The rest of the piece is copied at once right where it goes in output
    // (as one write of it would make room) and its operands translated
    // there; when output cannot make room, through a buffer of our own, a
    // buffer's worth at a time.
    std::uint8_t buffer[kCallStagingSize];
    while (i < piece.size()) {
        const std::size_t rest = piece.size() - i;
        const std::uint64_t end = std::uint64_t{static_cast<std::uint32_t>(output.position)} + rest;
        const bool inOutput = end <= static_cast<std::uint64_t>(INT32_MAX) &&
                              output.reserve(static_cast<std::uint32_t>(end));
        std::uint8_t* const to = inOutput ? output.data + output.position : buffer;
        const std::size_t n = inOutput ? rest : std::min<std::size_t>(rest, kCallStagingSize);
        std::memcpy(to, piece.data() + i, n);
        // Bytes of `to` that are final, and of the piece that are taken: all
        // of them, unless an operand reaches past them.
        std::size_t done = n;
        std::size_t taken = n;
        for (std::size_t k = nextOpcode(to, 0, n); k < n; k = nextOpcode(to, k, n)) {
            const std::uint64_t at = std::uint64_t{position} + i + k;
            if (at + m >= memberSize) {
                // Too close to the end of the content to carry an operand.
                ++k;
                continue;
            }
            if (k + m + 1 > n) {
                done = k;
                taken = k;
                if (i + k + m + 1 > piece.size()) {
                    // The operand runs into the next piece: hold the rest back.
                    carryPosition_ = at;
                    taken = piece.size() - i;
                    callCarryCount = static_cast<std::int32_t>(taken - k);
                    std::memcpy(callCarry, piece.data() + i + k, taken - k);
                }
                // Else the buffer ends inside the operand: the next round
                // starts at the opcode.
                break;
            }
            translateOperand(to + k + 1, at + 1);
            k += m + 1;
        }
        if (inOutput) {
            // What output.write would have done with the bytes.
            output.position += static_cast<std::int32_t>(done);
            output.length = std::max(output.length, static_cast<std::uint32_t>(output.position));
        } else {
            output.write(buffer, static_cast<std::uint32_t>(done));
        }
        i += taken;
    }
    if (last) flush(output);
}

void CallTranslator::flush(MemoryStream& output) {
    if (callCarryCount > 0) output.write(callCarry, static_cast<std::uint32_t>(callCarryCount));
    callCarryCount = 0;
}
