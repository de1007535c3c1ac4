#pragma once

// Small helpers for reading command-line option values.

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace zavex {

// True when the whole text is one finite number.
inline bool parseNumber(const char* text, double& value) {
    char* end = nullptr;
    errno = 0;
    value = std::strtod(text, &end);
    return errno == 0 && end != text && *end == '\0' && std::isfinite(value);
}

} // namespace zavex
