// SPDX-License-Identifier: GPL-3.0-or-later
// What ends the Windows viewer when a C++ failure reaches nobody: abort, at
// once. The run time's default handler, which this definition replaces in
// the link, prints the exception's demangled type name first; that takes a
// C++ name demangler and the whole printf family into the program (some
// 60 KB, a sixth of the viewer) for a message that a program without a
// console never shows.

#include <cstdlib>

namespace __gnu_cxx {
[[noreturn]] void __verbose_terminate_handler() {
    std::abort();
}
} // namespace __gnu_cxx
