// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The volume column and the effect commands, at the first tick of a row and
// at the later ticks. Commands not handled here change nothing.
//
// Thread safety: runs inside replayTick (mixer thread).

#include "xm/song.h"

#include <cstdint>

// A channel's volume, period and panning as they were before its cell was
// applied; the note delay puts them back.
struct RowSnapshot {
    std::int32_t volume;
    std::int32_t period;
    std::int32_t panning;
};

// What an effect handler works on: the song, the channel, its cell and the
// instrument and sample the channel has at this tick.
struct EffectContext {
    XmSong& song;
    XmChannel& channel;
    const XmCell& cell;
    const XmInstrument& instrument;
    XmSample& sample;
};

// First tick of a row, volume column byte not 0.
void volumeColumnRow(XmChannel& channel, std::uint8_t volumeColumn);
// Later ticks; runs before the effect.
void volumeColumnTick(XmChannel& channel, std::uint8_t volumeColumn,
                      const PitchTables* tables = nullptr);

void effectRow(const EffectContext& context, const RowSnapshot& saved);
void effectTick(const EffectContext& context);

// Period one step towards portaTarget, not beyond it.
void tonePortamento(XmChannel& channel);
// One tick of the tremor cycle: tremorOn ticks with sound, tremorOff silent.
void tremor(XmChannel& channel);
