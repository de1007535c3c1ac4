// SPDX-License-Identifier: GPL-3.0-or-later
#include "xm/tempo.h"

#include "mixer/mixer.h"
#include "mixer/output_rate.h"
#include "xm/song.h"

void setBpm(XmSong* song, std::int32_t bpm) {
    if (!song) return;
    song->bpm = bpm;
    std::int64_t frames = song->samplesPerTick;
    if (bpm > 0)
        frames =
            std::int64_t{song->mixer ? outputRate(*song->mixer) : 0} * 5 / (std::int64_t{bpm} * 2);
    // A tick of no frames would stall the block fill forever.
    song->samplesPerTick = frames < 1 ? 1 : static_cast<std::int32_t>(frames);
}
