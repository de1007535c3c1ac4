#include "archive/bit_reader.h"

void BitReader::resetBits(MemoryStream* source) {
    input = source;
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
            if (readEnd == refillBuffer) {
                // Nothing was ever pulled into the buffer: supply zeros.
                bitCount += 8;
                continue;
            }
        }
        bitBuffer |= std::uint64_t{*readPointer++} << bitCount;
        bitCount += 8;
    }
}
