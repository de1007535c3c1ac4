// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Scheduling for the time-critical mixer thread.
//
// Thread safety: raiseThreadPriority affects the calling thread only.

#include <thread>

// How far raiseThreadPriority got.
enum class ThreadPriority { Normal, Raised, Realtime };

// Asks for real-time scheduling for the calling thread, else the highest
// priority the process may take; stays at normal priority when both are
// refused.
ThreadPriority raiseThreadPriority();

// CPU time the given thread has used so far, in seconds (0 when unknown).
// Thread safety: any thread, for a thread that is still running.
double threadCpuSeconds(std::thread& thread);
