// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/elf_sections.h"

#include "common/byte_order.h"

#include <cstring>

namespace zavex::platform {

// Checks only the four magic bytes; class and byte order are tested by findElfSection.
bool isElf(std::span<const std::uint8_t> image) {
    return image.size() >= 4 && std::memcmp(image.data(),
                                            "\x7f"
                                            "ELF",
                                            4) == 0;
}

bool findElfSection(std::span<const std::uint8_t> image, const char* name, ElfSection& section) {
    // 64 bytes is the size of an ELF64 file header, which holds every field read below.
    if (image.size() < 64 || !isElf(image)) return false;
    if (image[4] != 2 || image[5] != 1) return false; // 64-bit, little-endian only
    const std::uint64_t shoff = le64(image.data() + 0x28);
    const std::uint64_t shentsize = le16(image.data() + 0x3a);
    const std::uint64_t shnum = le16(image.data() + 0x3c);
    const std::uint64_t shstrndx = le16(image.data() + 0x3e);
    // Both factors are 16-bit values, so their product cannot overflow. The check keeps the whole
    // section table inside the image, and shentsize >= 64 keeps the fields at 0x18 and 0x20 within
    // each header.
    if (shentsize < 64 || shstrndx >= shnum || shoff > image.size() ||
        shnum * shentsize > image.size() - shoff)
        return false;
    auto header = [&](std::uint64_t i) { return image.data() + shoff + i * shentsize; };
    const std::uint64_t strOff = le64(header(shstrndx) + 0x18);
    const std::uint64_t strSize = le64(header(shstrndx) + 0x20);
    if (strOff > image.size() || strSize > image.size() - strOff) return false;
    const std::size_t nameLength = std::strlen(name);
    for (std::uint64_t i = 0; i < shnum; ++i) {
        const std::uint64_t at = le32(header(i));
        // Comparing nameLength + 1 bytes includes the terminating NUL, so only an exact name
        // matches, not a longer name sharing the prefix. The range check keeps the comparison
        // inside the string table.
        if (at >= strSize || nameLength + 1 > strSize - at) continue;
        if (std::memcmp(image.data() + strOff + at, name, nameLength + 1) != 0) continue;
        const std::uint64_t type = le32(header(i) + 4);
        const std::uint64_t off = le64(header(i) + 0x18);
        const std::uint64_t size = le64(header(i) + 0x20);
        // The first section with the name decides the result; bad bounds give false rather than
        // continuing the search.
        if (type == 8 /* SHT_NOBITS */ || off > image.size() || size > image.size() - off)
            return false;
        section = {std::size_t(off), std::size_t(size)};
        return true;
    }
    return false;
}

} // namespace zavex::platform
