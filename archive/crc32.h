// CRC-32 as zlib and ISO-HDLC compute it: reflected polynomial 0xEDB88320,
// initial value all ones, final complement.
#pragma once

#include <array>
#include <cstdint>
#include <span>

using Crc32Table = std::array<std::uint32_t, 256>;

// Entry i is i shifted right eight times, each shift followed by an
// exclusive-or with the polynomial when the bit shifted out was 1.
Crc32Table makeCrc32Table();

// One table for the whole process, built on first use.
const Crc32Table& crc32Table();

// Continues a CRC over more bytes, zlib style: crc32Update(0, all) equals
// crc32Update(crc32Update(0, head), tail).
std::uint32_t crc32Update(std::uint32_t crc, std::span<const std::uint8_t> bytes);
std::uint32_t crc32Update(const Crc32Table& table, std::uint32_t crc,
                          std::span<const std::uint8_t> bytes);

// The CRC-32 of one block of bytes.
inline std::uint32_t crc32(std::span<const std::uint8_t> bytes) {
    return crc32Update(0, bytes);
}
