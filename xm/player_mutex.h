// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The re-entrant lock between the host thread and the mixer thread (see
// XmContext::lock). On Windows it is the system's critical section, which is
// re-entrant and cannot fail to be entered; std::recursive_mutex reports a
// failure by throwing std::system_error, and that alone brings the error
// category machinery into the viewer. Elsewhere it is std::recursive_mutex.
// A BasicLockable: std::lock_guard takes it.
//
// Thread safety: any thread; the object does not move.

#ifndef _WIN32
#include <mutex>
#endif

class PlayerMutex {
public:
    PlayerMutex();
    ~PlayerMutex();
    PlayerMutex(const PlayerMutex&) = delete;
    PlayerMutex& operator=(const PlayerMutex&) = delete;

    void lock();
    void unlock();

private:
#ifdef _WIN32
    // A CRITICAL_SECTION, opaque here so that <windows.h> stays out of every
    // header; player_mutex.cpp checks the size.
    alignas(void*) unsigned char section_[40];
#else
    std::recursive_mutex mutex_;
#endif
};
