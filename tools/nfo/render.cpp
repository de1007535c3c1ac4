// SPDX-License-Identifier: GPL-3.0-or-later
// zavex-nfo render: a whole text drawn with the viewer's font, plain or
// stamped into a skin page by page, as the viewer stamps it.

#include "app/content.h"
#include "app/nfo_payload.h"
#include "app/text_stencil.h"
#include "platform/image.h"
#include "platform/text.h"
#include "platform/window.h"
#include "tools/nfo/commands.h"
#include "tools/nfo/content_checks.h"
#include "tools/nfo/elf_file.h"
#include "tools/nfo/nfo_text.h"
#include "tools/nfo/png_skin.h"
#include "tools/nfo/png_writer.h"
#include "tools/nfo/viewer_file.h"

#include "tools/common/files.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace zavex::platform;
using zavex::cli::CommandLine;
using zavex::cli::fail;

namespace {

constexpr unsigned kSkinResourceId = zavex::content::kPictureResourceId;
constexpr int kPlainMargin = 8;
// The tallest picture written unless --height says otherwise: common
// picture programs refuse taller ones (ImageMagick's default policy on
// Debian stops at 16000 pixels), and a 65536-line text would be 524296.
constexpr std::int64_t kDefaultMaxHeight = 16000;
constexpr std::int64_t kMaxHeight = std::int64_t(kMaxTextLines) * 8 + 2 * kPlainMargin;
// --size: a plain text's first screen, as a text-mode PC shows it.
constexpr int kScreenLines = 25;

struct RenderCommand {
    std::string nfo;
    std::string out;
    std::string skin;
    std::int64_t lines = 0; // 0: all
    std::int64_t height = kDefaultMaxHeight;
    std::int64_t size = 0; // 0: full size, pages below each other
};

CommandLine renderCommandLine(RenderCommand& o) {
    CommandLine cl("zavex-nfo render",
                   "NFO -o OUT.png [--skin VIEWER|PICTURE] [--lines N] [--height PX]\n"
                   "       [--size PX]",
                   "Draws an NFO text with the viewer's font into a PNG picture: black on\n"
                   "white, or with --skin as the viewer stamps it into its skin, one\n"
                   "window-sized page below the other until the text ends. A picture is at\n"
                   "most --height pixels high: a longer text is drawn as far as whole lines\n"
                   "(or pages) fit, and a note says where it stops. With --size, only the top\n"
                   "of the text (the first page on the skin, or the first 25 lines) is drawn,\n"
                   "scaled down to fit a square of that side, as thumbnails are. Lone LF\n"
                   "line ends become CR LF; UTF-8 and tabs are reported.");
    cl.positional("NFO", &o.nfo, true, "the text (code page 437)");
    cl.text("out", 'o', "OUT.png", &o.out,
            "the picture to write (required; - for standard output)");
    cl.text("skin", 0, "FILE", &o.skin,
            "a built viewer (its skin picture is used), or a skin as make takes it (JPEG, PNG)");
    cl.integer("lines", "N", &o.lines, 1, kMaxTextLines, "lines",
               "draw only the text's first N lines");
    cl.integer("height", "PX", &o.height, 300, kMaxHeight, "pixels",
               "the tallest picture to write (default 16000)");
    cl.integer("size", "PX", &o.size, 8, 4096, "pixels",
               "draw the top of the text within PX x PX pixels");
    cl.exclusive({"size", "height"});
    return cl;
}

// The first `lines` lines of text (all of it when it has no more).
std::vector<std::uint8_t> firstLines(const std::vector<std::uint8_t>& text, std::int64_t lines) {
    std::int64_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r' && text[i] != '\n') continue;
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        if (++seen == lines) return {text.begin(), text.begin() + long(i + 1)};
    }
    return text;
}

