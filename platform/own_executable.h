// SPDX-License-Identifier: GPL-3.0-or-later
// Where the running program's own executable file is, so that the content
// appended to it can be read. One small function per backend.
#pragma once

#include <filesystem>

namespace zavex::platform {

// The path of this program's executable file; an empty path when the
// backend cannot tell (the program then runs on its compiled-in content).
std::filesystem::path ownExecutablePath();

} // namespace zavex::platform
