// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Turns a tracker module of another format (MOD, S3M, IT and whatever else
// libxmp reads) into an XM song for the viewer's player, and an XM song cut
// short into a complete one. What XM cannot carry is approximated or left
// out, and every such loss is counted by kind (ConversionLoss), so that the
// tools can say what the song lost, in the manner of the loader's repairs.

#include "tools/convert/xm_mend.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace zavex::convert {

// What a conversion approximated or dropped, one kind per value.
enum class ConversionLoss : std::uint8_t {
    kNewNoteAction,        // notes that ring on under the next (IT), without a spare channel: cut
    kFilter,               // resonant filters and filter envelopes: dropped
    kPitchEnvelope,        // pitch envelopes: dropped
    kEnvelopePoints,       // envelopes of more than 12 points: thinned out
    kSustainLoop,          // sustain loops: envelopes hold at one point, samples lose them
    kReverseLoop,          // samples looping backwards: looped forwards
    kStereoSample,         // stereo samples (S3M, IT): played in mono, as libxmp reads them
    kChannels,             // channels beyond 32: dropped
    kInstruments,          // instruments beyond 128: dropped
    kSamplesPerInstrument, // samples beyond 16 in one instrument: keys mapped to the first 16
    kNoteRange,            // notes outside XM's 8 octaves: moved by octaves into range
    kNoteCut,              // note cuts (^^) without room for a zero volume: dropped
    kNoteFade,             // note fades: played as key offs
    kChannelVolume,        // channel volume (IT M): folded into the volumes the cells set
    kChannelPanning,       // channel panning without room in the cell: not set
    kSurround,             // surround channels (IT): played centred
    kTempoSlide,           // tempo slides (IT T0x, T1x): dropped
    kSlowSpeed,            // speeds above 31 ticks per row: played at 31
    kLongPattern,          // rows beyond the 256 of an XM pattern: dropped
    kSecondEffect,         // a second effect in a cell whose effect column was taken: dropped
    kOtherEffect,          // effects without an XM counterpart: dropped
    kCount
};

// The warning text of a kind, e.g. "IT new-note actions (notes cut instead
// of ringing on)".
const char* describeLoss(ConversionLoss loss);

struct ConversionReport {
    std::array<std::uint32_t, std::size_t(ConversionLoss::kCount)> losses{};
    XmMendReport mend; // for an XM input
    std::uint32_t& operator[](ConversionLoss loss) { return losses[std::size_t(loss)]; }
    std::uint32_t at(ConversionLoss loss) const { return losses[std::size_t(loss)]; }
    // One line per kind of loss and of repair, with its count.
    std::vector<std::string> lines() const;
};

// One cell's effect as libxmp hands it over, and where it lands in XM.
enum class ModuleFamily : std::uint8_t { kProtracker, kScreamTracker, kImpulseTracker };
struct MappedEffect {
    bool placed = false; // false: not placed; loss says why (kCount: a command that does nothing)
    std::uint8_t effect = 0; // XM effect column
    std::uint8_t parameter = 0;
    std::uint8_t volumeColumn = 0; // non-zero: the same command as a volume column byte
    ConversionLoss loss = ConversionLoss::kOtherEffect;
    bool approximated = false; // placed, but only near what it was (loss says how)
};
// Maps one libxmp effect (type and parameter) of a module of the given
// family to XM. Exposed for the tests' table of cases.
MappedEffect mapEffect(ModuleFamily family, std::uint8_t type, std::uint8_t parameter);

// True when this build reads other module formats (it was built with
// libxmp); without, only XM songs are taken.
bool canConvertModules();

// Makes an XM song of the module in bytes (path names it in messages). An XM
// input is kept as it is, or completed when cut short (report.mend says
// what was made up). Gives false with a message naming the file when the
// bytes are no module this build can read.
bool convertModule(const std::string& path, std::span<const std::uint8_t> bytes,
                   std::vector<std::uint8_t>& xm, ConversionReport& report, std::string& error);

} // namespace zavex::convert
