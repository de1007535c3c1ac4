// SPDX-License-Identifier: GPL-3.0-or-later
// One cell's effect, as libxmp hands it over, in XM terms.
//
// libxmp gives effects in Protracker and XM numbering where a format's
// command means the same (0 to 0x23); Scream Tracker and Impulse Tracker
// commands that differ come with numbers of their own, and some keep their
// own parameter forms under the shared numbers (fine slides folded into
// the parameter). The numbers below are the ones libxmp's loaders give for
// those commands, found by loading modules of known content.

#include "tools/convert/module_convert.h"

#include "xm/xm_format.h"

#include <algorithm>

namespace zavex::convert {
namespace {

// libxmp's numbers for Scream Tracker and Impulse Tracker commands.
constexpr std::uint8_t kXmpChannelVolume = 0x80; // IT M: channel volume
constexpr std::uint8_t kXmpTempo = 0x87;         // IT T: tempo from 0x20, slides below
constexpr std::uint8_t kXmpBreakHex = 0x8E;      // IT C: break to a row given in binary
constexpr std::uint8_t kXmpSpeed = 0xA3;         // S3M and IT A: ticks per row
constexpr std::uint8_t kXmpS3mTempo = 0xAB;      // S3M T: tempo (slides never reach here)
constexpr std::uint8_t kXmpFineVibrato = 0xAC;   // S3M and IT U: vibrato of a quarter depth
constexpr std::uint8_t kXmpArpeggio = 0xB4;      // S3M and IT J: arpeggio
constexpr std::uint8_t kLastXmEffect = 0x23;

constexpr std::uint8_t kExtraFineUp = 0x10, kExtraFineDown = 0x20; // X1y, X2y

MappedEffect placed(std::uint8_t effect, std::uint8_t parameter) {
    MappedEffect e;
    e.placed = true;
    e.effect = effect;
    e.parameter = parameter;
    return e;
}

MappedEffect dropped(ConversionLoss loss) {
    MappedEffect e;
    e.loss = loss;
    return e;
}

std::uint8_t extended(std::uint8_t command, std::uint8_t value) {
    return std::uint8_t(command << 4 | (value & 0xF));
}

// S3M and IT fold fine slides into the portamento parameter: Fx fine, Ex
// extra fine. XM has them as E1x/E2x and X1x/X2x.
MappedEffect portamento(bool up, std::uint8_t p) {
    if (p >= 0xF0)
        return placed(kEffectExtended,
                      extended(up ? kExtendedFinePortamentoUp : kExtendedFinePortamentoDown, p));
    if (p >= 0xE0)
        return placed(kEffectExtraFine,
                      std::uint8_t((up ? kExtraFineUp : kExtraFineDown) | (p & 0xF)));
    return placed(up ? kEffectPortamentoUp : kEffectPortamentoDown, p);
}

// S3M and IT volume slides: xF fine up, Fy fine down (tick 0 only).
MappedEffect volumeSlide(std::uint8_t p) {
    const std::uint8_t x = p >> 4, y = p & 0xF;
    if (y == 0xF && x != 0) return placed(kEffectExtended, extended(kExtendedFineVolumeUp, x));
    if (x == 0xF && y != 0) return placed(kEffectExtended, extended(kExtendedFineVolumeDown, y));
    return placed(kEffectVolumeSlide, p);
}

// XM's pattern break gives its row as two decimal digits.
std::uint8_t decimalRow(std::uint8_t row) {
    if (row > 63) row = 0;
    return std::uint8_t((row / 10) << 4 | (row % 10));
}

MappedEffect trackerEffect(std::uint8_t type, std::uint8_t p) {
    switch (type) {
    case kEffectPortamentoUp:
        return portamento(true, p);
    case kEffectPortamentoDown:
        return portamento(false, p);
    case kEffectVolumeSlide:
        return volumeSlide(p);
    case kXmpBreakHex:
        return placed(kEffectPatternBreak, decimalRow(p));
    case kXmpSpeed:
        // A00 changes nothing; XM reads F20 and up as a tempo.
        if (p == 0) return placed(0, 0);
        if (p > 31) {
            MappedEffect e = placed(kEffectSpeed, 31);
            e.approximated = true;
            e.loss = ConversionLoss::kSlowSpeed;
            return e;
        }
        return placed(kEffectSpeed, p);
    case kXmpTempo:
    case kXmpS3mTempo:
        if (p >= 0x20) return placed(kEffectSpeed, p);
        return dropped(ConversionLoss::kTempoSlide);
    case kXmpArpeggio:
        return placed(kEffectArpeggio, p);
    case kXmpFineVibrato: {
        // A depth below 4 still wobbles a little: it keeps the smallest one.
        const std::uint8_t depth = p & 0xF;
        return placed(kEffectVibrato,
                      std::uint8_t((p & 0xF0) | (depth ? std::max(depth / 4, 1) : 0)));
    }
    case kXmpChannelVolume:
        return dropped(ConversionLoss::kChannelVolume);
    default:
        break;
    }
    if (type <= kLastXmEffect) return placed(type, p);
    return dropped(ConversionLoss::kOtherEffect);
}

// The same command as a volume column byte, or 0 when it has none there.
std::uint8_t asVolumeColumn(const MappedEffect& e) {
    const std::uint8_t x = e.parameter >> 4, y = e.parameter & 0xF;
    switch (e.effect) {
    case kEffectVolume:
        return std::uint8_t(0x10 + std::min<std::uint8_t>(e.parameter, 64));
    case kEffectVolumeSlide:
        if (x && !y) return std::uint8_t(0x70 | x);
        if (y && !x) return std::uint8_t(0x60 | y);
        return 0;
    case kEffectPanning:
        return std::uint8_t(0xC0 | x);
    case kEffectTonePortamento:
        return e.parameter % 16 == 0 ? std::uint8_t(0xF0 | x) : 0;
    case kEffectVibrato:
        return x == 0 && y ? std::uint8_t(0xB0 | y) : 0;
    case kEffectExtended:
        if (x == kExtendedFineVolumeUp) return std::uint8_t(0x90 | y);
        if (x == kExtendedFineVolumeDown) return std::uint8_t(0x80 | y);
        if (x == kExtendedPanning) return std::uint8_t(0xC0 | y);
        return 0;
    default:
        return 0;
    }
}

} // namespace

MappedEffect mapEffect(ModuleFamily family, std::uint8_t type, std::uint8_t parameter) {
    MappedEffect e;
    if (family == ModuleFamily::kProtracker)
        e = type <= kLastXmEffect ? placed(type, parameter) : dropped(ConversionLoss::kOtherEffect);
    else
        e = trackerEffect(type, parameter);
    // An arpeggio of 000 (or A00) does nothing: nothing to place, nothing lost.
    if (e.placed && e.effect == 0 && e.parameter == 0) {
        e.placed = false;
        e.loss = ConversionLoss::kCount;
    }
    if (e.placed) e.volumeColumn = asVolumeColumn(e);
    return e;
}

} // namespace zavex::convert
