// SPDX-License-Identifier: GPL-3.0-or-later
// Window regions: sets of pixels kept as y-x banded rectangles, made from
// rectangle lists in the window system's region data layout and combined
// with OR. A window's region is its shape: outside it the window is not
// drawn and takes no mouse input.
#pragma once

#include "platform/raster.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace zavex::platform {

inline constexpr std::uint32_t RDH_RECTANGLES = 1; // the one region data type
inline constexpr std::uint32_t kRegionDataHeaderSize = 32;

// The header of region data: the rectangles follow it, nCount of them.
struct RGNDATAHEADER {
    std::uint32_t dwSize = kRegionDataHeaderSize;
    std::uint32_t iType = RDH_RECTANGLES;
    std::uint32_t nCount = 0;
    std::uint32_t nRgnSize = 0;
    Rect rcBound;
};

class Region {
public:
    // The empty region.
    Region() = default;
    // The union of the rectangles; empty rectangles add nothing.
    explicit Region(std::span<const Rect> rectangles);

    bool empty() const { return bands_.empty(); }
    // The smallest rectangle holding the region ({0,0,0,0} when empty).
    Rect bounds() const;
    bool contains(int x, int y) const;
    // The region as y-x banded rectangles: sorted by top, then by left; the
    // rectangles of one band share top and bottom, touching spans in a band
    // are one rectangle, and bands of equal spans that touch are one band.
    // Two regions hold the same pixels exactly when these lists are equal.
    const std::vector<Rect>& rectangles() const { return bands_; }

    // This region OR the other.
    Region united(const Region& other) const;

    friend bool operator==(const Region&, const Region&) = default;

private:
    std::vector<Rect> bands_;
};

// A region from region data: the first header.nCount rectangles (at most as
// many as given). Null when the header is not of RDH_RECTANGLES with a
// 32-byte size.
std::unique_ptr<Region> extCreateRegion(const RGNDATAHEADER& header,
                                        std::span<const Rect> rectangles);

} // namespace zavex::platform
