// SPDX-License-Identifier: GPL-3.0-or-later
// The executable's own PE resources behind findResource on Windows. RCDATA
// and BITMAP resources are returned as they lie in the image; an icon group
// and its images are put back together into the .ico file they were made
// from, once, so that the lookup gives the same bytes on every system.

#include "platform/win32/resources_pe.h"

#include <windows.h>

#include <cstring>
#include <map>
#include <mutex>
#include <vector>

namespace zavex::platform {

namespace {

std::span<const std::uint8_t> moduleResource(LPCSTR type, unsigned id) {
    const HMODULE module = GetModuleHandleA(nullptr);
    const HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(id), type);
    if (!found) return {};
    const HGLOBAL loaded = LoadResource(module, found);
    const void* bytes = loaded ? LockResource(loaded) : nullptr;
    if (!bytes) return {};
    return {static_cast<const std::uint8_t*>(bytes), SizeofResource(module, found)};
}

// The group's directory: a 6-byte header (reserved, type 1, count) and
// 14-byte entries, each ending in the number of its RT_ICON image where an
// .ico file has the 4-byte offset of the image.
constexpr std::size_t kDirectoryHead = 6;
constexpr std::size_t kGroupEntry = 14;
constexpr std::size_t kFileEntry = 16;

std::vector<std::uint8_t> iconFile(std::span<const std::uint8_t> group) {
    if (group.size() < kDirectoryHead) return {};
    const unsigned count = group[4] | group[5] << 8;
    if (group.size() < kDirectoryHead + count * kGroupEntry) return {};
    std::vector<std::uint8_t> file(group.begin(), group.begin() + kDirectoryHead);
    std::vector<std::span<const std::uint8_t>> images;
    for (unsigned i = 0; i < count; ++i) {
        const std::uint8_t* entry = group.data() + kDirectoryHead + i * kGroupEntry;
        const unsigned imageId = entry[12] | entry[13] << 8;
        images.push_back(moduleResource(MAKEINTRESOURCEA(3), imageId)); // RT_ICON
        if (images.back().empty()) return {};
    }
    std::uint32_t offset = static_cast<std::uint32_t>(kDirectoryHead + count * kFileEntry);
    for (unsigned i = 0; i < count; ++i) {
        const std::uint8_t* entry = group.data() + kDirectoryHead + i * kGroupEntry;
        file.insert(file.end(), entry, entry + 8); // size, colours, planes, bits
        const auto size = static_cast<std::uint32_t>(images[i].size());
        for (std::uint32_t v : {size, offset})
            for (int b = 0; b < 4; ++b) file.push_back(std::uint8_t(v >> (8 * b)));
        offset += size;
    }
    for (auto image : images) file.insert(file.end(), image.begin(), image.end());
    return file;
}

} // namespace

std::span<const std::uint8_t> findModuleResource(ResourceType type, unsigned id) {
    if (id > 0xFFFF) return {};
    if (type != ResourceType::Icon)
        return moduleResource(MAKEINTRESOURCEA(static_cast<unsigned>(type)), id);
    // Rebuilt icon files live as long as the program, like the resources.
    static std::mutex lock;
    static std::map<unsigned, std::vector<std::uint8_t>> icons;
    const std::lock_guard<std::mutex> hold(lock);
    auto it = icons.find(id);
    if (it == icons.end())
        it = icons.emplace(id, iconFile(moduleResource(MAKEINTRESOURCEA(14), id))).first;
    return {it->second.data(), it->second.size()}; // RT_GROUP_ICON above
}

} // namespace zavex::platform
