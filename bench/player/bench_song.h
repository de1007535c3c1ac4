// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A busy song for measurements: every channel holds a looped note for the
// whole pattern, with new notes every few rows, so all voices mix all the
// time.

#include "tests/shared/xm_song.h"

inline std::vector<std::uint8_t> busySong(int channels) {
    xmtest::Song song;
    song.channels = static_cast<std::uint16_t>(channels);
    xmtest::Sample tone;
    tone.sixteenBit = true;
    for (int i = 0; i < 2000; ++i)
        tone.frames.push_back(static_cast<std::int16_t>(((i * 37) % 200 - 100) * 90));
    tone.type = 1;
    tone.loopStart = 500;
    tone.loopLength = 1500;
    tone.volume = 40;
    xmtest::Instrument ins;
    ins.samples = {tone};
    song.instruments = {ins};
    xmtest::Pattern p = xmtest::patternOf(64, song.channels, {});
    for (int row = 0; row < 64; row += 4)
        for (int c = 0; c < channels; ++c)
            p.cells[static_cast<std::size_t>(row * channels + c)] =
                xmtest::cell(static_cast<std::uint8_t>(37 + (row / 4 + c * 5) % 36), 1);
    song.patterns = {p};
    return xmtest::buildXm(song);
}
