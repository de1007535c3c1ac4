// SPDX-License-Identifier: GPL-3.0-or-later
// The NFO payload record: a fixed-size block in a writable section of its own,
// named ".", so that a tool can find it by its magic number in a built
// executable and rewrite it in place. The viewer decodes it, zavex-nfo writes
// it; both take its layout from here.
//
// CMake: zavex_add_payload(<target> <record-file>) places the bytes of
// <record-file> (exactly kPayloadSize bytes) into that section of <target>.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace zavex::platform {

// The record, all integers little-endian:
//   0  magic           e1 f5 a0 c9
//   4  reserved        0
//   8  storedLength    N, the bytes that follow; 0 means "no text"
//   12 compressed text N - 4 bytes of LZO1X stream (ends with 11 00 00)
//   8+N unpackedLength the text's length; informational only
// followed by zero padding to the end of the record.
struct NfoPayload {
    std::uint8_t magic[4];
    std::uint8_t reserved[4];
    std::uint8_t storedLength[4];
    std::uint8_t data[10232];
};

inline constexpr std::size_t kPayloadSize = sizeof(NfoPayload);
static_assert(kPayloadSize == 10244);
inline constexpr std::uint8_t kPayloadMagic[4] = {0xE1, 0xF5, 0xA0, 0xC9};
inline constexpr std::size_t kPayloadStoredLengthAt = offsetof(NfoPayload, storedLength);
inline constexpr std::size_t kPayloadDataAt = offsetof(NfoPayload, data);
// The most bytes storedLength can describe inside the record.
inline constexpr std::uint32_t kPayloadCapacity = sizeof(NfoPayload::data);

// The record of this executable, kPayloadSize bytes, or an empty span when
// the executable carries none.
std::span<const std::uint8_t> payloadRecord();

// Called by the generated source of zavex_add_payload at start-up.
void registerPayload(std::span<const std::uint8_t> record);

} // namespace zavex::platform
