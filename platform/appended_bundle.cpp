// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/appended_bundle.h"

#include "common/byte_order.h"
#include "platform/bundle.h"
#include "platform/own_executable.h"

#include <cstring>
#include <fstream>

namespace zavex::platform {

TrailerStatus readTrailer(std::span<const std::uint8_t> tail, std::uint64_t fileSize,
                          AppendedPlace& place) {
    // Having too few bytes to hold a trailer is not damage: the file simply has none.
    if (fileSize < kTrailerSize || tail.size() < kTrailerSize) return TrailerStatus::kNone;
    // Only the last kTrailerSize bytes of tail are read, so a longer tail is accepted.
    const std::uint8_t* t = tail.data() + tail.size() - kTrailerSize;
    if (std::memcmp(t, kTrailerMagic, sizeof kTrailerMagic) != 0) return TrailerStatus::kNone;
    // These are read as 32-bit fields but held in 64 bits, so offset + size below cannot wrap.
    // Worked: a 1000-byte file whose trailer says offset 600, size 384 passes, as 600 + 384 = 984
    // = 1000 - 16.
    const std::uint64_t offset = le32(t + 8);
    const std::uint64_t size = le32(t + 12);
    // A bundle has at least its header, and nothing lies between it and the
    // trailer: any other pair of numbers is not what make writes.
    if (size < sizeof(BundleHeader) || offset + size != fileSize - kTrailerSize)
        return TrailerStatus::kDamaged;
    place = {offset, size};
    return TrailerStatus::kOk;
}

void writeTrailer(std::uint8_t (&trailer)[kTrailerSize], std::uint32_t offset, std::uint32_t size) {
    std::memcpy(trailer, kTrailerMagic, sizeof kTrailerMagic);
    putLe32(trailer + 8, offset);
    putLe32(trailer + 12, size);
}

bool readAppendedBundle(const std::filesystem::path& path, std::vector<std::uint8_t>& storage,
                        std::vector<ResourceEntry>& entries) {
    if (path.empty()) return false;
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    in.seekg(0, std::ios::end);
    const std::streamoff end = in.tellg();
    // A file shorter than a trailer cannot have one.
    if (end < std::streamoff(kTrailerSize)) return false;
    const auto fileSize = static_cast<std::uint64_t>(end);
    std::uint8_t tail[kTrailerSize];
    in.seekg(end - std::streamoff(kTrailerSize));
    if (!in.read(reinterpret_cast<char*>(tail), kTrailerSize)) return false;
    AppendedPlace place;
    if (readTrailer(tail, fileSize, place) != TrailerStatus::kOk) return false;

    // The size comes from a trailer that readTrailer accepted, so it lies within the file.
    std::vector<std::uint8_t> bytes(place.size);
    in.seekg(std::streamoff(place.offset));
    if (!in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size())))
        return false;
    std::vector<ResourceEntry> found;
    std::size_t bundleSize = 0;
    // The parsed bundle must fill its bytes exactly; slack between bundle and trailer is rejected.
    if (parseBundle(bytes, found, bundleSize) != BundleStatus::kOk || bundleSize != bytes.size())
        return false;
    // The entries point into the vector's heap block, which moving keeps.
    storage = std::move(bytes);
    // This appends rather than replaces, so entries the caller already had are kept.
    entries.insert(entries.end(), found.begin(), found.end());
    return true;
}

std::span<const ResourceEntry> appendedResources() {
    struct Appended {
        std::vector<std::uint8_t> storage;
        std::vector<ResourceEntry> entries;
        Appended() { readAppendedBundle(ownExecutablePath(), storage, entries); }
    };
    // A function-local static is initialized once even under concurrent first calls; a missing or
    // damaged bundle leaves its entries empty.
    static const Appended appended;
    return appended.entries;
}

} // namespace zavex::platform
