#include "packer/container.h"

#include <algorithm>

#include "archive/crc32.h"

namespace zavex::packer {

void put16(std::vector<std::uint8_t>& v, std::size_t at, std::uint32_t x) {
    v[at] = static_cast<std::uint8_t>(x);
    v[at + 1] = static_cast<std::uint8_t>(x >> 8);
}

void put32(std::vector<std::uint8_t>& v, std::size_t at, std::uint32_t x) {
    put16(v, at, x);
    put16(v, at + 2, x >> 16);
}

std::uint16_t check16(std::span<const std::uint8_t> bytes) {
    return static_cast<std::uint16_t>(crc32(bytes));
}

std::vector<std::uint8_t> memberRecord(std::span<const std::uint8_t> stored,
                                       const std::string& name, std::uint32_t contentCrc) {
    std::vector<std::uint8_t> r(kPrefixSize + name.size() + stored.size() + 4, 0);
    put32(r, 0, static_cast<std::uint32_t>(stored.size()));
    put16(r, 4, static_cast<std::uint32_t>(name.size()));
    put16(r, 6, kEntryWord);
    std::copy(name.begin(), name.end(), r.begin() + kPrefixSize);
    put16(r, 8, check16(std::span(r).first(kPrefixSize + name.size())));
    std::copy(stored.begin(), stored.end(),
              r.begin() + static_cast<std::ptrdiff_t>(kPrefixSize + name.size()));
    put32(r, r.size() - 4, contentCrc);
    return r;
}

std::vector<std::uint8_t> directoryEntry(const PackOptions& o, std::uint32_t dataOffset,
                                         std::uint32_t size, std::uint32_t contentCrc) {
    std::vector<std::uint8_t> e(kEntrySize + o.name.size(), 0);
    put16(e, 0, kEntryWord);
    put32(e, 4, dataOffset);
    put16(e, 8, 0x0020);
    e[11] = static_cast<std::uint8_t>(o.callMode);
    put32(e, 16, size);
    put32(e, 20, contentCrc);
    put16(e, 26, static_cast<std::uint32_t>(o.name.size()));
    put16(e, 28, o.dosTime);
    put16(e, 30, o.dosDate);
    put16(e, 32, o.dosTime);
    put16(e, 34, o.dosDate);
    std::copy(o.name.begin(), o.name.end(), e.begin() + kEntrySize);
    put16(e, 36, check16(e));
    return e;
}

} // namespace zavex::packer
