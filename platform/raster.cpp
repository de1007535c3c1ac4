// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/raster.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace zavex::platform {

namespace {

// Surfaces keep 0x00RRGGBB words (the byte order of a 32-bit device-independent
// bitmap); colour references are 0x00BBGGRR. Swapping red and blue converts
// either way.
constexpr std::uint32_t swapRedBlue(std::uint32_t c) {
    return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

constexpr bool nearerWhite(Colour c) {
    return unsigned(redOf(c)) + greenOf(c) + blueOf(c) >= 383;
}

inline bool readBit(const std::uint8_t* row, int x) {
    return (row[x >> 3] >> (7 - (x & 7))) & 1;
}

inline void writeBit(std::uint8_t* row, int x, bool value) {
    std::uint8_t mask = std::uint8_t(0x80u >> (x & 7));
    if (value)
        row[x >> 3] |= mask;
    else
        row[x >> 3] &= std::uint8_t(~mask);
}

} // namespace

Rect intersect(const Rect& a, const Rect& b) {
    Rect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
           std::min(a.bottom, b.bottom)};
    return r.empty() ? Rect{} : r;
}

Rect unite(const Rect& a, const Rect& b) {
    if (a.empty()) return b.empty() ? Rect{} : b;
    if (b.empty()) return a;
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
            std::max(a.bottom, b.bottom)};
}

Surface::Surface(PixelFormat format, int width, int height) : format_(format) {
    if (width <= 0 || height <= 0) return;
    if (format == PixelFormat::kMono1) {
        // Rows padded to 32 bits, as the window system lays out one-bit bitmaps.
        const int stride = (width + 31) / 32 * 4;
        mono_ = ZeroedArray<std::uint8_t>(std::size_t(stride) * std::size_t(height));
        if (!mono_.data()) return;
        monoStride_ = stride;
    } else {
        colour_ = ZeroedArray<std::uint32_t>(std::size_t(width) * std::size_t(height));
        if (!colour_.data()) return;
    }
    width_ = width;
    height_ = height;
}

Colour Surface::pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return kBlack;
    if (isMono()) return readBit(monoRow(y), x) ? kWhite : kBlack;
    return swapRedBlue(colourRow(y)[x]);
}

void Surface::setPixel(int x, int y, Colour c) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
    if (isMono())
        writeBit(monoRow(y), x, nearerWhite(c));
    else
        colourRow(y)[x] = swapRedBlue(c);
    addDamage({x, y, x + 1, y + 1});
}

bool Surface::bit(int x, int y) const {
    if (!isMono() || x < 0 || y < 0 || x >= width_ || y >= height_) return false;
    return readBit(monoRow(y), x);
}

void Surface::addDamage(const Rect& r) {
    damage_ = unite(damage_, intersect(r, bounds()));
}

Surface* DrawContext::select(Surface* target) {
    return std::exchange(surface_, target);
}
Colour DrawContext::setTextColour(Colour c) {
    return std::exchange(textColour_, c & 0xFFFFFF);
}
Colour DrawContext::setBackgroundColour(Colour c) {
    return std::exchange(backgroundColour_, c & 0xFFFFFF);
}
BackgroundMode DrawContext::setBackgroundMode(BackgroundMode mode) {
    return std::exchange(backgroundMode_, mode);
}
const Font* DrawContext::selectFont(const Font* font) {
    return std::exchange(font_, font);
}

void fillRect(DrawContext& dc, const Rect& rect, Colour colour) {
    Surface* s = dc.surface();
    if (!s) return;
    Rect r = intersect(rect, s->bounds());
    if (r.empty()) return;
    if (s->isMono()) {
        // Whole bytes at once between the partial ones at either end: a tall
        // text's stencil is filled before its glyphs are drawn, and bit by
        // bit that took longer than the drawing.
        const bool white = nearerWhite(colour);
        const std::uint8_t value = white ? 0xFF : 0x00;
        const int firstWhole = (r.left + 7) & ~7, endWhole = r.right & ~7;
        for (int y = r.top; y < r.bottom; ++y) {
            std::uint8_t* row = s->monoRow(y);
            if (firstWhole >= endWhole) {
                for (int x = r.left; x < r.right; ++x) writeBit(row, x, white);
                continue;
            }
            for (int x = r.left; x < firstWhole; ++x) writeBit(row, x, white);
            std::memset(row + firstWhole / 8, value, std::size_t(endWhole - firstWhole) / 8);
            for (int x = endWhole; x < r.right; ++x) writeBit(row, x, white);
        }
    } else {
        std::uint32_t value = swapRedBlue(colour & 0xFFFFFF);
        for (int y = r.top; y < r.bottom; ++y)
            std::fill(s->colourRow(y) + r.left, s->colourRow(y) + r.right, value);
    }
    s->addDamage(r);
}

