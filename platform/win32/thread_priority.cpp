// SPDX-License-Identifier: GPL-3.0-or-later
// The mixer thread on Windows: a thread of the system's own (CreateThread,
// no thread library linked in) at the system's time-critical priority, which
// a process may take without special rights, and a timer resolution of 1 ms,
// without which the thread's 2 ms sleeps last a whole scheduler tick (some
// 16 ms) and the thread falls behind the device.

#include "platform/audio_thread.h"

#include <windows.h>

#include <mmsystem.h>

#include <new>

namespace {

struct ThreadStart {
    ThreadEntry entry;
    void* argument;
};

DWORD WINAPI runThread(void* parameter) {
    const ThreadStart start = *static_cast<ThreadStart*>(parameter);
    delete static_cast<ThreadStart*>(parameter);
    raiseThreadPriority();
    start.entry(start.argument);
    return 0;
}

double seconds(const FILETIME& t) {
    const ULONGLONG ticks = (ULONGLONG(t.dwHighDateTime) << 32) | t.dwLowDateTime;
    return double(ticks) * 1e-7; // 100-nanosecond units
}

} // namespace

ThreadPriority raiseThreadPriority() {
    // Asked once for the process; it holds until the process ends.
    static const bool fineTimer = timeBeginPeriod(1) == TIMERR_NOERROR;
    (void)fineTimer;
    return SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL)
               ? ThreadPriority::kRealtime
               : ThreadPriority::kNormal;
}

bool startTimeCriticalThread(ThreadHandle& thread, ThreadEntry entry, void* argument) {
    thread.native = nullptr;
    auto* start = new (std::nothrow) ThreadStart{entry, argument};
    if (!start) return false;
    const HANDLE handle = CreateThread(nullptr, 0, runThread, start, 0, nullptr);
    if (!handle) {
        delete start;
        return false;
    }
    thread.native = handle;
    return true;
}

void joinThread(ThreadHandle& thread) {
    if (!thread.native) return;
    WaitForSingleObject(thread.native, INFINITE);
    CloseHandle(thread.native);
    thread.native = nullptr;
}

double threadCpuSeconds(const ThreadHandle& thread) {
    FILETIME created, exited, kernel, user;
    if (!thread.native || !GetThreadTimes(thread.native, &created, &exited, &kernel, &user))
        return 0.0;
    return seconds(kernel) + seconds(user);
}

void sleepMilliseconds(int milliseconds) {
    Sleep(static_cast<DWORD>(milliseconds));
}
