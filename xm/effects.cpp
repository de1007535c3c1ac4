// SPDX-License-Identifier: GPL-3.0-or-later
#include "xm/effects.h"

#include "mixer/mixer.h"
#include "xm/envelopes.h"
#include "xm/replay.h"
#include "xm/tempo.h"
#include "xm/xm_format.h"

#include <algorithm>

namespace {

// These four bits are what a note delay clears so that nothing reaches the voice before its tick.
constexpr std::uint8_t kAllVoiceBits =
    kUpdateFrequency | kUpdateVolume | kUpdatePanning | kUpdateTrigger;

// Periods have no upper bound in the slides; far beyond any audible pitch
// they stop moving so that hours of sliding cannot overflow.
constexpr std::int32_t kPeriodLimit = 1 << 28;

// An effect parameter holds two 4-bit values: hi(0x3A) is 3 and lo(0x3A) is 10.
int hi(std::uint8_t p) {
    return p >> 4;
}
int lo(std::uint8_t p) {
    return p & 15;
}

// A zero parameter means "use the last nonzero value", so zero never overwrites the memory.
void remember(std::uint8_t& memory, std::uint8_t value) {
    if (value != 0) memory = value;
}

// Keeps the period within ±2^28.
void slidePeriod(XmChannel& c, std::int32_t by) {
    c.period = std::clamp(c.period + by, -kPeriodLimit, kPeriodLimit);
}

// Keeps volume within 0–64 and marks it for the voice.
void addVolume(XmChannel& c, int by) {
    c.volume = std::clamp(c.volume + by, 0, 64);
    c.updateFlags |= kUpdateVolume;
}

void addPanning(XmChannel& c, int by) {
    c.panning = std::clamp(c.panning + by, 0, 255);
    c.updateFlags |= kUpdatePanning;
}

void advanceVibrato(XmChannel& c) {
    // The addition wraps in 8 bits, and the result then folds into −32 to 31. For example,
    // position 30 with speed 5 gives 35, which folds to −29.
    c.vibratoPosition = std::int8_t(std::uint8_t(c.vibratoPosition + c.vibratoSpeed));
    if (c.vibratoPosition > 31) c.vibratoPosition = std::int8_t(c.vibratoPosition - 64);
}

// Effects 5, 6 and A at later ticks: the high nibble wins.
void volumeSlide(XmChannel& c) {
    // A memory of 0x30 adds 3 each tick, 0x05 takes 5 away, and 0x35 adds 3.
    const std::uint8_t m = c.volumeSlideMemory;
    addVolume(c, hi(m) != 0 ? hi(m) : -lo(m));
}

void arpeggio(const EffectContext& e, std::uint8_t p) {
    XmChannel& c = e.channel;
    // Ticks cycle through the base note, then the high nibble, then the low nibble in semitones.
    // The result goes into periodDelta, so the period itself is unchanged.
    const int step = e.song.tick % 3;
    const int n = step == 0 ? 0 : step == 1 ? hi(p) : lo(p);
    if (e.song.flags & kXmLinearFrequencies) {
        // With linear frequencies a semitone is 64 period units: p = 0x47 on tick 4 is step 1,
        // which gives 4 × 64 = 256.
        c.periodDelta = n * 64;
    } else {
        c.periodDelta = amigaPeriod(c.realNote + n, e.sample.finetune, e.song.pitch) -
                        amigaPeriod(c.realNote, e.sample.finetune, e.song.pitch);
    }
    c.updateFlags |= kUpdateFrequency;
}

// Effect 9: the offset applies to the trigger of this row or a later one; one
// at or past the sample's end silences the voice instead.
void sampleOffset(const EffectContext& e, std::uint8_t p) {
    XmChannel& c = e.channel;
    if (p != 0) c.sampleOffset = p;
    const std::uint32_t offset = std::uint32_t(c.sampleOffset) * 256;
    // The offset is compared against loopStart + loopLength. With a loop from 1000 of length 3000
    // the end is 4000, so an offset of 0x10 (4096) stops the voice.
    const std::uint64_t end = std::uint64_t(e.sample.loopStart) + e.sample.loopLength;
    if (offset < end) {
        // The start offset is only set when a voice is attached.
        if (c.voice) c.voice->startOffset = offset;
    } else {
        c.updateFlags &= ~kUpdateTrigger;
        c.updateFlags |= kUpdateStop;
    }
}

void positionJump(XmSong& song, std::uint8_t p) {
    song.nextRow = 0;
    song.nextOrderPosition = p >= song.songLength ? 0 : p;
    // This flag lets a D effect on the same row keep the order position chosen here instead of
    // stepping past it.
    song.positionJumped = 1;
}

void patternBreak(XmSong& song, std::uint8_t p) {
    // The parameter is read as two decimal digits: 0x32 gives row 32, and 0x1F gives 1 × 10 + 15 =
    // 25. A row past 63 becomes 0.
    const int row = hi(p) * 10 + lo(p);
    song.nextRow = row > 63 ? 0 : row;
    if (!song.positionJumped) song.nextOrderPosition = song.orderPosition + 1;
    // Stepping past the last order position wraps to order 0.
    if (song.nextOrderPosition >= song.songLength) song.nextOrderPosition = 0;
}

void setSpeedOrBpm(XmSong& song, std::uint8_t p) {
    // Values below 32 set ticks per row; all others set the BPM.
    if (p < 32)
        song.speed = p;
    else
        setBpm(&song, p);
}

// Effect L: moves the volume envelope to tick t, between the points around it.
void setEnvelopePosition(const EffectContext& e, std::uint8_t t) {
    const XmInstrument& ins = e.instrument;
    if (!(ins.volumeType & kEnvelopeOn)) return;
    XmChannel& c = e.channel;
    const EnvelopePoint* p = ins.volumeEnvelope;
    // The count is capped one below capacity, so p[j + 1] stays inside the table.
    const int count = std::min<int>(ins.volumePointCount, kXmEnvelopeCapacity - 1);
    if (count < 1) return;
    int j = 0;
    while (j < count && t > p[j + 1].tick) ++j;
    c.volumeEnvelopePoint = j;
    // A t past the last segment holds the last point's value and marks the envelope done.
    if (j >= count - 1) {
        c.volumeEnvelopeOutput = p[count - 1].value;
        c.volumeEnvelopeDone = 1;
        return;
    }
    const std::int64_t from = std::int64_t(p[j].value) << 16;
    const std::int64_t to = std::int64_t(p[j + 1].value) << 16;
    const int ticks = int(p[j + 1].tick) - int(p[j].tick);
    c.volumeEnvelopeDone = 0;
    c.volumeEnvelopeTick = t;
    // Interpolates in 16.16 fixed point. With points (0, 64) and (10, 0) and t = 5, the step is
    // −419430 and the value is 4194304 − 5 × 419430 = 2097154, so the output is 32. A segment with
    // equal ticks gets a step of 0 instead of a division by zero.
    c.volumeEnvelopeStep = ticks == 0 ? 0 : std::int32_t((to - from) / ticks);
    c.volumeEnvelopeValue =
        std::int32_t(from + std::int64_t(int(t) - int(p[j].tick)) * c.volumeEnvelopeStep);
    // The index moves to the point that will be reached next.
    c.volumeEnvelopePoint = j + 1;
    c.volumeEnvelopeOutput = std::clamp(c.volumeEnvelopeValue >> 16, 0, 64);
}

// X1y slides up and X2y slides down by y period units, a quarter of the fine slides' 4 × y. Each
// direction keeps its own memory.
void extraFinePortamento(XmChannel& c, std::uint8_t p) {
    if (hi(p) == 1) {
        remember(c.extraFineUpMemory, std::uint8_t(lo(p)));
        slidePeriod(c, -c.extraFineUpMemory);
    } else if (hi(p) == 2) {
        remember(c.extraFineDownMemory, std::uint8_t(lo(p)));
        slidePeriod(c, c.extraFineDownMemory);
    }
}

void patternLoop(XmSong& song, XmChannel& c, int y) {
    // E60 marks this row as the loop start of the channel.
    if (y == 0) {
        c.loopStartRow = song.row;
        return;
    }
    // The first Ey loads y and each later one counts down, jumping back while the count is
    // nonzero. With E62 the count goes 2 and 1 with a jump each time, then 0 with no jump, so the
    // span plays three times.
    c.loopCount = c.loopCount == 0 ? y : c.loopCount - 1;
    // Back one row, so that the row after this one is the loop start.
    if (c.loopCount != 0) song.row = c.loopStartRow - 1;
}

void extendedRow(const EffectContext& e, const RowSnapshot& saved) {
    XmChannel& c = e.channel;
    const int y = lo(e.cell.parameter);
    switch (hi(e.cell.parameter)) {
    case kExtendedFinePortamentoUp:
        slidePeriod(c, -4 * y);
        break;
    case kExtendedFinePortamentoDown:
        slidePeriod(c, 4 * y);
        break;
    case kExtendedVibratoControl:
        c.vibratoControl = std::uint8_t((c.vibratoControl & 0xF0) | y);
        break;
    case kExtendedFinetune:
        // Changes the loaded sample for good; the shared empty sample stays empty.
        if (&e.sample != &emptySample) e.sample.finetune = std::int8_t(y);
        break;
    case kExtendedPatternLoop:
        patternLoop(e.song, c, y);
        break;
    case kExtendedPanning:
        // The position steps in 16s from 0 to 240.
        c.panning = y * 16;
        c.updateFlags |= kUpdatePanning;
        break;
    case kExtendedFineVolumeUp:
        // Fine slides up and down share one memory.
        remember(c.fineVolumeSlideMemory, std::uint8_t(y));
        addVolume(c, c.fineVolumeSlideMemory);
        break;
    case kExtendedFineVolumeDown:
        remember(c.fineVolumeSlideMemory, std::uint8_t(y));
        addVolume(c, -c.fineVolumeSlideMemory);
        break;
    case kExtendedNoteDelay:
        // The note waits for its tick: until then the channel sounds as before the row.
        c.volume = saved.volume;
        c.period = saved.period;
        c.panning = saved.panning;
        c.updateFlags &= ~kAllVoiceBits;
        break;
    case kExtendedPatternDelay:
        // The delay is counted in ticks: EE2 at speed 6 adds 12 ticks.
        e.song.patternDelayTicks = y * e.song.speed;
        break;
    default:
        break;
    }
}

// Before tick y nothing reaches the voice. At tick y the note starts: the instrument is reset, the
// period is taken from the note, the volume column is applied again and the voice is triggered.
void noteDelayTick(const EffectContext& e, int y) {
    XmChannel& c = e.channel;
    if (e.song.tick != y) {
        c.updateFlags &= ~kAllVoiceBits;
        return;
    }
    resetInstrument(c, e.sample);
    c.period = c.notePeriod;
    c.updateFlags |= kUpdateFrequency;
    if (e.cell.volumeColumn != 0) volumeColumnRow(c, e.cell.volumeColumn);
    c.updateFlags |= kUpdateTrigger;
}

void extendedTick(const EffectContext& e) {
    XmChannel& c = e.channel;
    const int y = lo(e.cell.parameter);
    switch (hi(e.cell.parameter)) {
    case kExtendedRetrigger:
        // Retriggers on each tick that is a multiple of y; y = 0 never retriggers.
        if (y != 0 && e.song.tick % y == 0)
            c.updateFlags |= kUpdateFrequency | kUpdateVolume | kUpdateTrigger;
        break;
    case kExtendedNoteCut:
        // Only the volume drops to 0; the note goes on playing silently.
        if (e.song.tick == y) {
            c.volume = 0;
            c.updateFlags |= kUpdateVolume;
        }
        break;
    case kExtendedNoteDelay:
        noteDelayTick(e, y);
        break;
    default:
        break;
    }
}

// The high nibble wins, and the result stays within 0–64.
void globalVolumeSlide(XmSong& song) {
    const std::uint8_t m = song.globalVolumeSlide;
    if (hi(m) != 0)
        song.globalVolume = std::min(song.globalVolume + hi(m), 64);
    else if (lo(m) != 0)
        song.globalVolume = std::max(song.globalVolume - lo(m), 0);
}

// The high nibble wins and the result stays within 0–255. The flag is set even when the memory is
// zero.
void panningSlide(XmChannel& c) {
    const std::uint8_t m = c.panningSlideMemory;
    if (hi(m) != 0)
        c.panning = std::min(c.panning + hi(m), 255);
    else if (lo(m) != 0)
        c.panning = std::max(c.panning - lo(m), 0);
    c.updateFlags |= kUpdatePanning;
}

// Codes 0 and 8 leave the volume unchanged. For volume 40, code 6 gives 26 and code 14 gives 60;
// the caller clamps the result to 0–64.
std::int32_t retrigVolume(std::int32_t v, int change) {
    switch (change) {
    case 1:
        return v - 1;
    case 2:
        return v - 2;
    case 3:
        return v - 4;
    case 4:
        return v - 8;
    case 5:
        return v - 16;
    case 6:
        return v * 2 / 3;
    case 7:
        return v >> 1;
    case 9:
        return v + 1;
    case 10:
        return v + 2;
    case 11:
        return v + 4;
    case 12:
        return v + 8;
    case 13:
        return v + 16;
    case 14:
        return v * 3 / 2;
    case 15:
        return v * 2;
    default:
        return v;
    }
}

void multiRetrig(const EffectContext& e) {
    XmChannel& c = e.channel;
    // Acts only on ticks that are multiples of the interval; an interval of 0 never retriggers.
    if (c.retrigInterval == 0 || e.song.tick % c.retrigInterval != 0) return;
    if (c.retrigVolume != 0) {
        c.volume = std::clamp(retrigVolume(c.volume, c.retrigVolume), 0, 64);
        c.updateFlags |= kUpdateVolume;
    }
    c.updateFlags |= kUpdateTrigger;
}

} // namespace

