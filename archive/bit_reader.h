// SPDX-License-Identifier: GPL-3.0-or-later
// The bit reader that serves every block of an IMP archive.
//
// Bits are taken least-significant first: a byte supplies its bit 0 first,
// and an n-bit field is the number whose bit 0 was read first. Input is
// pulled from the stream 256 bytes at a time into refillBuffer; once a pull
// comes up short, later pulls hand out the bytes of that last pull again from
// its start, over and over, so reading never fails (a well-formed block never
// consumes such filler; its header bounds it). A pull that delivers no byte at
// all leaves the whole buffer as it was, and all 256 bytes in it come around
// (the previous pull's bytes; zeros in a reader that never pulled any).
//
// Each reader keeps its own accumulator, so independent readers may decode at
// the same time on different threads.
//
// A pull from a stream that is a plain MemoryStream (its read not replaced)
// is a copy of the next 256 bytes of its memory. The block decoder's fast
// loop then reads those bytes where they lie instead (inPlace), and hands
// back a refill buffer, read pointer and stream position exactly as the
// pulls would have left them.
#pragma once

#include "archive/memory_stream.h"

#include <bit>
#include <cstdint>
#include <cstring>

class BitReader {
public:
    // Binds the input, empties the refill buffer and the accumulator. The
    // input's bytes are read in place when it is a MemoryStream itself; a
    // caller that knows its stream's read to be MemoryStream's own says so.
    void resetBits(MemoryStream* source);
    void resetBits(MemoryStream* source, bool readsInPlace);

    // Makes at least n bits valid (n up to 56) and returns the accumulator;
    // the caller masks the low n bits.
    std::uint64_t peekBits(unsigned n) {
        if (bitCount < n) refill();
        return bitBuffer;
    }
    void dropBits(unsigned n) {
        bitBuffer >>= n;
        bitCount -= n;
    }
    // Reads an n-bit field (n up to 32).
    std::uint32_t readBits(unsigned n) {
        const std::uint64_t value = peekBits(n) & ((std::uint64_t{1} << n) - 1);
        dropBits(n);
        return static_cast<std::uint32_t>(value);
    }

    // Tops the accumulator up to at least 56 valid bits. While eight bytes
    // lie in the refill buffer this is one unaligned load; the buffer's end
    // and the input's end take the byte-at-a-time path.
    void refill() {
        if (bitCount >= 56) return;
        if (readEnd - readPointer >= 8) {
            std::uint64_t next;
            std::memcpy(&next, readPointer, 8);
            if constexpr (std::endian::native == std::endian::big) next = byteswap64(next);
            // Bits above bitCount are either zero or the very bits that follow,
            // so or-ing the next eight bytes in is exact.
            bitBuffer |= next << bitCount;
            readPointer += (63 - bitCount) >> 3;
            bitCount |= 56;
            return;
        }
        refillSlowly();
    }

    std::uint64_t bitBuffer = 0;
    unsigned bitCount = 0;
    std::uint8_t refillBuffer[256] = {};
    const std::uint8_t* readPointer = refillBuffer;
    const std::uint8_t* readEnd = refillBuffer;
    bool inputExhausted = false;
    MemoryStream* input = nullptr;
    bool inPlace = false;

private:
    void refillSlowly();
    static std::uint64_t byteswap64(std::uint64_t v) {
        v = ((v & 0x00FF00FF00FF00FFull) << 8) | ((v >> 8) & 0x00FF00FF00FF00FFull);
        v = ((v & 0x0000FFFF0000FFFFull) << 16) | ((v >> 16) & 0x0000FFFF0000FFFFull);
        return (v << 32) | (v >> 32);
    }
};
