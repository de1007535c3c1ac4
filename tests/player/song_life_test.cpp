// SPDX-License-Identifier: GPL-3.0-or-later
#include "mixer/mixer.h"
#include "player/block.h"
#include "player/player.h"
#include "tests/shared/memory_host.h"
#include "tests/shared/xm_song.h"
#include "xm/song_life.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

// Walks the circular list from the head's successor back to the head. The count is 0 for an
// unlinked song and 1 for a song linked once; anything more means it is linked twice.
int listedCount(const XmSong* song) {
    int count = 0;
    XmSong* head = songListHead();
    for (XmSong* s = head->next; s != head; s = s->next) count += s == song;
    return count;
}

class SongLifeTest : public ::testing::Test {
protected:
    void SetUp() override {
        MemoryHost::install(defaultPlayer().xm.callbacks);
        // A pool at 44100 Hz gives the demo song 882-frame ticks.
        ASSERT_TRUE(createVoicePool(44100));
    }
    void TearDown() override {
        freeVoicePool();
        MemoryHost::uninstall(defaultPlayer().xm.callbacks);
    }

    // The built bytes stay alive in MemoryHost until the next install().
    static XmSong* loadDemo() {
        return loadSong(MemoryHost::add(xmtest::buildXm(xmtest::demoSong())), nullptr);
    }

    // Fills one block, 884 frames by default, through a fresh mix buffer.
    static std::vector<std::int16_t> block(std::int32_t frames = 884) {
        std::vector<float> mix(2 * static_cast<std::size_t>(frames));
        std::vector<std::int16_t> out(mix.size());
        fillBlock(mix.data(), out.data(), frames);
        return out;
    }
    static bool silent(const std::vector<std::int16_t>& samples) {
        for (std::int16_t s : samples)
            if (s != 0) return false;
        return true;
    }
};

TEST_F(SongLifeTest, LoadedSongIsIdleAndUnlinked) {
    XmSong* song = loadDemo();
    ASSERT_NE(song, nullptr);
    // A loaded song links only to itself and has no channels yet, though its channel count is
    // known.
    EXPECT_EQ(song->next, song);
    EXPECT_EQ(song->prev, song);
    EXPECT_EQ(song->playing, 0);
    EXPECT_EQ(song->channels, nullptr);
    EXPECT_EQ(song->channelCount, 2);
    EXPECT_EQ(MemoryHost::opens, 1);
    EXPECT_EQ(MemoryHost::closes, 1); // the input is closed before loadSong returns
    EXPECT_TRUE(freeSong(song));
}

TEST_F(SongLifeTest, FailedLoadsLeaveNothingBehind) {
    std::vector<std::uint8_t> badMagic = xmtest::buildXm(xmtest::demoSong());
    // Changing the byte at offset 9 spoils the header so the load fails.
    badMagic[9] = 'x';
    xmtest::Song tooManySamples = xmtest::demoSong();
    // A good instrument first, so the failing one leaves read data behind.
    xmtest::Instrument seventeen;
    seventeen.sampleCountField = 17;
    tooManySamples.instruments.push_back(seventeen);
    const InputName badMagicName = MemoryHost::add(badMagic);
    const InputName tooManyName = MemoryHost::add(xmtest::buildXm(tooManySamples));

    for (InputName name : {badMagicName, tooManyName, InputName{0}}) {
        const int opensBefore = MemoryHost::opens;
        EXPECT_EQ(loadSong(name, nullptr), nullptr) << name;
        EXPECT_EQ(MemoryHost::opens, opensBefore + 1);
        // Name 0 fails to open, so it has nothing to close. The other two inputs are opened,
        // refused and closed.
        EXPECT_EQ(MemoryHost::opens - MemoryHost::closes, name == 0 ? 1 : 0);
    }
    MemoryHost::uninstall(defaultPlayer().xm.callbacks);
    const int opens = MemoryHost::opens;
    // With no callbacks installed, loadSong fails without opening anything.
    EXPECT_EQ(loadSong(badMagicName, nullptr), nullptr);
    EXPECT_EQ(MemoryHost::opens, opens);
}

