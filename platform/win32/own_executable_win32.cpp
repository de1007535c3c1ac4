// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/own_executable.h"

#include <windows.h>

#include <string>

namespace zavex::platform {

// The file the system loaded this program from, by its full wide name (so a
// folder with any characters in its name works). The system cuts a name
// that does not fit the buffer short, so the buffer grows until it fits.
std::filesystem::path ownExecutablePath() {
    std::wstring name(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, name.data(), DWORD(name.size()));
        if (length == 0) return {};
        if (length < name.size()) {
            name.resize(length);
            return name;
        }
        if (name.size() >= 32768) return {}; // longer than any path the system allows
        name.resize(name.size() * 2);
    }
}

} // namespace zavex::platform
