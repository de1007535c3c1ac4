#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// Sections of a built viewer, found by name in its ELF (64-bit,
// little-endian) section table. Every offset and size read from the file is
// checked against the file before use.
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
