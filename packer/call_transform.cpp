#include "packer/call_transform.h"

#include <cstddef>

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
        if (content[i] != 0xE8 || i + m >= n) {
            ++i;
            continue;
        }
        const std::size_t p = i + 1;
        std::uint8_t* op = content.data() + p;
        if (mode == 2) {
            const std::uint32_t u = op[0] | static_cast<std::uint32_t>(op[1]) << 8;
            const std::uint32_t v = (u + static_cast<std::uint32_t>(p)) & 0xFFFFu;
            op[0] = static_cast<std::uint8_t>(v);
            op[1] = static_cast<std::uint8_t>(v >> 8);
        } else {
            const std::uint32_t raw = op[0] | static_cast<std::uint32_t>(op[1]) << 8 |
                                      static_cast<std::uint32_t>(op[2]) << 16 |
                                      static_cast<std::uint32_t>(op[3]) << 24;
            const std::int64_t r = static_cast<std::int32_t>(raw);
            const std::int64_t v =
                absoluteFor(r, static_cast<std::int64_t>(p), static_cast<std::int64_t>(n));
            const auto out = static_cast<std::uint32_t>(static_cast<std::int32_t>(v));
            for (int b = 0; b < 4; ++b) op[b] = static_cast<std::uint8_t>(out >> (8 * b));
        }
        i = p + m;
    }
}

} // namespace zavex::packer
