// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The song position and the per-channel tick work of the replay engine;
// replayTick itself is declared with the song structures.
//
// Thread safety: mixer thread only, inside replayTick (tests drive it on
// their own thread with no mixer running).

#include "xm/song.h"

// The instrument and sample a channel plays at this tick, looked up afresh
// from its instrument and note numbers; the shared empty ones when missing.
struct ChannelSources {
    const XmInstrument* instrument;
    XmSample* sample;
};
ChannelSources channelSources(const XmSong& song, const XmChannel& channel);

// Tick 0 of a row, and the later ticks, for all channels.
void processRow(XmSong* song);
void processTick(XmSong* song);

// What a cell's instrument number does: default volume and panning, fresh
// envelopes, fadeout and auto-vibrato. The note delay calls it too.
void resetInstrument(XmChannel& channel, const XmSample& sample);
