// SPDX-License-Identifier: GPL-3.0-or-later
// The skin recipe language: shapes written as masks land on the pixels they
// cover, the 16-colour forms take the nearest palette colour, a bad recipe
// is refused naming its line, and a recipe gives the same bytes every time.

#include "platform/image.h"
#include "tools/skingen/recipe.h"

#include <gtest/gtest.h>

#include <string>

using namespace zavex::platform;

namespace {

// Runs a recipe that must succeed and returns whatever files it wrote. EXPECT rather than ASSERT
// means a failure is recorded with the error text and the test continues, so callers check how
// many files came back before using them.
std::vector<SkinFile> run(const std::string& recipe) {
    std::vector<SkinFile> files;
    std::string error;
    EXPECT_TRUE(runRecipe(recipe, files, error)) << error;
    return files;
}

// The mask a recipe writes, as rows of '#' (inside) and '.' (outside).
std::string maskRows(const std::string& recipe) {
    // A wrong file count or bad bytes return a short word rather than rows, so the test's
    // EXPECT_EQ shows a readable mismatch instead of reading past the vector.
    std::vector<SkinFile> files = run(recipe);
    if (files.size() != 1) return "no file";
    BmpImage mask = decodeBmp(files[0].bytes);
    if (mask.status != BmpStatus::kOk) return "not a BMP";
    std::string rows;
    for (int y = 0; y < mask.surface.height(); ++y) {
        // Only exact kBlack counts as inside; any other colour in the decoded mask prints as '.'.
        for (int x = 0; x < mask.surface.width(); ++x)
            rows += mask.surface.pixel(x, y) == kBlack ? '#' : '.';
        rows += '\n';
    }
    return rows;
}

} // namespace

TEST(SkinRecipe, MaskCoversThePixelsWhoseCentresLieInside) {
    // rect 1 1 3 2 spans x 1 to 4 and y 1 to 3; the pixel centres 1.5, 2.5 and 3.5 across and 1.5
    // and 2.5 down fall inside, so columns 1 to 3 of rows 1 and 2 are set.
    EXPECT_EQ(maskRows("picture p 6 4\n"
                       "path box\n rect 1 1 3 2\nend\n"
                       "write m.bmp mask box\n"),
              "......\n"
              ".###..\n"
              ".###..\n"
              "......\n");
    // A rounded polygon with a step in its lower edge (a concave corner):
    // the rounding takes the corner pixels, the step stays.
    EXPECT_EQ(maskRows("picture p 8 6\n"
                       "path step\n poly 0 0 2  8 0 2  8 4 0  4 4 0  4 6 0  0 6 2\nend\n"
                       "write m.bmp mask step\n"),
              ".######.\n"
              "########\n"
              "########\n"
              "########\n"
              "####....\n"
              ".###....\n");
}

// Both forms map every drawn colour to the nearest of the sixteen palette entries. The DIB is read
// back through the decoder, while the icon's colour and transparency bits are checked byte by
// byte.
TEST(SkinRecipe, SixteenColourFormsTakeTheNearestPaletteColour) {
    // Exactly sixteen entries; index 0 is black and index 2 is pure green, which matters for the
    // icon checks below.
    const std::string palette = "palette p 000000 ff0000 00ff00 0000ff 101010 202020 303030 "
                                "404040 505050 606060 707070 808080 909090 a0a0a0 b0b0b0 ffffff\n";
    // Picture a is f01010 with a flat 444444 gradient over column 1. Picture b paints only a 2 by
    // 2 block of 10f010 and leaves the rest of its 4 by 4 transparent.
    auto files = run(palette + "picture a 3 2\n"
                               "rect 0 0 3 2 f01010\n"
                               "rect 1 0 1 2 linear 0 0 0 2 444444 444444\n"
                               "write a.dib dib16 p\n"
                               "picture b 4 4\n"
                               "rect 1 1 2 2 10f010\n"
                               "write b.ico ico16 p\n");
    ASSERT_EQ(files.size(), 2u);
    BmpImage dib = decodeDib(files[0].bytes);
    ASSERT_EQ(dib.status, BmpStatus::kOk);
    // f01010 is 15, 16 and 16 away from ff0000 per channel, far nearer than to black or any grey,
    // so it becomes pure red.
    EXPECT_EQ(dib.surface.pixel(0, 0), makeColour(0xFF, 0, 0));
    // 444444 is 4 away from 404040 in each channel and 12 away from 505050, so the gradient column
    // takes 404040.
    EXPECT_EQ(dib.surface.pixel(1, 1), makeColour(0x40, 0x40, 0x40));
    // The icon: what was left transparent is masked out.
    const auto& ico = files[1].bytes;
    // 22 bytes of icon directory and entry, a 40-byte bitmap header, 16 palette entries of 4
    // bytes, then 4 colour rows and 4 mask rows, each padded to 4 bytes.
    ASSERT_EQ(ico.size(), 22u + 40 + 64 + 4 * 4 + 4 * 4);
    const std::uint8_t* andMask = ico.data() + 22 + 40 + 64 + 16;
    // Bottom-up rows: row 3 first. Set bits are transparent.
    EXPECT_EQ(andMask[0] & 0xF0, 0xF0);
    EXPECT_EQ(andMask[4] & 0xF0, 0x90); // row 2: x = 1 and 2 drawn
    const std::uint8_t* colours = ico.data() + 22 + 40 + 64;
    // Two 4-bit pixels per byte, left pixel in the high nibble: x = 0 is transparent and stored as
    // index 0, and x = 1 is green at index 2.
    EXPECT_EQ(colours[4], 0x02); // row 2, x = 0..1: transparent as 0, then green
}

