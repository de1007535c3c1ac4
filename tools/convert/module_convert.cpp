// SPDX-License-Identifier: GPL-3.0-or-later
// A module of another format as an XM song: libxmp reads the file into its
// module structure (patterns of tracks, instruments with sub-instruments,
// samples), and this turns that structure into the XM writer's plain values.
// libxmp serves here as a reader of formats only; the song is then played
// by the viewer's own player.

#include "tools/convert/module_convert.h"

#include "common/byte_order.h"
#include "tools/convert/xm_writer.h"
#include "xm/xm_format.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

#ifdef ZAVEX_HAVE_LIBXMP
#include <xmp.h>
#endif

namespace zavex::convert {

// Each text names what was lost and how it was approximated, then, after the last semicolon, what
// the count counts. lines() appends ": N", giving for example "...: dropped; cells: 3".
const char* describeLoss(ConversionLoss loss) {
    switch (loss) {
    case ConversionLoss::kNewNoteAction:
        return "new-note actions (IT) on channels XM has no spare channel for: the next note "
               "cuts the last instead of letting it ring on; channels";
    case ConversionLoss::kFilter:
        return "resonant filters (IT): dropped; instruments";
    case ConversionLoss::kPitchEnvelope:
        return "pitch envelopes (IT): dropped; instruments";
    case ConversionLoss::kEnvelopePoints:
        return "envelopes of more than 12 points: thinned out to 12; envelopes";
    case ConversionLoss::kSustainLoop:
        return "sustain loops: envelopes hold at the loop's first point, samples keep only "
               "their plain loop; envelopes and samples";
    case ConversionLoss::kReverseLoop:
        return "backward sample loops: played forwards; samples";
    case ConversionLoss::kStereoSample:
        return "stereo samples: played in mono, as libxmp reads them; samples";
    case ConversionLoss::kChannels:
        return "channels beyond the 32 of XM: dropped; channels";
    case ConversionLoss::kInstruments:
        return "instruments beyond the 128 of XM: dropped; instruments";
    case ConversionLoss::kSamplesPerInstrument:
        return "samples beyond the 16 of an XM instrument: their keys play the first; samples";
    case ConversionLoss::kNoteRange:
        return "notes outside XM's eight octaves: moved by octaves into range; notes";
    case ConversionLoss::kNoteCut:
        return "note cuts without room for a zero volume: dropped; notes";
    case ConversionLoss::kNoteFade:
        return "note fades: played as key offs; notes";
    case ConversionLoss::kChannelVolume:
        return "channel volume (IT M): folded into the volumes the notes set, slides under it "
               "not scaled; cells";
    case ConversionLoss::kChannelPanning:
        return "channel panning without room for a panning command: not set; notes";
    case ConversionLoss::kSurround:
        return "surround channels (IT): played centred; channels";
    case ConversionLoss::kSlowSpeed:
        return "speeds above 31 ticks per row: played at 31; cells";
    case ConversionLoss::kLongPattern:
        return "rows beyond the 256 of an XM pattern: dropped; patterns";
    case ConversionLoss::kTempoSlide:
        return "tempo slides (IT T0x, T1x): dropped; cells";
    case ConversionLoss::kSecondEffect:
        return "second effects of a cell whose effect column was taken: dropped; cells";
    case ConversionLoss::kOtherEffect:
        return "effects without an XM counterpart: dropped; cells";
    case ConversionLoss::kCount:
        break;
    }
    // Reached for kCount and for any value outside the enumeration.
    return "unnamed loss";
}

// losses is indexed by the numeric value of ConversionLoss, so the loss lines come in enumeration
// order, one for each counter that is not zero.
std::vector<std::string> ConversionReport::lines() const {
    std::vector<std::string> result;
    for (std::size_t i = 0; i < losses.size(); ++i)
        if (losses[i])
            result.push_back(std::string("approximated: ") + describeLoss(ConversionLoss(i)) +
                             ": " + std::to_string(losses[i]));
    for (const std::string& line : mend.lines()) result.push_back("repaired: " + line);
    return result;
}

namespace {

// Single quotes around the path, as the module's messages show it.
std::string quoted(const std::string& path) {
    return "'" + path + "'";
}

// An XM input never goes through libxmp; it is only passed to mendXm, and any reason mendXm gives
// is prefixed with the path.
bool keepXm(const std::string& path, std::span<const std::uint8_t> bytes,
            std::vector<std::uint8_t>& xm, ConversionReport& report, std::string& error) {
    std::string why;
    if (!mendXm(bytes, xm, report.mend, why)) {
        error = quoted(path) + ": " + why;
        return false;
    }
    return true;
}

} // namespace

#ifndef ZAVEX_HAVE_LIBXMP

bool canConvertModules() {
    return false;
}

bool convertModule(const std::string& path, std::span<const std::uint8_t> bytes,
                   std::vector<std::uint8_t>& xm, ConversionReport& report, std::string& error) {
    // Reset first, so counts from an earlier call do not carry over.
    report = {};
    if (isXmFile(bytes)) return keepXm(path, bytes, xm, report, error);
    if (bytes.empty()) {
        error = quoted(path) + " is empty";
        return false;
    }
    error = quoted(path) + " is no XM song, and this build reads no other module format " +
            "(it was built without libxmp): convert it to XM first, with zavex-xm convert on " +
            "Linux or with a tracker";
    return false;
}

#else

namespace {

using song::XmFileCell;
using song::XmFileEnvelope;
using song::XmFileInstrument;
using song::XmFilePattern;
using song::XmFileSample;
using song::XmFileSong;

// libxmp's notes run 12 above XM's: libxmp 61 is XM 49.
constexpr int kXmpNoteOffset = 12; // libxmp's note 61 is middle C, XM's 49
constexpr int kMaxRows = 256;
// The middle of the 0 to 255 panning scale.
constexpr int kCentre = 128;

// "IMPM" at offset 0 marks Impulse Tracker and "SCRM" at 0x2C marks Scream Tracker. Every other
// format libxmp reads falls into the Protracker family, whose effects are taken as XM numbers.
ModuleFamily familyOf(std::span<const std::uint8_t> bytes) {
    if (bytes.size() >= 4 && std::memcmp(bytes.data(), "IMPM", 4) == 0)
        return ModuleFamily::kImpulseTracker;
    if (bytes.size() >= 0x30 && std::memcmp(bytes.data() + 0x2C, "SCRM", 4) == 0)
        return ModuleFamily::kScreamTracker;
    return ModuleFamily::kProtracker;
}

// Impulse Tracker songs slide pitch in linear steps when bit 3 of their
// header flags (offset 0x2C) is set, as XM's linear table does; every other
// format here slides Amiga periods.
bool linearSlides(std::span<const std::uint8_t> bytes, ModuleFamily family) {
    // The size test makes sure both bytes of the 16-bit flags lie inside the file.
    return family == ModuleFamily::kImpulseTracker && bytes.size() > 0x2D &&
           (le16(bytes.data() + 0x2C) & 8) != 0;
}

// Stereo samples, which libxmp's module structure has no flag for, are
// counted in the file itself: bit 2 of an IT sample's flags (its header's
// byte 0x12; the headers' offsets follow the orders and the instruments'
// offsets), bit 1 of an S3M instrument's flags (byte 31; its paragraph
// follows the orders).
std::uint32_t stereoSamples(std::span<const std::uint8_t> bytes, ModuleFamily family) {
    // Every read is bounds-checked: past the end, a byte reads -1 and a 16- or 32-bit value reads
    // 0. A damaged header therefore counts no stereo samples instead of reading beyond the data.
    auto byteAt = [&](std::size_t at) -> int { return at < bytes.size() ? bytes[at] : -1; };
    auto u16At = [&](std::size_t at) { return at + 1 < bytes.size() ? le16(&bytes[at]) : 0u; };
    auto u32At = [&](std::size_t at) { return at + 3 < bytes.size() ? le32(&bytes[at]) : 0u; };
    std::uint32_t count = 0;
    if (family == ModuleFamily::kImpulseTracker) {
        const std::size_t orders = u16At(0x20), instruments = u16At(0x22), samples = u16At(0x24);
        // An IT header is 0xC0 bytes, followed by one byte per order, four bytes per instrument
        // offset, then the sample offsets: 10 orders and 2 instruments put the table at 0xC0 + 10
        // + 8 = 0xD2.
        const std::size_t table = 0xC0 + orders + instruments * 4;
        for (std::size_t i = 0; i < samples; ++i) {
            const int flags = byteAt(std::size_t(u32At(table + 4 * i)) + 0x12);
            if (flags >= 0 && (flags & 4)) ++count;
        }
    } else if (family == ModuleFamily::kScreamTracker) {
        const std::size_t orders = u16At(0x20), instruments = u16At(0x22);
        for (std::size_t i = 0; i < instruments; ++i) {
            // S3M offsets count 16-byte paragraphs, and the table follows the orders at 0x60. Only
            // an instrument whose first byte is 1 is checked for the flag.
            const std::size_t at = std::size_t(u16At(0x60 + orders + 2 * i)) * 16;
            if (byteAt(at) == 1 && byteAt(at + 31) >= 0 && (byteAt(at + 31) & 2)) ++count;
        }
    }
    return count;
}

class Converter {
public:
    // A volume base of zero or below becomes 64, so the divisions by volumeBase_ always have a
    // positive divisor.
    Converter(const xmp_module& m, int volumeBase, ModuleFamily family, ConversionReport& report)
        : m_(m), volumeBase_(volumeBase > 0 ? volumeBase : 64), family_(family), report_(report) {}

