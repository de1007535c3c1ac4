// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/image.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace zp = zavex::platform;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Encodes w x h pixels given as 0x00BBGGRR colour references.
Bytes encodeJpeg(int w, int h, const std::vector<zp::Colour>& pixels, bool grey = false) {
    // jpeg_std_error installs libjpeg's default handlers, which end the process on a fatal error
    // rather than returning, so this encoder is only given inputs it can code.
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // jpeg_mem_dest has libjpeg allocate the output buffer into out and set size once compression
    // finishes; that buffer is copied out and released with std::free below.
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = JDIMENSION(w);
    info.image_height = JDIMENSION(h);
    // Grey pictures are coded with one component per pixel in greyscale; colour ones with three in
    // R, G, B order.
    info.input_components = grey ? 1 : 3;
    info.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
    // jpeg_set_defaults reads in_color_space to pick its defaults, so it must come after the
    // colour space and component count are set.
    jpeg_set_defaults(&info);
    // Quality 100 with baseline tables keeps the loss small enough for the colour tolerances the
    // tests check.
    jpeg_set_quality(&info, 100, TRUE);
    jpeg_start_compress(&info, TRUE);
    // Sized for three bytes per pixel; grey rows use only the first w bytes.
    std::vector<unsigned char> row(std::size_t(w) * 3);
    while (info.next_scanline < info.image_height) {
        for (int x = 0; x < w; ++x) {
            // next_scanline is the row libjpeg expects next, so pixels are read row-major from it:
            // with w 16, row 2 and x 3 give index 35.
            zp::Colour c = pixels[info.next_scanline * std::size_t(w) + std::size_t(x)];
            if (grey) {
                // Grey takes only the red byte, so callers pass pixels whose three channels are
                // equal, such as 0x808080.
                row[std::size_t(x)] = zp::redOf(c);
            } else {
                // Colours are 0x00BBGGRR, so redOf reads the low byte; the row is written in R, G,
                // B order for JCS_RGB.
                row[3 * std::size_t(x)] = zp::redOf(c);
                row[3 * std::size_t(x) + 1] = zp::greenOf(c);
                row[3 * std::size_t(x) + 2] = zp::blueOf(c);
            }
        }
        JSAMPROW r = row.data();
        // One scanline per call; jpeg_write_scanlines advances next_scanline, which ends the loop
        // after the last row.
        jpeg_write_scanlines(&info, &r, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // The bytes are copied into the vector before the libjpeg buffer is freed.
    Bytes bytes(out, out + size);
    std::free(out);
    return bytes;
}

// Each of the three 8-bit channels is compared on its own and the top byte is ignored: 0x379B9B
// against 0x3A989B differs by 0, 3 and 3, which passes a tolerance of 12.
bool near(zp::Colour a, zp::Colour b, int tolerance) {
    for (int shift : {0, 8, 16})
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > tolerance) return false;
    return true;
}

} // namespace

TEST(Jpeg, DecodesColourAndGreyPicturesToTheirSize) {
    // Four flat 8 x 8 blocks, so the lossy coding stays close to the input.
    const zp::Colour blocks[4] = {0x379B9B, 0x0000FF, 0xFF8000, 0x20C040};
    // Pixel (x, y) takes blocks[(y / 8) * 2 + x / 8], so each quadrant is one colour aligned to
    // JPEG's 8 x 8 coding blocks; (12, 3) takes block 1.
    std::vector<zp::Colour> pixels(16 * 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) pixels[std::size_t(y * 16 + x)] = blocks[(y / 8) * 2 + x / 8];
    // A freshly decoded surface must report no damage.
    zp::Surface s = zp::decodeJpeg(encodeJpeg(16, 16, pixels));
    ASSERT_EQ(s.width(), 16);
    ASSERT_EQ(s.height(), 16);
    EXPECT_TRUE(s.damage().empty());
    for (int b = 0; b < 4; ++b) {
        // Samples sit inside each block, at x 3 or 11 and y 4 or 12, away from the block edges
        // where lossy coding bleeds most.
        int x = (b % 2) * 8 + 3, y = (b / 2) * 8 + 4;
        EXPECT_TRUE(near(s.pixel(x, y), blocks[b], 12)) << std::hex << s.pixel(x, y);
        // The stored colour word must carry nothing in its top byte.
        EXPECT_EQ(s.colourRow(y)[x] >> 24, 0u);
    }

    // A 5 x 3 picture is not a multiple of the 8 x 8 coding block, so the decoder must crop to the
    // declared size; (4, 2) is the last pixel.
    std::vector<zp::Colour> grey(5 * 3, 0x808080);
    zp::Surface g = zp::decodeJpeg(encodeJpeg(5, 3, grey, true));
    ASSERT_EQ(g.width(), 5);
    ASSERT_EQ(g.height(), 3);
    EXPECT_TRUE(near(g.pixel(4, 2), 0x808080, 2));
}

