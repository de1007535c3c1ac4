// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "packer/block_job.h"

namespace zavex::packer {

// Chooses where the delta filter pays inside one block [start, end) of `data`:
// stretches whose byte differences at some distance 1 to 7 have clearly less
// entropy than the bytes themselves (sampled sound, 8- or 16-bit). Every
// region starts at least its distance after `start`, so the filter never
// reads bytes of an earlier block.
std::vector<DeltaMarker> planDelta(const std::uint8_t* data, std::size_t start, std::size_t end);

// Applies the markers to [start, end): each filtered byte becomes the
// difference to the byte `distance` places before it.
void applyDelta(const std::uint8_t* source, std::uint8_t* coded, std::size_t start, std::size_t end,
                const std::vector<DeltaMarker>& markers);

} // namespace zavex::packer
