// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/own_executable.h"

namespace zavex::platform {

// The kernel's link to the file this process was started from: it stays
// valid when the file is renamed or the program was found through PATH.
std::filesystem::path ownExecutablePath() {
    return "/proc/self/exe";
}

} // namespace zavex::platform
