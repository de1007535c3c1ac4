// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The sound output: one device looping over a ring of 16-bit stereo frames,
// and the mixer thread that refills the ring block by block just behind the
// device's play position.
//
// Thread safety: host thread only; the mixer thread is internal.
//
// Each operation works on one player (player/player.h); the ones without a
// player are the design's front over the default player.

#include <cstdint>

class AudioDevice;
struct Player;

bool setBufferLength(Player& player, std::int32_t milliseconds);
bool openSound(Player& player, std::int32_t rate);
void closeSound(Player& player);
void setAudioDevice(Player& player, AudioDevice* device);
std::int32_t bufferLength(const Player& player);
std::int32_t blockFrames(const Player& player);
std::int32_t ringFrames(const Player& player);
std::int32_t blockCount(const Player& player);
std::int32_t nextBlock(const Player& player);
const std::int16_t* outputRing(const Player& player);
bool mixerThreadRunning(const Player& player);
double mixerThreadCpuSeconds(Player& player);

// Stores the length in ms, raised to 20 and rounded down to a multiple of 20,
// for the next openSound. 200 until set. Always true.
bool setBufferLength(std::int32_t milliseconds);

// Closes a running output, opens the device at rate, makes the ring, the mix
// area and the voice pool and starts the mixer thread. False when the input
// callbacks are not all registered (nothing changes), the device cannot be
// opened or the voice pool cannot be made.
bool openSound(std::int32_t rate);

// Stops the mixer thread, stops and closes the device and frees the buffers
// and voices. The song list stays. Harmless when closed.
void closeSound();

// The device the next openSound uses; not owned, and it must outlive the
// output. Null (the default) selects the sound card through SDL.
void setAudioDevice(AudioDevice* device);

// Whether the mixer thread fills block next while the device plays block
// playing: it fills a block once the device has moved past it, and wraps to
// the ring's start while the device plays one of its first two blocks.
bool shouldFillBlock(std::int32_t next, std::int32_t playing);

// State of the open output, for tools and tests (0 or null when closed).
std::int32_t bufferLength();
std::int32_t blockFrames();
std::int32_t ringFrames();
std::int32_t blockCount();
std::int32_t nextBlock();
const std::int16_t* outputRing();
bool mixerThreadRunning();

// CPU time the running mixer thread has used, in seconds (0 when closed).
double mixerThreadCpuSeconds();
