// SPDX-License-Identifier: GPL-3.0-or-later
#include "xm/envelopes.h"

#include "mixer/mixer.h"
#include "xm/pitch_tables.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

// A view of one of the channel's two envelopes together with its instrument data.
struct Envelope {
    // The six reference fields alias the channel's own envelope state, so writes through the view
    // change the channel itself; the remaining fields copy the instrument's settings for this one
    // envelope.
    std::int32_t& tick;
    std::int32_t& point;
    std::int32_t& value;
    std::int32_t& output;
    std::int32_t& step;
    std::uint8_t& done;
    const EnvelopePoint* points;
    int count;
    std::uint8_t type;
    int sustain;
    int loopStart;
    int loopEnd;
    std::uint8_t updateBit;
};

// Only kVolume picks the volume fields; any other kind gets the panning set.
Envelope envelopeOf(XmChannel& c, const XmInstrument& ins, EnvelopeKind kind) {
    if (kind == EnvelopeKind::kVolume) {
        return {c.volumeEnvelopeTick,   c.volumeEnvelopePoint, c.volumeEnvelopeValue,
                c.volumeEnvelopeOutput, c.volumeEnvelopeStep,  c.volumeEnvelopeDone,
                ins.volumeEnvelope,     ins.volumePointCount,  ins.volumeType,
                ins.volumeSustainPoint, ins.volumeLoopStart,   ins.volumeLoopEnd,
                kUpdateVolume};
    }
    return {c.panningEnvelopeTick,   c.panningEnvelopePoint, c.panningEnvelopeValue,
            c.panningEnvelopeOutput, c.panningEnvelopeStep,  c.panningEnvelopeDone,
            ins.panningEnvelope,     ins.panningPointCount,  ins.panningType,
            ins.panningSustainPoint, ins.panningLoopStart,   ins.panningLoopEnd,
            kUpdatePanning};
}

// Point values become 16.16 fixed point: a value of 32 becomes 2097152.
std::int64_t fixed(const EnvelopePoint& p) {
    return std::int64_t(p.value) << 16;
}

// Outputs are 0..64 for any envelope the loader lets through; the clamp only
// keeps a hand-made one with falling ticks from running away.
std::int32_t envelopeOutput(std::int32_t value) {
    return std::clamp(value >> 16, 0, 64);
}

// Per-tick 16.16 change from point i to point i + 1.
std::int32_t segmentStep(const EnvelopePoint* p, int i) {
    // Example: from tick 0 at value 64 to tick 16 at value 0 gives (0 - 4194304) / 16 = -262144, a
    // fall of 4.0 per tick; two points on the same tick give 0 rather than dividing by zero.
    int ticks = int(p[i + 1].tick) - int(p[i].tick);
    if (ticks == 0) return 0;
    return std::int32_t((fixed(p[i + 1]) - fixed(p[i])) / ticks);
}

std::int32_t amigaBase(std::int32_t note, const PitchTables* tables) {
    return tables ? tables->amigaBase(note) : amigaBaseOf(note);
}

// The phase a runs 0..255. Type 1 is +64 for the first half and -64 for the second. Types 2 and 3
// are opposite ramps starting at 0: at a = 128, type 2 gives (128 - 0) >> 1 = 64 and type 3 gives
// (128 - 128) >> 1 = 0.
std::int32_t autoVibratoWave(std::uint8_t type, std::int32_t a, const PitchTables* tables) {
    switch (type) {
    case 0:
        return tables ? tables->autoVibratoSine(a) : autoVibratoSineOf(a);
    case 1:
        return a < 128 ? 64 : -64;
    case 2:
        return (128 - ((a + 128) % 256)) >> 1;
    case 3:
        return (128 - ((384 - a) % 256)) >> 1;
    default:
        return 0; // no waveform: no auto-vibrato
    }
}

} // namespace

