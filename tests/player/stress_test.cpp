// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/audio_manual.h"
#include "player/output.h"
#include "player/player.h"
#include "tests/shared/memory_host.h"
#include "tests/shared/xm_song.h"
#include "xm/song_life.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

// How many rounds of play, stop and free the host thread runs; a longer run
// for the thread-sanitizer build is asked for through the environment.
int stressRounds() {
    if (const char* rounds = std::getenv("ZAVEX_STRESS_ROUNDS")) return std::atoi(rounds);
    return 3000;
}

TEST(SoundStress, HostChurnsSongsWhileTheMixerRuns) {
    // The device outlives the player, whose end stops the mixer thread.
    ManualAudioDevice device;
    Player player; // the test's own: nothing to register or put back
    MemoryHost::install(player.xm.callbacks);
    setAudioDevice(player, &device);
    setBufferLength(player, 200);
    ASSERT_TRUE(openSound(player, 44100));
    const InputName name = MemoryHost::add(xmtest::buildXm(xmtest::demoSong()));
    const std::uint32_t blockBytes = static_cast<std::uint32_t>(blockFrames(player)) * 4;

    XmSong* keeper = loadSong(player.xm, name, nullptr); // stays playing throughout
    ASSERT_NE(keeper, nullptr);
    playSong(player.xm, keeper);
    const int rounds = stressRounds();
    int blocksSeen = 0;
    std::int32_t lastBlock = nextBlock(player);
    for (int round = 0; round < rounds; ++round) {
        // Keep the device moving so the thread has a block to fill on most
        // of its passes.
        device.advance(blockBytes / 2);
        XmSong* song = loadSong(player.xm, name, nullptr);
        ASSERT_NE(song, nullptr);
        playSong(player.xm, song);
        if (round % 3 == 0) playSong(player.xm, song); // restart while linked
        if (round % 2 == 0) stopSong(player.xm, song);
        if (round % 5 == 0) playSong(player.xm, keeper);
        freeSong(player.xm, song);
        // Give the mixer thread passes in between, so both sides really
        // interleave.
        if (round % 4 == 0) std::this_thread::sleep_for(std::chrono::microseconds(500));
        if (nextBlock(player) != lastBlock) {
            ++blocksSeen;
            lastBlock = nextBlock(player);
        }
    }
    device.waitForQueries(2);
    EXPECT_GT(blocksSeen, 5); // the thread really filled blocks in between
    EXPECT_TRUE(mixerThreadRunning(player));
    freeSong(player.xm, keeper);
    closeSound(player);
}

} // namespace
