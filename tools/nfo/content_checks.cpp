// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/nfo/content_checks.h"

#include "app/viewer_dialog.h"
#include "app/viewer_music.h"
#include "app/window_shape.h"
#include "archive/imp_archive.h"
#include "archive/memory_stream.h"
#include "common/byte_order.h"
#include "packer/imp_writer.h"
#include "platform/image.h"
#include "platform/window.h"
#include "player/player.h"
#include "tools/common/mask_bitmap.h"
#include "xm/loader.h"
#include "xm/song.h"
#include "xm/song_life.h"
#include "xm/xm_format.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <utility>

using namespace zavex::platform;

namespace {

std::string quoted(const std::string& path) {
    return "'" + path + "'";
}

// For example sizeText(640, 480) gives "640 x 480", the form every size message uses.
std::string sizeText(int width, int height) {
    return std::to_string(width) + " x " + std::to_string(height);
}

// What the JPEG's headers say: its frame kind, size and components.
struct JpegLayout {
    int frameMarker = -1; // 0xC0 baseline, 0xC2 progressive, ...
    // Left at zero unless a frame header was read, which frameMarker >= 0 tells.
    int width = 0, height = 0, components = 0;
};

// True when the last two bytes are the FF D9 end-of-image marker; any bytes trailing after it make
// this false.
bool endsWithEndMarker(std::span<const std::uint8_t> b) {
    return b.size() >= 2 && b[b.size() - 2] == 0xFF && b[b.size() - 1] == 0xD9;
}

// Walks the marker segments up to the picture data; false with a reason
// when they do not hold together. What follows, the picture data, is the
// decoder's to judge: it knows stuffed bytes and restart markers from damage.
bool readJpegLayout(std::span<const std::uint8_t> b, JpegLayout& layout, std::string& reason) {
    // Starts past the FF D8 start-of-image marker that isJpeg has already checked.
    std::size_t at = 2;
    while (at < b.size()) {
        // Each pass must land on a marker's FF; anything else means stray bytes between segments.
        if (b[at] != 0xFF) {
            reason = "is damaged (bytes between its markers)";
            return false;
        }
        while (at < b.size() && b[at] == 0xFF) ++at; // fill bytes
        // Running out inside fill bytes leaves the loop and takes the end-of-file reason below.
        if (at >= b.size()) break;
        const std::uint8_t marker = b[at++];
        // End of image before any start-of-scan: the headers never reach picture data.
        if (marker == 0xD9) {
            reason = "ends before its picture data";
            return false;
        }
        // TEM and the restart markers RST0 to RST7 carry no length field, so the walk moves
        // straight on to the next marker.
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;
        if (at + 2 > b.size()) break;
        // The big-endian length counts its own two bytes, so 0 and 1 cannot be real; bytes 00 11
        // give 17, of which 15 are payload.
        const std::size_t length = std::size_t(b[at]) << 8 | b[at + 1];
        if (length < 2) {
            reason = "is damaged (a header segment of length " + std::to_string(length) + ")";
            return false;
        }
        // A segment running past the end stops the walk; the reason below then tells a damaged
        // file from a cut one.
        if (at + length > b.size()) break;
        const std::uint8_t* segment = b.data() + at + 2;
        // The start-of-frame markers C0 to CF, leaving out C4, C8 and CC (DHT, JPG and DAC), which
        // share that range.
        const bool frame =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        // Only the first frame header is taken; later ones are stepped over like any other
        // segment.
        if (frame && layout.frameMarker < 0) {
            // Eight bytes are the two length bytes, the precision, two for height, two for width
            // and the component count.
            if (length < 8) {
                reason = "is damaged (its frame header is too short)";
                return false;
            }
            layout.frameMarker = marker;
            // segment[0] is the sample precision, which no check uses; height comes before width,
            // both big-endian.
            layout.height = segment[1] << 8 | segment[2];
            layout.width = segment[3] << 8 | segment[4];
            layout.components = segment[5];
        }
        // The start-of-scan segment ends the walk, since the picture data follows it; it counts as
        // success only after a frame header.
        if (marker == 0xDA) {
            if (layout.frameMarker >= 0) return true;
            reason = "is damaged (picture data before its frame header)";
            return false;
        }
        at += length;
    }
    // A file cut inside its headers with no final FF D9 is called cut short; one that does end in
    // FF D9 must have a segment length that overshoots.
    reason = endsWithEndMarker(b) ? "is damaged (a header segment runs past the file's end)"
                                  : "is cut short (it ends inside its headers)";
    return false;
}

// attachResource asks for the archive under check, whatever its number.
std::span<const std::uint8_t> archiveUnderCheck;
// The resource number is ignored: whatever is asked for, the archive under check answers.
std::span<const std::uint8_t> lookUpArchiveUnderCheck(std::uint32_t) {
    return archiveUnderCheck;
}
// The lookup handed out is a plain function, so the archive it serves travels in this file-wide
// span.
ResourceLookup lookUp(std::span<const std::uint8_t> archive) {
    archiveUnderCheck = archive;
    return lookUpArchiveUnderCheck;
}
// Installs the archive as the resource source for its lifetime; as the span is a single global, a
// second live instance would redirect the first one's lookups.
struct ArchiveAsResource {
    explicit ArchiveAsResource(std::span<const std::uint8_t> archive) : lookup(lookUp(archive)) {}
    // The destructor body runs before the lookup member is destroyed, so the span is emptied
    // first.
    ~ArchiveAsResource() { archiveUnderCheck = {}; }
    ArchiveAsResource(const ArchiveAsResource&) = delete;
    ArchiveAsResource& operator=(const ArchiveAsResource&) = delete;

private:
    ScopedResourceLookup lookup;
};

bool nearWhite(std::uint32_t colour) {
    // low is the floor each of the three low colour bytes must reach; the top byte plays no part,
    // and one byte below its floor makes the colour not near white.
    const std::uint32_t low = ViewerDialog::kMaskColour - ViewerDialog::kMaskTolerance;
    for (int shift : {0, 8, 16})
        if (((colour >> shift) & 0xFF) < ((low >> shift) & 0xFF)) return false;
    return true;
}

const char* bmpProblem(BmpStatus status) {
    switch (status) {
    case BmpStatus::kOk:
        return "";
    case BmpStatus::kTruncated:
        return "is cut short (its header, colour table or pixels run past its end)";
    case BmpStatus::kBadHeader:
        return "is not a BMP picture";
    case BmpStatus::kUnsupported:
        return "is a BMP of a kind the viewer does not read (compressed or of an odd depth)";
    }
    // Reached only for a status outside the listed values.
    return "is not a BMP picture";
}

// Decodes a BMP the user named, or says in error what is wrong with it.
bool decodeBmpFile(const std::string& path, std::span<const std::uint8_t> bmp, BmpImage& image,
                   std::string& error) {
    // Tested before decoding, so an empty file gets its own message rather than a decoder status.
    if (bmp.empty()) {
        error = quoted(path) + " is empty";
        return false;
    }
    image = decodeBmp(bmp);
    if (image.status != BmpStatus::kOk) {
        error = quoted(path) + " " + bmpProblem(image.status);
        return false;
    }
    return true;
}

} // namespace

