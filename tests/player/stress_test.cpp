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
    MemoryHost::install(defaultPlayer().xm.callbacks);
    ManualAudioDevice device;
    setAudioDevice(&device);
    setBufferLength(200);
    ASSERT_TRUE(openSound(44100));
    const InputName name = MemoryHost::add(xmtest::buildXm(xmtest::demoSong()));
    const std::uint32_t blockBytes = static_cast<std::uint32_t>(blockFrames()) * 4;

    XmSong* keeper = loadSong(name, nullptr); // stays playing throughout
    ASSERT_NE(keeper, nullptr);
    playSong(keeper);
    const int rounds = stressRounds();
    int blocksSeen = 0;
    std::int32_t lastBlock = nextBlock();
    for (int round = 0; round < rounds; ++round) {
        // Keep the device moving so the thread has a block to fill on most
        // of its passes.
        device.advance(blockBytes / 2);
        XmSong* song = loadSong(name, nullptr);
        ASSERT_NE(song, nullptr);
        playSong(song);
        if (round % 3 == 0) playSong(song); // restart while linked
        if (round % 2 == 0) stopSong(song);
        if (round % 5 == 0) playSong(keeper);
        freeSong(song);
        // Give the mixer thread passes in between, so both sides really
        // interleave.
        if (round % 4 == 0) std::this_thread::sleep_for(std::chrono::microseconds(500));
        if (nextBlock() != lastBlock) {
            ++blocksSeen;
            lastBlock = nextBlock();
        }
    }
    device.waitForQueries(2);
    EXPECT_GT(blocksSeen, 5); // the thread really filled blocks in between
    EXPECT_TRUE(mixerThreadRunning());
    freeSong(keeper);
    closeSound();
    setAudioDevice(nullptr);
    MemoryHost::uninstall(defaultPlayer().xm.callbacks);
}

} // namespace
