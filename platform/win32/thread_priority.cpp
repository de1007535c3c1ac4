// SPDX-License-Identifier: GPL-3.0-or-later
// Scheduling for the mixer thread on Windows: the system's time-critical
// priority, which a process may take without special rights, and a timer
// resolution of 1 ms, without which the thread's 2 ms sleeps last a whole
// scheduler tick (some 16 ms) and the thread falls behind the device.

#include "platform/audio_thread.h"

#include <windows.h>

#include <mmsystem.h>
#include <pthread.h>

ThreadPriority raiseThreadPriority() {
    // Asked once for the process; it holds until the process ends.
    static const bool fineTimer = timeBeginPeriod(1) == TIMERR_NOERROR;
    (void)fineTimer;
    return SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL)
               ? ThreadPriority::Realtime
               : ThreadPriority::Normal;
}

double threadCpuSeconds(std::thread& thread) {
    if (!thread.joinable()) return 0.0;
    // std::thread sits on winpthreads here; its handle is the system thread.
    const HANDLE handle = pthread_gethandle(thread.native_handle());
    FILETIME created, exited, kernel, user;
    if (!handle || !GetThreadTimes(handle, &created, &exited, &kernel, &user)) return 0.0;
    auto seconds = [](const FILETIME& t) {
        const ULONGLONG ticks = (ULONGLONG(t.dwHighDateTime) << 32) | t.dwLowDateTime;
        return double(ticks) * 1e-7; // 100-nanosecond units
    };
    return seconds(kernel) + seconds(user);
}
