#pragma once

// Scheduling for the time-critical mixer thread.
//
// Thread safety: affects the calling thread only.

// How far raiseThreadPriority got.
enum class ThreadPriority { Normal, Raised, Realtime };

// Asks for real-time scheduling for the calling thread, else the highest
// priority the process may take; stays at normal priority when both are
// refused.
ThreadPriority raiseThreadPriority();