    // The order of calls matters. chooseTwins numbers twins after the chosen channels,
    // findStartVolumes routes voices over both, and mapInstruments fills instrumentOf_, which the
    // cells of every pattern read.
    XmFileSong run(bool linear) {
        XmFileSong song;
        song.name = m_.name;
        song.linearFrequencies = linear;
        // Speed stays within 1 to 31, because XM reads a speed command of 32 and up as a tempo;
        // tempo stays within XM's 32 to 255.
        song.speed = std::uint16_t(std::clamp(m_.spd, 1, 31));
        song.bpm = std::uint16_t(std::clamp(m_.bpm, 32, 255));
        chooseChannels();
        chooseTwins();
        findStartVolumes();
        // At least one channel, even for a module that has none.
        song.channels =
            std::uint16_t(std::max<std::size_t>(channels_.size() + std::size_t(twins_), 1));
        mapInstruments();
        song.instruments = std::move(instruments_);
        for (int p = 0; p < m_.pat; ++p) song.patterns.push_back(pattern(p, song.channels));
        // A module without patterns gets one empty pattern, so the single order entry added below
        // has something to play.
        if (song.patterns.empty()) song.patterns.push_back(emptyPattern(song.channels));
        orders(song);
        return song;
    }

private:
    const xmp_module& m_;
    int volumeBase_;
    ModuleFamily family_;
    ConversionReport& report_;
    std::vector<int> channels_;     // module channel of each XM channel
    std::vector<int> instrumentOf_; // XM instrument (1..128) of each module instrument, 0 none
    std::vector<XmFileInstrument> instruments_;

    void lose(ConversionLoss loss, std::uint32_t count = 1) { report_[loss] += count; }

