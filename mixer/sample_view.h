// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What a voice needs to know of the sound it plays: the frames and where they
// loop. The song code keeps more per sample (volume, tuning, panning) in a
// record built on this one; the mixer never looks past these fields.

#include <cstdint>

// SampleView::loopType values.
inline constexpr std::uint8_t kLoopNone = 1;
inline constexpr std::uint8_t kLoopForward = 2;
inline constexpr std::uint8_t kLoopPingPong = 4;

struct SampleView {
    // length + 8 frames; the frame at the loop end is a guard copy so that
    // interpolating at the last frame of the loop reads the frame that
    // follows it in play. The mixer only reads them.
    std::int16_t* data;
    std::uint32_t length;
    std::uint32_t loopStart;
    std::uint32_t loopLength;
    std::uint8_t loopType; // kLoopNone, kLoopForward, kLoopPingPong (0: plays once)
};
