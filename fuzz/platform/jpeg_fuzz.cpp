// SPDX-License-Identifier: GPL-3.0-or-later
// Feeds arbitrary bytes to the JPEG decoder the skin goes through: it returns
// a picture or throws ImageError, nothing else.
#include "platform/image.h"

#include <cstdint>
#include <cstdlib>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 20)) return -1;
    try {
        zavex::platform::Surface picture = zavex::platform::decodeJpeg(std::span(data, size));
        if (picture.isNull()) std::abort();
        volatile zavex::platform::Colour corner =
            picture.pixel(picture.width() - 1, picture.height() - 1);
        (void)corner;
    } catch (const zavex::platform::ImageError&) {
    }
    return 0;
}
