// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Shared by the system-independent part of the file handling (files.cpp) and
// each system's own (files_posix.cpp, files_windows.cpp).

#include <cstddef>
#include <string>

namespace zavex::files {

// A path as messages show it.
std::string quoted(const std::string& path);
// The C library's words for an errno value.
std::string cause(int error);
// Closes a descriptor the system's way; 0 on success, else errno is set.
int closeDescriptor(int fd);
// Writes some of the bytes (retrying an interrupted call): how many, or -1
// with errno set.
long long writeSome(int fd, const void* data, std::size_t size);

} // namespace zavex::files