int windowWidth() {
    // The dialog template gives its size in dialog units; the conversion yields the pixel width a
    // skin must at least cover.
    return dialogUnitsToPixelsX(ViewerDialog::dialogTemplate().cx);
}

int windowHeight() {
    return dialogUnitsToPixelsY(ViewerDialog::dialogTemplate().cy);
}

bool isJpeg(std::span<const std::uint8_t> bytes) {
    // FF D8 is the start-of-image marker, and the FF after it opens the next marker.
    return bytes.size() >= 4 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF;
}

bool checkSkin(const std::string& path, std::span<const std::uint8_t> jpeg, Surface& picture,
               std::string& error) {
    if (jpeg.empty()) {
        error = quoted(path) + " is empty";
        return false;
    }
    if (!isJpeg(jpeg)) {
        error = quoted(path) + " is not a JPEG picture";
        return false;
    }
    JpegLayout layout;
    std::string reason;
    // A failed header walk does not stop the check yet: the decoder runs first, and its error, if
    // any, is the one reported.
    const bool laidOut = readJpegLayout(jpeg, layout, reason);
    // The header checks below rely on the walked layout, so they run only when it succeeded; only
    // C0 passes, and C2 is named progressive.
    if (laidOut && layout.frameMarker != 0xC0) {
        error = quoted(path) + " is not a baseline JPEG (" +
                (layout.frameMarker == 0xC2 ? std::string("progressive") : "not baseline") +
                "); save it as a baseline JPEG";
        return false;
    }
    if (laidOut && layout.components != 1 && layout.components != 3) {
        error = quoted(path) + " has " + std::to_string(layout.components) +
                " colour components; the viewer takes a colour (3) or grey (1) picture";
        return false;
    }
    // Either side falling short of the window's pixel size rejects the skin.
    if (laidOut && (layout.width < windowWidth() || layout.height < windowHeight())) {
        error = quoted(path) + " is " + sizeText(layout.width, layout.height) +
                " pixels; the skin must be at least as large as the window, " +
                sizeText(windowWidth(), windowHeight());
        return false;
    }
    // kMaxSkinSide bounds each side alone: a 5000 x 300 picture fails on its width.
    if (laidOut && (layout.width > kMaxSkinSide || layout.height > kMaxSkinSide)) {
        error = quoted(path) + " is " + sizeText(layout.width, layout.height) +
                " pixels; a skin is at most " + sizeText(kMaxSkinSide, kMaxSkinSide);
        return false;
    }
    // The decoder judges the picture data and says what it finds; only a
    // file without the end marker is called cut short.
    const char* cut = endsWithEndMarker(jpeg) ? "" : " (it has no end marker)";
    std::string warning;
    try {
        // Failures come as ImageError; problems the decoder gets past come back in warning.
        picture = decodeJpeg(jpeg, &warning);
    } catch (const ImageError& e) {
        // Example: a file lacking FF D9 whose decode fails reads "'x.jpg' is cut short (it has no
        // end marker): " followed by the decoder's text.
        error = quoted(path) +
                (*cut ? " is cut short" + std::string(cut) + ": " : " does not decode: ") +
                e.what();
        return false;
    }
    // The picture decoded but its headers did not hold together, so the walk's reason is given.
    if (!laidOut) {
        error = quoted(path) + " " + reason;
        return false;
    }
    // Any warning rejects the skin, even though a picture came out.
    if (!warning.empty()) {
        error = quoted(path) + (*cut ? " is cut short" + std::string(cut) : " is damaged") +
                ": the JPEG decoder reports \"" + warning + "\"";
        return false;
    }
    return true;
}