TEST(Jpeg, UndecodableBytesThrowImageError) {
    // A valid 8 x 8 file whose first 20 bytes give one truncated case.
    const Bytes good = encodeJpeg(8, 8, std::vector<zp::Colour>(64, 0x336699));
    // Nothing at all, a start-of-image marker alone, a valid file cut at 20 bytes, 200 bytes of
    // one repeated value, and the start of a BMP file.
    const Bytes cases[] = {
        {},
        {0xFF, 0xD8},
        Bytes(good.begin(), good.begin() + 20),
        Bytes(200, 0x5A),
        {'B', 'M', 0, 0},
    };
    for (const Bytes& bytes : cases) {
        EXPECT_THROW(zp::decodeJpeg(bytes), zp::ImageError) << "size " << bytes.size();
    }
    try {
        // An input of zeros must fail too, and with a non-empty message.
        zp::decodeJpeg(Bytes(64, 0));
        FAIL();
    } catch (const zp::ImageError& e) {
        EXPECT_STRNE(e.what(), "");
    }
}

namespace {

// Little-endian: 0x1234 is written as 0x34 then 0x12; bits above 16 are dropped.
void put16(Bytes& b, std::size_t at, std::uint32_t v) {
    b[at] = std::uint8_t(v);
    b[at + 1] = std::uint8_t(v >> 8);
}
// Two little-endian halves, so 0x11223344 becomes 44 33 22 11.
void put32(Bytes& b, std::size_t at, std::uint32_t v) {
    put16(b, at, v);
    put16(b, at + 2, v >> 16);
}

// Every field defaults to zero or empty, so each case sets only what it tests with designated
// initialisers.
struct BmpLayout {
    int width = 0;
    int height = 0; // negative: top-down
    int bits = 0;
    std::uint32_t compression = 0;
    // Each entry is written by put32, so 0x00RRGGBB lands in the file as B, G, R, 0.
    std::vector<std::uint32_t> palette = {}; // 0x00RRGGBB as stored (B, G, R, 0)
    std::vector<std::uint32_t> masks = {};   // written after the header when present
    std::uint32_t coloursUsed = 0;
    // makeBmp pads each row itself.
    std::vector<Bytes> rows = {}; // in file order, unpadded
    std::size_t gap = 0;          // bytes between colour table and pixel data
};

// A BMP file; the file header's pixel offset counts the gap.
Bytes makeBmp(const BmpLayout& s) {
    // A 14-byte file header and a 40-byte info header; fields not written, such as image size and
    // resolution, stay zero.
    Bytes b(14 + 40);
    b[0] = 'B';
    b[1] = 'M';
    // Info header size 40 at 14, then width at 18, height at 22, planes at 26, bit count at 28,
    // compression at 30 and colours used at 46.
    put32(b, 14, 40);
    put32(b, 18, std::uint32_t(s.width));
    put32(b, 22, std::uint32_t(s.height));
    put16(b, 26, 1);
    put16(b, 28, std::uint32_t(s.bits));
    put32(b, 30, s.compression);
    put32(b, 46, s.coloursUsed);
    // Masks go straight after the info header, before any palette.
    for (std::uint32_t m : s.masks) {
        b.resize(b.size() + 4);
        put32(b, b.size() - 4, m);
    }
    for (std::uint32_t c : s.palette) {
        b.resize(b.size() + 4);
        put32(b, b.size() - 4, c);
    }
    // The gap is filled with 0xEE so a reader that ignores the pixel offset reads those bytes as
    // pixels.
    b.resize(b.size() + s.gap, 0xEE);
    // Written after the gap so the pixel offset counts headers, masks, palette and gap.
    put32(b, 10, std::uint32_t(b.size()));
    // Padding is measured from the first pixel byte: a 24-bit row of 3 pixels is 9 bytes and gets
    // 3 zero bytes to reach 12.
    const std::size_t pixelsAt = b.size();
    for (const Bytes& row : s.rows) {
        b.insert(b.end(), row.begin(), row.end());
        while ((b.size() - pixelsAt) % 4) b.push_back(0); // rows end on 32-bit boundaries
    }
    // The file size at offset 2 can only be written once every row is in.
    put32(b, 2, std::uint32_t(b.size()));
    return b;
}

// Checks the status without stopping the test and moves the surface out for the caller to inspect.
zp::Surface decodedFile(const Bytes& file) {
    zp::BmpImage image = zp::decodeBmp(file);
    EXPECT_EQ(image.status, zp::BmpStatus::kOk);
    return std::move(image.surface);
}

} // namespace

