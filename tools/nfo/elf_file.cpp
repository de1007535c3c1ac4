// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/nfo/elf_file.h"

#include "common/byte_order.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

// ELF64 layout: the offsets of the fields read and written here.
constexpr std::size_t kHeaderSize = 64, kProgramHeaderSize = 56, kSectionHeaderSize = 64;
// File-header offsets of e_phoff, e_shoff, e_phentsize, e_phnum, e_shentsize, e_shnum and
// e_shstrndx.
constexpr std::size_t kPhoffAt = 0x20, kShoffAt = 0x28, kPhentsizeAt = 0x36, kPhnumAt = 0x38,
                      kShentsizeAt = 0x3a, kShnumAt = 0x3c, kShstrndxAt = 0x3e;
// p_offset and p_filesz in a 64-bit program header.
constexpr std::size_t kSegmentOffsetAt = 0x08, kSegmentFileSizeAt = 0x20;
// sh_name, sh_type, sh_flags, sh_offset, sh_size and sh_addralign in a 64-bit section header.
constexpr std::size_t kNameAt = 0x00, kTypeAt = 0x04, kFlagsAt = 0x08, kOffsetAt = 0x18,
                      kSizeAt = 0x20, kAlignAt = 0x30;
// SHT_PROGBITS and SHT_NOBITS; SHF_ALLOC below marks sections loaded into memory.
constexpr std::uint32_t kProgbits = 1, kNobits = 8;
constexpr std::uint64_t kAllocFlag = 2;
// Section numbers from here on mean something else (SHN_LORESERVE).
constexpr std::size_t kMaxSections = 0xff00;
// The content's bundles are aligned to 16 bytes (platform/bundle.h).
constexpr std::uint64_t kContentAlignment = 16;

using SectionHeader = std::array<std::uint8_t, kSectionHeaderSize>;

// Written as size <= total - offset so offset + size cannot wrap; offset 100 with size 0 fits a
// 100-byte file, offset 101 does not.
bool fits(std::uint64_t offset, std::uint64_t size, std::size_t total) {
    return offset <= total && size <= total - offset;
}

void padTo(std::vector<std::uint8_t>& out, std::uint64_t alignment) {
    // Rounds the size up with zero bytes: 13 with alignment 8 becomes 16; alignments 0 and 1 leave
    // it.
    if (alignment > 1) out.resize((out.size() + alignment - 1) / alignment * alignment, 0);
}

} // namespace

