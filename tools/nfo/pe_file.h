// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The resources of a Windows executable (PE32 or PE32+), read and written
// the way the system's UpdateResource does: the resource tree of the image
// (type, name, language, then the data) is laid out anew into its resource
// section, the sections behind it move along, and the headers that describe
// the image (section table, data directories, SizeOfImage, checksum) are set
// to match. Content kept this way is part of the image proper, so strip
// keeps it and a signature added afterwards does not hide it.
//
// Every offset, size and RVA read from the file is checked against the file
// before use.

#include "platform/resources.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// The system's numbers of the resource types handled by name here.
inline constexpr std::uint16_t kPeIcon = 3;
inline constexpr std::uint16_t kPeGroupIcon = 14;

// A resource type or name: a number, or a string (UTF-16 as stored).
struct PeKey {
    bool named = false;
    std::uint16_t id = 0;
    std::u16string name;

    static PeKey number(std::uint16_t id) { return {false, id, {}}; }
    bool operator==(const PeKey&) const = default;
};

struct PeResource {
    PeKey type;
    PeKey name;
    std::uint16_t language = 0;
    std::uint32_t codePage = 0;
    std::vector<std::uint8_t> data;
};

// True when image starts like a PE executable (MZ header pointing to "PE").
bool isPe(std::span<const std::uint8_t> image);

// Where the image's Authenticode signature lies, when it has one at the end
// of the file: everything from signatureAt on belongs to it.
bool peSignatureStart(std::span<const std::uint8_t> image, std::size_t& signatureAt);

// Reads every resource of the image, in the order of its tree. False, with
// a reason, when the headers or the tree are damaged; an image without
// resources gives none.
bool readPeResources(std::span<const std::uint8_t> image, std::vector<PeResource>& resources,
                     std::string& error);

// The bytes of RT_ICON images put back together with their group's
// directory into the .ico file they came from; empty when the group names an
// image the list does not hold.
std::vector<std::uint8_t> iconFileOfGroup(const std::vector<PeResource>& resources,
                                          const PeResource& group);

// Puts data in as the resource of this type and number, replacing what the
// list held under them (in all languages; the new one takes the language of
// the first of them, else that of the other resources).
void setPeResource(std::vector<PeResource>& resources, std::uint16_t type, std::uint16_t id,
                   std::vector<std::uint8_t> data);

// Puts an .ico file in as icon group id with one RT_ICON image per picture
// of the file, dropping the images of the group it replaces. False when the
// file's directory does not fit it.
bool setPeIconGroup(std::vector<PeResource>& resources, std::uint16_t id,
                    std::span<const std::uint8_t> ico, std::string& error);

// Rewrites image with these resources as its whole resource tree. Any
// signature is dropped (it no longer matches), and the checksum is set anew
// when the image had one. False, with image untouched, when the layout of
// the image does not allow it (the resources share their section with other
// data, or a section that code addresses lies behind them and would move).
bool writePeResources(std::vector<std::uint8_t>& image, const std::vector<PeResource>& resources,
                      std::string& error);

// After bytes of the image were changed in place: drops a signature at the
// end and sets the checksum anew when the image has one.
void finishPeEdit(std::vector<std::uint8_t>& image);
