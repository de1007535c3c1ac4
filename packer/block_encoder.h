// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The block encoder: one block job in, the coded block out.

#include "packer/bit_writer.h"
#include "packer/block_job.h"
#include "packer/parser.h"

namespace zavex::packer {

// What coding a block works in: megabytes for a large block, which a worker
// keeps from block to block, so that they are not fresh memory each time.
// (The worker owns it, not its thread's storage: objects a thread owns are
// torn down after that storage on some systems.)
struct CodingScratch {
    Tokens tokens;
    ParseScratch parse;
};

// Writes the coded block (type, set count, code-length sets, symbols) after a
// block header and tells what it chose (blocks and deltaBlocks stay 0).
PackStats encodeBlock(BitWriter& out, const BlockJob& job);

} // namespace zavex::packer
