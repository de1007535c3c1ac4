// SPDX-License-Identifier: GPL-3.0-or-later
#include "xm/player_lock.h"

// Function-local static, built on first call; every caller shares this one mutex.
std::recursive_mutex& playerMutex() {
    static std::recursive_mutex mutex;
    return mutex;
}