    // Null for a missing pattern, for a track index outside the track table or without a track,
    // and for a row beyond the track's length.
    const xmp_event* event(int p, int ch, int row) const {
        const xmp_pattern* pat = m_.xxp[p];
        if (!pat) return nullptr;
        const int index = pat->index[ch];
        if (index < 0 || index >= m_.trk || !m_.xxt[index]) return nullptr;
        const xmp_track* t = m_.xxt[index];
        return row < t->rows ? &t->event[row] : nullptr;
    }

    // Scans every row of every pattern; any field set in any cell counts the channel as used.
    bool channelUsed(int ch) const {
        for (int p = 0; p < m_.pat; ++p)
            for (int row = 0; m_.xxp[p] && row < m_.xxp[p]->rows; ++row)
                if (const xmp_event* e = event(p, ch, row))
                    if (e->note || e->ins || e->vol || e->fxt || e->fxp || e->f2t || e->f2p)
                        return true;
        return false;
    }

    // All channels when they fit; otherwise the ones that hold anything,
    // in order, as many as XM takes.
    void chooseChannels() {
        // Capped at XMP_MAX_CHANNELS, which bounds the module's channel table xxc.
        const int count = std::min(m_.chn, XMP_MAX_CHANNELS);
        // With 40 channels of which 35 hold anything, the first 32 used ones are kept and 3 are
        // counted as lost.
        if (count <= song::kXmFileMaxChannels) {
            for (int ch = 0; ch < count; ++ch) channels_.push_back(ch);
        } else {
            for (int ch = 0; ch < count; ++ch) {
                if (!channelUsed(ch)) continue;
                if (int(channels_.size()) < song::kXmFileMaxChannels)
                    channels_.push_back(ch);
                else
                    lose(ConversionLoss::kChannels);
            }
        }
        // Counted once for each kept channel whose flags mark it surround.
        for (int ch : channels_)
            if (m_.xxc[ch].flg & XMP_CHANNEL_SURROUND) lose(ConversionLoss::kSurround);
    }

    // --- new-note actions ---
    //
    // An IT instrument may let its note ring on (or fade out) under the
    // next one on the same channel; XM cuts it. Where XM has channels to
    // spare, such a channel gets a twin: new notes alternate between the
    // two, and the one left behind gets a key off (note off and note fade)
    // or plays on (continue) until the note after next takes it over.

    struct Voices {
        int active = 0;                                    // 0 the channel itself, 1 its twin
        int nna[2] = {XMP_INST_NNA_CUT, XMP_INST_NNA_CUT}; // of the note each plays
        int instrument = 0; // the module channel's current instrument (1-based)
    };
    std::vector<int> twinOf_;                      // XM channel of each channel's twin, -1 none
    std::vector<std::vector<Voices>> startVoices_; // per pattern, per channel

    // -1 for an instrument out of range or without samples; a key that maps past the sample count
    // gives sample 0.
    int subOf(int instrument, int key) const {
        if (instrument < 0 || instrument >= m_.ins || m_.xxi[instrument].nsm <= 0) return -1;
        const int sub = m_.xxi[instrument].map[std::clamp(key, 0, XMP_MAX_KEYS - 1)].ins;
        return sub < m_.xxi[instrument].nsm ? sub : 0;
    }

    // A tone portamento slides the playing note instead of starting a new one, so a cell that has
    // one, in either effect slot, stays on the current voice.
    bool tonePortamento(const xmp_event& e) const {
        for (auto [type, p] : {std::pair{e.fxt, e.fxp}, std::pair{e.f2t, e.f2p}}) {
            const MappedEffect m = mapEffect(family_, type, p);
            if (m.placed &&
                (m.effect == kEffectTonePortamento || m.effect == kEffectTonePortamentoVolumeSlide))
                return true;
        }
        return false;
    }

    // Where the cell of channel i goes: true when it starts a note on the
    // other voice, leaving the last one behind with its new-note action.
    bool route(std::size_t i, const xmp_event& e, Voices& v) const {
        // The instrument is tracked even when the cell is not routed, so a later note without an
        // instrument number uses the channel's last one.
        if (e.ins) v.instrument = e.ins;
        // Only notes 1 to 0x80 can move to the other voice; key offs, cuts and fades, like empty
        // notes, stay where they are.
        if (twinOf_[i] < 0 || e.note == 0 || e.note > 0x80 || tonePortamento(e)) return false;
        const int instrument = v.instrument - 1;
        const int sub = subOf(instrument, e.note - 1);
        const int nna = sub < 0 ? XMP_INST_NNA_CUT : m_.xxi[instrument].sub[sub].nna;
        // The note moves only when the note now playing has an action other than cut; the new
        // note's action is recorded on the voice it lands on. If voice 0 plays a continue note,
        // the next note goes to voice 1; if that one is a cut note, the note after it stays on
        // voice 1.
        const bool moves = v.nna[v.active] != XMP_INST_NNA_CUT;
        if (moves) v.active ^= 1;
        v.nna[v.active] = nna;
        return moves;
    }

    // Only IT has new-note actions. Twins are numbered after the kept channels, so XM channels 0
    // to n - 1 are the module's and the ones from n up are twins.
    void chooseTwins() {
        twinOf_.assign(channels_.size(), -1);
        if (family_ != ModuleFamily::kImpulseTracker) return;
        std::vector<bool> wants(channels_.size(), false);
        // A channel wants a twin when any instrument played on it has any sample with an action
        // other than cut, whatever key it plays.
        for (int p = 0; p < m_.pat; ++p)
            for (int row = 0; m_.xxp[p] && row < m_.xxp[p]->rows; ++row)
                for (std::size_t i = 0; i < channels_.size(); ++i)
                    if (const xmp_event* e = event(p, channels_[i], row))
                        if (e->ins > 0 && e->ins <= m_.ins)
                            for (int s = 0; s < m_.xxi[e->ins - 1].nsm; ++s)
                                wants[i] =
                                    wants[i] || m_.xxi[e->ins - 1].sub[s].nna != XMP_INST_NNA_CUT;
        int next = int(channels_.size());
        for (std::size_t i = 0; i < channels_.size(); ++i) {
            if (!wants[i]) continue;
            // With 30 kept channels and three wanting twins, channels 30 and 31 become twins, and
            // the third channel's want is counted as lost.
            if (next >= song::kXmFileMaxChannels) {
                lose(ConversionLoss::kNewNoteAction);
                continue;
            }
            twinOf_[i] = next++;
        }
        // run adds twins_ to the channel count of the song.
        twins_ = next - int(channels_.size());
    }
    int twins_ = 0;

