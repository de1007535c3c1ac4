// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/viewer_music.h"
#include "archive/memory_stream.h"
#include "packer/imp_writer.h"
#include "platform/audio_manual.h"
#include "platform/resources.h"
#include "player/output.h"
#include "player/player.h"
#include "tests/shared/xm_song.h"
#include "xm/song.h"
#include "xm/song_life.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using zavex::platform::ResourceEntry;
using zavex::platform::ResourceType;

constexpr std::uint16_t kSongId = 1001;

// The demo song packed as the viewer carries its own: an IMP archive in
// RCDATA 1001, registered for the length of one test.
class ViewerMusicTest : public ::testing::Test {
protected:
    void SetUp() override {
        xm = xmtest::buildXm(xmtest::demoSong());
        archive = packImp(xm, PackOptions{});
        table = {ResourceEntry{ResourceType::RcData, kSongId, archive.data(), archive.size()}};
        zavex::platform::registerResources(table);
        // No sound card in a test: the output never opens, which the viewer
        // must shrug off. (The Windows build runs its tests under a Wine
        // without a sound driver.)
#ifndef _WIN32
        setenv("SDL_AUDIODRIVER", "none-at-all", 1);
#endif
    }
    void TearDown() override {
        zavex::platform::unregisterResources(table);
        setFileCallbacks(nullptr, nullptr, nullptr, nullptr, nullptr);
    }

    std::vector<std::uint8_t> xm;
    std::vector<std::uint8_t> archive;
    std::vector<ResourceEntry> table;
    // The viewer finds its content this way for as long as its dialog lives.
    ScopedResourceLookup ownContent{findOwnContent};
};

TEST_F(ViewerMusicTest, OpenUnpacksTheSongAndTellStartsAtZero) {
    ViewerMusic music;
    const InputHandle handle = openResourceFile(kSongId);
    ASSERT_EQ(handle, reinterpret_cast<InputHandle>(&memoryFile));
    ASSERT_EQ(memoryFile.size, static_cast<std::int32_t>(xm.size()));
    EXPECT_EQ(std::memcmp(memoryFile.data, xm.data(), xm.size()), 0);
    EXPECT_EQ(tellResourceFile(handle), 0);
    closeResourceFile(handle);
    // The unpacked bytes stay after close.
    EXPECT_EQ(memoryFile.size, static_cast<std::int32_t>(xm.size()));
    EXPECT_EQ(std::memcmp(memoryFile.data, xm.data(), 17), 0);
}

TEST_F(ViewerMusicTest, ReadsStopAtTheEndAndLeaveTheRestAlone) {
    ViewerMusic music;
    const InputHandle handle = openResourceFile(kSongId);
    const std::int32_t size = memoryFile.size;
    seekResourceFile(handle, size - 3, 0);
    std::uint8_t buffer[8];
    std::memset(buffer, 0xEE, sizeof buffer);
    EXPECT_EQ(readResourceFile(buffer, 8, handle), 3);
    EXPECT_EQ(std::memcmp(buffer, xm.data() + size - 3, 3), 0);
    for (int i = 3; i < 8; ++i) EXPECT_EQ(buffer[i], 0xEE) << i;
    EXPECT_EQ(tellResourceFile(handle), size);
    EXPECT_EQ(readResourceFile(buffer, 8, handle), 0); // at the end
    seekResourceFile(handle, 0, 0);
    EXPECT_EQ(readResourceFile(buffer, -5, handle), 0); // a negative count reads nothing
    std::vector<std::uint8_t> all(static_cast<std::size_t>(size));
    EXPECT_EQ(readResourceFile(all.data(), INT32_MAX, handle), size);
}

TEST_F(ViewerMusicTest, SeeksWithEachOrigin) {
    ViewerMusic music;
    const InputHandle handle = openResourceFile(kSongId);
    const std::int32_t size = memoryFile.size;
    struct Case {
        std::int32_t start, offset, origin, expected;
    };
    const Case cases[] = {
        {0, 100, 0, 100},
        {100, 20, 1, 120},
        {100, -20, 1, 80},
        {0, size + 50, 0, size},
        {50, 7, 2, size},
        {50, -7, 2, size},
        {50, 10, 3, 50},
        {50, 10, 0x100, 10}, // only the low byte of the origin counts
        {10, -30, 1, 0},
        {10, -30, 0, 0}, // never before the start
        {size - 1, INT32_MAX, 1, size},
    };
    for (const Case& c : cases) {
        seekResourceFile(handle, c.start, 0);
        EXPECT_EQ(seekResourceFile(handle, c.offset, c.origin), handle);
        EXPECT_EQ(tellResourceFile(handle), c.expected)
            << "from " << c.start << " by " << c.offset << " origin " << c.origin;
    }
}

TEST_F(ViewerMusicTest, MissingArchiveGivesAnEmptyFileAndNoSong) {
    ViewerMusic music;
    const InputHandle handle = openResourceFile(4242);
    ASSERT_NE(handle, 0u);
    EXPECT_EQ(memoryFile.size, 0);
    std::uint8_t buffer[4] = {1, 2, 3, 4};
    EXPECT_EQ(readResourceFile(buffer, 4, handle), 0);
    EXPECT_EQ(buffer[0], 1);
    closeResourceFile(handle);
    EXPECT_FALSE(music.loadSongResource(4242));
    EXPECT_EQ(music.song, nullptr);
    EXPECT_FALSE(music.startSong());
    EXPECT_FALSE(music.loadSongResource(0));
}

TEST_F(ViewerMusicTest, StartSongTwicePlaysTheSongOnce) {
    ViewerMusic music;
    ASSERT_TRUE(music.loadSongResource(kSongId));
    ASSERT_NE(music.song, nullptr);
    EXPECT_EQ(music.song->channelCount, 2);
    EXPECT_TRUE(music.startSong());
    EXPECT_EQ(music.songStarted, 1);
    EXPECT_FALSE(music.startSong());
    int listed = 0;
    for (XmSong* s = songListHead()->next; s != songListHead(); s = s->next)
        listed += s == music.song;
    EXPECT_EQ(listed, 1);
    freeSong(music.song); // the viewer never frees it; a test does
}

// The order of the calls into the player: the output opens with the
// callbacks registered at 44100 Hz over a 1000 ms ring, and the destructor
// stops and closes the device before anything else goes.
TEST_F(ViewerMusicTest, OpensTheOutputAndClosesItOnTheWayOut) {
    ManualAudioDevice device;
    setAudioDevice(&device);
    {
        ViewerMusic music;
        EXPECT_TRUE(fileCallbacksRegistered());
        ASSERT_TRUE(device.isOpen());
        EXPECT_EQ(device.rate(), 44100);
        EXPECT_EQ(bufferLength(), 1000);
        EXPECT_EQ(ringFrames(), 88400);
        ASSERT_TRUE(music.loadSongResource(kSongId));
        EXPECT_TRUE(music.startSong());
        EXPECT_TRUE(mixerThreadRunning());
        freeSong(music.song);
    }
    EXPECT_FALSE(device.isOpen());
    EXPECT_FALSE(device.isStarted());
    EXPECT_EQ(device.closeCount(), 1);
    EXPECT_FALSE(mixerThreadRunning());
    EXPECT_EQ(currentArchive, nullptr);
    setAudioDevice(nullptr);
}

} // namespace
