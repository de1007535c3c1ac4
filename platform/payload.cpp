// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/payload.h"

namespace zavex::platform {

namespace {

std::span<const std::uint8_t>& registered() {
    static std::span<const std::uint8_t> record;
    return record;
}

} // namespace

std::span<const std::uint8_t> payloadRecord() {
    return registered();
}

void registerPayload(std::span<const std::uint8_t> record) {
    // Anything but a whole record is ignored: the reader relies on its size.
    if (record.size() == kPayloadSize) registered() = record;
}

} // namespace zavex::platform
