// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/audio_thread.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <system_error>
#include <thread>

// Tries SCHED_FIFO at its top priority first; failing that, lowers the thread's nice value as far
// as it is allowed; returns which of the two it reached, or kNormal.
ThreadPriority raiseThreadPriority() {
    sched_param param{};
    param.sched_priority = sched_get_priority_max(SCHED_FIFO);
    if (param.sched_priority > 0 && pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0)
        return ThreadPriority::kRealtime;

    // Otherwise the lowest nice value the process may take (RLIMIT_NICE
    // allows down to 20 - limit), tried from the best downward.
    int lowest = 0;
    rlimit limit{};
    if (getrlimit(RLIMIT_NICE, &limit) == 0) {
        // Example: rlim_cur 30 gives 20 - 30 = -10; limits above 40 are capped, so lowest never
        // falls below -20.
        lowest = limit.rlim_cur == RLIM_INFINITY
                     ? -20
                     : 20 - static_cast<int>(std::min<rlim_t>(limit.rlim_cur, 40));
    }
    const auto thread = static_cast<id_t>(syscall(SYS_gettid));
    const int current = getpriority(PRIO_PROCESS, thread);
    // Starts from the best allowed value and stops at the first that succeeds; when current is
    // already at or below lowest, nothing is tried and kNormal results.
    for (int nice = std::max(lowest, -20); nice < current; ++nice) {
        if (setpriority(PRIO_PROCESS, thread, nice) == 0) return ThreadPriority::kRaised;
    }
    return ThreadPriority::kNormal;
}

bool startTimeCriticalThread(ThreadHandle& thread, ThreadEntry entry, void* argument) {
    try {
        // Priority is raised inside the new thread, so it applies to that thread alone; its result
        // is ignored and entry runs either way.
        thread.native = new std::thread([entry, argument] {
            raiseThreadPriority();
            entry(argument);
        });
    } catch (const std::system_error&) {
        // A null handle on failure makes joinThread and threadCpuSeconds treat the thread as
        // absent.
        thread.native = nullptr;
        return false;
    }
    return true;
}

void joinThread(ThreadHandle& thread) {
    auto* running = static_cast<std::thread*>(thread.native);
    if (!running) return;
    running->join();
    delete running;
    // Reset after join, so a second call returns at once.
    thread.native = nullptr;
}

double threadCpuSeconds(const ThreadHandle& thread) {
    auto* running = static_cast<std::thread*>(thread.native);
    if (!running) return 0.0;
    clockid_t clock{};
    if (pthread_getcpuclockid(running->native_handle(), &clock) != 0) return 0.0;
    timespec used{};
    if (clock_gettime(clock, &used) != 0) return 0.0;
    // Example: 2 s and 500000000 ns give 2.5.
    return static_cast<double>(used.tv_sec) + static_cast<double>(used.tv_nsec) * 1e-9;
}

void sleepMilliseconds(int milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}