// Moves the period by 4 × speed per tick and never past the target. Period 1000 with target 900
// and speed 8 goes 968, 936, 904, 900.
void tonePortamento(XmChannel& c) {
    const std::int32_t speed = 4 * c.portaSpeed;
    if (c.period < c.portaTarget)
        c.period = std::min(c.period + speed, c.portaTarget);
    else if (c.period > c.portaTarget)
        c.period = std::max(c.period - speed, c.portaTarget);
    c.updateFlags |= kUpdateFrequency;
}

void tremor(XmChannel& c) {
    // The counter runs from 0 to on + off − 1, and during the off ticks volumeDelta cancels the
    // volume. With on 2 and off 3, counts 0 and 1 sound and counts 2, 3 and 4 are silent.
    if (c.tremorCounter >= c.tremorOn) c.volumeDelta = -c.volume;
    c.tremorCounter = std::uint8_t(c.tremorCounter + 1);
    if (c.tremorCounter >= c.tremorOn + c.tremorOff) c.tremorCounter = 0;
    c.updateFlags |= kUpdateVolume;
}

void volumeColumnRow(XmChannel& c, std::uint8_t v) {
    const int y = lo(v);
    switch (v >> 4) {
    case 0x1:
    case 0x2:
    case 0x3:
    case 0x4:
        // 0x10–0x4F set volume 0–63. For 0x5y, only 0x50 (volume 64) acts.
        c.volume = v - 16;
        c.updateFlags |= kUpdateVolume;
        break;
    case 0x5:
        if (v == 0x50) {
            c.volume = 64;
            c.updateFlags |= kUpdateVolume;
        }
        break;
    case 0x6:
    // 0x6y and 0x7y only mark their slide here; they slide on later ticks in volumeColumnTick.
    // 0x8y and 0x9y are fine slides and act once, here.
    case 0x8:
        addVolume(c, -y);
        break;
    case 0x7:
    case 0x9:
        addVolume(c, y);
        break;
    case 0xA:
        c.vibratoSpeed = std::uint8_t(y);
        break;
    case 0xB:
        c.vibratoDepth = std::uint8_t(y);
        break;
    case 0xC:
        c.panning = y * 16;
        c.updateFlags |= kUpdatePanning;
        break;
    case 0xD:
        addPanning(c, -y);
        break;
    case 0xE:
        addPanning(c, y);
        break;
    case 0xF:
        // Glide to the new note instead of restarting it.
        if (y != 0) c.portaSpeed = std::uint8_t(y * 16);
        c.portaTarget = c.notePeriod;
        c.updateFlags &= ~kUpdateTrigger;
        break;
    default:
        break;
    }
}

