// SPDX-License-Identifier: GPL-3.0-or-later
// Feeds arbitrary bytes to the resource bundle reader, as a tool reads the
// bundle section of a file, and as a viewer reads the bundle appended to its
// own file behind a trailer: every entry it returns lies inside the input.
#include "platform/appended_bundle.h"
#include "platform/bundle.h"

#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

using namespace zavex::platform;

namespace {

void checkInside(const std::vector<ResourceEntry>& entries, const std::uint8_t* data,
                 std::size_t size) {
    for (const ResourceEntry& e : entries) {
        if (e.data < data || e.size > size || e.data + e.size > data + size) std::abort();
        volatile std::uint8_t last = e.size ? e.data[e.size - 1] : 0;
        (void)last;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 20)) return -1;
    const std::span<const std::uint8_t> bytes(data, size);
    std::vector<ResourceEntry> entries;
    parseBundles(bytes, entries);
    checkInside(entries, data, size);

    AppendedPlace place;
    if (readTrailer(bytes, size, place) == TrailerStatus::kOk) {
        if (place.offset + place.size + kTrailerSize != size) std::abort();
        entries.clear();
        std::size_t bundleSize = 0;
        parseBundle(bytes.subspan(std::size_t(place.offset), std::size_t(place.size)), entries,
                    bundleSize);
        checkInside(entries, data, size);
    }
    return 0;
}
