// SPDX-License-Identifier: GPL-3.0-or-later
// The SDL2 sound output, opened at once or in the background, on SDL's own
// dummy driver (which plays nowhere at the pace of a sound card) and on a
// driver that does not exist.

#include "platform/audio.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Case {
    const char* name;
    bool inBackground;
    const char* driver;
    bool opens; // open() answers true
    bool plays; // the position moves
};

const Case kCases[] = {
    {"at once, dummy driver", false, "dummy", true, true},
    {"at once, no such driver", false, "no-such-driver", false, false},
    {"in the background, dummy driver", true, "dummy", true, true},
    // In the background nothing can tell at once: the device simply never
    // plays, and the ring is never heard.
    {"in the background, no such driver", true, "no-such-driver", true, false},
};

// Waits up to `limit` for the position to leave 0.
bool positionMoves(AudioDevice& device, std::chrono::milliseconds limit) {
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
        if (device.position() != 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

TEST(SdlAudio, OpensAtOnceOrInTheBackground) {
    std::vector<std::int16_t> ring(2 * 4410);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        setenv("SDL_AUDIODRIVER", c.driver, 1);
        std::unique_ptr<AudioDevice> device =
            c.inBackground ? makeSystemAudioDeviceInBackground() : makeSdlAudioDevice();
        const auto asked = Clock::now();
        ASSERT_EQ(device->open(44100), c.opens);
        if (!c.opens) continue;
        ASSERT_TRUE(device->start(ring.data(), std::uint32_t(ring.size() * 2)));
        if (c.inBackground) {
            // Neither call waited for SDL: the position starts at 0.
            EXPECT_LT(Clock::now() - asked, std::chrono::milliseconds(200));
            EXPECT_EQ(device->position(), 0u);
        }
        EXPECT_EQ(positionMoves(*device, std::chrono::milliseconds(c.plays ? 5000 : 300)), c.plays);
        device->stop();
        device->close();
        // Closed, it opens again.
        ASSERT_EQ(device->open(44100), c.opens);
        device->close();
    }
    unsetenv("SDL_AUDIODRIVER");
}

// Closing while the background opening may still be under way waits for it
// and leaves nothing running.
TEST(SdlAudio, ClosesWhileStillOpeningInTheBackground) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    std::vector<std::int16_t> ring(2 * 4410);
    for (int round = 0; round < 3; ++round) {
        std::unique_ptr<AudioDevice> device = makeSystemAudioDeviceInBackground();
        ASSERT_TRUE(device->open(44100));
        ASSERT_TRUE(device->start(ring.data(), std::uint32_t(ring.size() * 2)));
        device->close();
        // Nothing feeds the position any more.
        const std::uint32_t closedAt = device->position();
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        EXPECT_EQ(device->position(), closedAt);
    }
    unsetenv("SDL_AUDIODRIVER");
}

} // namespace
