// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <span>

namespace zavex::packer {

// Rewrites, in place, the operand after every call opcode 0xE8 from a
// displacement relative to the operand into an absolute position (mode 4:
// 32-bit operands, mode 2: 16-bit operands), the exact inverse of what the
// archive reader does on extraction, so that calls to one target become equal
// byte strings. Operand bytes are never taken for opcodes; an opcode whose
// operand would not end before the last byte is left alone.
void encodeCalls(std::span<std::uint8_t> content, int mode);

} // namespace zavex::packer
