// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The window's outline: the mask picture that travels in RCDATA 1004 (a BMP
// file packed in an IMP archive) unpacked into a bitmap, and the region of
// its non-white pixels that the window gets as its shape.

#include "archive/imp_archive.h"
#include "platform/raster.h"
#include "platform/region.h"

#include <cstdint>
#include <memory>

// An archived BMP file turned into a bitmap. The file is read from the
// unpacked member: width and height and the colour count from its
// information header, the pixel data right after the colour table (the
// pixel offset of the file header is not used). Every size and offset is
// checked against the member's bytes: a header that promises more than the
// member holds gives no bitmap.
class ArchivedBitmap : public ImpArchive {
public:
    static constexpr std::uint32_t kFileHeaderSize = 14;
    static constexpr std::uint32_t kInfoHeaderSize = 40;

    // Unpacks the archive of RCDATA `id` (its low 16 bits) and makes the
    // bitmap; null when the archive yields no bytes or they are no bitmap.
    // The bitmap belongs to this object.
    const zavex::platform::Surface* loadBitmapResource(std::uint32_t id);

    std::unique_ptr<zavex::platform::Surface> bitmap;
    std::int32_t width = 0;
    std::int32_t height = 0; // positive: rows stored bottom-up
    std::uint32_t colourCount = 0;
    const std::uint8_t* pixelBits = nullptr; // into the unpacked member
};

// The region of the bitmap's pixels that are not `colour` within
// `tolerance`, in the bitmap's pixel coordinates, or null without a bitmap.
// Colour and tolerance hold one byte per channel, byte k counted from the
// least significant end; a pixel is left out when each of its bytes in
// memory order (blue, green, red) lies within colour byte k +- tolerance
// byte k. Each row's runs become one-pixel-high rectangles, handed to the
// region in batches of kRegionBatch.
std::unique_ptr<zavex::platform::Region> regionFromBitmap(const zavex::platform::Surface* bitmap,
                                                          std::uint32_t colour,
                                                          std::uint32_t tolerance);

inline constexpr std::uint32_t kRegionBatch = 2000;
// The region data buffer grows by this many rectangles at a time.
inline constexpr std::uint32_t kRegionBufferStep = 100;
