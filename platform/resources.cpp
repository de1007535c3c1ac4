// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/resources.h"

#include "platform/appended_bundle.h"
#include "platform/carried_content.h"

#ifdef _WIN32
#include "platform/win32/resources_pe.h"
#endif

#include <algorithm>
#include <vector>

namespace zavex::platform {

namespace {

// Function-local so that static initializers of generated sources can
// register before any other global of this file exists.
std::vector<std::span<const ResourceEntry>>& tables() {
    static std::vector<std::span<const ResourceEntry>> registered;
    return registered;
}

} // namespace

std::span<const std::uint8_t> findResource(ResourceType type, unsigned id) {
    // Content zavex-nfo make put into the executable replaces what was
    // compiled in.
#ifdef _WIN32
    for (const ResourceEntry& entry : appendedResources())
#else
    for (const ResourceEntry& entry : ownCarriedResources())
#endif
        if (entry.type == type && entry.id == id) return {entry.data, entry.size};
    const auto& all = tables();
    for (auto table = all.rbegin(); table != all.rend(); ++table)
        for (const ResourceEntry& entry : *table)
            if (entry.type == type && entry.id == id) return {entry.data, entry.size};
#ifdef _WIN32
    // The Windows build links its content as real resources of the image.
    return findModuleResource(type, id);
#else
    return {};
#endif
}

void registerResources(std::span<const ResourceEntry> table) {
    tables().push_back(table);
}

void unregisterResources(std::span<const ResourceEntry> table) {
    auto& all = tables();
    auto same = [&](std::span<const ResourceEntry> t) {
        return t.data() == table.data() && t.size() == table.size();
    };
    all.erase(std::remove_if(all.begin(), all.end(), same), all.end());
}

} // namespace zavex::platform
