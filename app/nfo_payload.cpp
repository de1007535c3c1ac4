// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/nfo_payload.h"

#include "common/byte_order.h"

#include <lzo/lzo1x.h>

#include <algorithm>
#include <cstring>

namespace {

bool lzoReady() {
    // lzo_init checks that the library was built for this ABI; once is enough.
    static const bool ready = lzo_init() == LZO_E_OK;
    return ready;
}

} // namespace

std::int32_t countNfoLines(const char* text) {
    std::int32_t lines = 0;
    for (const char* p = text; *p != 0; ++p) {
        if (*p != '\r') continue;
        ++lines;
        if (p[1] == 0) break; // never step over the terminating zero
        ++p;                  // the LF of the pair (or whatever byte follows)
    }
    return lines;
}

NfoDecodeResult unpackNfoText(std::span<const std::uint8_t> record, NfoText& out) {
    out = NfoText{};
    using zavex::platform::kPayloadCapacity;
    using zavex::platform::kPayloadDataAt;
    if (record.size() < kPayloadDataAt) return NfoDecodeResult::kNoPayload;
    std::uint32_t stored = le32(record.data() + zavex::platform::kPayloadStoredLengthAt);
    if (stored == 0) return NfoDecodeResult::kNoPayload;

    // A length past the record's end would make the decompressor read beyond
    // it, and a huge one would overflow the buffer size below.
    std::size_t available = std::min<std::size_t>(record.size() - kPayloadDataAt, kPayloadCapacity);
    std::size_t inputLength = std::min<std::size_t>(stored, available);

    out.bufferSize = 4 * std::size_t(std::min(stored, kPayloadCapacity)) + 8;
    out.buffer = std::make_unique<char[]>(out.bufferSize); // value-initialised: all zero

    NfoDecodeResult result = NfoDecodeResult::kDamaged;
    if (lzoReady()) {
        // Keep the last byte for the terminator.
        lzo_uint written = out.bufferSize - 1;
        int rc = lzo1x_decompress_safe(record.data() + kPayloadDataAt, inputLength,
                                       reinterpret_cast<unsigned char*>(out.buffer.get()), &written,
                                       nullptr);
        // The unpacked length behind the end marker is reported as input
        // left over: that is the normal end of a stored record.
        if (rc == LZO_E_OK || rc == LZO_E_INPUT_NOT_CONSUMED)
            result = NfoDecodeResult::kOk;
        else if (rc == LZO_E_OUTPUT_OVERRUN)
            result = NfoDecodeResult::kTruncated;
        // The decompressor may have left bytes past what it reports as
        // written; the text ends where it says it does.
        std::size_t end = std::min<std::size_t>(written, out.bufferSize - 1);
        std::memset(out.buffer.get() + end, 0, out.bufferSize - end);
    }
    out.lineCount = countNfoLines(out.buffer.get());
    return result;
}