// A colour picture scaled down by area averaging to fit within side x side
// (never up), keeping its proportions.
Surface fitWithin(const Surface& big, int side) {
    const double scale = std::min({1.0, double(side) / big.width(), double(side) / big.height()});
    const int w = std::max(1, int(std::lround(big.width() * scale)));
    const int h = std::max(1, int(std::lround(big.height() * scale)));
    Surface small = Surface::colour(w, h);
    for (int y = 0; y < h; ++y) {
        const int y0 = int(std::int64_t(y) * big.height() / h);
        const int y1 = std::max(y0 + 1, int(std::int64_t(y + 1) * big.height() / h));
        for (int x = 0; x < w; ++x) {
            const int x0 = int(std::int64_t(x) * big.width() / w);
            const int x1 = std::max(x0 + 1, int(std::int64_t(x + 1) * big.width() / w));
            std::uint64_t sum[3] = {0, 0, 0};
            for (int sy = y0; sy < y1; ++sy)
                for (int sx = x0; sx < x1; ++sx) {
                    const std::uint32_t p = big.colourRow(sy)[sx];
                    sum[0] += (p >> 16) & 0xFF;
                    sum[1] += (p >> 8) & 0xFF;
                    sum[2] += p & 0xFF;
                }
            const std::uint64_t n = std::uint64_t(y1 - y0) * std::uint64_t(x1 - x0);
            small.colourRow(y)[x] =
                std::uint32_t((sum[0] / n) << 16 | (sum[1] / n) << 8 | sum[2] / n);
        }
    }
    return small;
}

bool writeColour(const Surface& picture, zavex::files::OutputFile& out, std::string& error) {
    PngWriter png;
    if (!png.begin(out, picture.width(), picture.height(), PngWriter::Kind::kRgb, error))
        return false;
    std::vector<std::uint8_t> rgb(std::size_t(picture.width()) * 3);
    for (int y = 0; y < picture.height(); ++y) {
        const std::uint32_t* row = picture.colourRow(y);
        for (int x = 0; x < picture.width(); ++x) {
            rgb[std::size_t(x) * 3] = std::uint8_t(row[x] >> 16);
            rgb[std::size_t(x) * 3 + 1] = std::uint8_t(row[x] >> 8);
            rgb[std::size_t(x) * 3 + 2] = std::uint8_t(row[x]);
        }
        if (!png.row(rgb.data())) break;
    }
    return png.finish(error);
}

// The text black on white, every line of it.
Surface drawPlain(const std::vector<std::uint8_t>& text) {
    const TextExtent extent = measureNfoText(text);
    const int width = 2 * kPlainMargin + std::max(1, extent.columns) * Font::kCellWidth;
    const int height = 2 * kPlainMargin + std::max(1, extent.lines) * Font::kCellHeight;
    Surface page = Surface::mono(width, height);
    DrawContext dc(&page);
    fillRect(dc, page.bounds(), kWhite);
    dc.selectFont(&terminalFont());
    dc.setBackgroundMode(BackgroundMode::Transparent);
    dc.setTextColour(kBlack);
    drawText(dc, reinterpret_cast<const char*>(text.data()), int(text.size()),
             {kPlainMargin, kPlainMargin, width - kPlainMargin, height - kPlainMargin},
             kDrawTextDefault);
    return page;
}

bool renderPlain(const std::vector<std::uint8_t>& text, zavex::files::OutputFile& out,
                 std::string& error) {
    const Surface page = drawPlain(text);
    PngWriter png;
    if (!png.begin(out, page.width(), page.height(), PngWriter::Kind::kMono, error)) return false;
    for (int y = 0; y < page.height(); ++y)
        if (!png.row(page.monoRow(y))) break;
    return png.finish(error);
}

// The plain text's first screen as a thumbnail.
bool renderPlainThumbnail(const std::vector<std::uint8_t>& text, int side,
                          zavex::files::OutputFile& out, std::string& error) {
    const Surface page = drawPlain(firstLines(text, kScreenLines));
    Surface colour = Surface::colour(page.width(), page.height());
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x)
            colour.colourRow(y)[x] = (page.monoRow(y)[x / 8] >> (7 - x % 8)) & 1 ? 0xFFFFFF : 0;
    return writeColour(fitWithin(colour, side), out, error);
}

