// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Little-endian reads and writes of the file formats this program handles
// (IMP archives, XM songs, BMP and ICO pictures, the NFO record). Every
// reader and writer in the tree uses these, so the byte order is spelled once.

#include <cstdint>

inline std::uint16_t le16(const std::uint8_t* p) {
    return std::uint16_t(p[0] | (p[1] << 8));
}

inline std::uint32_t le32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
           (std::uint32_t(p[3]) << 24);
}

inline std::uint64_t le64(const std::uint8_t* p) {
    return std::uint64_t(le32(p)) | (std::uint64_t(le32(p + 4)) << 32);
}

inline void putLe16(std::uint8_t* p, std::uint16_t value) {
    p[0] = std::uint8_t(value);
    p[1] = std::uint8_t(value >> 8);
}

inline void putLe32(std::uint8_t* p, std::uint32_t value) {
    putLe16(p, std::uint16_t(value));
    putLe16(p + 2, std::uint16_t(value >> 16));
}

inline void putLe64(std::uint8_t* p, std::uint64_t value) {
    putLe32(p, std::uint32_t(value));
    putLe32(p + 4, std::uint32_t(value >> 32));
}
