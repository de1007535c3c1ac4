// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/resources.h"
#include "tools/nfo/pe_file.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <vector>

// A built viewer as the zavex-nfo commands read it: its bytes, where its NFO
// record lies, and the resources it carries, both those compiled into its
// bundle section (or, in a Windows build, its PE resources) and those make
// put in (platform/carried_content.h: its content section, or an older
// viewer's appended bundle), which the running viewer prefers.
struct ViewerFile {
    std::vector<std::uint8_t> image; // the whole file
    std::size_t baseSize = 0;        // the bytes in front of an appended bundle
    std::size_t recordAt = 0;        // the NFO record's offset
    std::vector<zavex::platform::ResourceEntry> compiledIn; // point into image
    std::vector<zavex::platform::ResourceEntry> carried;    // point into image
    bool pe = false;                                        // a Windows executable
    std::vector<PeResource> peResources;                    // its whole resource tree
    std::deque<std::vector<std::uint8_t>> iconFiles;        // icon groups as .ico files

    // The resource the viewer would find: carried first, then compiled in.
    std::span<const std::uint8_t> find(zavex::platform::ResourceType type, unsigned id) const;
};

// Reads a viewer. False, with a message naming the file, when it cannot be
// read, is not a built viewer (no NFO record), or its carried content is
// damaged.
bool readViewerFile(const std::string& path, ViewerFile& viewer, std::string& error);