TEST(Bmp, PaletteDepthsBottomUpAndTopDown) {
    // At 1 bit, 10 pixels take 2 bytes per row, padded to 4; bits run from the most significant
    // down.
    BmpLayout mono{.width = 10,
                   .height = 2,
                   .bits = 1,
                   .palette = {0x000000, 0xFFFFFF},
                   .rows = {{0b10000000, 0b01000000}, {0b00000001, 0b10000000}}};
    zp::Surface m = decodedFile(makeBmp(mono));
    ASSERT_EQ(m.width(), 10);
    ASSERT_EQ(m.height(), 2);
    // Bottom-up: the first stored row is the bottom one.
    EXPECT_EQ(m.pixel(0, 1), zp::kWhite);
    // Bottom row: only bit 0 of the first byte is set, so pixel 1 is index 0.
    EXPECT_EQ(m.pixel(1, 1), zp::kBlack);
    // Pixel 9 is the second bit of the second byte, 0b01000000.
    EXPECT_EQ(m.pixel(9, 1), zp::kWhite);
    // Top row, stored second: 0b00000001 sets pixel 7 and 0b10000000 pixel 8, so the bits carry
    // across the byte boundary.
    EXPECT_EQ(m.pixel(7, 0), zp::kWhite);
    EXPECT_EQ(m.pixel(8, 0), zp::kWhite);
    EXPECT_EQ(m.pixel(9, 0), zp::kBlack);

    // Top-down, one row of 4-bit indices: 0x12 gives 1 and 2, 0x70 gives 7 in its high nibble;
    // coloursUsed limits the table to 3 entries.
    BmpLayout nibble{.width = 3, .height = -1, .bits = 4, .coloursUsed = 3, .rows = {{0x12, 0x70}}};
    nibble.palette = {0x112233, 0x445566, 0x778899};
    zp::Surface n = decodedFile(makeBmp(nibble));
    EXPECT_EQ(n.pixel(0, 0), 0x665544u); // entry 1: R 0x44, G 0x55, B 0x66
    // Index 2 is 0x778899, read as R 0x77, G 0x88, B 0x99.
    EXPECT_EQ(n.pixel(1, 0), 0x998877u);
    EXPECT_EQ(n.pixel(2, 0), zp::kBlack); // index 7 lies past the 3-entry table

    BmpLayout bytes{
        .width = 2, .height = -2, .bits = 8, .coloursUsed = 2, .rows = {{0, 1}, {1, 0}}};
    bytes.palette = {0x0000FF, 0xFF0000};
    zp::Surface b = decodedFile(makeBmp(bytes));
    EXPECT_EQ(b.pixel(0, 0), 0xFF0000u); // blue
    EXPECT_EQ(b.pixel(1, 0), 0x0000FFu); // red
    // The second row starts with index 1, red.
    EXPECT_EQ(b.pixel(0, 1), 0x0000FFu);
}

