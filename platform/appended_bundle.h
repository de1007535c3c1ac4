// SPDX-License-Identifier: GPL-3.0-or-later
// Content appended to a built viewer: one more resource bundle (bundle.h)
// placed after the last byte of the executable file, followed by a trailer
// that says where it starts. The system's program loader never reads past
// the image it maps, so the program runs as before; at the first resource
// lookup the platform reads the bundle from its own file, and its entries
// win over the compiled-in ones. zavex-nfo make writes it for viewers that
// are no ELF files; an ELF viewer carries its bundle in a section instead
// (carried_content.h), which strip keeps and these bytes would not survive,
// and reads this form only from viewers an older make wrote.
//
// Trailer, the file's last kTrailerSize bytes, little-endian:
//   0   magic   "ZVXAPND1"
//   8   offset  32 bits: where the bundle starts in the file
//   12  size    32 bits: the bundle's bytes; the bundle ends where the
//               trailer starts, so offset + size + 16 is the file's size
#pragma once

#include "platform/resources.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

namespace zavex::platform {

inline constexpr std::uint8_t kTrailerMagic[8] = {'Z', 'V', 'X', 'A', 'P', 'N', 'D', '1'};
inline constexpr std::size_t kTrailerSize = 16;

enum class TrailerStatus : std::uint8_t {
    kNone,    // the file does not end with a trailer
    kOk,      // a trailer whose bundle lies right in front of it
    kDamaged, // the magic is there, but offset and size do not fit the file
};

// Where the appended bundle lies in its file.
struct AppendedPlace {
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
};

// Reads a trailer: tail is the last bytes of a file of fileSize bytes (at
// least kTrailerSize of them when the file has that many).
TrailerStatus readTrailer(std::span<const std::uint8_t> tail, std::uint64_t fileSize,
                          AppendedPlace& place);

// The trailer of a bundle of size bytes that starts at offset.
void writeTrailer(std::uint8_t (&trailer)[kTrailerSize], std::uint32_t offset, std::uint32_t size);

// Reads the bundle appended to the file at path into storage; entries then
// point into storage. False, with nothing added, when the file cannot be
// read, has no trailer, or its trailer or bundle is damaged.
bool readAppendedBundle(const std::filesystem::path& path, std::vector<std::uint8_t>& storage,
                        std::vector<ResourceEntry>& entries);

// The resources appended to this program's own executable, read at the
// first call and kept for the program's life; empty without any.
// Thread-safe.
std::span<const ResourceEntry> appendedResources();

} // namespace zavex::platform
