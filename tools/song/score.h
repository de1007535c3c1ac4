// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The song score: a text a musician reads and edits, compiled into an XM
// song. The format is described at the top of resources/song.score.

#include "tools/convert/xm_writer.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace zavex::song {

// A mistake in the score, with the line it was found on (from 1).
class ScoreError : public std::runtime_error {
public:
    ScoreError(int line, const std::string& what)
        : std::runtime_error("line " + std::to_string(line) + ": " + what), line_(line) {}
    int line() const { return line_; }

private:
    int line_;
};

struct Score {
    XmFileSong song;
    std::vector<std::string> patternNames; // in the order they were written
};

// Reads a whole score, instruments synthesized. Throws ScoreError.
Score parseScore(const std::string& text);

// Keeps the notes of one channel (from 0) and, in the others, only what moves
// the song position or its global volume, so the channel can be heard alone
// with the same timing.
void soloChannel(XmFileSong& song, int channel);

// Output frames of one pass through the song at 44100 Hz: from the start
// until the song comes back, at the end of a pattern or by a jump or a break,
// to a row it has already played (a pattern loop does not end the pass). Ticks last 5 * 44100 / (2
// * BPM) frames, rounded down. -1 when the song does not come back within two hours.
std::int64_t passFrames(const XmFileSong& song);

// Where the pass enters each order position it plays: the frame, the
// position and the row it starts on.
struct PassSection {
    std::int64_t frame;
    int orderPosition;
    int row;
};
// The same pass as passFrames, which it returns, with its sections.
std::int64_t passSections(const XmFileSong& song, std::vector<PassSection>& sections);

} // namespace zavex::song
