#include "platform/payload.h"

#include <gtest/gtest.h>

#include <elf.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace zp = zavex::platform;

namespace {

struct Section {
    std::string name;
    std::uint64_t flags = 0;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    std::uint32_t type = 0;
};

std::vector<std::uint8_t> ownExecutable() {
    std::ifstream in("/proc/self/exe", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<Section> sectionsOf(const std::vector<std::uint8_t>& file) {
    std::vector<Section> out;
    Elf64_Ehdr header;
    if (file.size() < sizeof header) return out;
    std::memcpy(&header, file.data(), sizeof header);
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64)
        return out;
    auto sectionAt = [&](std::size_t i) {
        Elf64_Shdr s;
        std::memcpy(&s, file.data() + header.e_shoff + i * sizeof s, sizeof s);
        return s;
    };
    Elf64_Shdr names = sectionAt(header.e_shstrndx);
    for (std::size_t i = 0; i < header.e_shnum; ++i) {
        Elf64_Shdr s = sectionAt(i);
        out.push_back({reinterpret_cast<const char*>(file.data() + names.sh_offset + s.sh_name),
                       s.sh_flags, s.sh_offset, s.sh_size, s.sh_type});
    }
    return out;
}

} // namespace

TEST(Payload, RecordIsRegisteredWithItsBytes) {
    auto record = zp::payloadRecord();
    ASSERT_EQ(record.size(), zp::kPayloadSize);
    EXPECT_EQ(std::memcmp(record.data(), zp::kPayloadMagic, 4), 0);
    for (std::size_t i = 4; i < record.size(); ++i)
        ASSERT_EQ(record[i], std::uint8_t(i * 7 + 3)) << "byte " << i;
}

// The patcher rewrites the record in the file, so it must sit whole, as
// initialized data, at the start of a writable section named ".".
TEST(Payload, RecordFillsAWritableSectionNamedDot) {
    const auto file = ownExecutable();
    const auto sections = sectionsOf(file);
    ASSERT_FALSE(sections.empty());
    const Section* dot = nullptr;
    for (const Section& s : sections)
        if (s.name == ".") dot = &s;
    ASSERT_NE(dot, nullptr);
    EXPECT_EQ(dot->type, std::uint32_t(SHT_PROGBITS));
    EXPECT_TRUE(dot->flags & SHF_WRITE);
    EXPECT_TRUE(dot->flags & SHF_ALLOC);
    ASSERT_GE(dot->size, zp::kPayloadSize);
    ASSERT_LE(dot->offset + zp::kPayloadSize, file.size());
    auto record = zp::payloadRecord();
    EXPECT_EQ(std::memcmp(file.data() + dot->offset, record.data(), zp::kPayloadSize), 0);
}

TEST(Payload, OnlyWholeRecordsAreAccepted) {
    auto before = zp::payloadRecord();
    static const std::uint8_t shortRecord[16] = {0xE1, 0xF5, 0xA0, 0xC9};
    zp::registerPayload(shortRecord);
    EXPECT_EQ(zp::payloadRecord().data(), before.data());
}
