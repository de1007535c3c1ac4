// SPDX-License-Identifier: GPL-3.0-or-later
#include "archive/bit_reader.h"

#include <typeinfo>

void BitReader::resetBits(MemoryStream* source) {
    resetBits(source, source && typeid(*source) == typeid(MemoryStream));
}

void BitReader::resetBits(MemoryStream* source, bool readsInPlace) {
    input = source;
    inPlace = readsInPlace && source;
    readPointer = refillBuffer;
    readEnd = refillBuffer;
    bitBuffer = 0;
    bitCount = 0;
    inputExhausted = false;
}

void BitReader::refillSlowly() {
    // Clear whatever lies above the valid bits: the bytes added below may
    // come from a fresh pull rather than from what a wide load saw.
    bitBuffer &= (std::uint64_t{1} << bitCount) - 1;
    while (bitCount <= 56) {
        if (readPointer == readEnd) {
            readPointer = refillBuffer;
            if (!inputExhausted && input) {
                const std::uint32_t got = input->read(refillBuffer, sizeof refillBuffer);
                readEnd = refillBuffer + got;
                inputExhausted = input->eof();
            }
            // A pull that delivered nothing (the input ended right at the
            // previous pull's end) leaves that pull's 256 bytes in the buffer;
            // they come around from its start like the remains of a short
            // pull, instead of walking on past the buffer's end.
            if (readEnd == refillBuffer) readEnd = refillBuffer + sizeof refillBuffer;
        }
        bitBuffer |= std::uint64_t{*readPointer++} << bitCount;
        bitCount += 8;
    }
}
