// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A song's tempo as a tick length in frames of the output.
//
// Thread safety: on the host thread while the song is not being mixed, or on
// the mixer thread from inside a tick.

#include <cstdint>

struct XmSong;

// Stores the tempo in the song's bpm and sets samplesPerTick to the frames in
// 2.5 / bpm seconds, rounded down: 5 * rate / (2 * bpm), at the rate of the
// song's mixer (none before playSong gives it one: rate 0). A tempo of 0 or a
// tick shorter than one frame gives 1 frame per tick so the block fill always
// advances.
void setBpm(XmSong* song, std::int32_t bpm);