// The skin picture from a JPEG file or from a built viewer's resources,
// checked as make checks a skin: what render draws, a viewer can show.
bool loadSkin(const std::string& path, Surface& picture, std::string& error) {
    std::vector<std::uint8_t> bytes;
    if (!zavex::files::readWholeFile(path, bytes, error, kMaxViewerBytes)) return false;
    std::span<const std::uint8_t> jpeg = bytes;
    ViewerFile viewer;
    std::vector<std::uint8_t> fromPng, mask;
    if (isElf(bytes) || (bytes.size() >= 2 && bytes[0] == 'M' && bytes[1] == 'Z')) {
        if (!readViewerFile(path, viewer, error)) return false;
        jpeg = viewer.find(ResourceType::RcData, kSkinResourceId);
        if (jpeg.empty()) {
            error = "'" + path + "' carries no skin picture";
            return false;
        }
    } else if (isPng(bytes)) {
        // The skin make would write from it.
        if (!skinFromPng(path, bytes, fromPng, mask, error)) return false;
        jpeg = fromPng;
    } else if (!isJpeg(bytes)) {
        error = "'" + path + "' is neither a JPEG or PNG picture nor a built viewer";
        return false;
    }
    return checkSkin(path, jpeg, picture, error);
}

// Each page is a frame of the viewer at a scroll position one page further
// down: the picture as the window paints it, the text area composed over the
// picture under it and presented as the viewer presents it. At most
// maxPages pages are drawn (pages tells how many the text has); with
// thumbnail, only the first, fitted within thumbnail x thumbnail.
bool renderSkin(const std::vector<std::uint8_t>& text, const Surface& picture, int maxPages,
                int thumbnail, int& pages, zavex::files::OutputFile& out, std::string& error) {
    const int W = dialogUnitsToPixelsX(342), H = dialogUnitsToPixelsY(177);
    const Rect textRect = textRectFor({0, 0, W, H});
    const int w = textRect.width(), h = textRect.height();

    std::string zeroEnded(text.begin(), text.end());
    const std::int32_t lineCount = countNfoLines(zeroEnded.c_str());
    Surface stencil = renderTextStencil(zeroEnded.c_str(), lineCount, textRect);
    DrawContext maskDc(&stencil);
    const int rowsPerPage = visibleStencilRows(textRect);
    // The lines are drawn a cell apart in a stencil sized a pitch apart: the
    // pages end with the last drawn line, where the viewer's scroller turns.
    const int drawn =
        std::min(stencil.height(), textRect.top + measureNfoText(text).lines * Font::kCellHeight);
    pages = std::max(1, (drawn + rowsPerPage - 1) / rowsPerPage);
    const int written = thumbnail ? 1 : std::min(pages, maxPages);

    Surface frame = Surface::colour(W, H);
    Surface compose = Surface::colour(w, h);
    DrawContext frameDc(&frame), composeDc(&compose);
    DrawContext pictureDc(const_cast<Surface*>(&picture));
    auto drawPage = [&](int page) {
        blit(frameDc, 0, 0, picture.width(), picture.height(), pictureDc, 0, 0, SRCCOPY);
        blit(composeDc, 0, 0, w, h, pictureDc, textRect.left, textRect.top, SRCCOPY);
        stampText(composeDc, maskDc, textRect, std::uint32_t(page * rowsPerPage));
        blit(frameDc, textRect.left, textRect.top, w - 10, h - 15, composeDc, 0, 0, SRCCOPY);
    };
    if (thumbnail) {
        drawPage(0);
        return writeColour(fitWithin(frame, thumbnail), out, error);
    }
    PngWriter png;
    if (!png.begin(out, W, H * written, PngWriter::Kind::kRgb, error)) return false;
    std::vector<std::uint8_t> rgb(std::size_t(W) * 3);
    for (int page = 0; page < written; ++page) {
        drawPage(page);
        for (int y = 0; y < H; ++y) {
            const std::uint32_t* row = frame.colourRow(y);
            for (int x = 0; x < W; ++x) {
                rgb[std::size_t(x) * 3] = std::uint8_t(row[x] >> 16);
                rgb[std::size_t(x) * 3 + 1] = std::uint8_t(row[x] >> 8);
                rgb[std::size_t(x) * 3 + 2] = std::uint8_t(row[x]);
            }
            if (!png.row(rgb.data())) return png.finish(error);
        }
    }
    return png.finish(error);
}

} // namespace