TEST_F(SongLifeTest, PlayRewindsAndBindsChannelsToVoices) {
    XmSong* song = loadDemo();
    ASSERT_TRUE(playSong(song));
    EXPECT_EQ(song->playing, 1);
    EXPECT_EQ(listedCount(song), 1);
    // With no frames left in the tick, the first fill ticks at frame 0. The -1 next row and order
    // position mean no jump is pending.
    EXPECT_EQ(song->samplesLeftInTick, 0);
    EXPECT_EQ(song->samplesPerTick, 882);
    EXPECT_EQ(song->speed, 6);
    EXPECT_EQ(song->globalVolume, 64);
    EXPECT_EQ(song->nextRow, -1);
    EXPECT_EQ(song->nextOrderPosition, -1);
    ASSERT_NE(song->channels, nullptr);
    for (int i = 0; i < 2; ++i) {
        // Channel i is bound to voice i of the pool.
        EXPECT_EQ(song->channels[i].voice, voiceAt(i));
        EXPECT_EQ(song->channels[i].voiceIndex, i);
    }
    EXPECT_FALSE(silent(block()));
    freeSong(song);
}

TEST_F(SongLifeTest, PlayingAgainRestartsFromTheTop) {
    XmSong* song = loadDemo();
    playSong(song);
    // Forty blocks, about 0.8 s, move playback past row 0.
    for (int i = 0; i < 40; ++i) block();
    EXPECT_GT(song->row, 0);

    // Playing a song that is already linked rewinds it without linking it twice.
    ASSERT_TRUE(playSong(song));
    EXPECT_EQ(listedCount(song), 1);
    EXPECT_EQ(song->row, 0);
    EXPECT_EQ(song->tick, 0);
    EXPECT_EQ(song->orderPosition, 0);
    EXPECT_EQ(song->samplesLeftInTick, 0);
    freeSong(song);
}

TEST_F(SongLifeTest, StopSilencesVoicesAndKeepsStoppedSongsAlone) {
    XmSong* song = loadDemo();
    EXPECT_TRUE(stopSong(song)); // not playing: nothing to do
    EXPECT_EQ(song->next, song);
    playSong(song);
    block();
    // After one block the song has put a sample on voice 0.
    ASSERT_NE(voiceAt(0)->sample, nullptr);
    EXPECT_TRUE(stopSong(song));
    EXPECT_EQ(song->playing, 0);
    EXPECT_EQ(song->channels, nullptr);
    EXPECT_EQ(listedCount(song), 0);
    EXPECT_EQ(voiceAt(0)->sample, nullptr);
    EXPECT_TRUE(silent(block()));
    freeSong(song);
}

TEST_F(SongLifeTest, FreeingAPlayingSongStopsItFirst) {
    XmSong* song = loadDemo();
    playSong(song);
    block();
    EXPECT_TRUE(freeSong(song));
    // The song list is empty again, so the next block is silent.
    EXPECT_EQ(songListHead()->next, songListHead());
    EXPECT_TRUE(silent(block()));
}

TEST_F(SongLifeTest, FreeingASampleSilencesVoicesPlayingIt) {
    // The 32-frame sample loops forward and is bound straight to voice 5, which bindSample
    // returns.
    auto* sample = static_cast<XmSample*>(std::calloc(1, sizeof(XmSample)));
    sample->data = static_cast<std::int16_t*>(std::calloc(40, sizeof(std::int16_t)));
    sample->length = sample->loopLength = 32;
    sample->loopType = kLoopForward;
    ASSERT_EQ(bindSample(5, sample), 5);
    // Freeing the sample clears every voice that plays it.
    freeSample(sample);
    EXPECT_EQ(voiceAt(5)->sample, nullptr);
    block(); // would read the freed frames otherwise
}

TEST_F(SongLifeTest, NullSongsAreRefused) {
    EXPECT_FALSE(playSong(nullptr));
    EXPECT_FALSE(stopSong(nullptr));
    EXPECT_FALSE(freeSong(nullptr));
    // freeSample returns nothing; a null sample must simply be ignored.
    freeSample(nullptr);
}

TEST_F(SongLifeTest, SongsLinkInOrderOfPlay) {
    XmSong* a = loadDemo();
    XmSong* b = loadDemo();
    playSong(a);
    playSong(b);
    EXPECT_EQ(songListHead()->next, a);
    EXPECT_EQ(a->next, b);
    // Playing links a song at the tail of the list, and replaying a linked song moves it there.
    playSong(a); // restarting moves it to the tail
    EXPECT_EQ(songListHead()->next, b);
    EXPECT_EQ(b->next, a);
    EXPECT_EQ(a->next, songListHead());
    freeSong(a);
    freeSong(b);
}

} // namespace