    // --- channel volume ---
    //
    // XM has no channel volume (IT M, and the channel's initial volume). The
    // volume each channel has where a pattern starts is found by walking the
    // orders once; within the pattern each M changes it, and it is folded
    // into the volumes the cells set: the volume column, effect C, and the
    // default volume an instrument number brings.

    std::vector<std::vector<int>> startVolumes_; // per pattern, per XM channel; empty: not played
    std::vector<int> initialVolumes_;

    // Only a command that mapEffect drops as channel volume (IT M) changes the value, capped at
    // 64, so in the Protracker family it never changes. An empty slot, with type and parameter
    // both 0, is skipped.
    void updateChannelVolume(std::uint8_t type, std::uint8_t p, int& volume) const {
        if ((type || p) && mapEffect(family_, type, p).loss == ConversionLoss::kChannelVolume)
            volume = std::min<int>(p, 64);
    }
    void updateChannelVolume(const xmp_event& e, int& volume) const {
        updateChannelVolume(e.fxt, e.fxp, volume);
        updateChannelVolume(e.f2t, e.f2p, volume);
    }

    // Walks the orders once, in play order. A pattern's starting state is the one it has the first
    // time it is played; later plays are ignored, and a pattern never reached keeps empty vectors.
    void findStartVolumes() {
        startVolumes_.assign(std::size_t(std::max(m_.pat, 0)), {});
        for (int ch : channels_) initialVolumes_.push_back(std::clamp(m_.xxc[ch].vol, 0, 64));
        std::vector<int> volume = initialVolumes_;
        startVoices_.assign(std::size_t(std::max(m_.pat, 0)), {});
        std::vector<Voices> voices(channels_.size());
        for (int i = 0; i < m_.len && i < XMP_MAX_MOD_LENGTH; ++i) {
            const int p = m_.xxo[i];
            // Skips entries past the pattern count (skip and end marks) and patterns libxmp left
            // out.
            if (p >= m_.pat || !m_.xxp[p]) continue;
            if (startVolumes_[std::size_t(p)].empty()) {
                startVolumes_[std::size_t(p)] = volume;
                startVoices_[std::size_t(p)] = voices;
            }
            for (int row = 0; row < m_.xxp[p]->rows; ++row)
                for (std::size_t c = 0; c < channels_.size(); ++c)
                    if (const xmp_event* e = event(p, channels_[c], row)) {
                        updateChannelVolume(*e, volume[c]);
                        // Only the voices' state matters here; which voice a note moves to is
                        // worked out again in pattern.
                        route(c, *e, voices[c]);
                    }
        }
    }

    // The sample volume of the sample the key maps to, on XM's 0 to 64 scale; 64 when the
    // instrument is unknown or has no samples.
    int defaultVolume(int instrument, int key) const {
        if (instrument < 0 || instrument >= m_.ins || m_.xxi[instrument].nsm <= 0) return 64;
        const xmp_instrument& in = m_.xxi[instrument];
        int sub = in.map[std::clamp(key, 0, XMP_MAX_KEYS - 1)].ins;
        if (sub >= in.nsm) sub = 0;
        // With a volume base of 255, a sample volume of 128 gives 128 * 64 / 255 = 32.
        return std::clamp(in.sub[sub].vol * 64 / volumeBase_, 0, 64);
    }

    // At 64 nothing changes. scale rounds to the nearest step: volume 40 under channel volume 32
    // gives (40 * 32 + 32) / 64 = 20.
    void foldChannelVolume(XmFileCell& c, const xmp_event& e, int channelVolume, int key) const {
        if (channelVolume >= 64) return;
        auto scale = [&](int v) {
            return std::uint8_t((std::min(v, 64) * channelVolume + 32) / 64);
        };
        // Volume column bytes 0x10 to 0x50 set volume 0 to 64. A cell with no volume but an
        // instrument number gets that instrument's default volume written out scaled, since XM
        // would otherwise play it at the full default.
        if (c.volumeColumn >= 0x10 && c.volumeColumn <= 0x50)
            c.volumeColumn = std::uint8_t(0x10 + scale(c.volumeColumn - 0x10));
        else if (c.volumeColumn == 0 && e.ins)
            c.volumeColumn = std::uint8_t(0x10 + scale(defaultVolume(e.ins - 1, key)));
        // Effect C's parameter is scaled the same way.
        if (c.effect == kEffectVolume) c.parameter = scale(c.parameter);
    }

    // --- patterns ---

    std::uint8_t note(int n) {
        // A key off passes through, and a fade becomes a key off and is counted as lost.
        if (n == XMP_KEY_OFF) return song::kXmFileKeyOff;
        if (n == XMP_KEY_FADE) {
            lose(ConversionLoss::kNoteFade);
            return song::kXmFileKeyOff;
        }
        // 0 and every value above 0x80 other than key off and fade give an empty note; a cut is
        // turned into a volume in cell.
        if (n <= 0 || n > 0x80) return 0;
        int xm = n - kXmpNoteOffset;
        // Moved by whole octaves and counted once per note: libxmp note 5 gives XM -7, then 5.
        if (xm < 1 || xm > song::kXmFileLastNote) {
            lose(ConversionLoss::kNoteRange);
            while (xm < 1) xm += 12;
            while (xm > song::kXmFileLastNote) xm -= 12;
        }
        return std::uint8_t(xm);
    }

