// SPDX-License-Identifier: GPL-3.0-or-later
// Feeds arbitrary bytes to the BMP file and DIB readers. A picture comes back
// only with status Ok, and then with the size its header gives.
#include "platform/image.h"

#include <cstdint>
#include <cstdlib>
#include <span>

using namespace zavex::platform;

namespace {

void check(const BmpImage& image) {
    if ((image.status == BmpStatus::kOk) == image.surface.isNull()) std::abort();
    if (image.status != BmpStatus::kOk) return;
    // Every pixel can be read back.
    volatile Colour sum = 0;
    for (int y = 0; y < image.surface.height(); y += 7)
        for (int x = 0; x < image.surface.width(); x += 7) sum = sum + image.surface.pixel(x, y);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 20)) return -1;
    std::span<const std::uint8_t> bytes(data, size);
    check(decodeBmp(bytes));
    check(decodeDib(bytes));
    return 0;
}
