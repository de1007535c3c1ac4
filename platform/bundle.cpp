// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/bundle.h"

#include "common/byte_order.h"

#include <algorithm>
#include <cstring>
#include <list>
#include <utility>

namespace zavex::platform {

namespace {

// Only these three type values are accepted; any other value in an entry makes parseBundle refuse
// the whole bundle with kBadEntry.
bool knownType(std::uint16_t type) {
    return type == std::uint16_t(ResourceType::RcData) ||
           type == std::uint16_t(ResourceType::Bitmap) || type == std::uint16_t(ResourceType::Icon);
}

// The tables registerBundle made, kept for the program's life (the resource
// registry holds them by pointer).
std::list<std::pair<const std::uint8_t*, std::vector<ResourceEntry>>>& registeredTables() {
    // A std::list is used so that adding or erasing one table never moves another, whose vector
    // was handed to registerResources.
    static std::list<std::pair<const std::uint8_t*, std::vector<ResourceEntry>>> tables;
    return tables;
}

} // namespace

BundleStatus parseBundle(std::span<const std::uint8_t> bytes, std::vector<ResourceEntry>& entries,
                         std::size_t& bundleSize) {
    if (bytes.size() < sizeof(BundleHeader)) return BundleStatus::kTruncated;
    if (std::memcmp(bytes.data(), kBundleMagic, sizeof kBundleMagic) != 0)
        return BundleStatus::kBadMagic;
    // The declared size is read before anything else, because it, not bytes.size(), bounds every
    // entry checked below.
    const std::size_t size = le32(bytes.data() + 8);
    const std::size_t count = le32(bytes.data() + 12);
    if (size > bytes.size()) return BundleStatus::kTruncated;
    // A size below 16 could not hold its own header. Bytes past size are never looked at, even
    // when the span is longer.
    if (size < sizeof(BundleHeader) || size % kBundleAlignment != 0) return BundleStatus::kBadEntry;
    // Both sides are bounded by size, so the product cannot overflow.
    if (count > (size - sizeof(BundleHeader)) / sizeof(BundleEntry))
        return BundleStatus::kTruncated;
    // Entries are gathered aside and appended only after all of them pass, so a failure at any
    // entry leaves the caller's vector unchanged.
    std::vector<ResourceEntry> found;
    found.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* e = bytes.data() + sizeof(BundleHeader) + i * sizeof(BundleEntry);
        const std::uint16_t type = le16(e);
        const std::size_t offset = le32(e + 4);
        const std::size_t length = le32(e + 8);
        // Checking offset <= size, then length <= size - offset, keeps the resource inside the
        // bundle without forming a sum that could wrap. With size 64 and offset 48, length 16
        // passes and length 17 fails.
        if (!knownType(type) || offset > size || length > size - offset)
            return BundleStatus::kBadEntry;
        // The entry's data points into bytes, so it is only valid while those bytes stay alive.
        found.push_back({ResourceType(type), le16(e + 2), bytes.data() + offset, length});
    }
    entries.insert(entries.end(), found.begin(), found.end());
    bundleSize = size;
    return BundleStatus::kOk;
}

BundleStatus parseBundles(std::span<const std::uint8_t> section,
                          std::vector<ResourceEntry>& entries) {
    std::size_t at = 0;
    while (at < section.size()) {
        // The linker may pad between the bundles of different objects.
        if (section[at] == 0) {
            ++at;
            continue;
        }
        std::size_t size = 0;
        // The rest of the section is passed on, and parseBundle reads only its first size bytes. A
        // damaged bundle stops the scan, but entries already appended from earlier bundles stay.
        BundleStatus status = parseBundle(section.subspan(at), entries, size);
        if (status != BundleStatus::kOk) return status;
        // A successful parse gives a size of at least 16, so the loop always moves forward.
        at += size;
    }
    return BundleStatus::kOk;
}

std::vector<std::uint8_t> buildBundle(std::span<const ResourceEntry> resources) {
    // Rounds up to a multiple of 16, for example 17 becomes 32 and 32 stays 32.
    auto aligned = [](std::uint64_t n) {
        return (n + kBundleAlignment - 1) / kBundleAlignment * kBundleAlignment;
    };
    // The total is summed in 64 bits so that an oversized bundle is caught by the check below
    // instead of wrapping.
    std::uint64_t size = sizeof(BundleHeader) + resources.size() * sizeof(BundleEntry);
    // For one 5-byte resource: 16 + 16 = 32, which is already aligned, giving 37; the final
    // rounding makes 48.
    for (const ResourceEntry& r : resources) size = aligned(size) + r.size;
    size = aligned(size);
    if (size > UINT32_MAX) return {};
    // Zero-filling leaves the padding and the reserved entry words at 0, which is what
    // parseBundles skips between bundles.
    std::vector<std::uint8_t> bundle(size, 0);
    std::memcpy(bundle.data(), kBundleMagic, sizeof kBundleMagic);
    putLe32(bundle.data() + 8, std::uint32_t(size));
    putLe32(bundle.data() + 12, std::uint32_t(resources.size()));
    std::uint64_t at = sizeof(BundleHeader) + resources.size() * sizeof(BundleEntry);
    std::uint8_t* entry = bundle.data() + sizeof(BundleHeader);
    for (const ResourceEntry& r : resources) {
        // This follows the same alignment steps as the sizing loop, so every offset and copy stays
        // within size.
        at = aligned(at);
        putLe16(entry, std::uint16_t(r.type));
        putLe16(entry + 2, r.id);
        putLe32(entry + 4, std::uint32_t(at));
        putLe32(entry + 8, std::uint32_t(r.size));
        // The copy is skipped for empty resources, whose data pointer may be null.
        if (r.size) std::memcpy(bundle.data() + at, r.data, r.size);
        at += r.size;
        entry += sizeof(BundleEntry);
    }
    return bundle;
}

void registerBundle(std::span<const std::uint8_t> bundle) {
    std::vector<ResourceEntry> entries;
    std::size_t size = 0;
    if (parseBundle(bundle, entries, size) != BundleStatus::kOk) return;
    auto& tables = registeredTables();
    // The table is keyed by the bundle's start address; unregisterBundle looks it up by the same
    // pointer.
    tables.emplace_back(bundle.data(), std::move(entries));
    registerResources(tables.back().second);
}

void unregisterBundle(std::span<const std::uint8_t> bundle) {
    auto& tables = registeredTables();
    for (auto it = tables.begin(); it != tables.end(); ++it) {
        // Only the first table registered at this address is removed. When no table matches,
        // nothing happens.
        if (it->first != bundle.data()) continue;
        unregisterResources(it->second);
        tables.erase(it);
        return;
    }
}

} // namespace zavex::platform
