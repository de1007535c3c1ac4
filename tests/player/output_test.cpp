// SPDX-License-Identifier: GPL-3.0-or-later
#include "mixer/mixer.h"
#include "mixer/output_rate.h"
#include "platform/audio_manual.h"
#include "player/block.h"
#include "player/output.h"
#include "player/player.h"
#include "tests/shared/memory_host.h"
#include "tests/shared/xm_song.h"
#include "xm/song_life.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace {

class OutputTest : public ::testing::Test {
protected:
    void SetUp() override {
        MemoryHost::install(defaultPlayer().xm.callbacks);
        // The manual device only advances when a test sets its play position, so the mixer
        // thread's progress is driven step by step from the test.
        setAudioDevice(&device);
    }
    void TearDown() override {
        closeSound();
        setAudioDevice(nullptr);
        // Puts the buffer length back to 200 so a later test in the same process sees the default
        // length.
        setBufferLength(200);
        MemoryHost::uninstall(defaultPlayer().xm.callbacks);
    }

    // Waits until the mixer thread has moved nextBlock to the given block.
    static bool waitForNextBlock(std::int32_t block) {
        // The 10 s deadline turns a stalled mixer thread into a failed test rather than a hang.
        // The loop polls every 200 µs.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (nextBlock() != block) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return true;
    }

    // Four bytes per frame: two 16-bit samples.
    std::uint32_t blockBytes() const { return static_cast<std::uint32_t>(blockFrames()) * 4; }

    ManualAudioDevice device;
};

// Runs first so that nothing has set a length yet (ctest also runs every
// test in a process of its own).
TEST_F(OutputTest, DefaultBufferIsTwoHundredMilliseconds) {
    ASSERT_TRUE(openSound(44100));
    EXPECT_EQ(bufferLength(), 200);
    // The block count is the length divided by 10, so 200 gives 20 blocks of 884 frames, 17680
    // frames in all.
    EXPECT_EQ(blockCount(), 20);
    EXPECT_EQ(ringFrames(), 20 * 884);
}

TEST_F(OutputTest, BufferLengthRoundsDownToTwentyMilliseconds) {
    struct Case {
        std::int32_t asked, stored;
    };
    // The stored length is rounded down to a multiple of 20, with 20 as the floor. So 1019 becomes
    // 1000 and 59 becomes 40, while 19, 0 and -5 become 20. setBufferLength still reports success
    // for every one of them.
    for (Case c : {Case{19, 20}, Case{1019, 1000}, Case{1000, 1000}, Case{0, 20}, Case{-5, 20},
                   Case{59, 40}}) {
        EXPECT_TRUE(setBufferLength(c.asked));
        ASSERT_TRUE(openSound(44100));
        EXPECT_EQ(bufferLength(), c.stored) << c.asked;
        EXPECT_EQ(blockCount(), c.stored / 10) << c.asked;
    }
}

TEST_F(OutputTest, RingAndRampSizesFollowRate) {
    struct Case {
        std::int32_t rate, block, ramp;
    };
    setBufferLength(1000);
    // With a length of 1000 the ring holds 100 blocks. At 4 bytes per frame that makes 400 bytes
    // per block frame; 44100 Hz gives 88400 frames and 353600 bytes.
    for (Case c : {Case{44100, 884, 128}, Case{48000, 960, 139}, Case{22050, 444, 64},
                   Case{8000, 160, 23}}) {
        ASSERT_TRUE(openSound(c.rate));
        EXPECT_EQ(device.rate(), c.rate);
        EXPECT_EQ(blockFrames(), c.block) << c.rate;
        EXPECT_EQ(rampFrames(), c.ramp) << c.rate;
        EXPECT_EQ(ringFrames(), 100 * c.block) << c.rate;
        EXPECT_EQ(device.ringBytes(), static_cast<std::uint32_t>(400 * c.block)) << c.rate;
        // The device is handed the same ring that outputRing() exposes.
        EXPECT_EQ(device.ring(), outputRing());
    }
    // Reopening at 44100 replaces the 8000 Hz ring left by the last case.
    openSound(44100);
    EXPECT_EQ(ringFrames(), 88400);
    EXPECT_EQ(device.ringBytes(), 353600u);
}

TEST_F(OutputTest, OpenNeedsCallbacksAndADevice) {
    MemoryHost::uninstall(defaultPlayer().xm.callbacks);
    // Without input callbacks the open is refused before the device is touched.
    EXPECT_FALSE(openSound(44100));
    EXPECT_EQ(device.openCount(), 0);

    MemoryHost::install(defaultPlayer().xm.callbacks);
    ASSERT_TRUE(openSound(44100));
    EXPECT_TRUE(mixerThreadRunning());
    EXPECT_TRUE(voicePoolExists());
    // The device refuses its next open. The output that is already running is torn down before
    // that open is tried, so the thread, the voice pool and the ring are all gone afterwards.
    device.failNextOpen(true);
    EXPECT_FALSE(openSound(44100)); // the running output is closed first
    EXPECT_FALSE(mixerThreadRunning());
    EXPECT_FALSE(voicePoolExists());
    EXPECT_FALSE(device.isOpen());
    EXPECT_EQ(outputRing(), nullptr);
    device.failNextOpen(false);
    EXPECT_FALSE(openSound(0));
    EXPECT_EQ(device.openCount(), 1); // neither the refused open nor a rate of 0 counts
    EXPECT_TRUE(openSound(44100));
}