bool checkMask(const std::string& path, std::span<const std::uint8_t> bmp, int skinWidth,
               int skinHeight, std::vector<std::uint8_t>& mask, std::string& error) {
    BmpImage image;
    if (!decodeBmpFile(path, bmp, image, error)) return false;
    // The depth is read from the raw file at offset 28 (biBitCount, 14 bytes into the info header
    // after the 14-byte file header), as the decoded surface no longer shows it.
    const unsigned bits = le16(bmp.data() + 28);
    if (bits != 1) {
        error = quoted(path) + " has " + std::to_string(bits) +
                " bits per pixel; the mask must be a one-bit BMP";
        return false;
    }
    const Surface& s = image.surface;
    // The mask must match the skin pixel for pixel, not just cover the window.
    if (s.width() != skinWidth || s.height() != skinHeight) {
        error = quoted(path) + " is " + sizeText(s.width(), s.height()) +
                " pixels; the mask must have the skin's size, " + sizeText(skinWidth, skinHeight);
        return false;
    }
    // One flag per pixel, row by row: anything not near white is inside.
    std::vector<bool> inside(std::size_t(s.width()) * s.height());
    for (int y = 0; y < s.height(); ++y)
        for (int x = 0; x < s.width(); ++x)
            inside[std::size_t(y) * s.width() + x] = !nearWhite(s.colourRow(y)[x]);
    // The result is re-encoded, so what is packed is encodeMaskBitmap's form, not the user's file.
    mask = encodeMaskBitmap(s.width(), s.height(), inside);
    return true;
}

