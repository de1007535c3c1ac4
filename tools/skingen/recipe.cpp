// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/skingen/recipe.h"

#include "tools/common/mask_bitmap.h"
#include "tools/skingen/encode.h"
#include "tools/skingen/paths.h"

#include <cairo.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>

namespace {

// Largest width or height in pixels that 'picture' accepts, checked before any surface is made.
constexpr int kMaxSide = 4096;
// Depth is 0 at the top level and grows by one for each 'use'. A 'use' at depth 16 fails, so at
// most 16 macro bodies run nested.
constexpr int kMaxNesting = 16; // `use` inside `use`, so a macro calling itself ends

// One non-empty recipe line: its 1-based number in the source, with blank and comment lines still
// counted, and its words. words[0] is always present and is the command.
struct Line {
    int number = 0;
    std::vector<std::string> words;
    // Rejoins the words from `from` onward with single spaces, so runs of spaces in lettering text
    // collapse to one. Past the last word it gives an empty string.
    std::string rest(std::size_t from) const {
        std::string text;
        for (std::size_t i = from; i < words.size(); ++i) text += (i > from ? " " : "") + words[i];
        return text;
    }
};

// Thrown inside the runner only; runRecipe turns it into its error result.
struct RecipeError {
    int line;
    std::string why;
};

// Splits on newlines, then on whitespace. A word beginning with '#' drops itself and the rest of
// the line, but a '#' inside a word is kept. Lines left without words are dropped yet still
// counted, so error numbers match the source.
std::vector<Line> splitLines(const std::string& recipe) {
    std::vector<Line> lines;
    std::istringstream in(recipe);
    std::string text;
    int number = 0;
    while (std::getline(in, text)) {
        Line line{++number, {}};
        std::istringstream words(text);
        std::string word;
        while (words >> word && word[0] != '#') line.words.push_back(word);
        if (!line.words.empty()) lines.push_back(line);
    }
    return lines;
}

// One deleter for all three cairo handle types; overload resolution picks the matching destroy
// call.
struct CairoDeleter {
    void operator()(cairo_t* cr) const { cairo_destroy(cr); }
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
    void operator()(cairo_pattern_t* p) const { cairo_pattern_destroy(p); }
};
using Context = std::unique_ptr<cairo_t, CairoDeleter>;
using Surface = std::unique_ptr<cairo_surface_t, CairoDeleter>;
using Pattern = std::unique_ptr<cairo_pattern_t, CairoDeleter>;

// The current picture: its size in pixels, the user-space scale set on its context, and the
// surface with the context that draws into it. The scale is kept because 'offset' and coverage()
// rebuild the matrix from it.
struct Canvas {
    int width = 0, height = 0;
    double scale = 1;
    Surface surface;
    Context cr;
};

class Runner {
public:
    explicit Runner(std::vector<SkinFile>& files) : files_(files) {}

    // Runs lines[begin, end) in order. 'path' and 'define' take every line through the next 'end'.
    // A macro stores only pointers into `lines`, so that vector must outlive every 'use'. A macro
    // must be defined above its first use, and a later define with the same name replaces it.
    void run(const std::vector<Line>& lines, std::size_t begin, std::size_t end, int depth) {
        for (std::size_t i = begin; i < end; ++i) {
            line_ = &lines[i];
            const std::string& command = lines[i].words[0];
            if (command == "path" || command == "define") {
                std::size_t close = findEnd(lines, i);
                if (command == "path")
                    definePath(lines, i, close);
                else
                    macros_[name(1)] = {&lines, i + 1, close};
                // Jump to the 'end' line; the loop's increment then steps past it.
                i = close;
                continue;
            }
            if (command == "use") {
                auto found = macros_.find(name(1));
                if (found == macros_.end()) fail("no macro named '" + word(1) + "'");
                if (depth >= kMaxNesting) fail("macros nest deeper than 16");
                const Line* here = line_;
                // The body runs on the caller's state, so colours, shapes, the picture and the
                // clip it sets remain in force afterwards.
                run(*found->second.lines, found->second.begin, found->second.end, depth + 1);
                line_ = here;
                continue;
            }
            step(command);
        }
    }

private:
    // Half-open range of body lines between a 'define' line and its 'end'.
    struct Macro {
        const std::vector<Line>* lines;
        std::size_t begin, end;
    };

