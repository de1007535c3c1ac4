// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Operations on whole songs: load one through a context's input callbacks,
// hand it to the context's mixer thread, take it away again, free it.
//
// Thread safety: host thread only. Every operation that changes the song
// list, a song or a sample holds the context's lock (xm/context.h), so the
// mixer thread never starts a block in the middle of one.

#include "xm/context.h"
#include "xm/input.h"
#include "xm/song.h"

// Reads a song from the named input; null when the context's callbacks are
// not all registered, the input cannot be opened or the loader refuses it
// (nothing stays allocated then). The caller owns the song and releases it
// with freeSong.
XmSong* loadSong(XmContext& context, InputName name, XmSampleDataReader sampleDataReader);

// Rewinds the song to order 0, row 0 at its default speed and tempo, binds
// channel i to voice i of the context's pool and links it at the tail of its
// song list. A playing song restarts. False for null.
bool playSong(XmContext& context, XmSong* song);

// Unlinks the song, silences its voices and drops its channel records.
// False for null; true (and nothing changes) for a song that is not playing.
bool stopSong(XmContext& context, XmSong* song);

// Stops the song and frees it with everything it owns. False for null.
bool freeSong(XmContext& context, XmSong* song);

// Frees a sample's frames and record, silencing the context's voices that
// play it; nothing for null.
void freeSample(XmContext& context, XmSample* sample);