TEST_F(OutputTest, CloseIsHarmlessWhenClosed) {
    // Calling closeSound before any open must be harmless.
    closeSound(); // before any open
    ASSERT_TRUE(openSound(44100));
    closeSound();
    EXPECT_FALSE(device.isOpen());
    EXPECT_FALSE(device.isStarted());
    EXPECT_EQ(device.closeCount(), 1);
    closeSound();
    // A second close does not reach the device again.
    EXPECT_EQ(device.closeCount(), 1);
    EXPECT_FALSE(mixerThreadRunning());
    EXPECT_EQ(blockFrames(), 0);
}

TEST(FillRule, FillsBlocksTheDeviceHasLeft) {
    struct Case {
        std::int32_t next, playing;
        bool fill;
    };
    // These cases show the fill rule. A block behind the playing one is filled, and the playing
    // block never is. A block ahead of it is filled only while block 0 or 1 plays, which is how
    // the tail of the last lap is still filled after the device wraps.
    const Case cases[] = {
        {4, 5, true},  {7, 5, false}, {5, 5, false}, {7, 0, true}, {7, 1, true},   {0, 0, false},
        {1, 1, false}, {0, 1, true},  {99, 0, true}, {2, 1, true}, {98, 99, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(shouldFillBlock(c.next, c.playing), c.fill) << c.next << " while " << c.playing;
}

TEST_F(OutputTest, ThreadFillsJustBehindThePlayPosition) {
    ASSERT_TRUE(openSound(44100)); // 20 blocks
    // Waits for three more position queries, so the nextBlock read below comes after the thread
    // has had time to move it.
    ASSERT_TRUE(device.waitForQueries(3));
    EXPECT_EQ(nextBlock(), 0); // block 0 is playing: nothing to fill

    // An offset 12 bytes into block 5 still counts as block 5 playing.
    device.setPosition(5 * blockBytes() + 12);
    ASSERT_TRUE(waitForNextBlock(5)); // blocks 0 to 4, one per pass
    ASSERT_TRUE(device.waitForQueries(3));
    EXPECT_EQ(nextBlock(), 5);

    device.setPosition(8 * blockBytes());
    ASSERT_TRUE(waitForNextBlock(8));
    ASSERT_TRUE(device.waitForQueries(3));
    EXPECT_EQ(nextBlock(), 8);

    // Next lap, block 1 playing: the rest of the ring is filled and then
    // block 0.
    device.setPosition(21 * blockBytes());
    // Position 21 blocks is block 1 on the second lap of the 20-block ring.
    ASSERT_TRUE(waitForNextBlock(1));
    ASSERT_TRUE(device.waitForQueries(3));
    EXPECT_EQ(nextBlock(), 1);
}

TEST_F(OutputTest, DevicePlaysWhatTheOfflineRenderMakes) {
    const InputName name = MemoryHost::add(xmtest::buildXm(xmtest::demoSong()));
    XmSong* song = loadSong(name, nullptr);
    ASSERT_NE(song, nullptr);
    constexpr int kBlocks = 150; // 3 s, seven and a half laps of the ring

    ASSERT_TRUE(openSound(44100));
    ASSERT_TRUE(playSong(song));
    const auto frames = static_cast<std::size_t>(blockFrames());
    std::vector<std::int16_t> played;
    for (int k = 0; k < kBlocks; ++k) {
        // Moving the play position one block ahead each step makes the thread fill exactly block
        // k. That block is then copied from the ring under the player mutex, with k wrapped to the
        // 20-block ring.
        device.setPosition(static_cast<std::uint32_t>(k + 1) * blockBytes());
        ASSERT_TRUE(waitForNextBlock((k + 1) % blockCount())) << k;
        PlayerLock lock(playerMutex());
        const std::int16_t* start =
            outputRing() + 2 * frames * static_cast<std::size_t>(k % blockCount());
        played.insert(played.end(), start, start + 2 * frames);
    }
    closeSound();

    // A fresh pool and a fresh playSong restart the song from the top. The offline fill must then
    // reproduce the device output sample for sample.
    ASSERT_TRUE(createVoicePool(44100));
    ASSERT_TRUE(playSong(song));
    std::vector<float> mix(2 * frames);
    std::vector<std::int16_t> rendered(2 * frames * kBlocks);
    for (int k = 0; k < kBlocks; ++k)
        fillBlock(mix.data(), rendered.data() + 2 * frames * static_cast<std::size_t>(k),
                  static_cast<std::int32_t>(frames));
    freeSong(song);
    freeVoicePool();

    ASSERT_EQ(played.size(), rendered.size());
    std::size_t differing = 0, loud = 0;
    for (std::size_t i = 0; i < played.size(); ++i) {
        differing += played[i] != rendered[i];
        loud += rendered[i] != 0;
    }
    EXPECT_EQ(differing, 0u);
    // Requiring most samples to be non-zero keeps two silent outputs from passing as equal.
    EXPECT_GT(loud, played.size() / 2);
}

TEST_F(OutputTest, SongLeftPlayingAcrossReopenUsesTheNewPool) {
    XmSong* song = loadSong(MemoryHost::add(xmtest::buildXm(xmtest::demoSong())), nullptr);
    ASSERT_TRUE(openSound(44100));
    ASSERT_TRUE(playSong(song));
    device.setPosition(4 * blockBytes());
    ASSERT_TRUE(waitForNextBlock(4));

    // At 22050 Hz a tick shrinks from 882 to 441 frames, and the song's channels are bound to
    // voices of the new pool.
    ASSERT_TRUE(openSound(22050)); // closes the pool the channels were bound to
    EXPECT_EQ(song->samplesPerTick, 441);
    EXPECT_EQ(song->channels[0].voice, voiceAt(0));
    device.setPosition(4 * blockBytes());
    ASSERT_TRUE(waitForNextBlock(4));
    freeSong(song);
}

} // namespace
