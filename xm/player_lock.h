// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The one lock between the host thread and the mixer thread. The mixer thread
// holds it for the fill of each block; playSong, stopSong, freeSong,
// freeSample and closeSound hold it around their changes. It is re-entrant
// because playSong and freeSong call stopSong, and freeSong calls
// freeSample, inside their own protected stretch.
//
// It lives with the song list it guards: the song operations are the lowest
// code that takes it, and the player above takes it from here.
//
// Thread safety: any thread.

#include <mutex>

std::recursive_mutex& playerMutex();

using PlayerLock = std::lock_guard<std::recursive_mutex>;
