// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/payload.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <elf.h>
#endif

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace zp = zavex::platform;

namespace {

// A section as both executable formats describe it.
struct Section {
    std::string name;
    bool writable = false;
    // For PE this needs a non-zero raw size; for ELF, PROGBITS that is allocated.
    bool initializedData = false; // bytes in the file, loaded into memory
    // Offset of the section's bytes within the file.
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
};

// Reads the running test binary: GetModuleFileNameA with no module names the executable on
// Windows; elsewhere /proc/self/exe is read. An unreadable file gives an empty vector and no
// sections.
std::vector<std::uint8_t> ownExecutable() {
#ifdef _WIN32
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::ifstream in(std::string(path, length), std::ios::binary);
#else
    std::ifstream in("/proc/self/exe", std::ios::binary);
#endif
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

#ifdef _WIN32
// PE: the section table follows the optional header; a name of 8 bytes or
// fewer is stored in place.
std::vector<Section> sectionsOf(const std::vector<std::uint8_t>& file) {
    std::vector<Section> out;
    // Little-endian readers over the file bytes.
    auto u16 = [&](std::size_t at) { return std::uint32_t(file[at] | file[at + 1] << 8); };
    auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
    // The DOS header is at least 0x40 bytes and its field at 0x3C gives the offset of the PE
    // signature.
    if (file.size() < 0x40 || file[0] != 'M' || file[1] != 'Z') return out;
    const std::size_t pe = u32(0x3C);
    if (pe + 24 > file.size() || std::memcmp(file.data() + pe, "PE\0\0", 4) != 0) return out;
    // Section count at pe + 6; the table follows the 24 bytes of signature and file header plus
    // the optional header, whose size is at pe + 20.
    const std::size_t count = u16(pe + 6);
    const std::size_t table = pe + 24 + u16(pe + 20);
    for (std::size_t i = 0; i < count && table + (i + 1) * 40 <= file.size(); ++i) {
        const std::size_t at = table + i * 40;
        const char* name = reinterpret_cast<const char*>(file.data() + at);
        // Characteristics at +36: 0x80000000 marks a writable section and 0x40 initialised data;
        // raw size is at +16, file offset at +20.
        const std::uint32_t characteristics = u32(at + 36);
        out.push_back({std::string(name, strnlen(name, 8)), (characteristics & 0x80000000u) != 0,
                       (characteristics & 0x40u) != 0 && u32(at + 16) != 0, u32(at + 20),
                       u32(at + 16)});
    }
    return out;
}
#else
std::vector<Section> sectionsOf(const std::vector<std::uint8_t>& file) {
    std::vector<Section> out;
    Elf64_Ehdr header;
    // Only 64-bit ELF files are read; anything else yields no sections.
    if (file.size() < sizeof header) return out;
    std::memcpy(&header, file.data(), sizeof header);
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64)
        return out;
    auto sectionAt = [&](std::size_t i) {
        Elf64_Shdr s;
        // Section headers start at e_shoff, one Elf64_Shdr each.
        std::memcpy(&s, file.data() + header.e_shoff + i * sizeof s, sizeof s);
        return s;
    };
    // Section names are offsets into the string-table section at index e_shstrndx.
    Elf64_Shdr names = sectionAt(header.e_shstrndx);
    for (std::size_t i = 0; i < header.e_shnum; ++i) {
        Elf64_Shdr s = sectionAt(i);
        out.push_back({reinterpret_cast<const char*>(file.data() + names.sh_offset + s.sh_name),
                       (s.sh_flags & SHF_WRITE) != 0,
                       s.sh_type == SHT_PROGBITS && (s.sh_flags & SHF_ALLOC) != 0, s.sh_offset,
                       s.sh_size});
    }
    return out;
}
#endif

} // namespace

TEST(Payload, RecordIsRegisteredWithItsBytes) {
    auto record = zp::payloadRecord();
    ASSERT_EQ(record.size(), zp::kPayloadSize);
    EXPECT_EQ(std::memcmp(record.data(), zp::kPayloadMagic, 4), 0);
    // After the magic, byte i is (i * 7 + 3) truncated to 8 bits, the fixture's pattern: byte 40
    // is 283, stored as 27.
    for (std::size_t i = 4; i < record.size(); ++i)
        ASSERT_EQ(record[i], std::uint8_t(i * 7 + 3)) << "byte " << i;
}

// The patcher rewrites the record in the file, so it must sit whole, as
// initialized data, at the start of a writable section named ".".
TEST(Payload, RecordFillsAWritableSectionNamedDot) {
    // The record is checked in the file on disk, not in memory.
    const auto file = ownExecutable();
    const auto sections = sectionsOf(file);
    ASSERT_FALSE(sections.empty());
    const Section* dot = nullptr;
    for (const Section& s : sections)
        if (s.name == ".") dot = &s;
    ASSERT_NE(dot, nullptr);
    EXPECT_TRUE(dot->initializedData);
    EXPECT_TRUE(dot->writable);
    ASSERT_GE(dot->size, zp::kPayloadSize);
    ASSERT_LE(dot->offset + zp::kPayloadSize, file.size());
    auto record = zp::payloadRecord();
    // The bytes at the section's start must equal the record the program sees.
    EXPECT_EQ(std::memcmp(file.data() + dot->offset, record.data(), zp::kPayloadSize), 0);
}

TEST(Payload, OnlyWholeRecordsAreAccepted) {
    auto before = zp::payloadRecord();
    // After this 16-byte array is registered, payloadRecord must still point at the same bytes.
    static const std::uint8_t shortRecord[16] = {0xE1, 0xF5, 0xA0, 0xC9};
    zp::registerPayload(shortRecord);
    EXPECT_EQ(zp::payloadRecord().data(), before.data());
}