    // Reports the number of the line being run, or 0 before any line has been reached.
    [[noreturn]] void fail(const std::string& why) const {
        throw RecipeError{line_ ? line_->number : 0, why};
    }
    // Word i of the current line; a line that is too short fails with the command named.
    const std::string& word(std::size_t i) const {
        if (i >= line_->words.size()) fail("'" + line_->words[0] + "' needs more arguments");
        return line_->words[i];
    }
    std::string name(std::size_t i) const { return word(i); }
    // The whole word must parse as a number: '12px' fails on its tail, and inf or nan fail the
    // isfinite test.
    double number(std::size_t i) const {
        const std::string& w = word(i);
        char* end = nullptr;
        double v = std::strtod(w.c_str(), &end);
        if (end == w.c_str() || *end || !std::isfinite(v)) fail("'" + w + "' is not a number");
        return v;
    }
    // Example: with low 1 and high 64, '3' gives 3, while '2.5' and '65' fail.
    int integer(std::size_t i, int low, int high) const {
        double v = number(i);
        if (v != std::floor(v) || v < low || v > high)
            fail("'" + word(i) + "' must be a whole number from " + std::to_string(low) + " to " +
                 std::to_string(high));
        return int(v);
    }
    // `count` includes the command word, so expectWords(4) means exactly three arguments.
    void expectWords(std::size_t count) const {
        if (line_->words.size() != count)
            fail("'" + line_->words[0] + "' takes " + std::to_string(count - 1) + " arguments");
    }

    // Blocks do not nest: the first 'end' after `from` closes the block. Being static, it throws
    // with the opening line's number itself.
    static std::size_t findEnd(const std::vector<Line>& lines, std::size_t from) {
        for (std::size_t j = from + 1; j < lines.size(); ++j)
            if (lines[j].words[0] == "end") return j;
        throw RecipeError{lines[from].number, "'" + lines[from].words[0] + "' without 'end'"};
    }

    // Colours: a name given by `colour`, or rrggbb / rrggbbaa in hex.
    std::uint32_t colour(const std::string& w) const {
        auto found = colours_.find(w);
        if (found != colours_.end()) return found->second;
        bool hex = (w.size() == 6 || w.size() == 8) &&
                   w.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
        if (!hex) fail("'" + w + "' is not a colour (rrggbb, rrggbbaa or a name)");
        std::uint32_t v = std::uint32_t(std::strtoul(w.c_str(), nullptr, 16));
        return w.size() == 6 ? v << 8 | 0xFF : v; // 0xRRGGBBAA
    }
    // Splits 0xRRGGBBAA into cairo's 0-to-1 red, green, blue and alpha.
    static void setColour(cairo_t* cr, std::uint32_t rgba) {
        cairo_set_source_rgba(cr, (rgba >> 24) / 255.0, (rgba >> 16 & 0xFF) / 255.0,
                              (rgba >> 8 & 0xFF) / 255.0, (rgba & 0xFF) / 255.0);
    }

