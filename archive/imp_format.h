// SPDX-License-Identifier: GPL-3.0-or-later
// The IMP archive format: every constant and layout the reader and the
// packer share, named once. Multi-byte numbers are little-endian; offsets of
// the container count from the archive's first byte, offsets inside a record
// from the record's first byte.
//
// Std only, header only: the packer builds on this file and nothing else of
// the reader.
#pragma once

#include "archive/crc32.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

// ---------------------------------------------------------------- container

// An archive: the 42-byte header, the data area (data streams, each a tag
// and its blocks back to back), then the directory (a tag and one directory
// block; a further block, if any, follows with its own tag).
inline constexpr std::array<std::uint8_t, 4> kImpMagic = {'I', 'M', 'P', '\n'};
inline constexpr std::uint32_t kImpTagSize = 6;
inline constexpr std::array<std::uint8_t, kImpTagSize> kImpDataTag = {'I', 'M', 'P', 'L', 'H', 0};
inline constexpr std::array<std::uint8_t, kImpTagSize> kImpDirectoryTag = {'I', 'M', 'P',
                                                                           'D', 'E', 0};

// Header fields by offset. Only the directory offset and the check are
// read back; the rest describe the archive to other tools.
inline constexpr std::uint32_t kImpHeaderSize = 42;
inline constexpr std::uint32_t kHeaderMagicAt = 0;           // kImpMagic
inline constexpr std::uint32_t kHeaderDirectoryOffsetAt = 4; // u32, first directory tag
inline constexpr std::uint32_t kHeaderMemberCountAt = 8;     // u32
inline constexpr std::uint32_t kHeaderArchiveLengthAt = 20;  // u32, whole archive
inline constexpr std::uint32_t kHeaderDataLengthAt = 24;     // u32, directory offset - 42
inline constexpr std::uint32_t kHeaderCheckAt = 40;          // u16, see checkWord

// Directory entry: 38 fixed bytes, then the name, the aux field and the
// extra field, whose lengths the fixed part gives.
inline constexpr std::uint32_t kEntryWordAt = 0;          // u16, kEntryWord
inline constexpr std::uint32_t kEntryDataOffsetAt = 4;    // u32, the member's data stream tag
inline constexpr std::uint32_t kEntryAttributesAt = 8;    // u16, kEntryAttributes
inline constexpr std::uint32_t kEntryAuxLengthAt = 10;    // u8
inline constexpr std::uint32_t kEntryFlagsAt = 11;        // u8, kFlagCall16 / kFlagCall32
inline constexpr std::uint32_t kEntryMemberOffsetAt = 12; // u32, record offset in the stream
inline constexpr std::uint32_t kEntryMemberSizeAt = 16;   // u32, content bytes
inline constexpr std::uint32_t kEntryMemberCrcAt = 20;    // u32, CRC-32 of the content
inline constexpr std::uint32_t kEntryExtraLengthAt = 24;  // u16
inline constexpr std::uint32_t kEntryNameLengthAt = 26;   // u16
inline constexpr std::uint32_t kEntryTimeDateAt = 28;     // u16 time, u16 date (MS-DOS packed)
inline constexpr std::uint32_t kEntrySecondTimeDateAt = 32;
inline constexpr std::uint32_t kEntryCheckAt = 36;   // u16, see checkWord
inline constexpr std::uint32_t kEntryFixedSize = 38; // the name starts here
inline constexpr std::uint16_t kEntryWord = 0x210A;
inline constexpr std::uint16_t kEntryAttributes = 0x0020;

// Entry flags: the call-address filter of the member (16-bit operands win
// when both are set).
inline constexpr std::uint8_t kFlagCall16 = 2;
inline constexpr std::uint8_t kFlagCall32 = 4;
// The operand size in bytes (the call mode) the flags select, 0 for none.
constexpr int callModeOf(std::uint8_t flags) {
    return (flags & kFlagCall16) ? 2 : (flags & kFlagCall32) ? 4 : 0;
}
inline constexpr std::uint8_t kCallOpcode = 0xE8;

