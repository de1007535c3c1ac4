// SPDX-License-Identifier: GPL-3.0-or-later
// What the two window hosts (window.cpp on SDL2, win32/window_win32.cpp on
// the system's dialog manager) share besides window.h.
#pragma once

#include <string>

namespace zavex::platform {

// Records why dialogBox failed, for windowHostError.
void setWindowHostError(std::string message);

} // namespace zavex::platform
