// SPDX-License-Identifier: GPL-3.0-or-later
// Feeds arbitrary bytes to the icon reader, asking for the viewer's 32 x 32
// 16-colour entry and for sizes taken from the input: a picture comes back
// only with status Ok, and then with all of its pixels.
#include "platform/image.h"

#include <cstdint>
#include <cstdlib>
#include <span>

using namespace zavex::platform;

namespace {

void check(const IconImage& icon) {
    if (icon.status != BmpStatus::kOk) {
        if (!icon.pixels.empty()) std::abort();
        return;
    }
    if (icon.width <= 0 || icon.height <= 0 ||
        icon.pixels.size() != std::size_t(icon.width) * std::size_t(icon.height))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 20)) return -1;
    std::span<const std::uint8_t> bytes(data, size);
    check(decodeIcon(bytes, 32, 32, 16));
    if (size >= 3) check(decodeIcon(bytes, data[0], data[1], data[2]));
    return 0;
}