TEST(Bmp, DirectColourDepths) {
    // Each case names the colours of pixel 0 and pixel 1 of the top row.
    struct Case {
        const char* name;
        BmpLayout layout;
        zp::Colour first, second;
    };
    // 24 bits are stored B, G, R, so 1, 2, 3 read as 0x010203; at 32 bits the fourth byte is
    // ignored; the reordered masks put red in the low byte, so the word 0x00CCBBAA gives 0xCCBBAA;
    // in 5-5-5 the word 0x7C00 fills red and 0x001F blue, each widened to 0xFF; in 5-6-5 the word
    // 0x07E0 fills only green.
    const Case cases[] = {
        {"24 bits, padded rows",
         {.width = 3, .height = 1, .bits = 24, .rows = {{1, 2, 3, 4, 5, 6, 7, 8, 9}}},
         0x010203,
         0x040506},
        {"32 bits",
         {.width = 2, .height = 1, .bits = 32, .rows = {{0x10, 0x20, 0x30, 0xFF, 0, 0, 0xFF, 0}}},
         0x102030,
         0x0000FF},
        {"32 bits, masks in another order",
         {.width = 1,
          .height = 1,
          .bits = 32,
          .compression = 3,
          .masks = {0x000000FF, 0x0000FF00, 0x00FF0000},
          .rows = {{0xAA, 0xBB, 0xCC, 0}}},
         0xCCBBAA,
         0xCCBBAA},
        {"16 bits, 5-5-5",
         {.width = 2, .height = 1, .bits = 16, .rows = {{0x00, 0x7C, 0x1F, 0x00}}},
         0x0000FF,
         0xFF0000},
        {"32 bits, a mask with a hole keeps to its channel",
         {.width = 1,
          .height = 1,
          .bits = 32,
          .compression = 3,
          .masks = {0x00F000F0, 0x0000FF00, 0x00000000},
          .rows = {{0xF0, 0x00, 0xF0, 0}}},
         0x0000F0,
         0x0000F0},
        {"16 bits, 5-6-5 masks",
         {.width = 1,
          .height = 1,
          .bits = 16,
          .compression = 3,
          .masks = {0xF800, 0x07E0, 0x001F},
          .rows = {{0xE0, 0x07}}},
         0x00FF00,
         0x00FF00},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zp::Surface s = decodedFile(makeBmp(c.layout));
        ASSERT_EQ(s.width(), c.layout.width);
        EXPECT_EQ(s.pixel(0, 0), c.first);
        // One-pixel cases compare pixel 0 twice.
        EXPECT_EQ(s.pixel(s.width() > 1 ? 1 : 0, 0), c.second);
    }
}

// The file header's pixel offset is honoured by decodeBmp; decodeDib reads the
// pixels right after the colour table, as the archived mask is laid out.
TEST(Bmp, PixelOffsetOfFileHeaderAndDibLayout) {
    BmpLayout layout{.width = 1, .height = 1, .bits = 8, .coloursUsed = 2, .rows = {{1}}};
    layout.palette = {0x000000, 0xFFFFFF};
    // With no gap the pixels follow the colour table, so decodeDib, given the bytes after the
    // 14-byte file header, reads index 1.
    Bytes tight = makeBmp(layout);
    zp::BmpImage dib = zp::decodeDib(std::span(tight).subspan(14));
    ASSERT_EQ(dib.status, zp::BmpStatus::kOk);
    EXPECT_EQ(dib.surface.pixel(0, 0), zp::kWhite);

    layout.gap = 8;
    layout.rows = {{1}};
    // The same picture with 8 bytes between table and pixels; the file header's offset points past
    // them.
    Bytes gapped = makeBmp(layout);
    EXPECT_EQ(decodedFile(gapped).pixel(0, 0), zp::kWhite);
    // Right after the table lie the gap's 0xEE bytes: index 238, past the table.
    EXPECT_EQ(zp::decodeDib(std::span(gapped).subspan(14)).surface.pixel(0, 0), zp::kBlack);
}

