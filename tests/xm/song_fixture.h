// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Loading songs built in code and stepping them tick by tick against a real
// voice pool, without a sound device, in a song context of the test's own.

#include "mixer/mixer.h"
#include "tests/shared/memory_host.h"
#include "tests/shared/xm_song.h"
#include "xm/context.h"
#include "xm/loader.h"
#include "xm/song.h"
#include "xm/song_life.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace xmtest {

// The context the songs of these tests are loaded into and played by.
inline XmContext& context() {
    static XmContext shared;
    return shared;
}
inline Mixer& mixer() {
    return context().mixer;
}

struct SongDeleter {
    void operator()(XmSong* song) const { freeSong(context(), song); }
};
using SongPtr = std::unique_ptr<XmSong, SongDeleter>;

// Runs the loader itself (not loadSong) so a refused file can still be
// looked at; ok tells what readXmSong returned.
inline SongPtr readSong(const std::vector<std::uint8_t>& bytes, bool& ok,
                        XmSampleDataReader hook = nullptr) {
    MemoryHost::install(context().callbacks);
    auto* song = static_cast<XmSong*>(std::calloc(1, sizeof(XmSong)));
    song->next = song->prev = song;
    song->sampleDataReader = hook;
    InputFile* input = openInput(context().callbacks, MemoryHost::nameOf(bytes));
    ok = readXmSong(song, input);
    closeInput(input);
    return SongPtr(song);
}

inline SongPtr loadOrFail(const std::vector<std::uint8_t>& bytes) {
    bool ok = false;
    SongPtr song = readSong(bytes, ok);
    EXPECT_TRUE(ok) << "load error " << int(song->loadError);
    return song;
}

// A looping 8-bit sample of the given frames, all slots of the map on it.
inline Instrument loopedInstrument(std::uint32_t frames = 64, std::uint8_t volume = 64,
                                   std::uint8_t panning = 128) {
    Instrument ins;
    Sample s;
    for (std::uint32_t i = 0; i < frames; ++i) s.frames.push_back(std::int16_t((i % 16) * 256));
    s.type = 1;
    s.loopStart = 0;
    s.loopLength = frames;
    s.volume = volume;
    s.panning = panning;
    ins.samples.push_back(s);
    return ins;
}

// Plays a song built in code on a fresh voice pool and steps it.
class ReplayTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(createVoicePool(mixer(), 44100)); }
    void TearDown() override {
        song_.reset();
        freeVoicePool(mixer());
    }

    void play(const Song& tune) {
        bytes_ = buildXm(tune);
        song_ = loadOrFail(bytes_);
        ASSERT_TRUE(song_);
        ASSERT_TRUE(playSong(context(), song_.get()));
    }
    void tick(int count = 1) {
        for (int i = 0; i < count; ++i) replayTick(song_.get());
    }
    XmSong& song() { return *song_; }
    XmChannel& channel(int i = 0) { return song_->channels[i]; }
    MixChannel& voice(int i = 0) { return *voiceAt(mixer(), i); }

    std::vector<std::uint8_t> bytes_;
    SongPtr song_;
};

} // namespace xmtest
