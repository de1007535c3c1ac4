// SPDX-License-Identifier: GPL-3.0-or-later
// Two players in one process share nothing: each renders exactly what it
// renders alone, however their blocks interleave.

#include "player/block.h"
#include "player/player.h"
#include "tests/shared/memory_host.h"
#include "tests/shared/xm_song.h"
#include "xm/song_life.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

constexpr int kBlocks = 120; // a little over two seconds

// A second song unlike the demo: another tempo, the Amiga table, a vibrato
// and a slide, three channels.
xmtest::Song otherSong() {
    xmtest::Song song = xmtest::demoSong();
    song.channels = 3;
    song.flags = 0;
    song.speed = 3;
    song.bpm = 150;
    song.patterns = {xmtest::patternOf(24, 3,
                                       {{0, 0, xmtest::cell(37, 1, 0, 0x4, 0x48)},
                                        {0, 2, xmtest::cell(61, 1, 0x28)},
                                        {6, 1, xmtest::cell(44, 1, 0, 0x1, 0x08)},
                                        {12, 2, xmtest::cell(97)},
                                        {18, 0, xmtest::cell(49, 1, 0, 0xA, 0x04)}})};
    return song;
}

// One player of its own, playing one song, filling one block at a time.
class OwnPlayer {
public:
    OwnPlayer(const std::vector<std::uint8_t>& bytes, std::int32_t rate)
        : frames_(blockFramesForRate(rate)), mix_(2 * static_cast<std::size_t>(frames_)) {
        setFileCallbacks(player_.xm.callbacks, MemoryHost::open, MemoryHost::close,
                         MemoryHost::read, MemoryHost::seek, MemoryHost::tell);
        EXPECT_TRUE(createVoicePool(player_.xm.mixer, rate));
        song_ = loadSong(player_.xm, MemoryHost::nameOf(bytes), nullptr);
        EXPECT_NE(song_, nullptr);
        EXPECT_TRUE(playSong(player_.xm, song_));
    }
    ~OwnPlayer() { freeSong(player_.xm, song_); }

    void block(std::vector<std::int16_t>& out) {
        const std::size_t at = out.size();
        out.resize(at + mix_.size());
        fillBlock(player_, mix_.data(), out.data() + at, frames_);
    }

private:
    Player player_;
    std::int32_t frames_;
    std::vector<float> mix_;
    XmSong* song_ = nullptr;
};

std::vector<std::int16_t> renderAlone(const std::vector<std::uint8_t>& bytes, std::int32_t rate) {
    OwnPlayer player(bytes, rate);
    std::vector<std::int16_t> out;
    for (int i = 0; i < kBlocks; ++i) player.block(out);
    return out;
}

bool silent(const std::vector<std::int16_t>& samples) {
    for (std::int16_t s : samples)
        if (s != 0) return false;
    return true;
}

TEST(TwoPlayers, InterleavedBlocksEqualEachRenderAlone) {
    const std::vector<std::uint8_t> first = xmtest::buildXm(xmtest::demoSong());
    const std::vector<std::uint8_t> second = xmtest::buildXm(otherSong());
    // Other rates too, so the two players' ramps and tick lengths differ.
    struct Case {
        std::int32_t firstRate, secondRate;
    };
    for (Case c : {Case{44100, 44100}, Case{22050, 48000}}) {
        const std::vector<std::int16_t> firstAlone = renderAlone(first, c.firstRate);
        const std::vector<std::int16_t> secondAlone = renderAlone(second, c.secondRate);
        ASSERT_FALSE(silent(firstAlone));
        ASSERT_FALSE(silent(secondAlone));
        ASSERT_NE(firstAlone, secondAlone);

        OwnPlayer a(first, c.firstRate);
        OwnPlayer b(second, c.secondRate);
        std::vector<std::int16_t> firstTogether;
        std::vector<std::int16_t> secondTogether;
        for (int i = 0; i < kBlocks; ++i) {
            a.block(firstTogether);
            b.block(secondTogether);
        }
        EXPECT_EQ(firstTogether, firstAlone) << c.firstRate << " and " << c.secondRate;
        EXPECT_EQ(secondTogether, secondAlone) << c.firstRate << " and " << c.secondRate;
    }
}

} // namespace