std::vector<std::uint8_t> maskFromSkin(const Surface& picture) {
    const int w = picture.width(), h = picture.height();
    // Every pixel starts inside; only near-white pixels reached from the border are turned
    // outside.
    std::vector<bool> inside(std::size_t(w) * h, true);
    // Flood the near-white pixels from the border inwards, four ways.
    std::vector<std::pair<int, int>> todo;
    // A pixel already outside is skipped, so each is pushed at most once and the fill ends.
    auto visit = [&](int x, int y) {
        const std::size_t i = std::size_t(y) * w + x;
        if (!inside[i] || !nearWhite(picture.colourRow(y)[x])) return;
        inside[i] = false;
        todo.emplace_back(x, y);
    };
    // Border pixels seed the fill; corners are visited twice, which the guard in visit absorbs.
    for (int x = 0; x < w; ++x) visit(x, 0), visit(x, h - 1);
    for (int y = 0; y < h; ++y) visit(0, y), visit(w - 1, y);
    while (!todo.empty()) {
        const auto [x, y] = todo.back();
        todo.pop_back();
        if (x > 0) visit(x - 1, y);
        if (x + 1 < w) visit(x + 1, y);
        if (y > 0) visit(x, y - 1);
        if (y + 1 < h) visit(x, y + 1);
    }
    return encodeMaskBitmap(w, h, inside);
}

std::size_t visibleMaskPixels(std::span<const std::uint8_t> mask) {
    const BmpImage image = decodeBmp(mask);
    // A mask that does not decode counts as leaving nothing visible.
    if (image.status != BmpStatus::kOk) return 0;
    const Surface& s = image.surface;
    std::size_t visible = 0;
    // Only the part shared by mask and window counts: were the window 400 x 300, a 500 x 500 mask
    // has only its first 300 rows of 400 pixels counted.
    for (int y = 0; y < std::min(s.height(), windowHeight()); ++y)
        for (int x = 0; x < std::min(s.width(), windowWidth()); ++x)
            visible += !nearWhite(s.colourRow(y)[x]);
    return visible;
}

bool packMask(const std::string& path, std::span<const std::uint8_t> mask,
              std::vector<std::uint8_t>& archive, std::string& error) {
    PackOptions options;
    // The member name; every other option keeps its default.
    options.name = "mask.bmp";
    archive = packImp(mask, options);
    int width = 0, height = 0;
    // Reads the packed mask back as the viewer would; only whether a size is found matters, not
    // the size itself.
    if (!archivedMaskSize(archive, width, height)) {
        error = quoted(path) + ": the packed mask does not read back as a bitmap";
        return false;
    }
    return true;
}

bool archivedMaskSize(std::span<const std::uint8_t> archive, int& width, int& height) {
    // Serves archive as the resource source until this function returns.
    ArchiveAsResource resource(archive);
    ArchivedBitmap bitmap;
    if (!bitmap.loadBitmapResource(ViewerDialog::kMaskResourceId)) return false;
    width = bitmap.width;
    // A negative BMP height marks a top-down bitmap, so only its magnitude is the height.
    height = bitmap.height < 0 ? -bitmap.height : bitmap.height;
    return true;
}

bool packSong(const std::string& path, std::span<const std::uint8_t> xm,
              std::vector<std::uint8_t>& archive, std::vector<std::string>& repairs,
              std::string& error, std::function<void(std::size_t, std::size_t)> progress) {
    if (xm.empty()) {
        error = quoted(path) + " is empty";
        return false;
    }
    // Files shorter than the magic, or starting with other bytes, are turned away before any
    // packing.
    if (xm.size() < kXmMagicLength || std::memcmp(xm.data(), kXmMagic, kXmMagicLength) != 0) {
        error = quoted(path) + " is not an XM song (no \"" + kXmMagic + "\" at its start)";
        return false;
    }
    PackOptions options;
    options.name = "song.xm";
    options.progress = std::move(progress);
    archive = packImp(xm, options);

    // Loaded back through the viewer's own input callbacks over the archive.
    ArchiveAsResource resource(archive);
    // Routes the loader's file reads through the resource functions, which read from the archive
    // installed just above.
    setFileCallbacks(openResourceFile, closeResourceFile, readResourceFile, seekResourceFile,
                     tellResourceFile);
    InputFile* input = openInput(InputName(ViewerMusic::kSongResourceId));
    // calloc hands back a zeroed song, released below with freeSong.
    auto* song = static_cast<XmSong*>(std::calloc(1, sizeof(XmSong)));
    bool loaded = false;
    if (input && song) {
        // The song's next and prev point at itself before readXmSong fills it.
        song->next = song->prev = song;
        loaded = readXmSong(song, input);
    }
    // Closed while the callbacks still point at the resource functions; only then are they
    // cleared.
    if (input) closeInput(input);
    setFileCallbacks(nullptr, nullptr, nullptr, nullptr, nullptr);
    // The resource reader's archive and memory file are reset whether or not the load worked, so
    // nothing of this archive is left for the next load.
    delete currentArchive;
    currentArchive = nullptr;
    memoryFile = MemoryFile{};
    if (!song) {
        error = "out of memory loading " + quoted(path);
        return false;
    }
    if (!loaded) {
        // The loader's own error code is turned into words.
        error = quoted(path) + " is not an XM song the viewer's player can load: " +
                describeLoadError(song->loadError);
        freeSong(song);
        return false;
    }
    // Walks all 32 bits, 1 up to 1 << 31, after which the shift yields 0 and ends the loop;
    // loaderRepairs of 5 gives lines for bits 1 and 4.
    for (std::uint32_t bit = 1; bit != 0; bit <<= 1) {
        if (!(song->loaderRepairs & bit)) continue;
        const char* text = describeRepair(bit);
        // A set bit that describeRepair has no text for still gets a line.
        repairs.push_back(text ? text : "an unnamed repair");
    }
    freeSong(song);
    return true;
}

