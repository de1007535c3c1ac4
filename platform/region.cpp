// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/region.h"

#include <algorithm>

namespace zavex::platform {

namespace {

struct Span {
    std::int32_t left, right;
    friend bool operator==(const Span&, const Span&) = default;
};

// Sorts spans and joins those that overlap or touch.
std::vector<Span> mergeSpans(std::vector<Span> spans) {
    std::sort(spans.begin(), spans.end(),
              [](const Span& a, const Span& b) { return a.left < b.left; });
    std::vector<Span> out;
    for (const Span& s : spans) {
        if (!out.empty() && s.left <= out.back().right)
            out.back().right = std::max(out.back().right, s.right);
        else
            out.push_back(s);
    }
    return out;
}

} // namespace

// A sweep from top to bottom over the edges of the rectangles: between two
// neighbouring edges the set of rectangles crossing the slab does not change,
// so each slab is one band of merged spans; a band with the spans of the one
// right above it extends that one.
Region::Region(std::span<const Rect> rectangles) {
    std::vector<Rect> rects;
    for (const Rect& r : rectangles)
        if (!r.empty()) rects.push_back(r);
    if (rects.empty()) return;
    std::sort(rects.begin(), rects.end(),
              [](const Rect& a, const Rect& b) { return a.top < b.top; });
    std::vector<std::int32_t> edges;
    edges.reserve(2 * rects.size());
    for (const Rect& r : rects) {
        edges.push_back(r.top);
        edges.push_back(r.bottom);
    }
    std::sort(edges.begin(), edges.end());
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());

    std::vector<Rect> active;
    std::size_t next = 0;
    std::vector<Span> previous;
    std::size_t previousStart = 0; // first rectangle of the last band in bands_
    std::int32_t previousBottom = 0;
    for (std::size_t e = 0; e + 1 < edges.size(); ++e) {
        std::int32_t top = edges[e], bottom = edges[e + 1];
        std::erase_if(active, [&](const Rect& r) { return r.bottom <= top; });
        while (next < rects.size() && rects[next].top <= top) active.push_back(rects[next++]);
        std::vector<Span> spans;
        spans.reserve(active.size());
        for (const Rect& r : active) spans.push_back({r.left, r.right});
        spans = mergeSpans(std::move(spans));
        if (spans.empty()) continue;
        if (!bands_.empty() && previousBottom == top && spans == previous) {
            for (std::size_t i = previousStart; i < bands_.size(); ++i) bands_[i].bottom = bottom;
        } else {
            previousStart = bands_.size();
            for (const Span& s : spans) bands_.push_back({s.left, top, s.right, bottom});
            previous = std::move(spans);
        }
        previousBottom = bottom;
    }
}

Rect Region::bounds() const {
    Rect b;
    for (const Rect& r : bands_) b = unite(b, r);
    return b;
}

bool Region::contains(int x, int y) const {
    return std::any_of(bands_.begin(), bands_.end(), [&](const Rect& r) {
        return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
    });
}

Region Region::united(const Region& other) const {
    std::vector<Rect> all = bands_;
    all.insert(all.end(), other.bands_.begin(), other.bands_.end());
    return Region(all);
}

std::unique_ptr<Region> extCreateRegion(const RGNDATAHEADER& header,
                                        std::span<const Rect> rectangles) {
    if (header.dwSize != kRegionDataHeaderSize || header.iType != RDH_RECTANGLES) return nullptr;
    std::size_t count = std::min<std::size_t>(header.nCount, rectangles.size());
    return std::make_unique<Region>(rectangles.first(count));
}

} // namespace zavex::platform
