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

} // namespace