    std::uint8_t volume(int v) const {
        // libxmp stores a set volume plus one (0 is none), in its module's
        // volume scale.
        const int scaled = (v - 1) * 64 / volumeBase_;
        // With a volume base of 64, a stored 33 gives (33 - 1) * 64 / 64 = 32, written as 0x30.
        return std::uint8_t(0x10 + std::clamp(scaled, 0, 64));
    }

    // A second effect goes into the volume column when it has a form there and the column is free,
    // otherwise into an empty effect column, otherwise it is counted as lost. An effect dropped
    // with kCount, such as an arpeggio of 000, costs nothing.
    void placeSecond(XmFileCell& c, const MappedEffect& e) {
        if (!e.placed) {
            if (e.loss != ConversionLoss::kCount) lose(e.loss);
            return;
        }
        if (e.approximated) lose(e.loss);
        if (c.volumeColumn == 0 && e.volumeColumn) {
            c.volumeColumn = e.volumeColumn;
        } else if (c.effect == 0 && c.parameter == 0) {
            c.effect = e.effect;
            c.parameter = e.parameter;
        } else {
            lose(ConversionLoss::kSecondEffect);
        }
    }

    // A sample that takes its panning from the channel (IT), or has none
    // of its own (Protracker and its kin, whose channels sit left and right),
    // gets the channel's panning with every instrument number, which in XM
    // resets the panning to the sample's: in the volume column where it is
    // free, else as effect 8.
    void channelPanning(XmFileCell& c, int moduleChannel, const xmp_event& e) {
        if (!e.ins) return;
        const int instrument = e.ins - 1;
        if (instrument >= m_.ins || m_.xxi[instrument].nsm == 0) return;
        const int key = e.note > 0 && e.note <= 0x80 ? e.note - 1 : 60;
        int sub = m_.xxi[instrument].map[std::clamp(key, 0, XMP_MAX_KEYS - 1)].ins;
        if (sub >= m_.xxi[instrument].nsm) sub = 0;
        const int own = m_.xxi[instrument].sub[sub].pan;
        // A sample with a panning of its own keeps it, except a Protracker-family sample at
        // centre, which is treated as having none.
        if (own >= 0 && !(family_ == ModuleFamily::kProtracker && own == kCentre)) return;
        const int pan = (m_.xxc[moduleChannel].flg & XMP_CHANNEL_SURROUND)
                            ? kCentre
                            : std::clamp(m_.xxc[moduleChannel].pan, 0, 255);
        // A centred channel needs nothing, since a sample with no panning of its own is written at
        // centre, which is the panning the instrument number restores.
        if (pan == kCentre) return;
        if (c.volumeColumn == 0) {
            // The volume column has 16 panning steps (pan 200 gives 0xCC); effect 8 keeps the full
            // 0 to 255.
            c.volumeColumn = std::uint8_t(0xC0 | (pan >> 4));
        } else if (c.effect == 0 && c.parameter == 0) {
            c.effect = kEffectPanning;
            c.parameter = std::uint8_t(pan);
        } else {
            lose(ConversionLoss::kChannelPanning);
        }
    }

    // The order of steps matters: the cell's own volume and effects are placed first, the cut
    // takes any slot left, the channel volume then scales the volume the cell ended with, and
    // panning takes only a slot still free.
    XmFileCell cell(const xmp_event& e, int moduleChannel, int channelVolume, int& lastKey) {
        XmFileCell c;
        c.note = note(e.note);
        // Module instruments beyond XM's 128 map to 0, so such a cell carries no instrument
        // number.
        if (e.ins > 0 && e.ins <= int(instrumentOf_.size()))
            c.instrument = std::uint8_t(instrumentOf_[e.ins - 1]);
        if (e.vol) c.volumeColumn = volume(e.vol);
        if (e.fxt || e.fxp) {
            const MappedEffect main = mapEffect(family_, e.fxt, e.fxp);
            if (main.placed) {
                c.effect = main.effect;
                c.parameter = main.parameter;
                if (main.approximated) lose(main.loss);
            } else if (main.loss != ConversionLoss::kCount) {
                lose(main.loss);
            }
        }
        if (e.f2t || e.f2p) placeSecond(c, mapEffect(family_, e.f2t, e.f2p));
        // A volume column of 0x10, or effect C with parameter 0, sets the volume to zero.
        if (e.note == XMP_KEY_CUT) {
            // A cut is the note's volume going to zero at once.
            if (c.volumeColumn == 0)
                c.volumeColumn = 0x10;
            else if (c.effect == 0 && c.parameter == 0)
                c.effect = kEffectVolume;
            else
                lose(ConversionLoss::kNoteCut);
        }
        // lastKey is kept per channel across cells, so a cell with only an instrument number looks
        // up the default volume of the channel's last key.
        if (e.note > 0 && e.note <= 0x80) lastKey = e.note - 1;
        foldChannelVolume(c, e, channelVolume, lastKey);
        channelPanning(c, moduleChannel, e);
        return c;
    }

    XmFilePattern emptyPattern(std::uint16_t channels) const {
        XmFilePattern p;
        p.rows = 64;
        p.cells.assign(std::size_t(p.rows) * channels, XmFileCell{});
        return p;
    }

