// Feeds arbitrary bytes to the resource bundle reader, as a tool reads the
// bundle section of a file: every entry it returns lies inside the input.
#include "platform/bundle.h"

#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

using namespace zavex::platform;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 20)) return -1;
    std::vector<ResourceEntry> entries;
    const BundleStatus status = parseBundles(std::span(data, size), entries);
    if (status == BundleStatus::Ok || !entries.empty()) {
        for (const ResourceEntry& e : entries) {
            if (e.data < data || e.size > size || e.data + e.size > data + size) std::abort();
            volatile std::uint8_t last = e.size ? e.data[e.size - 1] : 0;
            (void)last;
        }
    }
    return 0;
}
