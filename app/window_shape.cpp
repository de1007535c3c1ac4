// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/window_shape.h"

#include "common/byte_order.h"
#include "platform/image.h"

#include <algorithm>
#include <span>
#include <vector>

using namespace zavex::platform;

namespace {

// Where the pixel data of the BMP file starts: right after the information
// header and the colour table (with BI_BITFIELDS and a 40-byte header, after
// the three masks too), where the decoder reads it. Zero when the headers do
// not fit the file or are of no bitmap the decoder reads.
std::size_t pixelDataOffset(std::span<const std::uint8_t> file, std::uint32_t& colourCount) {
    constexpr std::uint32_t at = ArchivedBitmap::kFileHeaderSize;
    if (file.size() < at + ArchivedBitmap::kInfoHeaderSize) return 0;
    const std::uint8_t* info = file.data() + at;
    std::uint32_t bits = le16(info + 14), storedCount = le32(info + 32);
    colourCount = storedCount ? storedCount : bits < 32 ? 1u << bits : UINT32_MAX;
    std::size_t offset = dibPixelOffset(file.subspan(at));
    return offset ? at + offset : 0;
}

// The region data being gathered: the header and room for `capacity`
// rectangles, of which header.nCount are in use.
struct RegionBuffer {
    RGNDATAHEADER header;
    std::vector<Rect> rectangles;
    std::uint32_t capacity = kRegionBufferStep;

    RegionBuffer() {
        rectangles.resize(capacity);
        resetBounds();
    }
    void resetBounds() { header.rcBound = {INT32_MAX, INT32_MAX, 0, 0}; }
    void append(const Rect& r) {
        if (header.nCount == capacity) {
            capacity += kRegionBufferStep;
            rectangles.resize(capacity);
        }
        rectangles[header.nCount++] = r;
        Rect& b = header.rcBound;
        b = {std::min(b.left, r.left), std::min(b.top, r.top), std::max(b.right, r.right),
             std::max(b.bottom, r.bottom)};
    }
};

// Turns the buffer into a region, ORs it into the result and empties it.
void flush(RegionBuffer& buffer, std::unique_ptr<Region>& result) {
    std::unique_ptr<Region> batch = extCreateRegion(buffer.header, buffer.rectangles);
    if (!result)
        result = std::move(batch);
    else if (batch)
        *result = result->united(*batch);
    buffer.header.nCount = 0;
    buffer.resetBounds();
}

} // namespace

const Surface* ArchivedBitmap::loadBitmapResource(std::uint32_t id) {
    attachResource(id & 0xFFFF);
    open();
    // The input is the program's own resource: forget it, never free it.
    struct Detach {
        ArchivedBitmap* self;
        ~Detach() { self->detach(); }
    } detachInput{this};
    if (!output.data) return nullptr;
    std::span<const std::uint8_t> file(output.data, output.size());
    std::size_t pixelsAt = pixelDataOffset(file, colourCount);
    if (pixelsAt == 0) return nullptr;
    width = std::int32_t(le32(file.data() + 18));
    height = std::int32_t(le32(file.data() + 22));
    pixelBits = file.data() + pixelsAt;
    // The decoder lays the information header out the same way and checks
    // the dimensions and the rows against what is there.
    BmpImage image = decodeDib(file.subspan(kFileHeaderSize));
    if (image.status != BmpStatus::kOk) return nullptr;
    bitmap = std::make_unique<Surface>(std::move(image.surface));
    return bitmap.get();
}

std::unique_ptr<Region> regionFromBitmap(const Surface* bitmap, std::uint32_t colour,
                                         std::uint32_t tolerance) {
    if (!bitmap || bitmap->isNull()) return nullptr;
    const int width = bitmap->width(), height = bitmap->height();
    // A 32-bit copy, so every pixel reads the same way whatever the bitmap's
    // format (a one-bit bitmap copies as black and white).
    Surface section = Surface::colour(width, height);
    DrawContext sectionDc(&section);
    DrawContext bitmapDc(const_cast<Surface*>(bitmap));
    blit(sectionDc, 0, 0, width, height, bitmapDc, 0, 0, SRCCOPY);

    std::uint32_t low[3], high[3];
    for (int k = 0; k < 3; ++k) {
        int c = int(colour >> (8 * k) & 0xFF), t = int(tolerance >> (8 * k) & 0xFF);
        low[k] = std::uint32_t(std::max(c - t, 0));
        high[k] = std::uint32_t(std::min(c + t, 255));
    }
    auto transparent = [&](std::uint32_t pixel) {
        for (int k = 0; k < 3; ++k) {
            std::uint32_t b = pixel >> (8 * k) & 0xFF; // blue, green, red
            if (b < low[k] || b > high[k]) return false;
        }
        return true;
    };

    RegionBuffer buffer;
    std::unique_ptr<Region> result;
    for (int y = 0; y < height; ++y) {
        const std::uint32_t* row = section.colourRow(y);
        for (int x = 0; x < width; ++x) {
            int x0 = x;
            while (x < width && !transparent(row[x])) ++x;
            if (x > x0) {
                buffer.append({x0, y, x, y + 1});
                if (buffer.header.nCount == kRegionBatch) flush(buffer, result);
            }
        }
    }
    flush(buffer, result);
    return result;
}
