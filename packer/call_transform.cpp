// SPDX-License-Identifier: GPL-3.0-or-later
#include "packer/call_transform.h"

#include <cstddef>

#include "archive/imp_format.h"
#include "common/byte_order.h"

namespace zavex::packer {

namespace {

// Mode 4 on extraction maps an absolute v in [0, N) to v - P, a negative v in
// [-P, -1] to N - 1 - P - v, and leaves every other value alone; this picks
// the v that comes back as the displacement r.
std::int64_t absoluteFor(std::int64_t r, std::int64_t p, std::int64_t n) {
    if (r >= -p && r < n - p) return r + p;
    if (r >= n - p && r <= n - 1) return n - 1 - p - r;
    return r;
}

} // namespace

void encodeCalls(std::span<std::uint8_t> content, int mode) {
    if (mode != 2 && mode != 4) return;
    const std::size_t n = content.size();
    const std::size_t m = static_cast<std::size_t>(mode);
    std::size_t i = 0;
    while (i < n) {
        if (content[i] != kCallOpcode || i + m >= n) {
            ++i;
            continue;
        }
        const std::size_t p = i + 1;
        std::uint8_t* op = content.data() + p;
        if (mode == 2) {
            putLe16(op, static_cast<std::uint16_t>(le16(op) + p));
        } else {
            const std::int64_t r = static_cast<std::int32_t>(le32(op));
            const std::int64_t v =
                absoluteFor(r, static_cast<std::int64_t>(p), static_cast<std::int64_t>(n));
            putLe32(op, static_cast<std::uint32_t>(static_cast<std::int32_t>(v)));
        }
        i = p + m;
    }
}

} // namespace zavex::packer
