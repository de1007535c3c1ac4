// SPDX-License-Identifier: GPL-3.0-or-later
// The coded block of an IMP archive: LZ77 with Huffman-coded literals,
// lengths and distances, two repeat distances, and a byte-wise delta filter
// over marked regions of data blocks.
#pragma once

#include "archive/bit_reader.h"
#include "archive/imp_format.h"
#include "archive/imp_result.h"

#include <array>
#include <cstdint>
#include <span>

// Delta markers of one data block, in the order they were recorded, packed
// as imp_format.h lays them out; a marker's region runs to the next marker's
// position, the last one's to the end of the block's output.
struct DeltaMarkers {
    std::array<std::uint32_t, kMaxDeltaMarkers> deltaMarkers{};
    std::int32_t deltaMarkerCount = 0;
};

// Decodes one coded block into window[h, h + u), window[0, h) being history
// that matches may reach into. With markers (data blocks) the delta filter
// runs over the output and the markers are kept for undoDelta; without them
// (directory blocks) markers are read and ignored.
//
// Returns the number of bytes produced (0 to u; fewer when the bits match no
// code or the sets run out), or -3 for malformed data, or -10 when memory for
// the code-length sets cannot be had. Never reads or writes window outside
// [0, h + u), and never reads a byte that was not produced.
int decodeBlock(BitReader& bits, std::span<std::uint8_t> window, std::uint32_t h, std::uint32_t u,
                DeltaMarkers* markers);

// Turns the last k bytes of window[0, contentLength) back into the state they
// had before the previous data block's delta filter, using that block's
// markers, so that the next block's matches see what its encoder saw.
void undoDelta(std::span<std::uint8_t> window, std::uint32_t contentLength, std::uint32_t k,
               const DeltaMarkers& markers);
