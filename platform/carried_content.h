// SPDX-License-Identifier: GPL-3.0-or-later
// Content a built viewer carries beyond what was compiled into it: the skin,
// mask, song, button faces and icon that zavex-nfo make puts in, as one
// resource bundle (bundle.h) whose entries win over the compiled-in ones.
//
// On ELF systems the bundle fills a section of its own, kContentSection: a
// named, non-allocated section. strip, strip --strip-unneeded, objcopy
// --strip-debug and dh_strip keep such a section (they drop only symbols,
// debugging data, .comment and .note), while bytes after the section table
// are lost to them. Viewers made before kept the bundle appended to the
// file (appended_bundle.h); those are still read, and make converts them.
#pragma once

#include "platform/resources.h"

#include <cstdint>
#include <span>

namespace zavex::platform {

inline constexpr char kContentSection[] = "zavex_content";

enum class CarriedStatus : std::uint8_t {
    kNone,            // no content beyond the compiled-in one
    kInSection,       // the bundle of kContentSection
    kAppended,        // an older viewer's appended bundle
    kDamagedSection,  // kContentSection is not one whole bundle
    kDamagedTrailer,  // an appended trailer that does not fit the file
    kDamagedAppended, // an appended bundle that does not hold together
};

// Finds the carried bundle in the bytes of an executable file: the content
// section first, else an appended bundle. bundle is set for InSection and
// Appended only, and is then one whole, checked bundle.
CarriedStatus findCarriedBundle(std::span<const std::uint8_t> image,
                                std::span<const std::uint8_t>& bundle);

// The resources carried by this program's own executable file, read at the
// first call and kept for the program's life; empty without any or when the
// file cannot be found. Found without /proc: the file is the one the kernel
// was asked to run (checked against the program headers and notes the
// loader mapped), and /proc/self/exe only where that path no longer leads
// to it. Thread-safe.
std::span<const ResourceEntry> ownCarriedResources();

} // namespace zavex::platform
