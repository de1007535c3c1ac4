// SPDX-License-Identifier: GPL-3.0-or-later
// CRC-32 as zlib and ISO-HDLC compute it: reflected polynomial 0xEDB88320,
// initial value all ones, final complement. Header only, so that the packer
// computes its checks with the very code the reader compares them with.
#pragma once

#include <array>
#include <cstddef>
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

// Eight tables for eight bytes a step: entry i of table k is the CRC of byte
// i followed by k zero bytes, so eight bytes fold into the value at once.
using Crc32Slices = std::array<Crc32Table, 8>;

constexpr Crc32Slices makeCrc32Slices() {
    Crc32Slices slices{};
    slices[0] = makeCrc32Table();
    for (std::size_t k = 1; k < 8; ++k) {
        for (std::uint32_t i = 0; i < 256; ++i) {
            const std::uint32_t prev = slices[k - 1][i];
            slices[k][i] = (prev >> 8) ^ slices[0][prev & 0xFF];
        }
    }
    return slices;
}

inline constexpr Crc32Slices kCrc32Slices = makeCrc32Slices();

// The same CRC as with kCrc32Table, eight bytes a step: several times quicker
// on the megabytes a packed file can hold.
inline std::uint32_t crc32Update(std::uint32_t crc, std::span<const std::uint8_t> bytes) {
    const Crc32Slices& t = kCrc32Slices;
    std::uint32_t value = ~crc;
    const std::uint8_t* p = bytes.data();
    std::size_t n = bytes.size();
    for (; n >= 8; n -= 8, p += 8) {
        const std::uint32_t lo = value ^ (p[0] | std::uint32_t{p[1]} << 8 |
                                          std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24);
        value = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^
                t[4][lo >> 24] ^ t[3][p[4]] ^ t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
    }
    for (; n > 0; --n, ++p) value = (value >> 8) ^ t[0][(value ^ *p) & 0xFF];
    return ~value;
}

// The CRC-32 of one block of bytes.
inline std::uint32_t crc32(std::span<const std::uint8_t> bytes) {
    return crc32Update(0, bytes);
}