    // A paint from word `at` to the end of the line: a colour, or
    //   linear X0 Y0 X1 Y1 STOP STOP...   radial CX CY R0 R1 STOP STOP...
    // where a stop is a colour, evenly spaced, or COLOUR@OFFSET.
    Pattern paint(std::size_t at) const {
        // A plain colour must be the last word of the line. A gradient's geometry is in user
        // space, and every word after the geometry is a stop.
        const std::string& kind = word(at);
        Pattern pattern;
        std::size_t stops = 0;
        if (kind == "linear") {
            pattern.reset(cairo_pattern_create_linear(number(at + 1), number(at + 2),
                                                      number(at + 3), number(at + 4)));
            stops = at + 5;
        } else if (kind == "radial") {
            // Both circles share one centre, so the gradient runs outward from radius R0 to radius
            // R1.
            double cx = number(at + 1), cy = number(at + 2);
            pattern.reset(
                cairo_pattern_create_radial(cx, cy, number(at + 3), cx, cy, number(at + 4)));
            stops = at + 5;
        } else {
            expectWords(at + 1);
            std::uint32_t c = colour(kind);
            return Pattern(cairo_pattern_create_rgba((c >> 24) / 255.0, (c >> 16 & 0xFF) / 255.0,
                                                     (c >> 8 & 0xFF) / 255.0, (c & 0xFF) / 255.0));
        }
        // Example: 'linear 0 0 0 10 a b c' has three stops, at offsets 0, 0.5 and 1 unless a stop
        // gives its own.
        std::size_t count = line_->words.size() - std::min(stops, line_->words.size());
        if (count < 2) fail(kind + " needs at least two colour stops");
        for (std::size_t i = 0; i < count; ++i) {
            std::string stop = line_->words[stops + i];
            double offset = double(i) / double(count - 1);
            // In COLOUR@OFFSET the offset must parse whole and lie in 0..1. The colour is the part
            // before the '@'.
            if (auto at = stop.find('@'); at != std::string::npos) {
                char* end = nullptr;
                offset = std::strtod(stop.c_str() + at + 1, &end);
                if (*end || offset < 0 || offset > 1) fail("bad stop offset in '" + stop + "'");
                stop.resize(at);
            }
            std::uint32_t c = colour(stop);
            cairo_pattern_add_color_stop_rgba(pattern.get(), offset, (c >> 24) / 255.0,
                                              (c >> 16 & 0xFF) / 255.0, (c >> 8 & 0xFF) / 255.0,
                                              (c & 0xFF) / 255.0);
        }
        return pattern;
    }

    const Shape& shape(const std::string& w) const {
        auto found = shapes_.find(w);
        if (found == shapes_.end()) fail("no path named '" + w + "'");
        return found->second;
    }

    // Every drawing command comes through here, which refuses to run before the first 'picture'.
    cairo_t* cr() const {
        if (!canvas_.cr) fail("'" + line_->words[0] + "' before any 'picture'");
        return canvas_.cr.get();
    }

    // path NAME, then lines of
    //   rect X Y W H [R]          a rectangle, corners rounded by R
    //   poly X Y R X Y R ...      a closed polygon, each corner rounded by its R
    //   line X Y X Y ...          an open line, for strokes
    //   circle CX CY R
    //   text X Y SIZE WORDS...    lettering, top left at (X, Y), for strokes
    //   ctext CX Y SIZE WORDS...  the same, centred on CX
    // and 'end'.
    void definePath(const std::vector<Line>& lines, std::size_t open, std::size_t close) {
        Shape s;
        // The name is read while line_ still points at the 'path' line, because the loop below
        // moves line_ onto each body line so errors report that line.
        const std::string id = name(1);
        for (std::size_t i = open + 1; i < close; ++i) {
            line_ = &lines[i];
            const std::string& kind = word(0);
            const std::size_t n = line_->words.size();
            if (kind == "rect") {
                if (n != 5 && n != 6) fail("rect takes X Y W H and an optional radius");
                s.contours.push_back(roundedRect(number(1), number(2), number(3), number(4),
                                                 n == 6 ? number(5) : 0));
            } else if (kind == "poly" || kind == "line") {
                bool closed = kind == "poly";
                std::size_t per = closed ? 3 : 2;
                // A contour needs at least two points and no partial point. A three-corner poly
                // takes ten words; a line from A to B takes five.
                if (n < 1 + 2 * per || (n - 1) % per) fail(kind + " takes whole points");
                Contour c;
                c.kind = closed ? Contour::Kind::kPolygon : Contour::Kind::kPolyline;
                for (std::size_t k = 1; k < n; k += per)
                    c.points.push_back({number(k), number(k + 1), closed ? number(k + 2) : 0});
                s.contours.push_back(c);
            } else if (kind == "circle") {
                expectWords(4);
                Contour c;
                c.kind = Contour::Kind::kCircle;
                c.points.push_back({number(1), number(2), number(3)});
                s.contours.push_back(c);
            } else if (kind == "text" || kind == "ctext") {
                std::string text = line_->rest(4);
                double size = number(3), x = number(1);
                // ctext starts half the lettering's width to the left of CX, so the text is
                // centred on it.
                if (kind == "ctext") x -= letteringWidth(size, text) / 2;
                char missing = 0;
                auto strokes = lettering(x, number(2), size, text, missing);
                // lettering returns no strokes when a letter is unknown, and the recipe fails
                // rather than drawing part of the text.
                if (missing) fail(std::string("no letter '") + missing + "'");
                s.contours.insert(s.contours.end(), strokes.begin(), strokes.end());
            } else {
                fail("unknown path command '" + kind + "'");
            }
        }
        // A later path with the same name replaces the earlier one.
        shapes_[id] = std::move(s);
    }

