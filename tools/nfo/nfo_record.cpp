#include "tools/nfo/nfo_record.h"

#include "app/nfo_payload.h"

#include <lzo/lzo1x.h>

#include <algorithm>
#include <cstring>

namespace {

void putLe32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = std::uint8_t(v >> (8 * i));
}

std::uint64_t readLe(std::span<const std::uint8_t> b, std::size_t at, int bytes) {
    std::uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | b[at + i];
    return v;
}

// The ELF64 little-endian section named "." (what the linker makes of the
// viewer's payload section), or -1.
long findDotSection(std::span<const std::uint8_t> image) {
    if (image.size() < 64 || std::memcmp(image.data(),
                                         "\x7f"
                                         "ELF",
                                         4) != 0)
        return -1;
    if (image[4] != 2 || image[5] != 1) return -1; // 64-bit, little-endian only
    std::uint64_t shoff = readLe(image, 0x28, 8);
    std::uint64_t shentsize = readLe(image, 0x3a, 2);
    std::uint64_t shnum = readLe(image, 0x3c, 2);
    std::uint64_t shstrndx = readLe(image, 0x3e, 2);
    if (shentsize < 64 || shstrndx >= shnum || shoff > image.size() ||
        shnum * shentsize > image.size() - shoff)
        return -1;
    auto header = [&](std::uint64_t i) { return shoff + i * shentsize; };
    std::uint64_t strOff = readLe(image, header(shstrndx) + 0x18, 8);
    std::uint64_t strSize = readLe(image, header(shstrndx) + 0x20, 8);
    if (strOff > image.size() || strSize > image.size() - strOff) return -1;
    for (std::uint64_t i = 0; i < shnum; ++i) {
        std::uint64_t name = readLe(image, header(i), 4);
        if (name + 2 > strSize) continue;
        if (image[strOff + name] != '.' || image[strOff + name + 1] != 0) continue;
        std::uint64_t type = readLe(image, header(i) + 4, 4);
        std::uint64_t off = readLe(image, header(i) + 0x18, 8);
        std::uint64_t size = readLe(image, header(i) + 0x20, 8);
        if (type == 8 /* SHT_NOBITS */ || size < nfoPayloadSize || off > image.size() ||
            image.size() - off < nfoPayloadSize)
            return -1;
        return long(off);
    }
    return -1;
}

} // namespace

std::vector<std::uint8_t> emptyNfoRecord() {
    std::vector<std::uint8_t> record(nfoPayloadSize, 0);
    std::memcpy(record.data(), nfoPayloadMagic, 4);
    return record;
}

std::vector<std::uint8_t> packNfoRecord(std::span<const std::uint8_t> text, std::string& error) {
    if (text.empty()) {
        error = "the text is empty";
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
    std::size_t stored = streamLength + 4;
    if (stored > nfoPayloadCapacity) {
        error = "the text compresses to " + std::to_string(stored) + " bytes; the record holds " +
                std::to_string(nfoPayloadCapacity);
        return {};
    }
    // The viewer unpacks into 4 * N + 8 bytes and needs a zero after the text.
    if (text.size() > 4 * stored + 7) {
        error = "the text compresses so well that the viewer's buffer (" +
                std::to_string(4 * stored + 8) + " bytes) cannot hold it";
        return {};
    }
    std::vector<std::uint8_t> record = emptyNfoRecord();
    putLe32(record.data() + 8, std::uint32_t(stored));
    std::memcpy(record.data() + 12, stream.data(), streamLength);
    putLe32(record.data() + 12 + streamLength, std::uint32_t(text.size()));
    return record;
}

long findNfoRecord(std::span<const std::uint8_t> image, std::string& error) {
    long section = findDotSection(image);
    if (section >= 0) {
        if (std::memcmp(image.data() + section, nfoPayloadMagic, 4) == 0) return section;
        error = "section \".\" does not start with the NFO record's magic number";
        return -1;
    }
    long found = -1;
    for (std::size_t i = 0; i + nfoPayloadSize <= image.size(); ++i) {
        if (std::memcmp(image.data() + i, nfoPayloadMagic, 4) != 0) continue;
        if (found >= 0) {
            error = "the NFO record's magic number occurs more than once";
            return -1;
        }
        found = long(i);
    }
    if (found < 0) error = "no NFO record found (no section \".\" and no magic number)";
    return found;
}
