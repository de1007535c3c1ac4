// SPDX-License-Identifier: GPL-3.0-or-later
#include "player/block.h"

#include "mixer/mixer.h"
#include "player/player.h"

#include <algorithm>

std::int32_t blockFramesForRate(std::int32_t rate) {
    return static_cast<std::int32_t>((std::int64_t{rate} * kBlockMilliseconds / 1000 + 3) &
                                     ~std::int64_t{3});
}

namespace {

// Mixes frames of one song's voices, running its tick handler each time the
// frames of the previous tick are used up. A tick counts frames, not time, so
// it runs on across block boundaries.
void advanceSong(Mixer& mixer, XmSong* song, float* mix, std::int32_t frames) {
    std::int32_t done = 0;
    std::int32_t left = song->samplesLeftInTick;
    while (done < frames) {
        if (left <= 0) {
            if (song->tickHandler) song->tickHandler(song);
            // Read after the tick so a tempo change applies at once.
            left = song->samplesPerTick > 0 ? song->samplesPerTick : 1;
        }
        const std::int32_t n = std::min(left, frames - done);
        mixVoices(mixer, mix + 2 * static_cast<std::ptrdiff_t>(done), n);
        done += n;
        left -= n;
    }
    song->samplesLeftInTick = left;
}

} // namespace

void fillBlock(Player& player, float* mix, std::int16_t* out, std::int32_t frames) {
    if (!mix || frames < 1) return;
    std::fill(mix, mix + 2 * static_cast<std::ptrdiff_t>(frames), 0.0f);
    XmSong* head = &player.xm.songList;
    for (XmSong* song = head->next; song != head; song = song->next) {
        if (song->playing) advanceSong(player.xm.mixer, song, mix, frames);
    }
    convertBlock(out, mix, frames);
}