bool checkFace(const std::string& path, std::span<const std::uint8_t> bmp,
               std::vector<std::uint8_t>& dib, std::string& error) {
    BmpImage image;
    if (!decodeBmpFile(path, bmp, image, error)) return false;
    // Exactly kFaceSide on both sides, 13 x 13.
    if (image.surface.width() != kFaceSide || image.surface.height() != kFaceSide) {
        error = quoted(path) + " is " + sizeText(image.surface.width(), image.surface.height()) +
                " pixels; a button face is " + sizeText(kFaceSide, kFaceSide);
        return false;
    }
    // The resource form: the headers and colour table, then the pixels from
    // where the file header says they start.
    constexpr std::size_t kFileHeaderSize = 14;
    // info is the bitmap after its 14-byte file header, where the info header starts.
    const auto info = bmp.subspan(kFileHeaderSize);
    // table is taken as the size of the headers and colour table, and 0 as failure.
    const std::size_t table = dibPixelOffset(info);
    // The file header's pixel offset, little-endian at byte 10.
    const std::size_t pixelsAt = le32(bmp.data() + 10);
    // Pixels may not start inside the headers or past the end; pixelsAt equal to the size leaves
    // no pixel bytes at all.
    if (table == 0 || pixelsAt < kFileHeaderSize + table || pixelsAt > bmp.size()) {
        error = quoted(path) + ": its pixel data starts inside its headers";
        return false;
    }
    // The file header and any gap before the pixels are dropped: with table 40 and pixelsAt 60,
    // bytes 14 to 53 and then 60 onward are kept.
    dib.assign(info.begin(), info.begin() + long(table));
    dib.insert(dib.end(), bmp.begin() + long(pixelsAt), bmp.end());
    const BmpImage resource = decodeDib(dib);
    // The new form is decoded and compared row by row with the file's own decode.
    bool same = resource.status == BmpStatus::kOk && resource.surface.width() == kFaceSide &&
                resource.surface.height() == kFaceSide;
    for (int y = 0; same && y < kFaceSide; ++y)
        same = std::memcmp(resource.surface.colourRow(y), image.surface.colourRow(y),
                           kFaceSide * sizeof(std::uint32_t)) == 0;
    if (!same) {
        error = quoted(path) + ": its pixels do not survive the move into a bitmap resource";
        return false;
    }
    return true;
}

bool checkIcon(const std::string& path, std::span<const std::uint8_t> ico, std::string& error) {
    if (ico.empty()) {
        error = quoted(path) + " is empty";
        return false;
    }
    // Asks for the 32 x 32 image the window uses as its icon.
    const IconImage icon = decodeIcon(ico, 32, 32, 16);
    switch (icon.status) {
    case BmpStatus::kOk:
        return true;
    case BmpStatus::kTruncated:
        error = quoted(path) + " is cut short (an image runs past its end)";
        return false;
    case BmpStatus::kUnsupported:
        error = quoted(path) + " holds its image in a form the viewer does not read (PNG, or an "
                               "odd depth); save it as a plain 32 x 32 icon";
        return false;
    // A bad header ends at the generic not-an-icon message below.
    case BmpStatus::kBadHeader:
        break;
    }
    error = quoted(path) + " is not an icon file (.ico)";
    return false;
}