// e.point is the next point the walk aims for. Until e.tick reaches that point's tick, the value
// only moves by the step. On arrival the walk may jump to the loop start, finish at the last
// point, hold at sustain, or begin the next segment.
void stepEnvelope(XmChannel& c, const XmInstrument& ins, EnvelopeKind kind) {
    Envelope e = envelopeOf(c, ins, kind);
    // Bounds the walk by the table's capacity whatever count the instrument holds.
    const int count = std::min(e.count, kXmEnvelopeCapacity);
    if (e.point < count) {
        const EnvelopePoint* p = e.points;
        if (e.tick != p[e.point].tick) {
            // The add is done in unsigned arithmetic so that a wrapping sum is defined instead of
            // a signed overflow.
            e.value = std::int32_t(std::uint32_t(e.value) + std::uint32_t(e.step));
        } else {
            // After the jump the tick is set to the loop start's own tick, so the same pass
            // carries on from there.
            if ((e.type & kEnvelopeLoop) && e.point == e.loopEnd && e.loopStart < count) {
                e.point = e.loopStart;
                e.tick = p[e.point].tick;
            }
            // The last point's value is stored without the clamp, and done is set.
            if (e.point == count - 1) {
                e.output = p[e.point].value;
                e.done = 1;
                c.updateFlags |= e.updateBit;
                return;
            }
            // This return comes before e.tick advances, so every later call lands here again until
            // keyOff is set.
            if ((e.type & kEnvelopeSustain) && e.point == e.sustain && !c.keyOff) {
                // Hold on the sustain point until the key is released.
                e.output = p[e.point].value;
                c.updateFlags |= e.updateBit;
                return;
            }
            e.step = segmentStep(p, e.point);
            // Each segment restarts from the exact point value, so truncation in the integer step
            // does not build up across segments.
            e.value = std::int32_t(fixed(p[e.point]));
            e.point += 1;
        }
    }
    e.output = envelopeOutput(e.value);
    e.tick += 1;
    c.updateFlags |= e.updateBit;
}

// Example: depth 8 on a wave value of 64 gives 512. With a sweep of 4 and one tick of sweep behind
// it, that becomes 128, and 128 >> 6 adds 2 to periodDelta.
void autoVibrato(XmChannel& c, const XmInstrument& ins, const PitchTables* tables) {
    // Without depth there is nothing to add, whatever the wave says.
    std::int32_t e = ins.vibratoDepth == 0
                         ? 0
                         : std::int32_t(ins.vibratoDepth) *
                               autoVibratoWave(ins.vibratoType, c.autoVibratoPosition, tables);
    // With a sweep the depth grows from nothing over vibratoSweep ticks.
    if (ins.vibratoSweep != 0) e = c.autoVibratoSweepTicks * e / ins.vibratoSweep;
    c.periodDelta += e >> 6;
    // The count stops at vibratoSweep, and from then on e * sweep / sweep is the full depth. The
    // phase stays in 0..255 because the rate is a byte.
    c.autoVibratoSweepTicks = std::min<std::int32_t>(c.autoVibratoSweepTicks + 1, ins.vibratoSweep);
    c.autoVibratoPosition += ins.vibratoRate;
    if (c.autoVibratoPosition > 255) c.autoVibratoPosition -= 256;
    c.updateFlags |= kUpdateFrequency;
}

// This function assigns periodDelta, whereas autoVibrato adds to it. An auto-vibrato added earlier
// in the same tick would therefore be lost.
void vibrato(XmChannel& c, const PitchTables* tables) {
    const std::int32_t q = c.vibratoPosition;
    std::int32_t m;
    switch (c.vibratoControl & 3) {
    case 0:
        m = tables ? tables->vibratoSine(q) : vibratoSineOf(q);
        break;
    case 1: {
        std::int32_t r = std::uint8_t(q * 8);
        m = q >= 0 ? r : 255 - r;
        break;
    }
    default:
        m = 255;
        break;
    }
    // Example: m = 255 and depth 8 give 2040 >> 5 = 63, cleared to 60. With a phase at or above 0,
    // periodDelta becomes -60.
    std::int32_t e = ((m * c.vibratoDepth) >> 5) & ~3;
    c.periodDelta = q >= 0 ? -e : e;
    c.updateFlags |= kUpdateFrequency;
}

// Note 48 with finetune 0 gives 7680 - 3072 = 4608. A finetune of 127 removes 63, just under one
// note's 64.
std::int32_t linearPeriod(std::int32_t note, std::int32_t finetune) {
    return 7680 - 64 * note - finetune / 2;
}