bool writeElfSection(std::span<const std::uint8_t> image, const char* name,
                     std::span<const std::uint8_t> bytes, std::vector<std::uint8_t>& out,
                     std::string& error) {
    const std::uint8_t* h = image.data();
    // Bytes 4 and 5 are EI_CLASS and EI_DATA; 2 and 1 mean 64-bit and little-endian.
    if (image.size() < kHeaderSize || !isElf(image) || h[4] != 2 || h[5] != 1) {
        error = "not a 64-bit little-endian ELF file";
        return false;
    }
    const std::uint64_t phoff = le64(h + kPhoffAt), shoff = le64(h + kShoffAt);
    // All three are 16-bit fields, so phnum * 56 and shnum * 64 stay far below any size_t limit.
    const std::size_t phnum = le16(h + kPhnumAt), shnum = le16(h + kShnumAt),
                      shstrndx = le16(h + kShstrndxAt);
    // Entry sizes must match the layout used here; e_phentsize matters only when program headers
    // exist, and shnum must cover the name table's index.
    if ((phnum && le16(h + kPhentsizeAt) != kProgramHeaderSize) ||
        le16(h + kShentsizeAt) != kSectionHeaderSize || shnum == 0 || shstrndx >= shnum ||
        !fits(phoff, phnum * kProgramHeaderSize, image.size()) ||
        !fits(shoff, shnum * kSectionHeaderSize, image.size())) {
        error = "its ELF header or tables are damaged";
        return false;
    }

    // Everything the loader maps stays in place.
    std::uint64_t fixedEnd =
        std::max<std::uint64_t>(kHeaderSize, phoff + phnum * kProgramHeaderSize);
    // fixedEnd grows to cover the file header, the program header table and each segment's file
    // bytes.
    for (std::size_t i = 0; i < phnum; ++i) {
        const std::uint8_t* p = h + phoff + i * kProgramHeaderSize;
        const std::uint64_t offset = le64(p + kSegmentOffsetAt),
                            size = le64(p + kSegmentFileSizeAt);
        if (!fits(offset, size, image.size())) {
            error = "a segment lies outside the file";
            return false;
        }
        fixedEnd = std::max(fixedEnd, offset + size);
    }
    // The segments' end alone, kept before sections extend fixedEnd.
    const std::uint64_t mappedEnd = fixedEnd;

    // Copies of the headers, edited and written out at the new end of the file.
    std::vector<SectionHeader> sections(shnum);
    for (std::size_t i = 0; i < shnum; ++i)
        std::memcpy(sections[i].data(), h + shoff + i * kSectionHeaderSize, kSectionHeaderSize);
    // A section takes file bytes unless it is NOBITS or empty.
    auto hasBytes = [](const SectionHeader& s) {
        return le32(s.data() + kTypeAt) != kNobits && le64(s.data() + kSizeAt) != 0;
    };
    // Sections after every segment, not mapped, are laid out anew.
    std::vector<bool> movable(shnum, false);
    // Section 0 is the null entry and stays unmovable.
    for (std::size_t i = 1; i < shnum; ++i) {
        const std::uint8_t* s = sections[i].data();
        const std::uint64_t offset = le64(s + kOffsetAt), size = le64(s + kSizeAt);
        if (!hasBytes(sections[i])) {
            // A section without file bytes is movable exactly when it is not loaded.
            movable[i] = !(le64(s + kFlagsAt) & kAllocFlag);
            continue;
        }
        if (!fits(offset, size, image.size())) {
            error = "a section lies outside the file";
            return false;
        }
        // A section with bytes moves only if unloaded and starting at or past every segment's end;
        // any other raises fixedEnd, so one at 0x3000 with size 0x100 keeps at least 0x3100 bytes
        // fixed.
        movable[i] = !(le64(s + kFlagsAt) & kAllocFlag) && offset >= mappedEnd;
        if (!movable[i]) fixedEnd = std::max(fixedEnd, offset + size);
    }

    const std::uint8_t* names = h + le64(sections[shstrndx].data() + kOffsetAt);
    const std::uint64_t namesSize = le64(sections[shstrndx].data() + kSizeAt);
    // The name table must hold bytes and be movable, as it may grow; index 0 always fails here
    // since movable[0] stays false.
    if (!hasBytes(sections[shstrndx]) || !movable[shstrndx]) {
        error = "its section names cannot be rewritten";
        return false;
    }
    const std::size_t nameLength = std::strlen(name);
    std::size_t target = 0;
    // The match includes the terminating zero, so ".data" does not match ".data.rel"; the name
    // must fit in the table from its offset, and the first match wins.
    for (std::size_t i = 1; i < shnum && !target; ++i) {
        const std::uint64_t at = le32(sections[i].data() + kNameAt);
        if (at < namesSize && nameLength + 1 <= namesSize - at &&
            std::memcmp(names + at, name, nameLength + 1) == 0)
            target = i;
    }
    // A copy of the old name table, grown only when a section is added.
    std::vector<std::uint8_t> newNames(names, names + namesSize);
    if (target) {
        const std::uint8_t* s = sections[target].data();
        // An existing section of that name is reused only as unloaded PROGBITS outside the mapped
        // part.
        if (le32(s + kTypeAt) != kProgbits || (le64(s + kFlagsAt) & kAllocFlag)) {
            error = std::string("its section ") + name + " is not a plain data section";
            return false;
        }
        if (!movable[target]) {
            error = std::string("its section ") + name + " lies among the loaded segments";
            return false;
        }
    } else {
        // Numbers from 0xff00 on are reserved, so the count stays below them and within e_shnum's
        // 16 bits.
        if (shnum + 1 >= kMaxSections) {
            error = "it has too many sections";
            return false;
        }
        // Zeroed, so its flags are 0 and it is not loaded; its name offset is the old table's
        // size, where the name and its zero byte are appended.
        SectionHeader added{};
        putLe32(added.data() + kNameAt, std::uint32_t(newNames.size()));
        putLe32(added.data() + kTypeAt, kProgbits);
        putLe64(added.data() + kAlignAt, kContentAlignment);
        newNames.insert(newNames.end(), name, name + nameLength + 1);
        sections.push_back(added);
        movable.push_back(true);
        target = sections.size() - 1;
    }

    // The fixed prefix is copied as it is; movable sections follow in section-header order.
    out.assign(image.begin(), image.begin() + long(fixedEnd));
    for (std::size_t i = 1; i < sections.size(); ++i) {
        if (!movable[i]) continue;
        std::uint8_t* s = sections[i].data();
        std::span<const std::uint8_t> data;
        // The target gets the new bytes, the name table its possibly grown copy, other sections
        // their old bytes, and NOBITS sections none.
        if (i == target)
            data = bytes;
        else if (i == shstrndx)
            data = newNames;
        else if (hasBytes(sections[i]))
            data = image.subspan(le64(s + kOffsetAt), le64(s + kSizeAt));
        // NOBITS headers keep their offset and size; the others get their new aligned position and
        // their data's size.
        if (le32(s + kTypeAt) != kNobits) {
            // Alignment is capped at 4096, with 0 and 1 meaning none; at 0x1234 with alignment 16
            // the data starts at 0x1240.
            padTo(out, std::min<std::uint64_t>(le64(s + kAlignAt), 4096));
            putLe64(s + kOffsetAt, out.size());
            putLe64(s + kSizeAt, data.size());
        }
        out.insert(out.end(), data.begin(), data.end());
    }
    // The section header table goes last, 8-aligned, and e_shoff and e_shnum are pointed at it;
    // program headers are left untouched.
    padTo(out, 8);
    putLe64(out.data() + kShoffAt, out.size());
    putLe16(out.data() + kShnumAt, std::uint16_t(sections.size()));
    for (const SectionHeader& s : sections) out.insert(out.end(), s.begin(), s.end());
    return true;
}
