// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/list.h"
#include "mixer/mixer.h"
#include "player/block.h"
#include "player/player.h"
#include "xm/song_life.h"
#include "xm/tempo.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A song without channels whose tick handler only counts; enough to follow
// the frame bookkeeping of the block fill.
struct CountingSong {
    // The tick handler is a captureless lambda, so the count it bumps lives in this static, which
    // every CountingSong shares and whose constructor resets it to zero.
    static inline int ticks = 0;
    XmSong song{};

    explicit CountingSong(std::uint16_t bpm) {
        // The song's list links are readied before playSong links the song into the song list.
        clearList(&song);
        song.defaultBpm = bpm;
        song.defaultSpeed = 6;
        song.tickHandler = [](XmSong*) { ++ticks; };
        ticks = 0;
    }
    // Stops the song so that a test ending while it plays does not leave this XmSong linked in the
    // song list after it is destroyed.
    ~CountingSong() { stopSong(&song); }
};

class BlockFillTest : public ::testing::Test {
protected:
    // A 44100 Hz pool gives 884-frame blocks and, at 125 BPM, 882-frame ticks, the pairing the
    // tests below rely on.
    void SetUp() override { ASSERT_TRUE(createVoicePool(44100)); }
    void TearDown() override { freeVoicePool(); }

    // Two values per frame, for left and right. Both buffers are prefilled with non-zero values so
    // a test can see that fillBlock overwrote every one of them.
    void fill(std::int32_t frames) {
        mix.assign(2 * static_cast<std::size_t>(frames), 1.0f);
        out.assign(mix.size(), 7);
        fillBlock(mix.data(), out.data(), frames);
    }
    std::vector<float> mix;
    std::vector<std::int16_t> out;
};

// For example, 44100 Hz gives 882 frames in 20 ms, raised to 884; 22050 Hz gives 441, raised to
// 444; 48000 and 8000 Hz give 960 and 160, already multiples of four.
TEST_F(BlockFillTest, BlockFramesAreTwentyMillisecondsRoundedUpToFour) {
    EXPECT_EQ(blockFramesForRate(44100), 884);
    EXPECT_EQ(blockFramesForRate(48000), 960);
    EXPECT_EQ(blockFramesForRate(22050), 444);
    EXPECT_EQ(blockFramesForRate(8000), 160);
}

// With no song linked, both buffers end up all zero, replacing the 1.0 and 7 that fill() wrote.
TEST_F(BlockFillTest, EmptyListFillsSilence) {
    fill(884);
    for (float v : mix) ASSERT_EQ(v, 0.0f);
    for (std::int16_t v : out) ASSERT_EQ(v, 0);
}

TEST_F(BlockFillTest, TicksCarryAcrossBlocksFrameExactly) {
    CountingSong counting(125); // 882 frames per tick against 884-frame blocks
    ASSERT_TRUE(playSong(&counting.song));
    fill(884); // a just-played song ticks at the block's first frame
    // Ticks start at frames 0 and 882 of the first block. The second tick has only 2 of its 882
    // frames in this block, so 880 remain for the next block.
    EXPECT_EQ(CountingSong::ticks, 2);
    EXPECT_EQ(counting.song.samplesLeftInTick, 880);
    int twice = 0;
    // Each block is 2 frames longer than a tick, so after block n the ticks started are those at
    // multiples of 882 below n*884, that is ceil(n*884/882). For n = 2 that is (1768 + 881) / 882
    // = 3, with ticks at 0, 882 and 1764.
    for (int block = 2; block <= 500; ++block) {
        const int before = CountingSong::ticks;
        fill(884);
        const int ticks = CountingSong::ticks - before;
        ASSERT_TRUE(ticks == 1 || ticks == 2) << block;
        twice += ticks == 2;
        // Every tick so far has had exactly 882 frames.
        ASSERT_EQ(CountingSong::ticks, (block * 884 + 881) / 882) << block;
    }
    // Most blocks hold one tick start. Now and then a block holds two, and the loop must meet at
    // least one such block.
    EXPECT_GT(twice, 0);
}

TEST_F(BlockFillTest, TempoSetInATickAppliesToThatTick) {
    CountingSong counting(125);
    counting.song.tickHandler = [](XmSong* s) {
        ++CountingSong::ticks;
        // Halves the tick to 441 frames from inside the tick, so the length in force for that same
        // tick changes.
        setBpm(s, 250); // 441 frames
    };
    playSong(&counting.song);
    fill(884);
    EXPECT_EQ(CountingSong::ticks, 3); // at 0, 441 and 882
    // The third tick starts at frame 882 with 441 frames, and 2 of them fall inside this block,
    // which leaves 439.
    EXPECT_EQ(counting.song.samplesLeftInTick, 439);
}

TEST_F(BlockFillTest, StoppedSongsDoNotTick) {
    CountingSong counting(125);
    playSong(&counting.song);
    fill(884);
    // Stopping unlinks the song, so the next fill no longer reaches its tick handler.
    stopSong(&counting.song);
    const int before = CountingSong::ticks;
    fill(884);
    EXPECT_EQ(CountingSong::ticks, before);
}

} // namespace