void helpRender(std::FILE* to, zavex::cli::HelpPart part) {
    RenderCommand o;
    renderCommandLine(o).printHelp(to, part);
}

int runRender(int argc, char** argv) {
    const char* program = "zavex-nfo render";
    RenderCommand o;
    CommandLine cl = renderCommandLine(o);
    if (auto code = cl.parse(argc, argv)) return *code;
    if (o.out.empty()) return cl.usageError("no output file given (-o OUT.png)");
    std::vector<std::string> inputs{o.nfo};
    if (!o.skin.empty()) inputs.push_back(o.skin);
    std::string error;
    if (!zavex::files::checkOutputIsNotInput(inputs, o.out, error)) return fail(program, error);

    std::vector<std::uint8_t> text;
    if (!readNfoText(program, o.nfo, kMaxTextFileBytes, text, error)) return fail(program, error);
    if (text.empty()) return fail(program, "'" + o.nfo + "' is empty");
    if (std::find(text.begin(), text.end(), 0) != text.end())
        return fail(program, "'" + o.nfo + "' contains a zero byte, where the viewer would end it");
    if (measureNfoText(text).lines > kMaxTextLines)
        return fail(program, "'" + o.nfo + "' has " + std::to_string(measureNfoText(text).lines) +
                                 " lines; at most " + std::to_string(kMaxTextLines) + " are drawn");
    if (o.lines) text = firstLines(text, o.lines);
    Surface picture;
    if (!o.skin.empty() && !loadSkin(o.skin, picture, error)) return fail(program, error);

    // A plain text taller than the picture may be is cut after the last
    // line that fits; on the skin, after the last page.
    std::string note;
    const std::int64_t lines = measureNfoText(text).lines;
    const std::int64_t fitting = (o.height - 2 * kPlainMargin) / Font::kCellHeight;
    if (o.skin.empty() && !o.size && lines > fitting) {
        text = firstLines(text, fitting);
        note = "drew the first " + std::to_string(fitting) + " of its " + std::to_string(lines) +
               " lines";
    }
    zavex::files::OutputFile out;
    if (!out.open(o.out, error)) return fail(program, error);
    bool done = false;
    if (o.skin.empty()) {
        done = o.size ? renderPlainThumbnail(text, int(o.size), out, error)
                      : renderPlain(text, out, error);
    } else {
        const int maxPages = int(o.height / dialogUnitsToPixelsY(177));
        int pages = 0;
        done = renderSkin(text, picture, maxPages, int(o.size), pages, out, error);
        if (done && !o.size && pages > maxPages)
            note = "drew the first " + std::to_string(maxPages) + " of its " +
                   std::to_string(pages) + " pages";
    }
    if (!done) {
        out.discard();
        return fail(program, "'" + o.out + "': " + error);
    }
    if (!out.commit(error)) return fail(program, error);
    if (!note.empty())
        std::fprintf(stderr,
                     "%s: '%s': %s: a picture is at most %lld pixels high (--height; --lines "
                     "draws fewer lines)\n",
                     program, o.nfo.c_str(), note.c_str(), static_cast<long long>(o.height));
    return zavex::cli::kExitOk;
}
