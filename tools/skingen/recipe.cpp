#include "tools/skingen/recipe.h"

#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace {

bool parseColour(const std::string& word, std::uint32_t& colour) {
    if (word.size() != 6 || word.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        return false;
    colour = std::uint32_t(std::strtoul(word.c_str(), nullptr, 16));
    return true;
}

std::uint32_t blend(std::uint32_t a, std::uint32_t b, int step, int steps) {
    std::uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        int ca = int(a >> shift & 0xFF), cb = int(b >> shift & 0xFF);
        int c = steps <= 1 ? ca : ca + ((cb - ca) * step + (steps - 1) / 2) / (steps - 1);
        out |= std::uint32_t(c) << shift;
    }
    return out;
}

void fill(SkinPicture& p, int x, int y, int w, int h, std::uint32_t (*colourAt)(int, int, void*),
          void* context) {
    for (int row = std::max(y, 0); row < std::min(y + h, p.height); ++row)
        for (int col = std::max(x, 0); col < std::min(x + w, p.width); ++col)
            p.pixels[std::size_t(row) * p.width + col] = colourAt(col - x, row - y, context);
}

struct Gradient {
    std::uint32_t from, to;
    int steps;
};

} // namespace

bool drawRecipe(const std::string& recipe, SkinPicture& picture, std::string& error) {
    std::istringstream lines(recipe);
    std::string line;
    int number = 0;
    picture = SkinPicture{};
    auto bad = [&](const std::string& why) {
        error = "line " + std::to_string(number) + ": " + why;
        return false;
    };
    while (std::getline(lines, line)) {
        ++number;
        std::istringstream words(line);
        std::string command;
        if (!(words >> command) || command[0] == '#') continue;
        if (command == "size") {
            int w = 0, h = 0;
            if (!(words >> w >> h) || w <= 0 || h <= 0 || w > 4096 || h > 4096)
                return bad("size needs a width and a height from 1 to 4096");
            picture.width = w;
            picture.height = h;
            picture.pixels.assign(std::size_t(w) * h, 0);
            continue;
        }
        if (command == "quality") {
            if (!(words >> picture.quality) || picture.quality < 1 || picture.quality > 100)
                return bad("quality runs from 1 to 100");
            continue;
        }
        if (picture.pixels.empty()) return bad("'size' must come first");
        int x, y, w, h;
        if (!(words >> x >> y >> w >> h)) return bad(command + " needs X Y W H");
        std::string a, b;
        std::uint32_t c1 = 0, c2 = 0;
        if (command == "vgradient" || command == "hgradient") {
            if (!(words >> a >> b) || !parseColour(a, c1) || !parseColour(b, c2))
                return bad(command + " needs two colours (rrggbb)");
            Gradient g{c1, c2, command == "vgradient" ? h : w};
            if (command == "vgradient")
                fill(
                    picture, x, y, w, h,
                    [](int, int r, void* g) {
                        auto* s = static_cast<Gradient*>(g);
                        return blend(s->from, s->to, r, s->steps);
                    },
                    &g);
            else
                fill(
                    picture, x, y, w, h,
                    [](int c, int, void* g) {
                        auto* s = static_cast<Gradient*>(g);
                        return blend(s->from, s->to, c, s->steps);
                    },
                    &g);
        } else if (command == "rect") {
            if (!(words >> a) || !parseColour(a, c1)) return bad("rect needs a colour (rrggbb)");
            fill(
                picture, x, y, w, h,
                [](int, int, void* c) { return *static_cast<std::uint32_t*>(c); }, &c1);
        } else if (command == "frame") {
            int t = 0;
            if (!(words >> t >> a) || t <= 0 || !parseColour(a, c1))
                return bad("frame needs a thickness and a colour (rrggbb)");
            auto solid = [](int, int, void* c) { return *static_cast<std::uint32_t*>(c); };
            fill(picture, x, y, w, t, solid, &c1);
            fill(picture, x, y + h - t, w, t, solid, &c1);
            fill(picture, x, y, t, h, solid, &c1);
            fill(picture, x + w - t, y, t, h, solid, &c1);
        } else {
            return bad("unknown command '" + command + "'");
        }
    }
    if (picture.pixels.empty()) {
        error = "the recipe has no 'size'";
        return false;
    }
    return true;
}

namespace {

struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void onError(j_common_ptr info) {
    auto* manager = reinterpret_cast<ErrorManager*>(info->err);
    info->err->format_message(info, manager->message);
    std::longjmp(manager->jump, 1);
}

} // namespace

bool encodeJpeg(const SkinPicture& picture, std::vector<std::uint8_t>& out, std::string& error) {
    jpeg_compress_struct info{};
    ErrorManager manager{};
    info.err = jpeg_std_error(&manager.base);
    manager.base.error_exit = onError;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    std::vector<std::uint8_t> row(std::size_t(picture.width) * 3);
    if (setjmp(manager.jump)) {
        error = manager.message;
        jpeg_destroy_compress(&info);
        std::free(buffer);
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = JDIMENSION(picture.width);
    info.image_height = JDIMENSION(picture.height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info); // baseline, JFIF, YCbCr: three components
    jpeg_set_quality(&info, picture.quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        const std::uint32_t* source =
            &picture.pixels[std::size_t(info.next_scanline) * picture.width];
        for (int x = 0; x < picture.width; ++x) {
            row[3 * x] = std::uint8_t(source[x] >> 16);
            row[3 * x + 1] = std::uint8_t(source[x] >> 8);
            row[3 * x + 2] = std::uint8_t(source[x]);
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    out.assign(buffer, buffer + size);
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return true;
}
