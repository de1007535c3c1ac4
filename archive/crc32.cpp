/*
 * Builds the reflected CRC-32 table and updates a CRC byte by byte, complementing before and after
 * so a result passed back in continues the same checksum.
 */
#include "archive/crc32.h"

Crc32Table makeCrc32Table() {
    Crc32Table table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t value = i;
        for (int bit = 0; bit < 8; ++bit) value = (value >> 1) ^ ((value & 1) ? 0xEDB88320u : 0u);
        table[i] = value;
    }
    return table;
}

const Crc32Table& crc32Table() {
    // Built on the first call only, once even with concurrent callers.
    static const Crc32Table table = makeCrc32Table();
    return table;
}

std::uint32_t crc32Update(const Crc32Table& table, std::uint32_t crc,
                          std::span<const std::uint8_t> bytes) {
    std::uint32_t value = ~crc;
    for (std::uint8_t byte : bytes) value = (value >> 8) ^ table[(value ^ byte) & 0xFF];
    return ~value;
}

std::uint32_t crc32Update(std::uint32_t crc, std::span<const std::uint8_t> bytes) {
    return crc32Update(crc32Table(), crc, bytes);
}