TEST(Bmp, MalformedFilesReportWhy) {
    BmpLayout ok{.width = 4, .height = 2, .bits = 24, .rows = {Bytes(12), Bytes(12)}};
    const Bytes good = makeBmp(ok);
    // A copy of the good file with one field overwritten, 16 bits wide when wide is false.
    auto with = [&](std::size_t at, std::uint32_t v, bool wide = true) {
        Bytes b = good;
        wide ? put32(b, at, v) : put16(b, at, v);
        return b;
    };
    struct Case {
        const char* name;
        Bytes file;
        zp::BmpStatus status;
    };
    // "no BM" turns the little-endian signature into 'C', 'M'; 12 is the size of the older core
    // header; 0xFFFFFFFF is a width of -1; 0x80000000 has no positive counterpart; compression 1
    // is run-length coding; offset 20 lands inside the 54 header bytes and 8 inside the file
    // header.
    const Case cases[] = {
        {"empty", {}, zp::BmpStatus::kTruncated},
        {"no BM", with(0, 0x4D42 + 1, false), zp::BmpStatus::kBadHeader},
        {"core header", with(14, 12), zp::BmpStatus::kBadHeader},
        {"header past end", with(14, 4000), zp::BmpStatus::kTruncated},
        {"zero width", with(18, 0), zp::BmpStatus::kBadHeader},
        {"negative width", with(18, 0xFFFFFFFF), zp::BmpStatus::kBadHeader},
        {"zero height", with(22, 0), zp::BmpStatus::kBadHeader},
        {"most negative height", with(22, 0x80000000), zp::BmpStatus::kBadHeader},
        {"huge", with(22, 0x7FFFFFFF), zp::BmpStatus::kBadHeader},
        {"run-length coded", with(30, 1), zp::BmpStatus::kUnsupported},
        {"2 bits", with(28, 2, false), zp::BmpStatus::kUnsupported},
        {"pixels cut short", Bytes(good.begin(), good.end() - 1), zp::BmpStatus::kTruncated},
        {"pixel offset past end", with(10, 5000), zp::BmpStatus::kTruncated},
        {"colour table past end", with(46, 1000), zp::BmpStatus::kTruncated},
        {"pixel offset inside the headers", with(10, 20), zp::BmpStatus::kBadHeader},
        {"pixel offset below the file header", with(10, 8), zp::BmpStatus::kBadHeader},
    };
    for (const Case& c : cases) {
        zp::BmpImage image = zp::decodeBmp(c.file);
        EXPECT_EQ(image.status, c.status) << c.name;
        // No failure may leave a surface behind.
        EXPECT_TRUE(image.surface.isNull()) << c.name;
    }
    // The unmodified file decodes, so each case fails only through its one change.
    EXPECT_EQ(zp::decodeBmp(good).status, zp::BmpStatus::kOk);
}

namespace {

// An icon file with one 4 x 2, 16-colour entry: colour rows then mask rows,
// bottom-up. Top row: indices 1 2 3 4, bottom row: 5 6 7 8; the mask leaves
// the top row's first pixel and the bottom row's last one transparent.
Bytes makeIcon() {
    // 6-byte directory, one 16-byte entry, 40-byte info header, 16 palette entries of 4 bytes, two
    // colour rows of 4 pixels at 4 bits padded to 4 bytes, and two 1-bit mask rows padded to 4
    // bytes: 142 bytes.
    Bytes b(6 + 16 + 40 + 64 + 2 * 4 + 2 * 4, 0);
    // Type 1 at offset 2 and one entry at offset 4; the entry at 6 gives width 4, height 2 and 16
    // colours.
    put16(b, 2, 1);
    put16(b, 4, 1);
    b[6] = 4;
    b[7] = 2;
    b[8] = 16;
    put16(b, 10, 1);
    put16(b, 12, 4);
    // The entry's image size and its offset 22, where the info header begins.
    put32(b, 14, std::uint32_t(b.size() - 22));
    put32(b, 18, 22);
    put32(b, 22, 40);
    put32(b, 26, 4);
    put32(b, 30, 4); // twice the height
    put16(b, 34, 1);
    put16(b, 36, 4);
    // Palette entry i is i * 0x111111, so index 5 is 0x555555; equal channels make byte order
    // irrelevant.
    for (std::uint32_t i = 0; i < 16; ++i) put32(b, 62 + 4 * i, i * 0x111111);
    const std::size_t pixels = 62 + 64;
    // Colour rows: 0x56, 0x78 give indices 5 to 8 on the bottom row; the top row's 0x12, 0x34
    // start 4 bytes on.
    b[pixels] = 0x56; // bottom row first
    b[pixels + 1] = 0x78;
    b[pixels + 4] = 0x12;
    b[pixels + 5] = 0x34;
    // A set mask bit marks a transparent pixel: 0x10 is the fourth pixel of the bottom row, 0x80
    // the first of the top row.
    b[pixels + 8] = 0x10;  // mask, bottom row: last pixel
    b[pixels + 12] = 0x80; // top row: first pixel
    return b;
}

} // namespace

TEST(Icon, DecodesColoursAndMask) {
    zp::IconImage icon = zp::decodeIcon(makeIcon(), 4, 2, 16);
    ASSERT_EQ(icon.status, zp::BmpStatus::kOk);
    ASSERT_EQ(icon.width, 4);
    ASSERT_EQ(icon.height, 2);
    // Top-down 0xAARRGGBB words, opaque except the two pixels whose mask bit is set.
    const std::vector<std::uint32_t> want = {0x00111111, 0xFF222222, 0xFF333333, 0xFF444444,
                                             0xFF555555, 0xFF666666, 0xFF777777, 0x00888888};
    EXPECT_EQ(icon.pixels, want);
    // Asked for another size, the first entry serves.
    EXPECT_EQ(zp::decodeIcon(makeIcon(), 32, 32, 16).pixels, want);
}

