// SPDX-License-Identifier: GPL-3.0-or-later
// zavex-nfo render from the outside: the PNG it writes, read back and
// compared pixel for pixel with the font's glyphs (plain) and with the frame
// model of the viewer (stamped into a skin).

#include "platform/image.h"
#include "platform/text.h"
#include "tests/app/frame_model.h"
#include "tests/tools/tool_runner.h"

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace zavex::platform;

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb; // 3 bytes a pixel

    Colour at(int x, int y) const {
        const std::uint8_t* p = &rgb[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 3];
        return makeColour(p[0], p[1], p[2]);
    }
};

Picture readPng(const std::string& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    Picture picture;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return picture;
    image.format = PNG_FORMAT_RGB;
    picture.rgb.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr)) return {};
    picture.width = int(image.width);
    picture.height = int(image.height);
    return picture;
}

TEST(NfoRender, PlainTextIsTheFontsGlyphsBlackOnWhite) {
    Scratch scratch;
    // Lone LFs, "&&" (one '&'), a lone '&' (not drawn, underlines the next
    // character) and line-drawing bytes.
    const std::string text = "AB&&C\n\xDB\xB2 &x\r\n\r\nlast";
    writeBytes(scratch.path("t.nfo"), {text.begin(), text.end()});
    ToolResult r = scratch.run(std::string(ZAVEX_NFO_TOOL) + " render t.nfo -o t.png");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find("converted 1 line end"), std::string::npos) << r.err;
    Picture png = readPng(scratch.path("t.png"));
    // Four lines of at most four cells, inside a margin of 8.
    ASSERT_EQ(png.width, 16 + 4 * 6);
    ASSERT_EQ(png.height, 16 + 4 * 8);

    const Font& font = terminalFont();
    std::vector<bool> ink(std::size_t(png.width * png.height), false);
    auto cell = [&](int column, int line, std::uint8_t code, bool underline) {
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 6; ++x)
                if (font.glyphPixel(code, x, y) || (underline && y == 7))
                    ink[std::size_t((8 + line * 8 + y) * png.width + 8 + column * 6 + x)] = true;
    };
    cell(0, 0, 'A', false);
    cell(1, 0, 'B', false);
    cell(2, 0, '&', false);
    cell(3, 0, 'C', false);
    cell(0, 1, 0xDB, false);
    cell(1, 1, 0xB2, false);
    cell(2, 1, ' ', false);
    cell(3, 1, 'x', true);
    for (int i = 0; i < 4; ++i) cell(i, 3, std::uint8_t("last"[i]), false);
    for (int y = 0; y < png.height; ++y)
        for (int x = 0; x < png.width; ++x)
            ASSERT_EQ(png.at(x, y), ink[std::size_t(y * png.width + x)] ? kBlack : kWhite)
                << "at " << x << ", " << y;
}

TEST(NfoRender, SkinPagesAreTheViewersFramesOnePageApart) {
    Scratch scratch;
    std::string text;
    for (int i = 0; i < 40; ++i) // 325 rows with the top margin
        text +=
            "line " + std::to_string(i) + " \xB0\xB1\xB2\xDB &&& " + std::string(i, '#') + "\r\n";
    writeBytes(scratch.path("t.nfo"), {text.begin(), text.end()});
    ToolResult r = scratch.run(std::string(ZAVEX_NFO_TOOL) + " render t.nfo -o t.png --skin '" +
                               ZAVEX_FRAME_SKIN + "'");
    ASSERT_EQ(r.code, 0) << r.err;
    Picture png = readPng(scratch.path("t.png"));
    const Surface picture = decodeJpeg(readBytes(ZAVEX_FRAME_SKIN));
    const frame_model::TextModel model(text);
    // 40 lines drawn 8 rows apart from row 5, 248 rows to a page: the
    // pages end with the text, not with its twice as tall stencil.
    const int rowsPerPage = frame_model::areaH - 10;
    const int pages = 2;
    ASSERT_EQ(png.width, frame_model::W);
    ASSERT_EQ(png.height, frame_model::H * pages);
    for (int page = 0; page < pages; ++page) {
        Surface frame = Surface::colour(frame_model::W, frame_model::H);
        for (int y = 0; y < frame_model::H; ++y)
            for (int x = 0; x < frame_model::W; ++x)
                frame.setPixel(x, y, png.at(x, page * frame_model::H + y));
        EXPECT_EQ(
            frame_model::compareFrame(frame, picture, model, std::uint32_t(page * rowsPerPage)), "")
            << "page " << page;
    }
}