TEST(SkinRecipe, BadRecipesAreRefusedNamingTheLine) {
    struct Case {
        const char* recipe;
        const char* message;
    } cases[] = {
        {"picture p 4 4\nsparkle\n", "line 2: unknown command 'sparkle'"},
        {"fill box 000000\n", "line 1: no path named 'box'"},
        {"path box\n rect 0 0 1 1\nend\nfill box 000000\n", "line 4: 'fill' before any 'picture'"},
        {"path box\n rect 0 0 1 1\n", "line 1: 'path' without 'end'"},
        {"path box\n oval 1 2\nend\n", "line 2: unknown path command 'oval'"},
        {"path t\n text 0 0 5 ZQ\nend\n", "line 2: no letter 'Q'"},
        {"picture p 4 4\nrect 0 0 4 4 12345g\n", "line 2: '12345g' is not a colour"},
        {"picture p 0 4\n", "line 1: '0' must be a whole number from 1 to 4096"},
        {"picture p 4 4\nwrite ../x.jpg jpeg 90\n", "line 2: write takes a plain file name"},
        {"picture p 4 4\nwrite a.jpg jpeg 90\nwrite a.jpg jpeg 80\n",
         "line 3: 'a.jpg' is written twice"},
        {"picture p 4 4\nrect 0 0 4 4 ffffff\n", "the recipe writes no file"},
        {"define loop\n use loop\nend\npicture p 1 1\nuse loop\n", "macros nest deeper than 16"},
        {"picture p 4 4\nfill\n", "line 2: 'fill' needs more arguments"},
    };
    for (const Case& c : cases) {
        std::vector<SkinFile> files;
        std::string error;
        EXPECT_FALSE(runRecipe(c.recipe, files, error)) << c.recipe;
        // Matched as a substring, so the full error may carry more text around it.
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        EXPECT_TRUE(files.empty());
    }
}

// Two runs of one recipe must match byte for byte in both outputs, including the grain step. The
// JPEG is then decoded to confirm it still has the picture's 40 by 20 size.
TEST(SkinRecipe, SameRecipeSameBytes) {
    const std::string recipe = "picture p 40 20\n"
                               "path body\n poly 0 0 4  40 0 4  40 20 4  0 20 4\nend\n"
                               "path name\n text 3 5 8 ZAVEX\nend\n"
                               "paint 000000\n"
                               "fill body linear 0 0 0 20 5d687e 262c38\n"
                               "grain body 4 7\n"
                               "bevel body 2 ffffff48 00000070\n"
                               "stroke name 1.5 d9b13a\n"
                               "write a.jpg jpeg 95\n"
                               "write a.png png\n";
    auto first = run(recipe), second = run(recipe);
    // Files come back in the order of the write lines, so index 0 is the JPEG and index 1 the PNG.
    ASSERT_EQ(first.size(), 2u);
    ASSERT_EQ(second.size(), 2u);
    EXPECT_EQ(first[0].bytes, second[0].bytes);
    EXPECT_EQ(first[1].bytes, second[1].bytes);
    Surface picture = decodeJpeg(first[0].bytes);
    EXPECT_EQ(picture.width(), 40);
    EXPECT_EQ(picture.height(), 20);
}
