// SPDX-License-Identifier: GPL-3.0-or-later
// Loads arbitrary bytes as a song through memory input callbacks, plays up to
// a few thousand ticks through the block fill and frees the song. A low output
// rate keeps the ticks short, so the engine rather than the mixer gets the time.

#include "mixer/mixer.h"
#include "player/block.h"
#include "player/player.h"
#include "tests/shared/memory_host.h"
#include "tests/shared/xm_song.h"
#include "xm/song.h"
#include "xm/song_life.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

constexpr std::int32_t kRate = 1000;
constexpr int kTicks = 2000;
// Songs with many channels stop earlier: a tick costs one step per channel.
constexpr long kChannelTicks = 100000;
constexpr int kMaxBlocks = 20000;

int ticksPlayed = 0;

void countingTick(XmSong* song) {
    ++ticksPlayed;
    replayTick(song);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = createVoicePool(kRate);
    if (!ready) return 0;
    MemoryHost::install(defaultPlayer().xm.callbacks);
    const std::vector<std::uint8_t> bytes(data, data + size);
    XmSong* song = loadSong(MemoryHost::nameOf(bytes), nullptr);
    if (!song) return 0;
    song->tickHandler = countingTick;
    playSong(song);
    const std::int32_t frames = blockFramesForRate(kRate);
    std::vector<float> mix(std::size_t(frames) * 2);
    std::vector<std::int16_t> out(std::size_t(frames) * 2);
    ticksPlayed = 0;
    const int ticks =
        int(std::min<long>(kTicks, kChannelTicks / std::max(1, int(song->channelCount))));
    for (int block = 0; block < kMaxBlocks && ticksPlayed < ticks; ++block)
        fillBlock(mix.data(), out.data(), frames);
    freeSong(song);
    return 0;
}
