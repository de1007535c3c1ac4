// zavex-nfo render: a whole text drawn with the viewer's font, plain or
// stamped into a skin page by page, as the viewer stamps it.

#include "app/content.h"
#include "app/nfo_payload.h"
#include "app/text_stencil.h"
#include "platform/image.h"
#include "platform/text.h"
#include "platform/window.h"
#include "tools/nfo/commands.h"
#include "tools/nfo/elf_file.h"
#include "tools/nfo/png_writer.h"
#include "tools/nfo/viewer_file.h"

#include "tools/common/files.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using namespace zavex::platform;
using zavex::cli::CommandLine;
using zavex::cli::fail;

namespace {

constexpr unsigned kSkinResourceId = zavex::content::kPictureResourceId;
constexpr int kPlainMargin = 8;

struct RenderCommand {
    std::string nfo;
    std::string out;
    std::string skin;
};

CommandLine renderCommandLine(RenderCommand& o) {
    CommandLine cl("zavex-nfo render", "NFO -o OUT.png [--skin VIEWER|PICTURE.jpg]",
                   "Draws a whole NFO text with the viewer's font into a PNG picture: black\n"
                   "on white, or with --skin as the viewer stamps it into its skin, one\n"
                   "window-sized page below the other until the text ends. Lone LF line\n"
                   "ends become CR LF; UTF-8 and tabs are reported.");
    cl.positional("NFO", &o.nfo, true, "the text (code page 437)");
    cl.text("out", 'o', "OUT.png", &o.out, "the picture to write (required)");
    cl.text("skin", 0, "FILE", &o.skin,
            "a built viewer (its skin picture is used) or a JPEG picture");
    return cl;
}

// Lines and columns as the text drawing lays them out: a break at CR LF, a
// lone CR or a lone LF; '&' takes no cell unless doubled.
struct TextExtent {
    int lines = 0;
    int columns = 0;
};

TextExtent measure(const std::vector<std::uint8_t>& text) {
    TextExtent extent;
    int column = 0;
    bool open = false; // a line with something on it, or not yet ended
    for (std::size_t i = 0; i < text.size(); ++i) {
        const std::uint8_t c = text[i];
        if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            ++extent.lines;
            column = 0;
            open = false;
            continue;
        }
        open = true;
        if (c == '&') {
            if (i + 1 < text.size() && text[i + 1] == '&')
                ++i;
            else
                continue;
        }
        extent.columns = std::max(extent.columns, ++column);
    }
    if (open) ++extent.lines;
    return extent;
}

bool renderPlain(const std::vector<std::uint8_t>& text, zavex::files::OutputFile& out,
                 std::string& error) {
    const TextExtent extent = measure(text);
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
    PngWriter png;
    if (!png.begin(out, width, height, PngWriter::Kind::Mono, error)) return false;
    for (int y = 0; y < height; ++y)
        if (!png.row(page.monoRow(y))) break;
    return png.finish(error);
}

// The skin picture from a JPEG file or from a built viewer's resources.
bool loadSkin(const std::string& path, Surface& picture, std::string& error) {
    std::vector<std::uint8_t> bytes;
    if (!zavex::files::readWholeFile(path, bytes, error, kMaxViewerBytes)) return false;
    std::span<const std::uint8_t> jpeg = bytes;
    ViewerFile viewer;
    if (isElf(bytes) || (bytes.size() >= 2 && bytes[0] == 'M' && bytes[1] == 'Z')) {
        if (!readViewerFile(path, viewer, error)) return false;
        jpeg = viewer.find(ResourceType::RcData, kSkinResourceId);
        if (jpeg.empty()) {
            error = "'" + path + "' carries no skin picture";
            return false;
        }
    } else if (bytes.size() < 3 || bytes[0] != 0xFF || bytes[1] != 0xD8 || bytes[2] != 0xFF) {
        error = "'" + path + "' is neither a JPEG picture nor a built viewer";
        return false;
    }
    try {
        picture = decodeJpeg(jpeg);
    } catch (const ImageError& e) {
        error = "'" + path + "': the skin picture cannot be decoded: " + e.what();
        return false;
    }
    return true;
}

// Each page is a frame of the viewer at a scroll position one page further
// down: the picture as the window paints it, the text area composed over the
// picture under it and presented as the viewer presents it.
bool renderSkin(const std::vector<std::uint8_t>& text, const Surface& picture,
                zavex::files::OutputFile& out, std::string& error) {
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
        std::min(stencil.height(), textRect.top + measure(text).lines * Font::kCellHeight);
    const int pages = std::max(1, (drawn + rowsPerPage - 1) / rowsPerPage);

    Surface frame = Surface::colour(W, H);
    Surface compose = Surface::colour(w, h);
    DrawContext frameDc(&frame), composeDc(&compose);
    DrawContext pictureDc(const_cast<Surface*>(&picture));
    PngWriter png;
    if (!png.begin(out, W, H * pages, PngWriter::Kind::Rgb, error)) return false;
    std::vector<std::uint8_t> rgb(std::size_t(W) * 3);
    for (int page = 0; page < pages; ++page) {
        blit(frameDc, 0, 0, picture.width(), picture.height(), pictureDc, 0, 0, SRCCOPY);
        blit(composeDc, 0, 0, w, h, pictureDc, textRect.left, textRect.top, SRCCOPY);
        stampText(composeDc, maskDc, textRect, std::uint32_t(page * rowsPerPage));
        blit(frameDc, textRect.left, textRect.top, w - 10, h - 15, composeDc, 0, 0, SRCCOPY);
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
    if (measure(text).lines > kMaxTextLines)
        return fail(program, "'" + o.nfo + "' has " + std::to_string(measure(text).lines) +
                                 " lines; at most " + std::to_string(kMaxTextLines) + " are drawn");
    Surface picture;
    if (!o.skin.empty() && !loadSkin(o.skin, picture, error)) return fail(program, error);

    zavex::files::OutputFile out;
    if (!out.open(o.out, error)) return fail(program, error);
    const bool done =
        o.skin.empty() ? renderPlain(text, out, error) : renderSkin(text, picture, out, error);
    if (!done) {
        out.discard();
        return fail(program, "'" + o.out + "': " + error);
    }
    if (!out.commit(error)) return fail(program, error);
    return zavex::cli::kExitOk;
}
