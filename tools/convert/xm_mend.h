// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Completes an XM file that was cut short, the way other players play one:
// rows the file no longer holds are empty, sample data it no longer holds is
// silence, and patterns and instruments past the end are empty. The bytes
// that are there are kept as they are; what was made up is counted, so that
// the tools can say what they mended (the player's own loader refuses a
// pattern cut short, and that stays so: mending is the tools' choice).

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace zavex::convert {

// What mendXm made up, by kind; all zero for a complete file.
struct XmMendReport {
    std::uint32_t emptyCells = 0;       // cells of patterns cut short, now empty
    std::uint32_t emptyPatterns = 0;    // patterns past the end, now 64 empty rows
    std::uint32_t headerBytes = 0;      // instrument and sample header bytes, now zero
    std::uint32_t emptyInstruments = 0; // instruments past the end, now without samples
    std::uint64_t silentFrames = 0;     // sample frames past the end, now silence
    bool any() const {
        return emptyCells || emptyPatterns || headerBytes || emptyInstruments || silentFrames;
    }
    // One line per kind that occurred, e.g. "sample data cut short: 1200
    // frames played as silence".
    std::vector<std::string> lines() const;
};

// True when bytes start with the XM magic.
bool isXmFile(std::span<const std::uint8_t> bytes);

// Writes the completed file to out (a copy of xm when nothing is missing).
// Gives false with the reason when even the song header is cut (nothing
// sensible can be made of what is left).
bool mendXm(std::span<const std::uint8_t> xm, std::vector<std::uint8_t>& out, XmMendReport& report,
            std::string& why);

} // namespace zavex::convert