TEST(Icon, DamagedFilesReportWhy) {
    const Bytes good = makeIcon();
    auto with = [&](std::size_t at, std::uint32_t v, bool wide = true) {
        Bytes b = good;
        wide ? put32(b, at, v) : put16(b, at, v);
        return b;
    };
    struct Case {
        const char* name;
        Bytes file;
        zp::BmpStatus status;
    };
    // Type 2 is a cursor; 9 entries need 6 + 9 * 16 = 150 bytes of directory, more than the 142
    // present; 0xFFFFFFF0 lies near the top of the 32-bit range, where adding the size wraps; an
    // odd stored height cannot split into colour and mask halves; a stored height of 8 promises 4
    // rows of each; the last case replaces the info header with a PNG signature.
    const Case cases[] = {
        {"empty", {}, zp::BmpStatus::kTruncated},
        {"a cursor", with(2, 2, false), zp::BmpStatus::kBadHeader},
        {"no entries", with(4, 0, false), zp::BmpStatus::kBadHeader},
        {"entries past the end", with(4, 9, false), zp::BmpStatus::kTruncated},
        {"image past the end", with(14, 1000), zp::BmpStatus::kTruncated},
        {"offset past the end", with(18, 0xFFFFFFF0), zp::BmpStatus::kTruncated},
        {"odd stored height", with(30, 3), zp::BmpStatus::kBadHeader},
        {"mask cut off", Bytes(good.begin(), good.end() - 4), zp::BmpStatus::kTruncated},
        {"taller than its rows", with(30, 8), zp::BmpStatus::kTruncated},
        {"png entry",
         [&] {
             Bytes b = good;
             b[22] = 0x89, b[23] = 'P', b[24] = 'N', b[25] = 'G';
             return b;
         }(),
         zp::BmpStatus::kUnsupported},
    };
    for (const Case& c : cases) {
        zp::IconImage icon = zp::decodeIcon(c.file, 4, 2, 16);
        EXPECT_EQ(icon.status, c.status) << c.name;
        // No failure may leave pixels behind.
        EXPECT_TRUE(icon.pixels.empty()) << c.name;
    }
}

// Inputs the fuzzers found troublesome, kept as they were found: each decodes
// to a picture of its stated size or fails with its decoder's error, and
// never takes the program down.
// - jpeg-corrupt-47104-wide.jpg: 184 bytes declaring 47104 x 288 pixels over
//   a damaged stream (within the decoder's pixel bound, so it is decoded,
//   slowly, as grey).
TEST(ImageFuzzCases, DecodeOrFailCleanly) {
    // Every file in the directory named by ZAVEX_IMAGE_FUZZ_CASES is read whole and passed to the
    // decoder its name prefix chooses.
    for (const auto& file : std::filesystem::directory_iterator(ZAVEX_IMAGE_FUZZ_CASES)) {
        std::ifstream in(file.path(), std::ios::binary);
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                              std::istreambuf_iterator<char>()};
        const std::string name = file.path().filename().string();
        if (name.starts_with("jpeg-")) {
            // A JPEG case passes either by decoding to a non-null surface or by throwing
            // ImageError; any other exception fails the test.
            try {
                zp::Surface picture = zp::decodeJpeg(bytes);
                EXPECT_FALSE(picture.isNull()) << name;
            } catch (const zp::ImageError&) {
            }
        } else if (name.starts_with("bmp-")) {
            zp::BmpImage image = zp::decodeBmp(bytes);
            // Success and a non-null surface must go together.
            EXPECT_EQ(image.status == zp::BmpStatus::kOk, !image.surface.isNull()) << name;
        } else if (name.starts_with("icon-")) {
            // Icons are asked for at 32 x 32 with 16 colours.
            zp::IconImage icon = zp::decodeIcon(bytes, 32, 32, 16);
            EXPECT_EQ(icon.status == zp::BmpStatus::kOk, !icon.pixels.empty()) << name;
        } else {
            // A file with no known prefix is reported rather than skipped.
            ADD_FAILURE() << "a fuzz case of no known kind: " << name;
        }
    }
}