namespace {

// The area of a copy after clipping: offsets [i0, i1) x [j0, j1) into the
// w x h block that lie inside both surfaces.
struct CopySpan {
    int i0, i1, j0, j1;
    bool empty() const { return i0 >= i1 || j0 >= j1; }
};

CopySpan clipCopy(const Surface& dst, int dx, int dy, int w, int h, const Surface& src, int sx,
                  int sy) {
    auto low = [](long long a, long long b) { return int(std::max({0LL, -a, -b})); };
    auto high = [](long long n, long long dLimit, long long sLimit) {
        return int(std::max(0LL, std::min({n, dLimit, sLimit})));
    };
    return {low(dx, sx), high(w, (long long)dst.width() - dx, (long long)src.width() - sx),
            low(dy, sy), high(h, (long long)dst.height() - dy, (long long)src.height() - sy)};
}

// The colour a stencil bit stands for, chosen without a branch. Always
// inlined, also where the library is built for size: called once a pixel,
// out of line, it cost more than all the rest of composing a frame.
[[gnu::always_inline]] inline std::uint32_t pickColour(unsigned bit, std::uint32_t one,
                                                       std::uint32_t zero) {
    const std::uint32_t all = 0u - std::uint32_t(bit & 1u);
    return (one & all) | (zero & ~all);
}

// Four pixels side by side, and the stencil bits that stand for them, the
// leftmost pixel in the highest bit.
using Lanes = std::uint32_t __attribute__((vector_size(16)));
constexpr Lanes kHalfBits[2] = {{0x80, 0x40, 0x20, 0x10}, {0x08, 0x04, 0x02, 0x01}};

// One row of a block copy into a colour surface. The four kinds of copy get
// loops of their own: scrolling copies about a hundred thousand pixels per
// frame, and a test per pixel would cost more than the copy.
void copyColourRow(std::uint32_t* out, const Surface& src, int sr, int sc, int count,
                   std::uint32_t one, std::uint32_t zero, bool andOp) {
    if (src.isMono()) {
        const std::uint8_t* in = src.monoRow(sr);
        // The stencil is read a byte at a time once the source column is on
        // a byte boundary: eight pixels from one load, chosen without a
        // branch, four at a time in vector lanes.
        int i = 0;
        for (; i < count && ((sc + i) & 7) != 0; ++i) {
            const std::uint32_t value = pickColour(readBit(in, sc + i), one, zero);
            out[i] = andOp ? (out[i] & value) : value;
        }
        // Each half of the byte picks four colours at once: a lane whose bit
        // is clear takes `zero`, the others `one`.
        const Lanes ones = Lanes{} + one;
        const Lanes flip = ones ^ zero;
        for (; i + 8 <= count; i += 8) {
            const Lanes bits = Lanes{} + in[(sc + i) >> 3];
            for (int half = 0; half < 2; ++half) {
                const Lanes clear = Lanes((bits & kHalfBits[half]) == 0);
                Lanes value = ones ^ (flip & clear);
                std::uint32_t* four = out + i + 4 * half;
                if (andOp) {
                    Lanes old;
                    std::memcpy(&old, four, sizeof old);
                    value &= old;
                }
                std::memcpy(four, &value, sizeof value);
            }
        }
        for (; i < count; ++i) {
            const std::uint32_t value = pickColour(readBit(in, sc + i), one, zero);
            out[i] = andOp ? (out[i] & value) : value;
        }
        return;
    }
    const std::uint32_t* in = src.colourRow(sr) + sc;
    if (!andOp) {
        std::memmove(out, in, std::size_t(count) * sizeof(std::uint32_t));
        return;
    }
    for (int i = 0; i < count; ++i) out[i] &= in[i];
}

// One row of a block copy into a one-bit surface; a colour source turns into
// white where it has the source's background colour.
void copyMonoRow(std::uint8_t* out, int dc, const Surface& src, int sr, int sc, int count,
                 std::uint32_t key, bool andOp) {
    for (int i = 0; i < count; ++i) {
        bool value = src.isMono() ? readBit(src.monoRow(sr), sc + i)
                                  : (src.colourRow(sr)[sc + i] & 0xFFFFFF) == key;
        if (andOp) value = value && readBit(out, dc + i);
        writeBit(out, dc + i, value);
    }
}

// Copies one clipped block; src is never the destination surface here.
void copyBlock(Surface& dst, const DrawContext& dstDc, int dx, int dy, const Surface& src,
               const DrawContext& srcDc, int sx, int sy, const CopySpan& span, RasterOp rop) {
    const bool andOp = rop == RasterOp::SrcAnd;
    // Colours the one-bit side maps to, in surface word order.
    const std::uint32_t one = swapRedBlue(dstDc.backgroundColour());
    const std::uint32_t zero = swapRedBlue(dstDc.textColour());
    const std::uint32_t key = swapRedBlue(srcDc.backgroundColour());
    const int count = span.i1 - span.i0;
    for (int j = span.j0; j < span.j1; ++j) {
        const int sc = sx + span.i0;
        const int dc = dx + span.i0;
        if (dst.isMono()) {
            copyMonoRow(dst.monoRow(dy + j), dc, src, sy + j, sc, count, key, andOp);
        } else {
            copyColourRow(dst.colourRow(dy + j) + dc, src, sy + j, sc, count, one, zero, andOp);
        }
    }
}

} // namespace

bool blit(DrawContext& dst, int dx, int dy, int w, int h, const DrawContext& src, int sx, int sy,
          RasterOp rop) {
    Surface* to = dst.surface();
    const Surface* from = src.surface();
    if (!to || !from || w <= 0 || h <= 0) return false;
    if (rop != RasterOp::SrcCopy && rop != RasterOp::SrcAnd) return false;
    CopySpan span = clipCopy(*to, dx, dy, w, h, *from, sx, sy);
    if (span.empty()) return true;
    if (to == from) {
        // Copy the source part out first so overlapping blocks read unchanged pixels.
        Surface copy(from->format(), span.i1 - span.i0, span.j1 - span.j0);
        DrawContext copyDc(&copy);
        copyBlock(copy, copyDc, -span.i0, -span.j0, *from, src, sx, sy, span, RasterOp::SrcCopy);
        CopySpan inner{0, span.i1 - span.i0, 0, span.j1 - span.j0};
        copyBlock(*to, dst, dx + span.i0, dy + span.j0, copy, src, 0, 0, inner, rop);
    } else {
        copyBlock(*to, dst, dx, dy, *from, src, sx, sy, span, rop);
    }
    to->addDamage({dx + span.i0, dy + span.j0, dx + span.i1, dy + span.j1});
    return true;
}

} // namespace zavex::platform
