// SPDX-License-Identifier: GPL-3.0-or-later
// Software raster: colour and one-bit surfaces, drawing contexts that carry
// the text colour, background colour and background mode, fills and block
// copies with the two raster operations the viewer needs.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace zavex::platform {

// A colour reference in the layout the viewer was designed around:
// 0x00BBGGRR (red in the low byte). The top byte is ignored everywhere.
using Colour = std::uint32_t;

constexpr Colour makeColour(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    return Colour(red) | (Colour(green) << 8) | (Colour(blue) << 16);
}
constexpr std::uint8_t redOf(Colour c) {
    return std::uint8_t(c);
}
constexpr std::uint8_t greenOf(Colour c) {
    return std::uint8_t(c >> 8);
}
constexpr std::uint8_t blueOf(Colour c) {
    return std::uint8_t(c >> 16);
}

inline constexpr Colour kBlack = 0x000000;
inline constexpr Colour kWhite = 0xFFFFFF;

// A rectangle with exclusive right and bottom edges, as the window system's.
struct Rect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;

    constexpr std::int32_t width() const { return right - left; }
    constexpr std::int32_t height() const { return bottom - top; }
    constexpr bool empty() const { return right <= left || bottom <= top; }
    friend constexpr bool operator==(const Rect&, const Rect&) = default;
};

// Intersection of two rectangles; empty rectangles come back as {0,0,0,0}.
Rect intersect(const Rect& a, const Rect& b);
// Smallest rectangle holding both; an empty operand is ignored.
Rect unite(const Rect& a, const Rect& b);

enum class PixelFormat : std::uint8_t {
    kColour32, // one 32-bit word per pixel, 0x00RRGGBB (bytes B, kG, kR, 0 in memory)
    kMono1,    // one bit per pixel, most significant bit leftmost; 1 is white
};

// Memory that starts zeroed, taken with calloc: the C library hands a large
// block over as fresh pages from the system, zero already, so memory costs
// nothing until it is first written (a vector writes every byte first; the
// page faults of that writing were a third of the viewer's start-up). Empty
// when the memory cannot be had.
template <typename T> class ZeroedArray {
public:
    ZeroedArray() = default;
    explicit ZeroedArray(std::size_t count)
        : data_(count ? static_cast<T*>(std::calloc(count, sizeof(T))) : nullptr),
          size_(data_ ? count : 0) {}
    ZeroedArray(const ZeroedArray& other) {
        if (other.size_ == 0) return;
        data_ = static_cast<T*>(std::malloc(other.size_ * sizeof(T)));
        if (!data_) return;
        std::memcpy(data_, other.data_, other.size_ * sizeof(T));
        size_ = other.size_;
    }
    ZeroedArray(ZeroedArray&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}
    ZeroedArray& operator=(ZeroedArray other) noexcept {
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
        return *this;
    }
    ~ZeroedArray() { std::free(data_); }

    T* data() { return data_; }
    const T* data() const { return data_; }
    std::size_t size() const { return size_; }

private:
    T* data_ = nullptr;
    std::size_t size_ = 0;
};

// A block of pixels. A default-constructed surface (or one of width or height
// 0) is null: every drawing call on it draws nothing.
class Surface {
public:
    Surface() = default;
    // New pixels are 0: black, or bit 0 in a one-bit surface. Negative sizes,
    // or memory that cannot be had, give a null surface.
    Surface(PixelFormat format, int width, int height);

    static Surface colour(int width, int height) { return {PixelFormat::kColour32, width, height}; }
    static Surface mono(int width, int height) { return {PixelFormat::kMono1, width, height}; }

    PixelFormat format() const { return format_; }
    bool isMono() const { return format_ == PixelFormat::kMono1; }
    bool isNull() const { return width_ == 0 || height_ == 0; }
    int width() const { return width_; }
    int height() const { return height_; }
    Rect bounds() const { return {0, 0, width_, height_}; }

