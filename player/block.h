// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The work of the mixer thread on one block, usable without a device: the
// sound output and an offline renderer run this very code, so both produce
// the same samples.
//
// Thread safety: the caller holds the player's lock (xm/context.h) or is the
// only thread touching the player.

#include <cstdint>

struct Player;

// The length of one block of the output: 20 ms.
inline constexpr std::int32_t kBlockMilliseconds = 20;

// Frames per block, rounded up to a multiple of 4: 884 at 44100 Hz.
std::int32_t blockFramesForRate(std::int32_t rate);

// Clears frames stereo float frames of mix, advances every playing song of
// the player's song list tick by tick (a tick's frames carry over from block
// to block), mixes all its voices and converts the block into out (2 * frames
// samples).
void fillBlock(Player& player, float* mix, std::int16_t* out, std::int32_t frames);