// Member record in the unpacked data stream: an 11-byte prefix, skipLength
// bytes (the name), the content, and the content's CRC-32.
inline constexpr std::uint32_t kRecordContentSizeAt = 0; // u32
inline constexpr std::uint32_t kRecordSkipLengthAt = 4;  // u16
inline constexpr std::uint32_t kRecordWordAt = 6;        // u16, kEntryWord
inline constexpr std::uint32_t kRecordCheckAt = 8;       // u16, over prefix and name
inline constexpr std::uint32_t kRecordPrefixSize = 11;
inline constexpr std::uint32_t kRecordTrailerSize = 4;

// The directory is read into a buffer of this size: no directory block may
// unpack to more.
inline constexpr std::uint32_t kDirectoryCapacity = 8192;

// The check words of header, entry and record prefix: the low 16 bits of
// the CRC-32 of their bytes with the check word itself zero.
inline std::uint16_t checkWord(std::span<const std::uint8_t> bytes) {
    return static_cast<std::uint16_t>(crc32(bytes));
}

// ---------------------------------------------------------------- blocks

// Block header: 50 bits, least significant first, in this order.
inline constexpr unsigned kBlockKindBits = 4;
inline constexpr unsigned kLastBlockBits = 1;
inline constexpr unsigned kUnpackedSizeBits = 20;
inline constexpr unsigned kPackedSizeBits = 20;
inline constexpr unsigned kHistoryClassBits = 2;
inline constexpr unsigned kHistoryIndexBits = 3;
inline constexpr unsigned kHistorySelectorBits = kHistoryClassBits + kHistoryIndexBits;
// The header ends inside its seventh byte.
inline constexpr std::uint32_t kBlockHeaderBytes = 7;
inline constexpr std::uint32_t kMaxUnpackedSize = (1u << kUnpackedSizeBits) - 1;
inline constexpr std::uint32_t kMaxPackedSize = (1u << kPackedSizeBits) - 1;

// Data block kinds the reader decodes; 0 and 2 are refused as unsupported.
inline constexpr std::uint32_t kBlockKindCoded = 1;
inline constexpr std::uint32_t kBlockKindCodedDelta = 3;
inline constexpr std::uint32_t kMaxBlockKind = 3;

// History a later block of a data stream keeps, by class and index.
inline constexpr std::uint32_t kHistoryClasses = 3;
inline constexpr std::uint32_t kHistoryBytes[kHistoryClasses][8] = {
    {32768, 65536, 73728, 98304, 122880, 147456, 172032, 196608},
    {32768, 65536, 73728, 98304, 122880, 147456, 172032, 196608},
    {32768, 131072, 196608, 262144, 327680, 393216, 458752, 524288},
};

// Coded block: the block type (the number of distance alphabets, 1 to 3),
// the number of code-length sets (0 for the default set), the sets, the
// symbols.
inline constexpr unsigned kBlockTypeBits = 2;
inline constexpr unsigned kSetCountBits = 6;
inline constexpr unsigned kMaxSetCount = (1u << kSetCountBits) - 1;

// ---------------------------------------------------------------- alphabets

// Literal/length alphabet: bytes, the end of a set, lengths, delta markers.
inline constexpr unsigned kLiteralAlphabetSize = 288;
inline constexpr unsigned kEndOfSetSymbol = 256;
inline constexpr unsigned kFirstLengthSymbol = 257; // length 2
inline constexpr unsigned kLongMatchSymbol = 286;   // kLongMatchBase + a 15-bit field
inline constexpr unsigned kDeltaMarkerSymbol = 287; // a 3-bit distance follows
inline constexpr unsigned kDeltaDistanceBits = 3;
inline constexpr std::uint32_t kMinMatchLength = 2;
inline constexpr std::uint32_t kLongMatchBase = 259;
inline constexpr unsigned kLongMatchBits = 15;
inline constexpr std::uint32_t kMaxMatchLength = kLongMatchBase + (1u << kLongMatchBits) - 1;