    void startPicture(int width, int height, double scale) {
        // Replacing the canvas destroys the previous surface, so anything not written before the
        // next 'picture' is lost. Clip, offset and antialias also start over on the new context.
        canvas_ = Canvas{};
        canvas_.width = width;
        canvas_.height = height;
        canvas_.scale = scale;
        canvas_.surface.reset(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
        canvas_.cr.reset(cairo_create(canvas_.surface.get()));
        // Scaling user space keeps recipe coordinates the same at any scale: at scale 2 a 10-unit
        // rect covers 20 pixels.
        cairo_scale(canvas_.cr.get(), scale, scale);
        // Round caps give zero-length strokes, such as a one-point polyline, a visible dot.
        cairo_set_line_cap(canvas_.cr.get(), CAIRO_LINE_CAP_ROUND);
        cairo_set_line_join(canvas_.cr.get(), CAIRO_LINE_JOIN_ROUND);
    }

    // Takes ownership of the pattern, which is destroyed once the fill is done.
    void fillRect(double x, double y, double w, double h, Pattern p) {
        cairo_t* c = cr();
        cairo_set_source(c, p.get());
        cairo_rectangle(c, x, y, w, h);
        cairo_fill(c);
    }
    // The first row or column at the first colour, the last at the second.
    Pattern ramp(bool vertical, double x, double y, double w, double h) const {
        // The ramp is inset half a pixel, so the first and last pixel centres land exactly on the
        // two colours: for y 0 and h 10 it runs from 0.5 to 9.5. The colours come from words 5 and
        // 6 of the current line.
        Pattern p(vertical ? cairo_pattern_create_linear(0, y + 0.5, 0, y + h - 0.5)
                           : cairo_pattern_create_linear(x + 0.5, 0, x + w - 0.5, 0));
        for (int k = 0; k < 2; ++k) {
            std::uint32_t c = colour(word(5 + std::size_t(k)));
            cairo_pattern_add_color_stop_rgba(p.get(), k, (c >> 24) / 255.0,
                                              (c >> 16 & 0xFF) / 255.0, (c >> 8 & 0xFF) / 255.0,
                                              (c & 0xFF) / 255.0);
        }
        return p;
    }

    // Light from the top left: `topLeft` laid along the edges that face it,
    // `bottomRight` along the others, strongest at the edge and fading over
    // `width` pixels. Swapping the colours makes a hollow of a bump.
    void bevel(const Shape& s, int width, std::uint32_t topLeft, std::uint32_t bottomRight) {
        // Each of the `width` layers paints the colour where the shape is but the shape moved k
        // units down-right (up-left for the second side) is not, giving a band k deep along the
        // facing edges. A pixel one unit in lies in every layer, one `width` units in only in the
        // last, so a translucent colour builds toward the edge: with width 3, three layers against
        // one.
        cairo_t* c = cr();
        cairo_save(c);
        cairo_new_path(c);
        appendShape(c, s);
        cairo_clip(c);
        for (int side = 0; side < 2; ++side) {
            double sign = side == 0 ? 1 : -1;
            for (int k = 1; k <= width; ++k) {
                // push_group saves the graphics state and pop restores it, so the translate and
                // the DEST_OUT operator are undone on every pass and each k is measured from the
                // unmoved shape.
                cairo_push_group(c);
                setColour(c, side == 0 ? topLeft : bottomRight);
                cairo_paint(c);
                cairo_set_operator(c, CAIRO_OPERATOR_DEST_OUT);
                cairo_set_source_rgba(c, 0, 0, 0, 1);
                cairo_translate(c, sign * k, sign * k);
                cairo_new_path(c);
                appendShape(c, s);
                cairo_fill(c);
                cairo_pop_group_to_source(c);
                cairo_paint(c);
            }
        }
        cairo_restore(c);
    }

    // Quiet texture: every pixel inside the shape lightened or darkened by up
    // to `amount` levels, from a fixed generator so each build is the same.
    void grain(const Shape& s, int amount, std::uint32_t seed) {
        cairo_t* c = cr();
        Surface noise(
            cairo_image_surface_create(CAIRO_FORMAT_ARGB32, canvas_.width, canvas_.height));
        cairo_surface_flush(noise.get());
        unsigned char* data = cairo_image_surface_get_data(noise.get());
        const int stride = cairo_image_surface_get_stride(noise.get());
        // xorshift stays at zero forever from a zero state, so a zero seed is replaced by a fixed
        // nonzero one.
        std::uint32_t state = seed ? seed : 0x9E3779B9u;
        for (int y = 0; y < canvas_.height; ++y) {
            auto* row = reinterpret_cast<std::uint32_t*>(data + std::size_t(stride) * y);
            for (int x = 0; x < canvas_.width; ++x) {
                state ^= state << 13, state ^= state >> 17, state ^= state << 5; // xorshift32
                // v falls in -amount..amount. Positive values become white and negative ones
                // black, each at alpha |v|, so amount 2 adds at most 2/255 opacity to a pixel.
                int v = int(state % std::uint32_t(2 * amount + 1)) - amount;
                std::uint32_t a = std::uint32_t(std::abs(v)), grey = v > 0 ? a : 0;
                row[x] = a << 24 | grey << 16 | grey << 8 | grey; // premultiplied
            }
        }
        cairo_surface_mark_dirty(noise.get());
        cairo_save(c);
        cairo_new_path(c);
        appendShape(c, s);
        cairo_clip(c);
        // The clip set above stays in device space, while the identity matrix places one noise
        // pixel on each canvas pixel whatever the scale or offset.
        cairo_identity_matrix(c);
        cairo_set_source_surface(c, noise.get(), 0, 0);
        cairo_paint(c);
        cairo_restore(c);
    }

    // Converts cairo's premultiplied ARGB32, read as native 32-bit words with alpha on top, into
    // straight 0xAARRGGBB with rounding.
    SkinPicture picture() const {
        cairo_surface_flush(canvas_.surface.get());
        const unsigned char* data = cairo_image_surface_get_data(canvas_.surface.get());
        const int stride = cairo_image_surface_get_stride(canvas_.surface.get());
        SkinPicture out{canvas_.width, canvas_.height, {}};
        out.pixels.resize(std::size_t(canvas_.width) * canvas_.height);
        for (int y = 0; y < canvas_.height; ++y) {
            auto* row = reinterpret_cast<const std::uint32_t*>(data + std::size_t(stride) * y);
            for (int x = 0; x < canvas_.width; ++x) {
                std::uint32_t p = row[x], a = p >> 24, straight = a << 24;
                // Example: a channel of 64 at alpha 128 gives (64*255 + 64) / 128 = 128. A pixel
                // with alpha 0 stays all zeros.
                if (a)
                    for (int shift = 0; shift < 24; shift += 8)
                        straight |= std::min(255u, ((p >> shift & 0xFF) * 255 + a / 2) / a)
                                    << shift;
                out.pixels[std::size_t(y) * canvas_.width + x] = straight;
            }
        }
        return out;
    }

    // Which pixels lie inside the shape, sampled at their centres with no
    // smoothing: the hard edge a one-bit mask has.
    std::vector<bool> coverage(const Shape& s) const {
        // A fresh A8 surface and context: the shape gets the canvas's scale but not the current
        // offset, clip or antialias setting.
        Surface alpha(cairo_image_surface_create(CAIRO_FORMAT_A8, canvas_.width, canvas_.height));
        Context c(cairo_create(alpha.get()));
        cairo_set_antialias(c.get(), CAIRO_ANTIALIAS_NONE);
        cairo_scale(c.get(), canvas_.scale, canvas_.scale);
        appendShape(c.get(), s);
        cairo_fill(c.get());
        cairo_surface_flush(alpha.get());
        const unsigned char* data = cairo_image_surface_get_data(alpha.get());
        const int stride = cairo_image_surface_get_stride(alpha.get());
        std::vector<bool> inside(std::size_t(canvas_.width) * canvas_.height);
        for (int y = 0; y < canvas_.height; ++y)
            for (int x = 0; x < canvas_.width; ++x)
                inside[std::size_t(y) * canvas_.width + x] =
                    data[std::size_t(stride) * y + x] >= kInsideAlpha;
        return inside;
    }

    const Palette& palette(const std::string& w) const {
        auto found = palettes_.find(w);
        if (found == palettes_.end()) fail("no palette named '" + w + "'");
        return found->second;
    }

    // write FILE jpeg QUALITY | mask PATH | dib16 PALETTE | bmp16 PALETTE | ico16 PALETTE | png
    void write() {
        // Called only for its check: writing needs a picture.
        cr();
        const std::string& file = word(1);
        // A plain name keeps the file directly inside the output directory when main joins the
        // two.
        if (file.find('/') != std::string::npos || file == "." || file == "..")
            fail("write takes a plain file name");
        const std::string& form = word(2);
        SkinFile out{file, {}};
        std::string error;
        if (form == "jpeg") {
            expectWords(4);
            if (!encodeJpeg(picture(), integer(3, 1, 100), out.bytes, error)) fail(error);
        } else if (form == "mask") {
            expectWords(4);
            out.bytes = encodeMaskBitmap(canvas_.width, canvas_.height, coverage(shape(word(3))));
        } else if (form == "dib16" || form == "bmp16" || form == "ico16") {
            expectWords(4);
            if (form == "ico16" && (canvas_.width > 255 || canvas_.height > 255))
                fail("an icon is at most 255 pixels wide and high");
            if (form == "dib16")
                out.bytes = encodeDib16(picture(), palette(word(3)));
            else if (form == "bmp16")
                out.bytes = encodeBmp16(picture(), palette(word(3)));
            else
                out.bytes = encodeIco16(picture(), palette(word(3)));
        } else if (form == "png") {
            expectWords(3);
            if (!encodePng(picture(), out.bytes, error)) fail(error);
        } else {
            fail("unknown file form '" + form + "'");
        }
        // Checked after encoding. A name already written, even by an earlier picture, fails the
        // recipe.
        for (const SkinFile& f : files_)
            if (f.name == file) fail("'" + file + "' is written twice");
        files_.push_back(std::move(out));
    }

    void step(const std::string& command) {
        if (command == "picture") {
            // The name only labels the picture for the reader of the recipe.
            std::size_t n = line_->words.size();
            if (n != 4 && n != 5) fail("picture takes NAME W H and an optional scale");
            double scale = n == 5 ? number(4) : 1;
            if (!(scale > 0 && scale <= 64)) fail("the scale runs above 0 up to 64");
            // Width and height are each checked against 1..kMaxSide before the surface is created.
            startPicture(integer(2, 1, kMaxSide), integer(3, 1, kMaxSide), scale);
        } else if (command == "colour") {
            expectWords(3);
            // The value is resolved now, so redefining the source name later leaves this one as it
            // is.
            colours_[name(1)] = colour(word(2));
        } else if (command == "palette") {
            expectWords(2 + 16);
            Palette p{};
            // Shifting drops the alpha byte and leaves the 0xRRGGBB a palette holds.
            for (std::size_t i = 0; i < 16; ++i) p[i] = colour(word(2 + i)) >> 8;
            palettes_[name(1)] = p;
        } else if (command == "offset") {
            expectWords(3);
            cairo_t* c = cr();
            // Offsets do not add up: the matrix is rebuilt as the scale and then one translate. At
            // scale 2, 'offset 10 5' puts user (0,0) at pixel (20,10).
            cairo_identity_matrix(c);
            cairo_scale(c, canvas_.scale, canvas_.scale);
            cairo_translate(c, number(1), number(2));
        } else if (command == "antialias") {
            expectWords(2);
            if (word(1) != "on" && word(1) != "off") fail("antialias is on or off");
            cairo_set_antialias(cr(),
                                word(1) == "on" ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
        } else if (command == "clip") {
            expectWords(2);
            cairo_t* c = cr();
            cairo_new_path(c);
            appendShape(c, shape(word(1)));
            // cairo_clip intersects with any earlier clip, so each 'clip' narrows the area until
            // 'unclip'.
            cairo_clip(c);
        } else if (command == "unclip") {
            expectWords(1);
            cairo_reset_clip(cr());
        } else if (command == "paint") {
            Pattern p = paint(1);
            cairo_set_source(cr(), p.get());
            cairo_paint(cr());
        } else if (command == "fill") {
            const Shape& s = shape(word(1));
            Pattern p = paint(2);
            cairo_t* c = cr();
            cairo_new_path(c);
            appendShape(c, s);
            cairo_set_source(c, p.get());
            cairo_fill(c);
        } else if (command == "stroke") {
            const Shape& s = shape(word(1));
            double width = number(2);
            Pattern p = paint(3);
            cairo_t* c = cr();
            cairo_new_path(c);
            appendShape(c, s);
            // The width is in user units, so it is multiplied by the picture's scale.
            cairo_set_line_width(c, width);
            cairo_set_source(c, p.get());
            cairo_stroke(c);
        } else if (command == "bevel") {
            expectWords(5);
            bevel(shape(word(1)), integer(2, 1, 64), colour(word(3)), colour(word(4)));
        } else if (command == "grain") {
            expectWords(4);
            // The seed must be a whole number from 0 to 2^30. A fixed seed gives the same texture
            // on every run.
            grain(shape(word(1)), integer(2, 1, 64), std::uint32_t(integer(3, 0, 1 << 30)));
        } else if (command == "write") {
            write();
        } else if (command == "rect") {
            // The paint starts at word 5, so a rect can be filled with a gradient as well as a
            // colour.
            fillRect(number(1), number(2), number(3), number(4), paint(5));
        } else if (command == "vgradient" || command == "hgradient") {
            expectWords(7);
            double x = number(1), y = number(2), w = number(3), h = number(4);
            fillRect(x, y, w, h, ramp(command == "vgradient", x, y, w, h));
        } else if (command == "frame") {
            expectWords(7);
            double x = number(1), y = number(2), w = number(3), h = number(4), t = number(5);
            if (t <= 0) fail("a frame is at least one pixel thick");
            cairo_t* c = cr();
            cairo_rectangle(c, x, y, w, h);
            // The inner rectangle is inset by t on every side, and the even-odd rule fills only
            // the ring between the two. Example: 10 10 20 20 with t 2 fills 10..30 minus 12..28.
            cairo_rectangle(c, x + t, y + t, w - 2 * t, h - 2 * t);
            cairo_set_fill_rule(c, CAIRO_FILL_RULE_EVEN_ODD);
            std::uint32_t rgba = colour(word(6));
            setColour(c, rgba);
            cairo_fill(c);
            // Restores the default winding rule so later fills of overlapping contours are not
            // hollowed out.
            cairo_set_fill_rule(c, CAIRO_FILL_RULE_WINDING);
        } else {
            fail("unknown command '" + command + "'");
        }
    }

    std::vector<SkinFile>& files_;
    const Line* line_ = nullptr;
    Canvas canvas_;
    std::map<std::string, Shape> shapes_;
    std::map<std::string, Macro> macros_;
    std::map<std::string, std::uint32_t> colours_;
    std::map<std::string, Palette> palettes_;
};

} // namespace

// Runs the whole recipe into `files`. On any recipe error, or when no file is written, `files` is
// left empty and `error` says why, prefixed with the line number when there is one.
bool runRecipe(const std::string& recipe, std::vector<SkinFile>& files, std::string& error) {
    files.clear();
    // `lines` lives until the run ends, which the macros' pointers into it rely on.
    const std::vector<Line> lines = splitLines(recipe);
    Runner runner(files);
    try {
        runner.run(lines, 0, lines.size(), 0);
        if (files.empty()) throw RecipeError{0, "the recipe writes no file"};
    } catch (const RecipeError& e) {
        error = e.line ? "line " + std::to_string(e.line) + ": " + e.why : e.why;
        files.clear();
        return false;
    }
    return true;
}
