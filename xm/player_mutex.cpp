// SPDX-License-Identifier: GPL-3.0-or-later
#include "xm/player_mutex.h"

#ifdef _WIN32

#include <windows.h>

namespace {
// Treats the raw byte buffer as the critical section it stores; the static_assert below checks
// that it fits.
CRITICAL_SECTION* section(unsigned char* storage) {
    return reinterpret_cast<CRITICAL_SECTION*>(storage);
}
} // namespace

// Refuses a build where CRITICAL_SECTION outgrows the header's 40-byte, pointer-aligned buffer.
static_assert(sizeof(CRITICAL_SECTION) <= 40 && alignof(CRITICAL_SECTION) <= alignof(void*));

PlayerMutex::PlayerMutex() {
    InitializeCriticalSection(section(section_));
}
PlayerMutex::~PlayerMutex() {
    DeleteCriticalSection(section(section_));
}
void PlayerMutex::lock() {
    EnterCriticalSection(section(section_));
}
void PlayerMutex::unlock() {
    LeaveCriticalSection(section(section_));
}

#else

// std::recursive_mutex sets itself up and tears itself down, so nothing more is needed here.
PlayerMutex::PlayerMutex() = default;
PlayerMutex::~PlayerMutex() = default;
void PlayerMutex::lock() {
    mutex_.lock();
}
void PlayerMutex::unlock() {
    mutex_.unlock();
}

#endif
