// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/large_pages.h"
#include "packer/imp_writer.h"

namespace zavex::packer {

// The member record as the data stream unpacks to it: the 11-byte prefix
// (content size, name length, entry word, check word over prefix and name, a
// zero), the name, the content, and the CRC-32 of the content. A content
// with calls to transform is transformed in the record afterwards.
LargeVector<std::uint8_t> memberRecord(std::span<const std::uint8_t> content,
                                       const std::string& name, std::uint32_t contentCrc);

// The one directory entry: fixed words, where the member lives, its size,
// CRC-32 and call mode, the time stamps and the name, sealed by its check word.
std::vector<std::uint8_t> directoryEntry(const PackOptions& options, std::uint32_t dataOffset,
                                         std::uint32_t size, std::uint32_t contentCrc);

} // namespace zavex::packer