    XmFilePattern pattern(int index, std::uint16_t channels) {
        const xmp_pattern* source = m_.xxp[index];
        if (!source || source->rows <= 0) return emptyPattern(channels);
        XmFilePattern p;
        p.rows = std::uint16_t(std::min(source->rows, kMaxRows));
        if (source->rows > kMaxRows) lose(ConversionLoss::kLongPattern);
        p.cells.assign(std::size_t(p.rows) * channels, XmFileCell{});
        // Each pattern starts from the channel volumes and voices found by findStartVolumes; a
        // pattern never in the orders starts from the initial volumes and fresh voices.
        std::vector<int> volume = startVolumes_[std::size_t(index)];
        if (volume.empty()) volume = initialVolumes_;
        std::vector<Voices> voices = startVoices_[std::size_t(index)];
        if (voices.empty()) voices.assign(channels_.size(), Voices{});
        // Reset for each pattern: key 60 and volume 0x50 (full) until a cell sets them.
        std::vector<int> lastKey(channels_.size(), 60);
        std::vector<std::uint8_t> lastVolume(channels_.size(), 0x50);
        for (int row = 0; row < p.rows; ++row) {
            XmFileCell* line = &p.cells[std::size_t(row) * channels];
            for (std::size_t i = 0; i < channels_.size(); ++i) {
                const xmp_event* e = event(index, channels_[i], row);
                if (!e) continue;
                updateChannelVolume(*e, volume[i]);
                // The voice and its action are read before route changes them, to know which voice
                // is left behind.
                const int left = voices[i].active;
                const int behind = voices[i].nna[left];
                const bool moved = route(i, *e, voices[i]);
                XmFileCell c = cell(*e, channels_[i], volume[i], lastKey[i]);
                // When the twin is the active voice, the cell goes into the twin's column.
                const std::size_t to = voices[i].active ? std::size_t(twinOf_[i]) : i;
                if (moved) {
                    // The voice taken over still holds its own last
                    // instrument; the channel's current one goes with the note.
                    if (!c.instrument && voices[i].instrument > 0 &&
                        voices[i].instrument <= int(instrumentOf_.size())) {
                        c.instrument = std::uint8_t(instrumentOf_[voices[i].instrument - 1]);
                        // With it comes the sample's volume; the note keeps
                        // the volume the channel had.
                        if (c.volumeColumn == 0) c.volumeColumn = lastVolume[i];
                    }
                    if (behind != XMP_INST_NNA_CONT) {
                        XmFileCell& release = line[left ? std::size_t(twinOf_[i]) : i];
                        // The voice left behind gets a key off in this row unless that column
                        // already has a note there; a continue action leaves it ringing.
                        if (release.note == 0) release.note = song::kXmFileKeyOff;
                    }
                }
                line[to] = c;
                // lastVolume follows the volume this channel's note plays at, for a moved note
                // whose instrument number would reset the volume in XM. A default of 48 under
                // channel volume 32 gives 0x10 + (48 * 32 + 32) / 64 = 0x28.
                if (c.volumeColumn >= 0x10 && c.volumeColumn <= 0x50)
                    lastVolume[i] = c.volumeColumn;
                else if (e->ins)
                    lastVolume[i] = std::uint8_t(
                        0x10 + (defaultVolume(e->ins - 1, lastKey[i]) * volume[i] + 32) / 64);
            }
        }
        return p;
    }

    void orders(XmFileSong& song) {
        int restart = 0;
        for (int i = 0; i < m_.len && i < XMP_MAX_MOD_LENGTH; ++i) {
            // Entries that name no pattern are the formats' skip and end marks.
            if (m_.xxo[i] >= song.patterns.size()) continue;
            // The restart is counted among the kept entries: if it falls on a skipped entry, it
            // stays 0.
            if (i == m_.rst) restart = int(song.orders.size());
            song.orders.push_back(m_.xxo[i]);
        }
        // At least one order, which names pattern 0.
        if (song.orders.empty()) song.orders.push_back(0);
        song.restartPosition = std::uint16_t(restart < int(song.orders.size()) ? restart : 0);
    }

    // --- instruments ---

    void mapInstruments() {
        // Maps each module instrument to its 1-based XM number; those past the 128th stay 0.
        instrumentOf_.assign(std::size_t(std::max(m_.ins, 0)), 0);
        for (int i = 0; i < m_.ins; ++i) {
            if (int(instruments_.size()) >= song::kXmFileMaxInstruments) {
                lose(ConversionLoss::kInstruments);
                continue;
            }
            instruments_.push_back(instrument(m_.xxi[i]));
            instrumentOf_[std::size_t(i)] = int(instruments_.size());
        }
    }

