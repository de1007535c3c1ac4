// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The block encoder: one block job in, the coded block out.

#include "packer/bit_writer.h"
#include "packer/block_job.h"

namespace zavex::packer {

// Writes the coded block (type, set count, code-length sets, symbols) after a
// block header and tells what it chose (blocks and deltaBlocks stay 0).
PackStats encodeBlock(BitWriter& out, const BlockJob& job);

} // namespace zavex::packer