struct LengthCode {
    std::uint16_t base;
    std::uint8_t extraBits;
};

// Symbols 257 to 285 by symbol - 257: lengths 2 to 10 outright, then four
// bases for each extra-bit count 1 to 5.
inline constexpr unsigned kLengthCodeCount = kLongMatchSymbol - kFirstLengthSymbol;
constexpr std::array<LengthCode, kLengthCodeCount> makeLengthCodes() {
    std::array<LengthCode, kLengthCodeCount> codes{};
    for (unsigned i = 0; i < 9; ++i) codes[i] = {static_cast<std::uint16_t>(i + 2), 0};
    unsigned base = 11;
    for (unsigned i = 9; i < kLengthCodeCount; ++i) {
        const auto extra = static_cast<std::uint8_t>((i - 9) / 4 + 1);
        codes[i] = {static_cast<std::uint16_t>(base), extra};
        base += 1u << extra;
    }
    return codes;
}
inline constexpr auto kLengthCodes = makeLengthCodes();
static_assert(kLengthCodes[kLengthCodeCount - 1].base == 227 &&
              kLengthCodes[kLengthCodeCount - 1].extraBits == 5);
static_assert(kLengthCodes[kLengthCodeCount - 1].base + (1u << 5) == kLongMatchBase);

// Distance alphabets, with the place of their lengths inside a set. A match
// of length 2 takes alphabet 1; of length 3 in a type-3 block alphabet 2;
// every other match alphabet 0.
inline constexpr unsigned kDistanceAlphabets = 3;
inline constexpr unsigned kDistanceAlphabetSizes[kDistanceAlphabets] = {42, 14, 28};
inline constexpr unsigned kDistanceSetOffsets[kDistanceAlphabets] = {288, 330, 344};
inline constexpr unsigned kMaxDistanceSymbols = 42;
constexpr unsigned distanceAlphabetFor(std::uint32_t length, unsigned blockType) {
    return length == 2 ? 1 : (length == 3 && blockType == 3) ? 2 : 0;
}
// Sets of blocks with one or two distance alphabets, and with three.
inline constexpr unsigned kShortSetSize = 344;
inline constexpr unsigned kLongSetSize = 372;
static_assert(kDistanceSetOffsets[0] == kLiteralAlphabetSize);
static_assert(kDistanceSetOffsets[1] == kDistanceSetOffsets[0] + kDistanceAlphabetSizes[0]);
static_assert(kShortSetSize == kDistanceSetOffsets[1] + kDistanceAlphabetSizes[1]);
static_assert(kDistanceSetOffsets[2] == kShortSetSize);
static_assert(kLongSetSize == kDistanceSetOffsets[2] + kDistanceAlphabetSizes[2]);

// Distance symbols, the same in every alphabet: the last and the previous
// distance (1 swaps them), distances 1 to 4 outright (symbol - 1), then
// base + extra bits, which also pushes the new distance onto the two.
inline constexpr unsigned kLastDistanceSymbol = 0;
inline constexpr unsigned kPreviousDistanceSymbol = 1;
inline constexpr unsigned kFirstNearDistanceSymbol = 2;
inline constexpr unsigned kFirstFarDistanceSymbol = 6;

struct DistanceCode {
    std::uint32_t base;
    std::uint8_t extraBits;
};

// Symbol 6 + 2m has base 2^(m+2) + 1, symbol 7 + 2m has base 3 * 2^(m+1) + 1,
// both with m + 1 extra bits; the ranges join up from 5 to kMaxDistance.
constexpr std::array<DistanceCode, kMaxDistanceSymbols> makeDistanceCodes() {
    std::array<DistanceCode, kMaxDistanceSymbols> codes{};
    for (unsigned d = kFirstFarDistanceSymbol; d < kMaxDistanceSymbols; ++d) {
        const unsigned m = (d - kFirstFarDistanceSymbol) / 2;
        const std::uint32_t base = (d % 2 == 0) ? (1u << (m + 2)) + 1 : (3u << (m + 1)) + 1;
        codes[d] = {base, static_cast<std::uint8_t>(m + 1)};
    }
    return codes;
}
inline constexpr auto kDistanceCodes = makeDistanceCodes();

