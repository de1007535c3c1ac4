// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The Extended Module file, named in one place: the magic text, the layout of
// the song header, and the effect commands with their extended (E) forms.
// The loader, the replay, the song compiler and the tests all include it.

#include <cstddef>
#include <cstdint>

// The file starts with this text, without a terminating zero.
inline constexpr char kXmMagic[] = "Extended Module: ";
inline constexpr std::size_t kXmMagicLength = sizeof kXmMagic - 1; // 17

// The song header: byte offsets from the start of the file. The header's own
// size field counts from kXmHeaderSizeOffset.
inline constexpr std::size_t kXmSongNameOffset = 17;   // 20 bytes
inline constexpr std::size_t kXmTrackerOffset = 38;    // 0x1A, then 20 bytes of tracker name
inline constexpr std::size_t kXmVersionOffset = 58;    // u16, 0x0104
inline constexpr std::size_t kXmHeaderSizeOffset = 60; // u32
inline constexpr std::size_t kXmSongLengthOffset = 64;
inline constexpr std::size_t kXmRestartOffset = 66;
inline constexpr std::size_t kXmChannelCountOffset = 68;
inline constexpr std::size_t kXmPatternCountOffset = 70;
inline constexpr std::size_t kXmInstrumentCountOffset = 72;
inline constexpr std::size_t kXmFlagsOffset = 74;
inline constexpr std::size_t kXmSpeedOffset = 76;
inline constexpr std::size_t kXmBpmOffset = 78;
inline constexpr std::size_t kXmOrderTableOffset = 80; // 256 bytes

// A pattern: a 9-byte header (its own length, packing type, rows, packed
// size) before the packed cells. A packed cell starts with a lead byte of
// bit 7 set naming the fields that follow, one byte each; a lead byte with
// bit 7 clear is itself the note of a full five-byte cell.
inline constexpr std::size_t kXmPatternHeaderSize = 9;
inline constexpr std::uint8_t kXmPackedLead = 0x80;
inline constexpr std::uint8_t kXmPackedNote = 1, kXmPackedInstrument = 2, kXmPackedVolume = 4,
                              kXmPackedEffect = 8, kXmPackedParameter = 16;

// An instrument: its header (the first field is the header's size; the
// sample count is a u16 at offset 27 and the shortest header ends there),
// then one 40-byte header per sample, then the samples' deltas in order.
inline constexpr std::size_t kXmInstrumentSampleCountOffset = 27;
inline constexpr std::size_t kXmInstrumentShortestHeader = 29;
inline constexpr std::size_t kXmSampleHeaderSize = 40;
inline constexpr std::uint8_t kXmSampleSixteenBit = 0x10; // bit of the sample type byte (14)
inline constexpr std::size_t kXmSampleTypeOffset = 14;

// Effect commands (XmCell::effect), as trackers show them: 0-9, then A-Z.
enum XmEffect : std::uint8_t {
    kEffectArpeggio = 0x00,
    kEffectPortamentoUp = 0x01,
    kEffectPortamentoDown = 0x02,
    kEffectTonePortamento = 0x03,
    kEffectVibrato = 0x04,
    kEffectTonePortamentoVolumeSlide = 0x05,
    kEffectVibratoVolumeSlide = 0x06,
    kEffectTremolo = 0x07,
    kEffectPanning = 0x08,
    kEffectSampleOffset = 0x09,
    kEffectVolumeSlide = 0x0A,
    kEffectPositionJump = 0x0B,
    kEffectVolume = 0x0C,
    kEffectPatternBreak = 0x0D,
    kEffectExtended = 0x0E,
    kEffectSpeed = 0x0F,             // speed below 32, tempo from 32
    kEffectGlobalVolume = 0x10,      // G
    kEffectGlobalVolumeSlide = 0x11, // H
    kEffectKeyOff = 0x14,            // K
    kEffectEnvelopePosition = 0x15,  // L
    kEffectPanningSlide = 0x19,      // P
    kEffectMultiRetrig = 0x1B,       // R
    kEffectTremor = 0x1D,            // T
    kEffectExtraFine = 0x21,         // X
};

// Extended commands: the high nibble of an E effect's parameter.
enum XmExtendedEffect : std::uint8_t {
    kExtendedFinePortamentoUp = 0x1,
    kExtendedFinePortamentoDown = 0x2,
    kExtendedVibratoControl = 0x4,
    kExtendedFinetune = 0x5,
    kExtendedPatternLoop = 0x6,
    kExtendedPanning = 0x8,
    kExtendedRetrigger = 0x9,
    kExtendedFineVolumeUp = 0xA,
    kExtendedFineVolumeDown = 0xB,
    kExtendedNoteCut = 0xC,
    kExtendedNoteDelay = 0xD,
    kExtendedPatternDelay = 0xE,
};
