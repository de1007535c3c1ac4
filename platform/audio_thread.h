// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The time-critical mixer thread, on the system's own threads: std::thread
// on Linux, CreateThread on Windows, so that the Windows viewer carries no
// thread library besides the system's.
//
// Thread safety: a ThreadHandle belongs to the thread that started it;
// threadCpuSeconds may be asked from any thread while the thread runs.

// How far raiseThreadPriority got.
enum class ThreadPriority { kNormal, kRaised, kRealtime };

// Asks for real-time scheduling for the calling thread, else the highest
// priority the process may take; stays at normal priority when both are
// refused.
ThreadPriority raiseThreadPriority();

using ThreadEntry = void (*)(void* argument);

// A started thread, or none (the default).
struct ThreadHandle {
    void* native = nullptr;
};

// Starts entry(argument) on a new thread that first raises its own priority
// (raiseThreadPriority). False, with the handle left empty, when the system
// refuses a thread.
bool startTimeCriticalThread(ThreadHandle& thread, ThreadEntry entry, void* argument);

// Waits for the thread to end and empties the handle; nothing for an empty one.
void joinThread(ThreadHandle& thread);

inline bool threadStarted(const ThreadHandle& thread) {
    return thread.native != nullptr;
}

// CPU time the thread has used so far, in seconds (0 when empty or unknown).
double threadCpuSeconds(const ThreadHandle& thread);

// Sleeps the calling thread for about the given time.
void sleepMilliseconds(int milliseconds);
