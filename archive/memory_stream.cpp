// SPDX-License-Identifier: GPL-3.0-or-later
#include "archive/memory_stream.h"

#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

// One lookup for the whole process; it stays null until a ScopedResourceLookup installs one, and
// until then attachResource returns 0.
ResourceLookup resourceLookup = nullptr;

constexpr std::uint32_t kGrowthStep = 1024;

} // namespace

// The current lookup is saved before it is replaced, so nested scopes restore their lookups in
// reverse order.
ScopedResourceLookup::ScopedResourceLookup(ResourceLookup lookup) : replaced(resourceLookup) {
    resourceLookup = lookup;
}

ScopedResourceLookup::~ScopedResourceLookup() {
    resourceLookup = replaced;
}

MemoryStream::~MemoryStream() {
    close();
}

// Position is read as unsigned. Past the end, nothing changes; exactly at the end, the count
// becomes 0 and lastReadComplete is cleared. For example, with length 10, position 8 and count 5,
// two bytes are copied, lastReadComplete becomes 0 and position becomes 10.
std::uint32_t MemoryStream::read(void* destination, std::uint32_t count) {
    if (count == 0) return 0;
    const auto at = static_cast<std::uint32_t>(position);
    if (at > length) return 0;
    if (std::uint64_t{at} + count > length) {
        lastReadComplete = 0;
        count = length - at;
    } else {
        lastReadComplete = 1;
    }
    if (count != 0) std::memcpy(destination, data + at, count);
    position = static_cast<std::int32_t>(at + count);
    return count;
}

std::uint32_t MemoryStream::write(const void* source, std::uint32_t count) {
    if (count == 0) return 0;
    // A borrowed block belongs to someone else and is never written.
    if (borrowed) return 0;
    const auto at = static_cast<std::uint32_t>(position);
    const std::uint64_t end = std::uint64_t{at} + count;
    // Position is a signed 32-bit value, so a write may not end beyond its maximum.
    if (end > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) return 0;
    if (end > capacity && !reserve(static_cast<std::uint32_t>(end))) return 0;
    std::memcpy(data + at, source, count);
    position = static_cast<std::int32_t>(end);
    if (end > length) length = static_cast<std::uint32_t>(end);
    return count;
}

// The target is computed in 64 bits so that position plus offset cannot overflow. A target past
// length is accepted; reads there return 0.
std::int32_t MemoryStream::seek(std::int32_t offset, int origin) {
    std::int64_t target;
    switch (origin) {
    case 0:
        target = offset;
        break;
    case 1:
        target = std::int64_t{position} + offset;
        break;
    case 2:
        target = std::int64_t{length} + offset;
        break;
    default:
        return -1;
    }
    if (target < 0 || target > std::numeric_limits<std::int32_t>::max()) return -1;
    position = static_cast<std::int32_t>(target);
    return position;
}

int MemoryStream::close() {
    // Only an owned block is freed. detach then clears the fields, including borrowed, so the next
    // write starts a fresh owned block.
    if (!borrowed && data) std::free(data);
    detach();
    return 1;
}

// Position and lastReadComplete are left as they are, so the caller sets the position to read
// from.
void MemoryStream::attach(const void* address, std::uint32_t count) {
    borrowed = 1;
    // Borrowed bytes are never written (write and reserve refuse), so the
    // const view is kept.
    data = static_cast<std::uint8_t*>(const_cast<void*>(address));
    capacity = count;
    length = count;
}

std::uint8_t* MemoryStream::detach() {
    std::uint8_t* block = data;
    data = nullptr;
    length = 0;
    capacity = 0;
    position = 0;
    borrowed = 0;
    return block;
}

int MemoryStream::reserve(std::uint32_t count) {
    if (capacity >= count) return 1;
    if (borrowed) return 0;
    // Grow by whole steps measured from the current capacity, so many small
    // writes do not each cost a reallocation.
    const std::uint64_t missing = count - capacity;
    // The missing bytes are rounded up to whole 1024-byte steps. For example, capacity 0 and count
    // 1500 gives 2048; capacity 2048 and count 2049 gives 3072.
    const std::uint64_t grown = capacity + (missing + kGrowthStep - 1) / kGrowthStep * kGrowthStep;
    if (grown > std::numeric_limits<std::uint32_t>::max()) return 0;
    // realloc keeps the bytes already written. On failure the old block and capacity stay as they
    // were.
    void* block = data ? std::realloc(data, grown) : std::malloc(grown);
    if (!block) return 0;
    data = static_cast<std::uint8_t*>(block);
    capacity = static_cast<std::uint32_t>(grown);
    return 1;
}

int MemoryStream::attachResource(std::uint32_t id) {
    if (!resourceLookup) return 0;
    const std::span<const std::uint8_t> bytes = resourceLookup(id);
    // An empty span counts as no such block.
    if (bytes.empty() || bytes.size() > std::numeric_limits<std::uint32_t>::max()) return 0;
    attach(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    return 1;
}
