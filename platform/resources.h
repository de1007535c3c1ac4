// SPDX-License-Identifier: GPL-3.0-or-later
// Content blocks linked into the executable, looked up by type and number.
//
// CMake: zavex_embed_resources(<target> <TYPE> <id> <file> [<TYPE> <id> <file>]...)
// turns the files (generated ones too) into a generated source of <target>
// that registers them at start-up; TYPE is RCDATA, BITMAP or ICON.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace zavex::platform {

enum class ResourceType : std::uint16_t {
    Icon = 3, // numbers as the window system counts them
    Bitmap = 2,
    RcData = 10,
};

struct ResourceEntry {
    ResourceType type;
    std::uint16_t id;
    const std::uint8_t* data;
    std::size_t size;
};

// The bytes of one resource, or an empty span when there is none. The bytes
// live as long as the program and must not be written. Resources that zavex-nfo
// make put into the executable file (carried_content.h) win over every
// registered table.
std::span<const std::uint8_t> findResource(ResourceType type, unsigned id);

// Adds a table of resources (kept by pointer: it must outlive every lookup).
// A later table wins over an earlier one for the same type and number.
// Generated sources call this from a static initializer; tests may call it
// directly. Not thread-safe: register before looking up from other threads.
void registerResources(std::span<const ResourceEntry> table);

// Removes a table added before (tests use it to restore the state).
void unregisterResources(std::span<const ResourceEntry> table);

} // namespace zavex::platform
