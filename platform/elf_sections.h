// SPDX-License-Identifier: GPL-3.0-or-later
// Sections of an ELF file (64-bit, little-endian), found by name in its
// section table. The viewer reads its own content section with this, and
// the zavex-nfo commands read and rewrite built viewers with it. Every
// offset and size read from the file is checked against the file first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace zavex::platform {

struct ElfSection {
    std::size_t offset = 0;
    std::size_t size = 0;
};

// True when image starts like an ELF file.
bool isElf(std::span<const std::uint8_t> image);

// The section's bytes in the file. False when the image is not a 64-bit
// little-endian ELF, its section table is damaged or cut short, the section
// is missing, or it has no bytes in the file (SHT_NOBITS).
bool findElfSection(std::span<const std::uint8_t> image, const char* name, ElfSection& section);

} // namespace zavex::platform
