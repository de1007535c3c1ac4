// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Writes Extended Module files: the header, packed patterns, instruments
// with their envelopes and auto-vibrato, and 8- or 16-bit samples stored as
// deltas. The song is described by plain values; writeXm checks every field
// against what the format can hold and throws std::invalid_argument with the
// reason, so a file it returns loads in any XM player.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace zavex::song {

inline constexpr int kXmFileMaxChannels = 32; // what trackers and peer players accept
inline constexpr int kXmFileMaxOrders = 256;
inline constexpr int kXmFileMaxPatterns = 256;
inline constexpr int kXmFileMaxRows = 256;
inline constexpr int kXmFileMaxInstruments = 128;
inline constexpr int kXmFileMaxSamples = 16;
inline constexpr int kXmFileMaxEnvelopePoints = 12;
inline constexpr std::uint8_t kXmFileKeyOff = 97; // note byte of a key release
inline constexpr std::uint8_t kXmFileLastNote = 96;
inline constexpr std::uint8_t kXmFileLastEffect = 35;

struct XmFileEnvelope {
    struct Point {
        std::uint16_t tick;
        std::uint16_t value; // 0..64; panning 32 is the centre
    };
    std::vector<Point> points; // ticks rising from 0; none: envelope off
    bool enabled = false;
    bool sustain = false;
    bool loop = false;
    std::uint8_t sustainPoint = 0;
    std::uint8_t loopStart = 0;
    std::uint8_t loopEnd = 0;
};

enum class XmFileLoop { kNone, kForward, kPingPong };

struct XmFileSample {
    std::string name;
    std::vector<std::int16_t> frames; // full 16-bit range; 8-bit samples keep the high byte
    bool sixteenBit = true;
    XmFileLoop loop = XmFileLoop::kNone;
    std::uint32_t loopStart = 0; // frames
    std::uint32_t loopLength = 0;
    std::uint8_t volume = 64;
    std::int8_t finetune = 0; // 1/128 semitone
    std::uint8_t panning = 128;
    std::int8_t relativeNote = 0;
};

struct XmFileInstrument {
    std::string name;
    std::vector<XmFileSample> samples;
    std::array<std::uint8_t, 96> sampleMap{}; // sample slot for notes 1..96
    XmFileEnvelope volumeEnvelope;
    XmFileEnvelope panningEnvelope;
    std::uint8_t vibratoType = 0; // 0 sine, 1 square, 2 ramp down, 3 ramp up
    std::uint8_t vibratoSweep = 0;
    std::uint8_t vibratoDepth = 0;
    std::uint8_t vibratoRate = 0;
    std::uint16_t fadeout = 0;
};

struct XmFileCell {
    std::uint8_t note = 0; // 0 none, 1..96, kXmFileKeyOff
    std::uint8_t instrument = 0;
    std::uint8_t volumeColumn = 0;
    std::uint8_t effect = 0;
    std::uint8_t parameter = 0;
};

struct XmFilePattern {
    std::uint16_t rows = 64;
    std::vector<XmFileCell> cells; // rows x channels, row by row
};

struct XmFileSong {
    std::string name;
    std::uint16_t channels = 8;
    std::vector<std::uint8_t> orders;
    std::uint16_t restartPosition = 0;
    bool linearFrequencies = true;
    std::uint16_t speed = 6;
    std::uint16_t bpm = 125;
    std::vector<XmFilePattern> patterns;
    std::vector<XmFileInstrument> instruments;
};

// The whole file. Throws std::invalid_argument when a field is out of range.
std::vector<std::uint8_t> writeXm(const XmFileSong& song);

} // namespace zavex::song