    XmFileInstrument instrument(const xmp_instrument& in) {
        XmFileInstrument out;
        // A name may fill its array without a terminator, so strnlen bounds it.
        out.name = std::string(in.name, strnlen(in.name, sizeof in.name));
        const int count = std::min(in.nsm, song::kXmFileMaxSamples);
        if (in.nsm > count)
            lose(ConversionLoss::kSamplesPerInstrument, std::uint32_t(in.nsm - count));
        bool filter = false;
        for (int s = 0; s < count; ++s) {
            const xmp_subinstrument& sub = in.sub[s];
            out.samples.push_back(sample(in, sub));
            // Bit 0x80 marks a set filter cutoff or resonance. It is counted only for an
            // instrument that keeps samples, because an instrument without frames returns below
            // before the count.
            filter |= (sub.ifc & 0x80) || (sub.ifr & 0x80);
        }
        // Samples without a frame (a MOD's unused slots) make an
        // instrument without samples, as trackers store it.
        if (std::all_of(out.samples.begin(), out.samples.end(),
                        [](const XmFileSample& s) { return s.frames.empty(); })) {
            out.samples.clear();
            return out;
        }
        for (int n = 1; n <= song::kXmFileLastNote; ++n) {
            const int key = n - 1 + kXmpNoteOffset;
            // XM note n plays libxmp key n - 1 + 12; keys beyond the table, and samples past the
            // kept count, map to sample 0.
            const int sub = key < XMP_MAX_KEYS ? in.map[key].ins : 0;
            out.sampleMap[std::size_t(n - 1)] = std::uint8_t(sub < count ? sub : 0);
        }
        // XM has one vibrato per instrument, taken here from its first sample.
        const xmp_subinstrument& first = in.sub[0];
        out.vibratoType = std::uint8_t(std::clamp(first.vwf, 0, 3));
        out.vibratoDepth = std::uint8_t(std::clamp(first.vde, 0, 15));
        out.vibratoRate = std::uint8_t(std::clamp(first.vra, 0, 63));
        out.vibratoSweep = std::uint8_t(std::clamp(first.vsw, 0, 255));
        // libxmp counts the fadeout against 65536 (an IT fadeout of f comes as
        // 64 f: 1024 / f ticks to silence); an XM file counts against 32768.
        out.fadeout = std::uint16_t(std::clamp(in.rls / 2, 0, 0xFFF));
        out.volumeEnvelope = envelope(in.aei);
        if (family_ == ModuleFamily::kImpulseTracker && !out.volumeEnvelope.enabled) {
            // An IT note off without a volume envelope lets the note ring on
            // into its fadeout, where XM's would cut it: a flat envelope held
            // at its first point gives the IT way.
            out.volumeEnvelope.points = {{0, 64}, {1, 64}};
            out.volumeEnvelope.enabled = true;
            out.volumeEnvelope.sustain = true;
            out.volumeEnvelope.sustainPoint = 0;
        }
        out.panningEnvelope = envelope(in.pei);
        // A filter envelope counts as a filter loss; any other envelope on the pitch slot counts
        // as a pitch envelope loss.
        if (in.fei.flg & XMP_ENVELOPE_ON) {
            if (in.fei.flg & XMP_ENVELOPE_FLT)
                filter = true;
            else
                lose(ConversionLoss::kPitchEnvelope);
        }
        if (filter) lose(ConversionLoss::kFilter);
        return out;
    }

    // An envelope that is off or has fewer than two points comes back empty, as XmFileEnvelope is
    // by default.
    XmFileEnvelope envelope(const xmp_envelope& e) {
        XmFileEnvelope out;
        if (!(e.flg & XMP_ENVELOPE_ON) || e.npt < 2) return out;
        struct Point {
            int tick, value;
            bool kept; // a sustain or loop point, or an end
        };
        std::vector<Point> points;
        const int count = std::min(e.npt, XMP_MAX_ENV_POINTS);
        for (int i = 0; i < count; ++i) {
            // The first and last points, and the sustain and loop points in use, are marked and
            // never thinned out.
            const bool mark = i == 0 || i == count - 1 ||
                              ((e.flg & XMP_ENVELOPE_SUS) && (i == e.sus || i == e.sue)) ||
                              ((e.flg & XMP_ENVELOPE_LOOP) && (i == e.lps || i == e.lpe));
            int tick = e.data[2 * i];
            // Ticks are made to rise strictly, and the first is 0: ticks 3, 10, 10, 5 become 0,
            // 10, 11, 12.
            if (!points.empty() && tick <= points.back().tick) tick = points.back().tick + 1;
            if (points.empty()) tick = 0;
            points.push_back({tick, std::clamp<int>(e.data[2 * i + 1], 0, 64), mark});
        }
        std::vector<int> original(points.size());
        for (std::size_t i = 0; i < points.size(); ++i) original[i] = int(i);
        // Thinned out by dropping, one by one, the point that the line
        // between its neighbours misses least; marked points stay.
        if (points.size() > std::size_t(song::kXmFileMaxEnvelopePoints))
            lose(ConversionLoss::kEnvelopePoints);
        // Each round drops the unmarked inner point that lies closest to the line between its
        // neighbours.
        while (points.size() > std::size_t(song::kXmFileMaxEnvelopePoints)) {
            std::size_t best = 0;
            double bestError = 1e9;
            for (std::size_t i = 1; i + 1 < points.size(); ++i) {
                if (points[i].kept) continue;
                const Point& a = points[i - 1];
                const Point& b = points[i + 1];
                // For neighbours (0, 64) and (20, 0), a point (10, 40) lies under a line value of
                // 32, an error of 8.
                const double line = a.value + double(b.value - a.value) *
                                                  (points[i].tick - a.tick) /
                                                  double(b.tick - a.tick);
                const double error = std::abs(line - points[i].value);
                if (error < bestError) bestError = error, best = i;
            }
            // When every inner point is marked there is nothing to drop, and the list is cut to
            // its first 12 points.
            if (best == 0) {
                points.resize(song::kXmFileMaxEnvelopePoints);
                original.resize(song::kXmFileMaxEnvelopePoints);
                break;
            }
            points.erase(points.begin() + long(best));
            original.erase(original.begin() + long(best));
        }
        // Maps an original point index to the first kept point at or after it, or else to the
        // last: with originals 0, 4, 6 kept, point 5 becomes index 2.
        auto indexOf = [&](int point) {
            for (std::size_t i = 0; i < original.size(); ++i)
                if (original[i] >= point) return std::uint8_t(i);
            return std::uint8_t(original.size() - 1);
        };
        for (const Point& p : points)
            out.points.push_back({std::uint16_t(p.tick), std::uint16_t(p.value)});
        out.enabled = true;
        if (e.flg & XMP_ENVELOPE_SUS) {
            out.sustain = true;
            out.sustainPoint = indexOf(e.sus);
            // A sustain loop spanning two different points is reduced to its first point.
            if ((e.flg & XMP_ENVELOPE_SLOOP) && e.sue != e.sus) lose(ConversionLoss::kSustainLoop);
        }
        if (e.flg & XMP_ENVELOPE_LOOP) {
            out.loop = true;
            out.loopStart = indexOf(e.lps);
            // The loop end is never placed before the loop start.
            out.loopEnd = std::max(out.loopStart, indexOf(e.lpe));
        }
        return out;
    }

