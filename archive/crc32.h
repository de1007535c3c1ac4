// CRC-32 as zlib and ISO-HDLC compute it: reflected polynomial 0xEDB88320,
// initial value all ones, final complement. Header only, so that the packer
// computes its checks with the very code the reader compares them with.
#pragma once

#include <array>
#include <cstdint>
#include <span>

using Crc32Table = std::array<std::uint32_t, 256>;

inline constexpr std::uint32_t kCrc32Polynomial = 0xEDB88320u;

// Entry i is i shifted right eight times, each shift followed by an
// exclusive-or with the polynomial when the bit shifted out was 1.
constexpr Crc32Table makeCrc32Table() {
    Crc32Table table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t value = i;
        for (int bit = 0; bit < 8; ++bit)
            value = (value >> 1) ^ ((value & 1) ? kCrc32Polynomial : 0u);
        table[i] = value;
    }
    return table;
}

// One table for the whole process, built at compile time.
inline constexpr Crc32Table kCrc32Table = makeCrc32Table();

inline const Crc32Table& crc32Table() {
    return kCrc32Table;
}

// Continues a CRC over more bytes, zlib style: crc32Update(0, all) equals
// crc32Update(crc32Update(0, head), tail).
inline std::uint32_t crc32Update(const Crc32Table& table, std::uint32_t crc,
                                 std::span<const std::uint8_t> bytes) {
    std::uint32_t value = ~crc;
    for (std::uint8_t byte : bytes) value = (value >> 8) ^ table[(value ^ byte) & 0xFF];
    return ~value;
}

inline std::uint32_t crc32Update(std::uint32_t crc, std::span<const std::uint8_t> bytes) {
    return crc32Update(kCrc32Table, crc, bytes);
}

// The CRC-32 of one block of bytes.
inline std::uint32_t crc32(std::span<const std::uint8_t> bytes) {
    return crc32Update(0, bytes);
}
