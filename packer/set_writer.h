// SPDX-License-Identifier: GPL-3.0-or-later
// The set writer: the last stage of coding a block. Splits the tokens into
// runs that each get a code-length set where that pays, or codes the whole
// block with the default set, and writes type, sets and symbols.
#pragma once

#include <vector>

#include "packer/bit_writer.h"
#include "packer/block_job.h"
#include "packer/statistics.h"

namespace zavex::packer {

// Writes the coded block for the tokens and records in st what it chose
// (default set, number of sets).
void writeTokens(BitWriter& out, const BlockJob& job, const Tokens& tokens, PackStats& st);

} // namespace zavex::packer
