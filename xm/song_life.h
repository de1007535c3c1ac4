// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Operations on whole songs: load one through the input callbacks, hand it to
// the mixer thread, take it away again, free it.
//
// Thread safety: host thread only. Every operation that changes the song
// list, a song or a sample holds the player lock (xm/player_lock.h), so the
// mixer thread never starts a block in the middle of one.

#include "player/input.h"
#include "xm/song.h"

// Reads a song from the named input; null when no callbacks are registered,
// the input cannot be opened or the loader refuses it (nothing stays
// allocated then). The caller owns the song and releases it with freeSong.
XmSong* loadSong(InputName name, XmSampleDataReader sampleDataReader);

// Rewinds the song to order 0, row 0 at its default speed and tempo, binds
// channel i to voice i of the pool and links it at the tail of the song list.
// A playing song restarts. False for null.
bool playSong(XmSong* song);

// Unlinks the song, silences its voices and drops its channel records.
// False for null; true (and nothing changes) for a song that is not playing.
bool stopSong(XmSong* song);

// Stops the song and frees it with everything it owns. False for null.
bool freeSong(XmSong* song);

// Frees a sample's frames and record; nothing for null.
void freeSample(XmSample* sample);

// The head of the song list, for walking it while holding the player lock.
XmSong* songListHead();