void volumeColumnTick(XmChannel& c, std::uint8_t v, const PitchTables* tables) {
    const int y = lo(v);
    switch (v >> 4) {
    case 0x6:
        addVolume(c, -y);
        break;
    case 0x7:
        addVolume(c, y);
        break;
    case 0xB:
        c.vibratoDepth = std::uint8_t(y);
        // Unlike 0xA and 0xB on the row, this applies the vibrato and advances it on every later
        // tick.
        vibrato(c, tables);
        advanceVibrato(c);
        break;
    case 0xD:
        addPanning(c, -y);
        break;
    case 0xE:
        addPanning(c, y);
        break;
    case 0xF:
        tonePortamento(c);
        break;
    default:
        break;
    }
}

// Acts on the row's first tick. Most slides only store their parameter here and move on later
// ticks in effectTick.
void effectRow(const EffectContext& e, const RowSnapshot& saved) {
    XmChannel& c = e.channel;
    const std::uint8_t p = e.cell.parameter;
    switch (e.cell.effect) {
    case kEffectPortamentoUp:
        remember(c.portaUpMemory, p);
        break;
    case kEffectPortamentoDown:
        remember(c.portaDownMemory, p);
        break;
    case kEffectTonePortamento:
        remember(c.portaSpeed, p);
        c.portaTarget = c.notePeriod;
        // Clearing both bits keeps the old pitch sounding and stops the note from restarting, so
        // tonePortamento can glide to portaTarget.
        c.updateFlags &= ~(kUpdateFrequency | kUpdateTrigger);
        break;
    case kEffectVibrato:
        if (hi(p) != 0) c.vibratoSpeed = std::uint8_t(hi(p));
        if (lo(p) != 0) c.vibratoDepth = std::uint8_t(lo(p));
        // Applied without advancing, so the position only moves on later ticks.
        vibrato(c, e.song.pitch);
        break;
    case kEffectTonePortamentoVolumeSlide:
        c.portaTarget = c.notePeriod;
        remember(c.volumeSlideMemory, p);
        c.updateFlags &= ~(kUpdateFrequency | kUpdateTrigger);
        break;
    case kEffectVibratoVolumeSlide:
        remember(c.volumeSlideMemory, p);
        vibrato(c, e.song.pitch);
        break;
    case kEffectPanning:
        c.panning = p;
        c.updateFlags |= kUpdatePanning;
        break;
    case kEffectSampleOffset:
        sampleOffset(e, p);
        break;
    case kEffectVolumeSlide:
        remember(c.volumeSlideMemory, p);
        break;
    case kEffectPositionJump:
        positionJump(e.song, p);
        break;
    case kEffectVolume:
        c.volume = std::min<int>(p, 64);
        c.updateFlags |= kUpdateVolume;
        break;
    case kEffectPatternBreak:
        patternBreak(e.song, p);
        break;
    case kEffectExtended:
        extendedRow(e, saved);
        break;
    case kEffectSpeed:
        setSpeedOrBpm(e.song, p);
        break;
    case kEffectGlobalVolume:
        e.song.globalVolume = std::min<int>(p, 64);
        // Marks this channel's volume for the voice, since global volume feeds into the volume the
        // voice gets.
        c.updateFlags |= kUpdateVolume;
        break;
    case kEffectGlobalVolumeSlide:
        remember(e.song.globalVolumeSlide, p);
        break;
    case kEffectEnvelopePosition:
        setEnvelopePosition(e, p);
        break;
    case kEffectPanningSlide:
        if (p != 0) {
            c.panningSlideMemory = p;
            c.updateFlags |= kUpdatePanning;
        }
        break;
    case kEffectMultiRetrig:
        if (p != 0) {
            c.retrigVolume = std::uint8_t(hi(p));
            c.retrigInterval = std::uint8_t(lo(p));
        }
        break;
    case kEffectTremor:
        if (p != 0) {
            // Both lengths are one more than the nibbles: T12 gives 2 ticks on and 3 off. A zero
            // parameter keeps the previous lengths, and the tremor also runs on the row tick.
            c.tremorOn = std::uint8_t(hi(p) + 1);
            c.tremorOff = std::uint8_t(lo(p) + 1);
        }
        tremor(c);
        break;
    case kEffectExtraFine:
        extraFinePortamento(c, p);
        break;
    default:
        break; // 0 arpeggio and 20 key off act elsewhere; the rest do nothing
    }
}

