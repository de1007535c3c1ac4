// SPDX-License-Identifier: GPL-3.0-or-later
// A resource bundle: the resources of one embedding, laid out as one block
// that the program reads in its own memory and a tool reads the same way in
// a built executable file. The linker gathers every bundle of a program into
// the section named kBundleSection, one after the other.
//
// Layout, all integers little-endian, every part aligned to 16 bytes:
//   0   magic       "ZVXBNDL1"
//   8   size        bytes of the whole bundle, a multiple of 16
//   12  count       number of entries
//   16  entries     count x 16 bytes: type (16 bits), id (16 bits),
//                   offset from the bundle's start (32), size (32), 0 (32)
//   ... the resources' bytes, each at its offset
#pragma once

#include "platform/resources.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace zavex::platform {

inline constexpr char kBundleSection[] = "zavex_res";
inline constexpr std::uint8_t kBundleMagic[8] = {'Z', 'V', 'X', 'B', 'N', 'D', 'L', '1'};
inline constexpr std::size_t kBundleAlignment = 16;

// The header and an entry as the generated sources lay them out (host
// order, which is little-endian on every target of this program).
struct BundleHeader {
    std::uint8_t magic[8];
    std::uint32_t size;
    std::uint32_t count;
};
struct BundleEntry {
    std::uint16_t type;
    std::uint16_t id;
    std::uint32_t offset;
    std::uint32_t size;
    std::uint32_t reserved;
};
static_assert(sizeof(BundleHeader) == 16 && sizeof(BundleEntry) == 16);

enum class BundleStatus : std::uint8_t {
    kOk,
    kBadMagic,  // no bundle starts here
    kTruncated, // the bundle or its directory runs past the bytes given
    kBadEntry,  // an entry's bytes lie outside its bundle, or its type is unknown
};

// Reads the bundle at the start of bytes: its entries (pointing into bytes)
// and its size. Every offset and size is checked against the bundle.
BundleStatus parseBundle(std::span<const std::uint8_t> bytes, std::vector<ResourceEntry>& entries,
                         std::size_t& bundleSize);

// Reads a whole section of bundles, in order; zero padding between them is
// skipped. Later entries win over earlier ones, as with registerResources.
BundleStatus parseBundles(std::span<const std::uint8_t> section,
                          std::vector<ResourceEntry>& entries);

// Lays out one bundle holding these resources, in this order, as the
// generated sources do; empty when it would not fit the 32-bit sizes.
std::vector<std::uint8_t> buildBundle(std::span<const ResourceEntry> resources);

// Registers the resources of one bundle of the program (the generated
// sources call it at start-up). A damaged bundle registers nothing.
void registerBundle(std::span<const std::uint8_t> bundle);
void unregisterBundle(std::span<const std::uint8_t> bundle);

} // namespace zavex::platform