TEST(NfoRender, TheSkinOfABuiltViewerIsItsPicture) {
    Scratch scratch;
    writeBytes(scratch.path("t.nfo"), {'h', 'i', '\r', '\n'});
    ToolResult a = scratch.run(std::string(ZAVEX_NFO_TOOL) + " render t.nfo -o a.png --skin '" +
                               ZAVEX_VIEWER + "'");
    ASSERT_EQ(a.code, 0) << a.err;
    ToolResult b = scratch.run(std::string(ZAVEX_NFO_TOOL) + " render t.nfo -o b.png --skin '" +
                               ZAVEX_VIEWER_SKIN + "'");
    ASSERT_EQ(b.code, 0) << b.err;
    EXPECT_EQ(readBytes(scratch.path("a.png")), readBytes(scratch.path("b.png")));
}

// A long text gives a picture that common programs still read: drawn as far
// as whole lines (or pages) fit the height limit, with a note saying so;
// --lines and --height choose otherwise.
TEST(NfoRender, LongTextsStopAtTheHeightLimitWithANote) {
    Scratch scratch;
    std::string text;
    for (int i = 0; i < 20000; ++i) text += "line " + std::to_string(i) + "\r\n";
    writeBytes(scratch.path("t.nfo"), {text.begin(), text.end()});
    const std::string tool = std::string(ZAVEX_NFO_TOOL) + " render t.nfo -o t.png ";
    const struct {
        std::string options;
        int width, height;
        const char* note; // in stderr, or nothing at all when empty
    } cases[] = {
        // Plain: 8 pixels of margin around cells of 6 x 8; "line 1997" is
        // the widest of the first 1998 lines.
        {"", 2 * 8 + 9 * 6, 16000, "drew the first 1998 of its 20000 lines"},
        {"--lines 100", 2 * 8 + 7 * 6, 2 * 8 + 100 * 8, ""},
        {"--height 1000", 2 * 8 + 8 * 6, 2 * 8 + 123 * 8, "drew the first 123 of its 20000 lines"},
        {"--skin '" + std::string(ZAVEX_FRAME_SKIN) + "'", frame_model::W, 55 * frame_model::H,
         "drew the first 55 of its 646 pages"},
        {"--skin '" + std::string(ZAVEX_FRAME_SKIN) + "' --lines 40", frame_model::W,
         2 * frame_model::H, ""},
    };
    for (const auto& c : cases) {
        ToolResult r = scratch.run(tool + c.options);
        ASSERT_EQ(r.code, 0) << c.options << ": " << r.err;
        if (*c.note)
            EXPECT_NE(r.err.find(c.note), std::string::npos) << c.options << ": " << r.err;
        else
            EXPECT_EQ(r.err, "") << c.options;
        Picture png = readPng(scratch.path("t.png"));
        EXPECT_EQ(png.width, c.width) << c.options;
        EXPECT_EQ(png.height, c.height) << c.options;
    }
}

// --size: the top of the text, the first frame on the skin or the first
// screen of plain text, fitted within a square as a thumbnailer asks.
TEST(NfoRender, SizeFitsTheTopOfTheTextWithinASquare) {
    Scratch scratch;
    std::string text;
    for (int i = 0; i < 300; ++i) text += "line " + std::to_string(i) + " \xDB\xB2\r\n";
    writeBytes(scratch.path("t.nfo"), {text.begin(), text.end()});
    const std::string skin = " --skin '" + std::string(ZAVEX_FRAME_SKIN) + "'";
    auto scaled = [](int n, int to, int from) { return int(std::lround(double(n) * to / from)); };
    const struct {
        std::string options;
        int width, height;
    } cases[] = {
        {"--size 128" + skin, 128, scaled(frame_model::H, 128, frame_model::W)},
        {"--size 16" + skin, 16, scaled(frame_model::H, 16, frame_model::W)},
        // Plain: the first 25 lines, "line 24" and two blocks the widest.
        {"--size 64", scaled(2 * 8 + 10 * 6, 64, 2 * 8 + 25 * 8), 64},
        {"--size 4096" + skin, frame_model::W, frame_model::H}, // never scaled up
    };
    for (const auto& c : cases) {
        ToolResult r =
            scratch.run(std::string(ZAVEX_NFO_TOOL) + " render t.nfo -o t.png " + c.options);
        ASSERT_EQ(r.code, 0) << c.options << ": " << r.err;
        Picture png = readPng(scratch.path("t.png"));
        EXPECT_EQ(png.width, c.width) << c.options;
        EXPECT_EQ(png.height, c.height) << c.options;
    }
    // The full-size thumbnail (the last case) is the first page of the paged
    // picture.
    ASSERT_EQ(
        scratch.run(std::string(ZAVEX_NFO_TOOL) + " render t.nfo -o p.png --height 300" + skin)
            .code,
        0);
    Picture thumb = readPng(scratch.path("t.png")), page = readPng(scratch.path("p.png"));
    ASSERT_EQ(page.width, thumb.width);
    EXPECT_TRUE(std::equal(thumb.rgb.begin(), thumb.rgb.end(), page.rgb.begin()));
}

} // namespace