    // Volume, finetune, transpose and panning are set even for a sample index out of range, which
    // then keeps no frames.
    XmFileSample sample(const xmp_instrument& in, const xmp_subinstrument& sub) {
        XmFileSample out;
        out.volume = std::uint8_t(std::clamp(sub.vol * 64 / volumeBase_, 0, 64));
        out.finetune = std::int8_t(std::clamp(sub.fin, -128, 127));
        out.relativeNote = std::int8_t(std::clamp(sub.xpo, -96, 95));
        // A negative panning means none and becomes centre.
        out.panning = std::uint8_t(sub.pan < 0 ? kCentre : std::clamp(sub.pan, 0, 255));
        if (sub.sid < 0 || sub.sid >= m_.smp) return out;
        const xmp_sample& s = m_.xxs[sub.sid];
        out.name = std::string(s.name, strnlen(s.name, sizeof s.name));
        // An empty, missing or synthesised sample keeps no frames.
        if (s.len <= 0 || !s.data || (s.flg & XMP_SAMPLE_SYNTH)) return out;
        const bool sixteen = (s.flg & XMP_SAMPLE_16BIT) != 0;
        // The sample's and the instrument's global volumes (IT) scale
        // every note of it; XM has neither, so they go into the frames.
        const double gain = std::clamp(sub.gvl, 0, 64) / 64.0 * std::clamp(in.vol, 0, 64) / 64.0;
        out.frames.resize(std::size_t(s.len));
        for (int i = 0; i < s.len; ++i) {
            int v;
            if (sixteen) {
                std::int16_t f;
                // memcpy reads the 16-bit frame even where the data is not aligned, in the
                // machine's byte order.
                std::memcpy(&f, s.data + 2 * i, 2);
                v = f;
            } else {
                // 8-bit frames are widened to 16 bits by a factor of 256.
                v = std::int8_t(s.data[i]) * 256;
            }
            if (gain != 1.0) v = int(std::lround(v * gain));
            out.frames[std::size_t(i)] = std::int16_t(v);
        }
        // A scaled 8-bit sample is kept at 16 bits, so the gain does not cost it precision.
        out.sixteenBit = sixteen || gain != 1.0;
        if (s.flg & XMP_SAMPLE_LOOP) {
            // The loop is clamped into the sample, its end no earlier than its start; an empty
            // loop leaves the sample without one.
            const int start = std::clamp(s.lps, 0, s.len);
            const int end = std::clamp(s.lpe, start, s.len);
            if (end > start) {
                out.loop = (s.flg & XMP_SAMPLE_LOOP_BIDIR) ? song::XmFileLoop::kPingPong
                                                           : song::XmFileLoop::kForward;
                out.loopStart = std::uint32_t(start);
                out.loopLength = std::uint32_t(end - start);
                if (s.flg & XMP_SAMPLE_LOOP_REVERSE) lose(ConversionLoss::kReverseLoop);
            }
        }
        // A sustain loop is counted as lost whether or not a plain loop was kept.
        if (s.flg & XMP_SAMPLE_SLOOP) lose(ConversionLoss::kSustainLoop);
        return out;
    }
};

std::string loadErrorText(int code) {
    // libxmp returns its errors negated, so the code is negated again to match XMP_ERROR_*.
    switch (-code) {
    case XMP_ERROR_FORMAT:
        return "is no module format libxmp knows (nor an XM song)";
    case XMP_ERROR_LOAD:
        return "is damaged: libxmp could not read it as the module it looks like";
    case XMP_ERROR_DEPACK:
        return "is packed in a way libxmp cannot unpack";
    case XMP_ERROR_SYSTEM:
        return "could not be read (out of memory?)";
    default:
        return "could not be read by libxmp (error " + std::to_string(code) + ")";
    }
}

} // namespace

bool canConvertModules() {
    return true;
}

bool convertModule(const std::string& path, std::span<const std::uint8_t> bytes,
                   std::vector<std::uint8_t>& xm, ConversionReport& report, std::string& error) {
    // Reset first, so counts from an earlier call do not carry over.
    report = {};
    if (isXmFile(bytes)) return keepXm(path, bytes, xm, report, error);
    if (bytes.empty()) {
        error = quoted(path) + " is empty";
        return false;
    }
    // From here on, every path frees the context before returning.
    xmp_context context = xmp_create_context();
    if (!context) {
        error = "out of memory reading " + quoted(path);
        return false;
    }
    const int loaded = xmp_load_module_from_memory(context, bytes.data(), long(bytes.size()));
    if (loaded != 0) {
        xmp_free_context(context);
        error = quoted(path) + " " + loadErrorText(loaded);
        return false;
    }
    xmp_module_info info{};
    xmp_get_module_info(context, &info);
    const ModuleFamily family = familyOf(bytes);
    bool ok = true;
    try {
        // Counted from the bytes, because libxmp's module structure has no flag for stereo
        // samples.
        report[ConversionLoss::kStereoSample] += stereoSamples(bytes, family);
        // info.mod points into the context, so the conversion must finish before the module is
        // released below.
        Converter converter(*info.mod, info.vol_base, family, report);
        xm = song::writeXm(converter.run(linearSlides(bytes, family)));
    } catch (const std::invalid_argument& e) {
        // An invalid_argument from the conversion is reported with its text and a bad_alloc as out
        // of memory; either way the module and context are still released.
        error = quoted(path) + ": cannot be written as XM: " + e.what();
        ok = false;
    } catch (const std::bad_alloc&) {
        error = "out of memory converting " + quoted(path);
        ok = false;
    }
    // The module is released before the context that holds it is freed.
    xmp_release_module(context);
    xmp_free_context(context);
    return ok;
}

#endif

} // namespace zavex::convert