    // The pixel as a colour reference: a one-bit surface gives kBlack or
    // kWhite. Outside the surface: kBlack.
    Colour pixel(int x, int y) const;
    // Outside the surface: ignored. A one-bit surface takes the nearer of
    // black and white (white when the red, green and blue sum to 383 or more).
    void setPixel(int x, int y, Colour c);
    // One-bit surfaces only (false elsewhere and outside).
    bool bit(int x, int y) const;

    // Raw rows for the window host and for fast loops. Colour rows hold
    // width() words 0x00RRGGBB; one-bit rows hold monoStride() bytes.
    std::uint32_t* colourRow(int y) { return colour_.data() + std::size_t(y) * width_; }
    const std::uint32_t* colourRow(int y) const { return colour_.data() + std::size_t(y) * width_; }
    std::uint8_t* monoRow(int y) { return mono_.data() + std::size_t(y) * monoStride_; }
    const std::uint8_t* monoRow(int y) const { return mono_.data() + std::size_t(y) * monoStride_; }
    int monoStride() const { return monoStride_; }

    // The union of everything drawn since the last clearDamage(); the window
    // host presents just that part of its window surface.
    Rect damage() const { return damage_; }
    void clearDamage() { damage_ = {}; }
    void addDamage(const Rect& r);

private:
    PixelFormat format_ = PixelFormat::kColour32;
    int width_ = 0;
    int height_ = 0;
    int monoStride_ = 0;
    ZeroedArray<std::uint32_t> colour_;
    ZeroedArray<std::uint8_t> mono_;
    Rect damage_;
};

enum class BackgroundMode : std::uint8_t { Transparent = 1, Opaque = 2 };

// The raster operation codes keep the window system's values.
enum class RasterOp : std::uint32_t {
    SrcCopy = 0x00CC0020, // destination = source
    SrcAnd = 0x008800C6,  // destination = destination AND source
};
inline constexpr RasterOp SRCCOPY = RasterOp::SrcCopy;
inline constexpr RasterOp SRCAND = RasterOp::SrcAnd;

class Font;

// A drawing context: a selected surface (borrowed, never owned) and the
// drawing state that the conversions and the text drawing read. Defaults are
// those of a fresh memory context: black text on white, opaque background.
class DrawContext {
public:
    DrawContext() = default;
    explicit DrawContext(Surface* target) : surface_(target) {}

    // Each setter returns the previous value, like the window system's calls.
    Surface* select(Surface* target);
    Surface* surface() const { return surface_; }

    Colour setTextColour(Colour c);
    Colour textColour() const { return textColour_; }
    Colour setBackgroundColour(Colour c);
    Colour backgroundColour() const { return backgroundColour_; }
    BackgroundMode setBackgroundMode(BackgroundMode mode);
    BackgroundMode backgroundMode() const { return backgroundMode_; }
    // nullptr selects the built-in code page 437 font (see text.h).
    const Font* selectFont(const Font* font);
    const Font* font() const { return font_; }

private:
    Surface* surface_ = nullptr;
    Colour textColour_ = kBlack;
    Colour backgroundColour_ = kWhite;
    BackgroundMode backgroundMode_ = BackgroundMode::Opaque;
    const Font* font_ = nullptr;
};

// Fills the rectangle, clipped to the surface, with one colour (on a one-bit
// surface: the nearer of black and white).
void fillRect(DrawContext& dc, const Rect& rect, Colour colour);

// Block copy of w x h pixels from (sx, sy) of src to (dx, dy) of dst. Only
// pixels whose source and destination both lie inside their surfaces are
// touched. Format conversions:
// - colour -> one-bit: a source pixel equal to src's background colour gives
//   1, every other pixel 0;
// - one-bit -> colour: 1 becomes dst's background colour, 0 its text colour;
// - same format: the pixels as they are.
// SRCAND then ANDs the converted source into the destination. Source and
// destination may be the same surface, overlapping or not. Returns false
// when either context has no surface or w or h is not positive.
bool blit(DrawContext& dst, int dx, int dy, int w, int h, const DrawContext& src, int sx, int sy,
          RasterOp rop);

} // namespace zavex::platform
