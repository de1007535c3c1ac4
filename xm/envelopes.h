// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The arithmetic at the end of every channel's tick: instrument envelopes,
// auto-vibrato and the vibrato effect's waveforms, note periods in the linear
// and Amiga tables, the period-to-frequency rule and applyToVoice, which hands
// the result to the channel's mixer voice.
//
// Thread safety: runs inside replayTick (mixer thread); the pure functions
// (periods, frequencies) anywhere.

#include "xm/song.h"

#include <cstdint>

enum class EnvelopeKind { kVolume, kPanning };

// One tick of the channel's volume or panning envelope; sets the volume or
// panning update bit. Call only while the envelope is on and not done.
void stepEnvelope(XmChannel& channel, const XmInstrument& instrument, EnvelopeKind kind);

// Where a function takes PitchTables, it reads its sines and powers of two
// from them, or works them out without (null): the same values either way.

// Instrument auto-vibrato: adds to periodDelta, advances the sweep and phase.
void autoVibrato(XmChannel& channel, const XmInstrument& instrument,
                 const PitchTables* tables = nullptr);

// Vibrato effect: sets periodDelta from the phase, waveform and depth.
void vibrato(XmChannel& channel, const PitchTables* tables = nullptr);

std::int32_t linearPeriod(std::int32_t note, std::int32_t finetune);
std::int32_t amigaPeriod(std::int32_t note, std::int32_t finetune,
                         const PitchTables* tables = nullptr);

// The period of a note (from 0) in the song's frequency table.
std::int32_t notePeriod(const XmSong& song, std::int32_t note, std::int32_t finetune);

// Playback frequency in Hz of period + delta in the song's table; false when
// period + delta is 0 (no frequency can be sent). Values far beyond the
// mixer's range come back limited to it.
bool periodFrequency(const XmSong& song, std::int32_t period, std::int32_t delta, std::int32_t& hz);

// Sends what updateFlags asks for to the channel's voice: trigger, volume,
// panning, frequency, stop, in that order.
void applyToVoice(XmChannel& channel, const XmSample& sample, const XmSong& song);
