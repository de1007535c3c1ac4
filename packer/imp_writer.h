// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "packer/block_job.h"

// Writer of IMP archives holding one member: the counterpart of ImpArchive.
//
// The content goes through an optional call-address transform (x86 code), is
// wrapped in a member record, split into blocks of at most `blockSize` bytes
// and coded with LZ77 over a window of up to 1 MiB and canonical Huffman codes
// of at most 16 bits. Byte regions that compress better as differences
// (sampled sound, pictures) are coded through the delta filter.
// Packing is deterministic: the same content and options give the same bytes.

struct PackOptions {
    std::string name;                     // member name stored in the entry and the record
    int callMode = 0;                     // 0 (off), 2 (16-bit operands) or 4 (32-bit operands)
    bool delta = true;                    // allow the delta filter where it pays
    std::uint32_t blockSize = 512 * 1024; // bytes of unpacked stream per block, 1 to 524,288
    int effort = 2;                       // 0 fastest .. 3 smallest
    // Threads that code the blocks; 0: one per processor. The archive is the
    // same whatever the number.
    unsigned threads = 0;
    // DOS packed time and date stored in the directory entry; a fixed stamp
    // keeps archives reproducible.
    std::uint16_t dosTime = 0;
    std::uint16_t dosDate = (1 << 5) | 1; // 1980-01-01
    // Called after every block with the bytes of content coded so far and the
    // content's size; the last call reports the whole content.
    std::function<void(std::size_t done, std::size_t total)> progress;
    PackStats* stats = nullptr; // filled in when set
};

// Returns the whole archive. Throws std::invalid_argument for options it
// cannot honour (a call mode other than 0, 2 or 4, an over-long name, a
// block size outside 1 to 524,288).
std::vector<std::uint8_t> packImp(std::span<const std::uint8_t> content,
                                  const PackOptions& options);
