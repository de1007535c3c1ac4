// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/payload.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// Builds and places the NFO payload record that the viewer decodes.

// The longest text a record can carry: the viewer unpacks into 4 * N + 8
// bytes, a zero must follow the text, and N is at most kPayloadCapacity.
inline constexpr std::size_t kNfoTextCapacity =
    4 * std::size_t(zavex::platform::kPayloadCapacity) + 7;

// Packs a CP437 text into a full record (magic, storedLength, the LZO1X
// stream from lzo1x_999_compress, zeros up to the unpacked length when the
// text needs a larger N than its stream, the unpacked length, zero padding). On a
// text the record cannot carry, returns an empty vector and says why.
std::vector<std::uint8_t> packNfoRecord(std::span<const std::uint8_t> text, std::string& error);

// A record that carries no text: the magic and storedLength 0.
std::vector<std::uint8_t> emptyNfoRecord();

// Finds the record inside an executable image: the start of its ELF section
// ".", or else the one place its magic number occurs. Returns the offset, or
// -1 with a reason.
long findNfoRecord(std::span<const std::uint8_t> image, std::string& error);
