// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/nfo/nfo_record.h"

#include "common/byte_order.h"
#include "platform/payload.h"
#include "tools/nfo/elf_file.h"

#include <lzo/lzo1x.h>

#include <algorithm>
#include <cstring>

namespace {

using zavex::platform::kPayloadCapacity;
using zavex::platform::kPayloadDataAt;
using zavex::platform::kPayloadMagic;
using zavex::platform::kPayloadSize;
using zavex::platform::kPayloadStoredLengthAt;

// The start of the section "." (what the linker makes of the viewer's
// payload section) when it holds a whole record, or -1.
long findDotSection(std::span<const std::uint8_t> image) {
    ElfSection section;
    if (!findElfSection(image, ".", section) || section.size < kPayloadSize) return -1;
    return long(section.offset);
}

// The PE section named "." (the Windows build's payload section), or -1.
// Names of up to 8 bytes sit in the section table itself, zero-padded.
long findPeDotSection(std::span<const std::uint8_t> image) {
    if (image.size() < 0x40 || image[0] != 'M' || image[1] != 'Z') return -1;
    const std::uint64_t pe = le32(image.data() + 0x3c);
    if (pe > image.size() || image.size() - pe < 24 ||
        std::memcmp(image.data() + pe, "PE\0\0", 4) != 0)
        return -1;
    const std::uint64_t count = le16(image.data() + pe + 6);
    const std::uint64_t table = pe + 24 + le16(image.data() + pe + 20);
    constexpr std::uint64_t kEntry = 40;
    if (table > image.size() || count * kEntry > image.size() - table) return -1;
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint8_t* entry = image.data() + table + i * kEntry;
        static constexpr std::uint8_t kDotName[8] = {'.'};
        if (std::memcmp(entry, kDotName, 8) != 0) continue;
        const std::uint64_t rawSize = le32(entry + 16);
        const std::uint64_t off = le32(entry + 20);
        if (rawSize < kPayloadSize || off > image.size() || image.size() - off < kPayloadSize)
            return -1;
        return long(off);
    }
    return -1;
}

bool isPe(std::span<const std::uint8_t> image) {
    return image.size() >= 2 && image[0] == 'M' && image[1] == 'Z';
}

} // namespace

std::vector<std::uint8_t> emptyNfoRecord() {
    std::vector<std::uint8_t> record(kPayloadSize, 0);
    std::memcpy(record.data(), kPayloadMagic, 4);
    return record;
}

std::vector<std::uint8_t> packNfoRecord(std::span<const std::uint8_t> text, std::string& error) {
    if (text.empty()) {
        error = "the text is empty";
        return {};
    }
    if (text.size() > kNfoTextCapacity) {
        error = "the text has " + std::to_string(text.size()) +
                " bytes; a viewer's record holds at most " + std::to_string(kNfoTextCapacity);
        return {};
    }
    if (std::find(text.begin(), text.end(), 0) != text.end()) {
        error = "the text contains a zero byte, where the viewer would end it";
        return {};
    }
    if (lzo_init() != LZO_E_OK) {
        error = "the LZO library failed to initialise";
        return {};
    }
    std::vector<std::uint8_t> stream(text.size() + text.size() / 16 + 64 + 3);
    std::vector<std::uint8_t> work(LZO1X_999_MEM_COMPRESS);
    lzo_uint streamLength = stream.size();
    if (lzo1x_999_compress(text.data(), text.size(), stream.data(), &streamLength, work.data()) !=
        LZO_E_OK) {
        error = "LZO1X compression failed";
        return {};
    }
    if (streamLength + 4 > kPayloadCapacity) {
        error = "the text (" + std::to_string(text.size()) + " bytes) compresses to " +
                std::to_string(streamLength + 4) + " bytes; the record holds at most " +
                std::to_string(kPayloadCapacity);
        return {};
    }
    // The viewer unpacks into 4 * N + 8 bytes and needs a zero after the
    // text. A text that compresses better than that gets a larger N: the
    // decompressor stops at the stream's end marker, so the zeros between it
    // and the unpacked length are never read as data.
    const std::size_t forBuffer = text.size() > 7 ? (text.size() - 7 + 3) / 4 : 0;
    const std::size_t stored = std::max<std::size_t>(streamLength + 4, forBuffer);
    std::vector<std::uint8_t> record = emptyNfoRecord();
    putLe32(record.data() + kPayloadStoredLengthAt, std::uint32_t(stored));
    std::memcpy(record.data() + kPayloadDataAt, stream.data(), streamLength);
    putLe32(record.data() + kPayloadDataAt + stored - 4, std::uint32_t(text.size()));
    return record;
}

long findNfoRecord(std::span<const std::uint8_t> image, std::string& error) {
    long section = findDotSection(image);
    if (section < 0) section = findPeDotSection(image);
    if (section >= 0) {
        if (std::memcmp(image.data() + section, kPayloadMagic, 4) == 0) return section;
        error = "section \".\" does not start with the NFO record's magic number";
        return -1;
    }
    // An ELF viewer always has the section; without it the file is cut short
    // or damaged, and a copy of it would not run.
    if (isElf(image)) {
        error = "an ELF file without a whole section \".\" (not a viewer, or cut short)";
        return -1;
    }
    if (isPe(image)) {
        error = "a Windows program without a whole section \".\" (not a viewer, or cut short)";
        return -1;
    }
    long found = -1;
    for (std::size_t i = 0; i + kPayloadSize <= image.size(); ++i) {
        if (std::memcmp(image.data() + i, kPayloadMagic, 4) != 0) continue;
        if (found >= 0) {
            error = "the NFO record's magic number occurs more than once";
            return -1;
        }
        found = long(i);
    }
    if (found < 0) error = "no NFO record found (no section \".\" and no magic number)";
    return found;
}
