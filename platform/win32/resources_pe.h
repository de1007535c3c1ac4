// SPDX-License-Identifier: GPL-3.0-or-later
// Windows: the resources of the running executable's PE image.
#pragma once

#include "platform/resources.h"

namespace zavex::platform {

// The bytes of the executable's resource of this type and number (an icon
// as a whole .ico file), or an empty span. Thread-safe.
std::span<const std::uint8_t> findModuleResource(ResourceType type, unsigned id);

} // namespace zavex::platform