// Blends this note's base with a neighbour's. With bases 1000 and 944 and finetune 64, the result
// is 1000 + (56 × 64) / -128 = 972. Note 0 always takes the upward neighbour, so it never asks for
// note -1.
std::int32_t amigaPeriod(std::int32_t note, std::int32_t finetune, const PitchTables* tables) {
    const std::int32_t b = amigaBase(note, tables);
    if (finetune >= 0 || note == 0) {
        const std::int32_t c = amigaBase(note + 1, tables);
        return b + ((b - c) * finetune) / -128;
    }
    const std::int32_t c = amigaBase(note - 1, tables);
    return b + (std::abs(finetune) * (b - c)) / -128;
}

std::int32_t notePeriod(const XmSong& song, std::int32_t note, std::int32_t finetune) {
    return (song.flags & kXmLinearFrequencies) ? linearPeriod(note, finetune)
                                               : amigaPeriod(note, finetune, song.pitch);
}

bool periodFrequency(const XmSong& song, std::int32_t period, std::int32_t delta,
                     std::int32_t& hz) {
    const std::int64_t sum = std::int64_t(period) + delta;
    if (sum == 0) return false;
    if (song.flags & kXmLinearFrequencies) {
        const std::int64_t x = std::int64_t(4608) - period + delta;
        hz = song.pitch ? song.pitch->linearFrequency(x) : linearFrequencyOf(x);
    } else {
        // Example: a sum of 1712 gives 14317056 / 1712 = 8362 Hz.
        hz = std::int32_t(14317056 / sum);
    }
    return true;
}

namespace {

// periodFrequency, remembered from the channel's last tick: a song's
// frequency depends on period + delta alone.
bool channelFrequency(XmChannel& c, const XmSong& song, std::int32_t& hz) {
    const std::int64_t sum = std::int64_t(c.period) + c.periodDelta;
    // The cache is keyed on the sum alone. A sum of 0 skips it and reaches periodFrequency, which
    // refuses it.
    if (sum != 0 && sum == c.frequencySum) {
        hz = c.frequencyHz;
        return true;
    }
    if (!periodFrequency(song, c.period, c.periodDelta, hz)) return false;
    c.frequencySum = sum;
    c.frequencyHz = hz;
    return true;
}

} // namespace

void applyToVoice(XmChannel& c, const XmSample& sample, const XmSong& song) {
    // A zero period sum drops only the frequency update; volume, panning and stop still go
    // through.
    if (std::int64_t(c.period) + c.periodDelta == 0) c.updateFlags &= ~kUpdateFrequency;
    const std::uint8_t flags = c.updateFlags;
    // A song that was never played has no voices: as with no pool, the
    // trigger finds none.
    if (flags & kUpdateTrigger)
        c.voiceIndex = song.mixer ? bindSample(*song.mixer, c.voiceIndex, &sample) : -1;
    MixChannel* voice = c.voiceIndex >= 0 ? c.voice : nullptr;
    if (voice && (flags & kUpdateVolume)) {
        // With volume, envelope output and global volume at 64 and a fadeoutVolume of 65536, the
        // product is 2^34 × 255, which divided by 2^35 gives 127.
        const std::int64_t product = std::int64_t(c.volume + c.volumeDelta) *
                                     c.volumeEnvelopeOutput * c.fadeoutVolume * song.globalVolume *
                                     255;
        setVoiceVolume(voice, std::int32_t(product / (std::int64_t(1) << 35)));
    }
    if (voice && (flags & kUpdatePanning)) {
        // At panning 128 the reach is 4, so envelope outputs 0..64 move the voice from 0 to 256.
        // Near either edge the reach falls to 0 and the envelope has no effect.
        const std::int32_t reach = (128 - std::abs(c.panning - 128)) / 32;
        setVoicePanning(voice, c.panning + (c.panningEnvelopeOutput - 32) * reach);
    }
    if (voice && (flags & kUpdateFrequency)) {
        std::int32_t hz = 0;
        if (channelFrequency(c, song, hz)) setVoiceFrequency(*song.mixer, voice, hz);
    }
    // Stop comes after every other update, and it resets the voice's start offset to 0.
    if ((flags & kUpdateStop) && voice) {
        stopVoice(*song.mixer, c.voiceIndex);
        voice->startOffset = 0;
    }
}
