// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Everything the song operations share, in the manner of libxmp's context:
// the voices the songs play on and their rate, the list of playing songs, the
// lock between the host thread and the mixer thread, and the input callbacks
// songs are read through. A player (player/player.h) owns one together with
// its output; a test or a tool can make one of its own, and two of them never
// touch each other's state.
//
// Thread safety: see the operations (xm/song_life.h); the object does not move.

#include "common/list.h"
#include "mixer/mixer.h"
#include "xm/input.h"
#include "xm/pitch_tables.h"
#include "xm/player_mutex.h"
#include "xm/song.h"

#include <memory>
#include <mutex>

struct XmContext {
    XmContext() { clearList(&songList); }
    XmContext(const XmContext&) = delete;
    XmContext& operator=(const XmContext&) = delete;

    Mixer mixer;
    XmSong songList{}; // head of the playing songs; walked under the lock
    // The one lock between the host thread and the mixer thread. The mixer
    // thread holds it for the fill of each block; playSong, stopSong,
    // freeSong, freeSample and closeSound hold it around their changes. It is
    // re-entrant because playSong and freeSong call stopSong, and freeSong
    // calls freeSample, inside their own protected stretch.
    PlayerMutex lock;
    FileCallbacks callbacks{};
    // Worked out once, when the first song is played (playSong), and read by
    // every song this context plays.
    std::unique_ptr<const PitchTables> pitch;
};

using PlayerLock = std::lock_guard<PlayerMutex>;
