// SPDX-License-Identifier: GPL-3.0-or-later
// Feeds arbitrary bytes to the NFO payload decoder as a record. Whatever the
// stored length and the stream say, the text must end with a zero inside its
// buffer and its line count must be the count of what it holds.
#include "app/nfo_payload.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 2 * zavex::platform::kPayloadSize) return -1;
    NfoText text;
    const NfoDecodeResult result = unpackNfoText(std::span(data, size), text);
    if (result == NfoDecodeResult::kNoPayload) {
        if (text.buffer || text.lineCount != 0) std::abort();
        return 0;
    }
    if (!text.buffer || text.bufferSize == 0) std::abort();
    // The buffer never outgrows what the record can describe.
    if (text.bufferSize > 4 * std::size_t(zavex::platform::kPayloadCapacity) + 8) std::abort();
    const void* end = std::memchr(text.buffer.get(), 0, text.bufferSize);
    if (!end) std::abort();
    if (text.lineCount != countNfoLines(text.buffer.get())) std::abort();
    return 0;
}
