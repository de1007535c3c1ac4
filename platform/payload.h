// The NFO payload record: a fixed-size block in a writable section of its own,
// named ".", so that a tool can find it by its magic number in a built
// executable and rewrite it in place.
//
// CMake: zavex_add_payload(<target> <record-file>) places the bytes of
// <record-file> (exactly kPayloadSize bytes) into that section of <target>.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace zavex::platform {

inline constexpr std::size_t kPayloadSize = 10244;
inline constexpr std::uint8_t kPayloadMagic[4] = {0xE1, 0xF5, 0xA0, 0xC9};

// The record of this executable, kPayloadSize bytes, or an empty span when
// the executable carries none.
std::span<const std::uint8_t> payloadRecord();

// Called by the generated source of zavex_add_payload at start-up.
void registerPayload(std::span<const std::uint8_t> record);

} // namespace zavex::platform