// Acts on every tick after the row's first and applies the memories that effectRow stored.
void effectTick(const EffectContext& e) {
    XmChannel& c = e.channel;
    const std::uint8_t p = e.cell.parameter;
    switch (e.cell.effect) {
    case kEffectArpeggio:
        if (p != 0) arpeggio(e, p);
        break;
    case kEffectPortamentoUp:
        // Sliding up stops at period 56; sliding down is bounded only by slidePeriod's limit.
        c.period = std::max(c.period - 4 * c.portaUpMemory, 56);
        c.updateFlags |= kUpdateFrequency;
        break;
    case kEffectPortamentoDown:
        slidePeriod(c, 4 * c.portaDownMemory);
        c.updateFlags |= kUpdateFrequency;
        break;
    case kEffectTonePortamento:
        tonePortamento(c);
        break;
    case kEffectVibrato:
        vibrato(c, e.song.pitch);
        advanceVibrato(c);
        break;
    case kEffectTonePortamentoVolumeSlide:
        tonePortamento(c);
        volumeSlide(c);
        break;
    case kEffectVibratoVolumeSlide:
        vibrato(c, e.song.pitch);
        advanceVibrato(c);
        volumeSlide(c);
        break;
    case kEffectVolumeSlide:
        volumeSlide(c);
        break;
    case kEffectExtended:
        extendedTick(e);
        break;
    case kEffectGlobalVolumeSlide:
        globalVolumeSlide(e.song);
        break;
    case kEffectPanningSlide:
        panningSlide(c);
        break;
    case kEffectMultiRetrig:
        multiRetrig(e);
        break;
    case kEffectTremor:
        tremor(c);
        break;
    default:
        break;
    }
}
