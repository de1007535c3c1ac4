#pragma once

// A busy song for measurements: every channel holds a looped note for the
// whole pattern, with new notes every few rows, so all voices mix all the
// time.

#include "tests/shared/xm_builder.h"

inline XmBuilder busySong(int channels) {
    XmBuilder b;
    b.channels = channels;
    XmBuilder::Sample tone;
    for (int i = 0; i < 2000; ++i)
        tone.frames.push_back(static_cast<std::int16_t>(((i * 37) % 200 - 100) * 90));
    tone.type = 1;
    tone.loopStart = 500;
    tone.loopLength = 1500;
    tone.volume = 40;
    b.instruments.push_back(XmBuilder::Instrument{{tone}, -1});
    XmBuilder::Pattern& p = b.addPattern(64);
    for (int row = 0; row < 64; row += 4)
        for (int c = 0; c < channels; ++c)
            b.cell(p, row, c) = {static_cast<std::uint8_t>(37 + (row / 4 + c * 5) % 36), 1, 0, 0,
                                 0};
    return b;
}
