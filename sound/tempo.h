#pragma once

// The output rate and the lengths derived from it: frames per tick of a song
// and frames per gain ramp of a voice.
//
// Thread safety: setOutputRate only while no mixer thread runs (openSound,
// createVoicePool); setBpm on the host thread while the song is not being
// mixed, or on the mixer thread from inside a tick; the getters anywhere.

#include <cstdint>

struct XmSong;

// Stores the rate and derives rampFrames = rate * 128 / 44100 and its
// reciprocal. Rates below 345 Hz give no ramp at all (gains jump).
void setOutputRate(std::int32_t rate);

std::int32_t outputRate();

// Frames in every gain ramp: 128 at 44100 Hz.
std::int32_t rampFrames();

// 1 / rampFrames as a 32-bit float (0 when rampFrames is 0).
float rampFramesReciprocal();

// Stores the tempo in the song's bpm and sets samplesPerTick to the frames in
// 2.5 / bpm seconds, rounded down: 5 * rate / (2 * bpm). A tempo of 0 or a
// tick shorter than one frame gives 1 frame per tick so the block fill always
// advances.
void setBpm(XmSong* song, std::int32_t bpm);