// The farthest distance alphabet a reaches with its own symbols.
constexpr std::uint32_t distanceReach(unsigned alphabet) {
    const DistanceCode& last = kDistanceCodes[kDistanceAlphabetSizes[alphabet] - 1];
    return last.base + (1u << last.extraBits) - 1;
}
inline constexpr std::uint32_t kMaxDistance = distanceReach(0);
static_assert(kMaxDistance == 1048576 && distanceReach(1) == 64 && distanceReach(2) == 8192);

// ---------------------------------------------------------------- code lengths

inline constexpr unsigned kMaxCodeLength = 16;

// The code-length alphabet, sent first as 21 fields of 5 bits: 2 to 17 give
// a length (v - 1), 0 and 1 skip one or two run units in bijective base 2.
inline constexpr unsigned kCodeLengthAlphabetSize = 21;
inline constexpr unsigned kCodeLengthFieldBits = 5;
inline constexpr unsigned kFirstLengthField = 2;
inline constexpr unsigned kLastLengthField = kMaxCodeLength + 1;

// Code-length symbols: 0 to 16 add to the base length modulo 17; 17 and 18
// write one or two zero-run units; 19 and 20 one or two repeat-run units.
// Run units double with every further symbol of the same run.
inline constexpr unsigned kLengthDeltaModulus = kMaxCodeLength + 1;
inline constexpr unsigned kZeroRunSymbol = 17;
inline constexpr unsigned kRepeatRunSymbol = 19;

// The one set a block without transmitted sets implies. Distance alphabet
// 0 only has codes as far as the window reaches; alphabet 2 has none.
inline constexpr std::uint32_t kDefaultSmallWindow = 8192;
constexpr std::array<std::uint8_t, kShortSetSize> defaultCodeLengths(std::uint32_t windowExtent) {
    std::array<std::uint8_t, kShortSetSize> set{};
    auto fill = [&set](unsigned from, unsigned to, std::uint8_t length) {
        for (unsigned i = from; i <= to; ++i) set[i] = length;
    };
    fill(0, 243, 8);
    fill(244, 255, 9);
    fill(256, 256, 0);
    fill(257, 260, 9);
    fill(261, 265, 10);
    fill(266, 287, 11);
    const unsigned d0 = kDistanceSetOffsets[0];
    if (windowExtent <= kDefaultSmallWindow) {
        fill(d0 + 0, d0 + 3, 4);
        fill(d0 + 4, d0 + 27, 5);
        fill(d0 + 28, d0 + 41, 0);
    } else {
        fill(d0 + 0, d0 + 21, 5);
        fill(d0 + 22, d0 + 41, 6);
    }
    const unsigned d1 = kDistanceSetOffsets[1];
    fill(d1 + 0, d1 + 1, 3);
    fill(d1 + 2, d1 + 13, 4);
    return set;
}

// ---------------------------------------------------------------- delta filter

// A data block records at most this many markers. Each packs a window
// position (bits 0-23) and a distance 0 to 7 (bits 24-26).
inline constexpr std::uint32_t kMaxDeltaMarkers = 1024;
inline constexpr unsigned kMarkerDistanceShift = 24;
inline constexpr std::uint32_t kMarkerPositionMask = (1u << kMarkerDistanceShift) - 1;
inline constexpr std::uint32_t kMarkerDistanceMask = (1u << kDeltaDistanceBits) - 1;

constexpr std::uint32_t packDeltaMarker(std::uint32_t position, std::uint32_t distance) {
    return position | (distance << kMarkerDistanceShift);
}
constexpr std::uint32_t deltaMarkerPosition(std::uint32_t marker) {
    return marker & kMarkerPositionMask;
}
constexpr std::uint32_t deltaMarkerDistance(std::uint32_t marker) {
    return (marker >> kMarkerDistanceShift) & kMarkerDistanceMask;
}
