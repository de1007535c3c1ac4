// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// How long a song plays before it comes back to a row it has played by a
// move of its order position (its end, or a jump backwards, also to the same
// position): one pass, as other players count it. Pattern loops inside one
// order do not count.

#include <cstdint>

struct XmContext;
struct XmSong;

// Frames at rate for the first `passes` passes (the later ones start where
// the song loops back to), stepping the song tick by tick without mixing.
// Returns -1 when a pass shows no end within two hours, or the voice pool
// cannot be made. Uses and frees the context's voice pool; the song is
// stopped after.
std::int64_t passFrames(XmContext& context, XmSong* song, std::int32_t rate, std::int32_t passes);
