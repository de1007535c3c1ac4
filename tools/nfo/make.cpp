// SPDX-License-Identifier: GPL-3.0-or-later
// zavex-nfo make: a copy of a built viewer that carries new content (text,
// skin, window mask, song, button faces, icon), with no compiler or binutils
// involved: the text goes into the NFO record, everything else into one
// resource bundle that the viewer prefers to what was compiled in. In an ELF
// viewer the bundle fills its content section (platform/carried_content.h),
// which strip keeps; a bundle an older make appended is taken over into it.
// A Windows viewer takes the content as its own PE resources instead
// (tools/nfo/pe_file.h), which strip and signing keep. Other viewers get the
// bundle appended (platform/appended_bundle.h). A PNG skin is taken apart
// into the JPEG skin and the mask of its alpha (tools/nfo/png_skin.h).

#include "app/content.h"
#include "app/viewer_dialog.h"
#include "app/viewer_music.h"
#include "platform/appended_bundle.h"
#include "platform/bundle.h"
#include "platform/carried_content.h"
#include "tools/common/files.h"
#include "tools/common/mask_bitmap.h"
#include "tools/convert/module_convert.h"
#include "tools/nfo/commands.h"
#include "tools/nfo/content_checks.h"
#include "tools/nfo/elf_file.h"
#include "tools/nfo/nfo_record.h"
#include "tools/nfo/pe_file.h"
#include "tools/nfo/png_skin.h"
#include "tools/nfo/viewer_file.h"

#include <unistd.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

using namespace zavex::platform;
using zavex::cli::CommandLine;
using zavex::cli::fail;

namespace {

constexpr const char* kProgram = "zavex-nfo make";
using zavex::content::kButtonInset;
using zavex::content::kFirstFace;
using zavex::content::kLastFace;
// An outline that leaves less than this share of the window (1 in N pixels)
// visible is hard to find on a screen: make warns.
constexpr std::size_t kFewVisibleShare = 100;

struct MakeCommand {
    std::string viewer;
    std::string out;
    std::string nfo;
    std::string skin;
    std::string mask;
    bool maskFromSkin = false;
    std::string song;
    std::string faces;
    std::string icon;
};

CommandLine makeCommandLine(MakeCommand& o) {
    CommandLine cl(kProgram,
                   "--from VIEWER -o OUT [--nfo FILE] [--skin PICTURE.png|PICTURE.jpg]\n"
                   "       [--mask MASK.bmp | --mask-from-skin] [--song SONG] [--faces DIR]\n"
                   "       [--icon FILE.ico]",
                   "Writes OUT, a copy of the built viewer VIEWER that carries the content given\n"
                   "and keeps the rest of VIEWER's. Every input is checked before anything is\n"
                   "written. The text goes into the viewer's NFO record (lone LF line ends\n"
                   "become CR LF); the rest travels in one bundle in OUT's section\n"
                   "zavex_content, which strip keeps, and replaces the bundle VIEWER had\n"
                   "(its other entries are kept); a Windows viewer (.exe) takes it as its own\n"
                   "resources, so OUT can be stripped and signed afterwards. OUT is\n"
                   "executable; VIEWER is left as it is.");
    cl.text("from", 0, "VIEWER", &o.viewer, "the built viewer to start from (required)");
    cl.text("out", 'o', "OUT", &o.out, "the viewer to write (required)");
    cl.text("nfo", 0, "FILE", &o.nfo, "the text to show (code page 437)");
    cl.text("skin", 0, "PICTURE", &o.skin,
            "the skin, at least 513 x 288: a PNG (its alpha is the outline) or a baseline JPEG");
    cl.text("mask", 0, "MASK.bmp", &o.mask,
            "the window's outline: a one-bit BMP of the skin's size, white outside");
    cl.flag("mask-from-skin", 0, &o.maskFromSkin,
            "take the outline from the skin: its near-white surroundings are outside");
    cl.text("song", 0, "SONG", &o.song,
            "the song to play: an XM module, or any module zavex-xm convert takes (MOD, S3M, "
            "IT, ...), converted to XM");
    cl.text("faces", 0, "DIR", &o.faces,
            "the button faces: DIR/105.bmp to DIR/110.bmp, 13 x 13 BMP pictures");
    cl.text("icon", 0, "FILE.ico", &o.icon, "the window's icon: an icon file with a 32 x 32 image");
    cl.exclusive({"mask", "mask-from-skin"});
    cl.notes("A PNG skin (any kind: with alpha, grey with alpha, a palette with transparent\n"
             "entries, or opaque all over) brings the outline in its alpha: a pixel at least\n"
             "half opaque (alpha " +
             std::to_string(kInsideAlpha) +
             " to 255) is the window, the others lie outside. It is\n"
             "written as the JPEG skin (quality " +
             std::to_string(kPngSkinQuality) +
             ", no chroma subsampling) and the one-bit\n"
             "mask in one step, so --mask and --mask-from-skin are refused with it. The\n"
             "outside is first coloured from the pixels along the outline, so that no colour\n"
             "hidden in the transparent pixels shows at the window's edge.\n\n"
             "Faces: 105 mini pressed, 106 mini, 107 exit pressed, 108 exit, 109 exit under the\n"
             "mouse, 110 mini under the mouse. The text fits when it is at most 40935 bytes\n"
             "and compresses to at most 10232.");
    return cl;
}

std::string facePath(const std::string& dir, unsigned id) {
    return (std::filesystem::path(dir) / (std::to_string(id) + ".bmp")).string();
}

// The new content, owned here until the bundle is laid out.
struct NewContent {
    std::deque<std::vector<std::uint8_t>> bytes;
    std::vector<ResourceEntry> entries;

    void add(ResourceType type, unsigned id, std::vector<std::uint8_t> data) {
        bytes.push_back(std::move(data));
        entries.push_back({type, std::uint16_t(id), bytes.back().data(), bytes.back().size()});
    }
};

bool readInput(const std::string& path, std::size_t maxBytes, std::vector<std::uint8_t>& bytes,
               std::string& error) {
    return zavex::files::readWholeFile(path, bytes, error, maxBytes);
}

// The skin file: a JPEG as it is, or a PNG made into the JPEG and the mask
// of its alpha (pngMask).
bool readSkin(const MakeCommand& o, std::vector<std::uint8_t>& jpeg,
              std::vector<std::uint8_t>& pngMask, std::string& error) {
    std::vector<std::uint8_t> bytes;
    if (!readInput(o.skin, kMaxSkinBytes, bytes, error)) return false;
    if (!isPng(bytes)) {
        if (!bytes.empty() && !isJpeg(bytes)) {
            error = "'" + o.skin + "' is neither a JPEG nor a PNG picture";
            return false;
        }
        jpeg = std::move(bytes);
        return true;
    }
    // Its alpha is the outline: a second outline could only disagree with
    // what the picture shows, and would bare the colours filled in outside.
    if (!o.mask.empty() || o.maskFromSkin) {
        error = "'" + o.skin + "' is a PNG skin, whose alpha is the window's outline: --" +
                (o.maskFromSkin ? "mask-from-skin" : "mask") +
                " cannot be used with it (give a JPEG skin for another outline)";
        return false;
    }
    return skinFromPng(o.skin, bytes, jpeg, pngMask, error);
}

// Skin and mask: the new ones, or what VIEWER carries, must fit together.
bool addSkinAndMask(const MakeCommand& o, const ViewerFile& viewer, NewContent& content,
                    std::string& error) {
    Surface picture;
    std::string skinName;
    std::vector<std::uint8_t> pngMask;
    if (!o.skin.empty()) {
        std::vector<std::uint8_t> jpeg;
        if (!readSkin(o, jpeg, pngMask, error) || !checkSkin(o.skin, jpeg, picture, error))
            return false;
        content.add(ResourceType::RcData, ViewerDialog::kPictureResourceId, std::move(jpeg));
        skinName = "'" + o.skin + "'";
        // The viewer places its two buttons by the picture's right edge.
        if (picture.width() > windowWidth() + kButtonInset)
            std::fprintf(stderr,
                         "%s: '%s': warning: the buttons sit %d pixels in from the picture's "
                         "right edge, outside the %d-pixel window of a picture %d pixels wide\n",
                         kProgram, o.skin.c_str(), kButtonInset, windowWidth(), picture.width());
    } else if (!o.mask.empty() || o.maskFromSkin) {
        const auto carried = viewer.find(ResourceType::RcData, ViewerDialog::kPictureResourceId);
        std::string ignored;
        if (carried.empty() || !checkSkin(o.viewer, carried, picture, ignored)) {
            error = "'" + o.viewer + "' carries no skin the mask could be checked against; " +
                    "give --skin as well";
            return false;
        }
        skinName = "the skin of '" + o.viewer + "'";
    } else {
        return true;
    }

    std::vector<std::uint8_t> mask;
    std::string maskName;
    std::string outline;
    if (!pngMask.empty()) {
        mask = std::move(pngMask);
        maskName = o.skin;
        outline = "the outline taken from the alpha of '" + o.skin + "'";
    } else if (!o.mask.empty()) {
        std::vector<std::uint8_t> bmp;
        if (!readInput(o.mask, kMaxMaskBytes, bmp, error) ||
            !checkMask(o.mask, bmp, picture.width(), picture.height(), mask, error))
            return false;
        maskName = o.mask;
    } else if (o.maskFromSkin) {
        mask = maskFromSkin(picture);
        maskName = o.skin.empty() ? o.viewer : o.skin;
    } else {
        // A new skin keeps the old outline only when that still fits it.
        const auto carried = viewer.find(ResourceType::RcData, ViewerDialog::kMaskResourceId);
        int width = 0, height = 0;
        if (!carried.empty() && archivedMaskSize(carried, width, height) &&
            (width != picture.width() || height != picture.height())) {
            error = "the window mask of '" + o.viewer + "' is " + std::to_string(width) + " x " +
                    std::to_string(height) + " pixels, " + skinName + " " +
                    std::to_string(picture.width()) + " x " + std::to_string(picture.height()) +
                    ": give --mask or --mask-from-skin";
            return false;
        }
        return true;
    }
    // A window with no pixel to show can only be ended by Escape or kill.
    const std::size_t visible = visibleMaskPixels(mask);
    if (outline.empty())
        outline = o.maskFromSkin ? "the outline taken from '" + maskName + "'"
                                 : "the mask '" + maskName + "'";
    const std::size_t windowPixels = std::size_t(windowWidth()) * windowHeight();
    if (visible == 0) {
        error = outline + " leaves no pixel of the " + std::to_string(windowWidth()) + " x " +
                std::to_string(windowHeight()) +
                " window visible: the window would show nothing (black is where it shows)";
        return false;
    }
    if (visible < windowPixels / kFewVisibleShare)
        std::fprintf(stderr,
                     "%s: warning: %s leaves only %zu pixels of the %d x %d window visible\n",
                     kProgram, outline.c_str(), visible, windowWidth(), windowHeight());
    std::vector<std::uint8_t> archive;
    if (!packMask(maskName, mask, archive, error)) return false;
    content.add(ResourceType::RcData, ViewerDialog::kMaskResourceId, std::move(archive));
    return true;
}

bool addSong(const MakeCommand& o, NewContent& content, std::string& error) {
    if (o.song.empty()) return true;
    std::vector<std::uint8_t> module, xm, archive;
    std::vector<std::string> repairs;
    if (!readInput(o.song, kMaxSongBytes, module, error)) return false;
    // Anything but a whole XM song becomes one first, as zavex-xm convert
    // makes it; a whole XM song goes in as it is.
    zavex::convert::ConversionReport report;
    if (!zavex::convert::convertModule(o.song, module, xm, report, error)) return false;
    for (const std::string& line : report.lines())
        std::fprintf(stderr, "%s: '%s': %s\n", kProgram, o.song.c_str(), line.c_str());
    // A progress line for songs that take a while to pack, on a terminal
    // only: in a log the carriage returns would only add noise.
    const bool showProgress = xm.size() >= (4u << 20) && isatty(STDERR_FILENO);
    auto progress = [&](std::size_t done, std::size_t total) {
        std::fprintf(stderr, "\r%s: packing '%s': %zu of %zu bytes (%zu%%)", kProgram,
                     o.song.c_str(), done, total, total ? done * 100 / total : 100);
        std::fflush(stderr);
    };
    const bool packed = packSong(o.song, xm, archive, repairs, error,
                                 showProgress ? std::function(progress) : nullptr);
    if (showProgress) std::fputc('\n', stderr);
    if (!packed) return false;
    for (const std::string& repair : repairs)
        std::fprintf(stderr, "%s: '%s': the player repairs: %s\n", kProgram, o.song.c_str(),
                     repair.c_str());
    content.add(ResourceType::RcData, ViewerMusic::kSongResourceId, std::move(archive));
    return true;
}

bool addFaces(const MakeCommand& o, NewContent& content, std::string& error) {
    if (o.faces.empty()) return true;
    std::error_code status;
    if (!std::filesystem::is_directory(o.faces, status)) {
        error = "'" + o.faces + "' is not a directory (--faces wants one holding 105.bmp to " +
                "110.bmp)";
        return false;
    }
    for (unsigned id = kFirstFace; id <= kLastFace; ++id) {
        const std::string path = facePath(o.faces, id);
        std::vector<std::uint8_t> bmp, dib;
        if (!readInput(path, kMaxFaceBytes, bmp, error) || !checkFace(path, bmp, dib, error))
            return false;
        content.add(ResourceType::Bitmap, id, std::move(dib));
    }
    return true;
}

bool addIcon(const MakeCommand& o, NewContent& content, std::string& error) {
    if (o.icon.empty()) return true;
    std::vector<std::uint8_t> ico;
    if (!readInput(o.icon, kMaxIconBytes, ico, error) || !checkIcon(o.icon, ico, error))
        return false;
    content.add(ResourceType::Icon, ViewerDialog::kIconResourceId, std::move(ico));
    return true;
}

// VIEWER's carried entries with the new ones over them, in a fixed order
// so that the same content always gives the same bytes.
std::vector<ResourceEntry> mergedEntries(const ViewerFile& viewer, const NewContent& content) {
    std::vector<ResourceEntry> merged = content.entries;
    for (const ResourceEntry& old : viewer.carried) {
        auto same = [&](const ResourceEntry& e) { return e.type == old.type && e.id == old.id; };
        if (std::none_of(merged.begin(), merged.end(), same)) merged.push_back(old);
    }
    std::sort(merged.begin(), merged.end(), [](const ResourceEntry& a, const ResourceEntry& b) {
        return std::pair(std::uint16_t(a.type), a.id) < std::pair(std::uint16_t(b.type), b.id);
    });
    return merged;
}

// A Windows viewer takes its content as its own resources, the way
// UpdateResource puts them in; content it carried appended goes in with it.
bool putPeResources(const ViewerFile& viewer, const std::vector<ResourceEntry>& entries,
                    std::vector<std::uint8_t>& image, std::string& error) {
    std::vector<PeResource> resources = viewer.peResources;
    for (const ResourceEntry& e : entries) {
        const std::span<const std::uint8_t> bytes(e.data, e.size);
        if (e.type == ResourceType::Icon) {
            if (!setPeIconGroup(resources, e.id, bytes, error)) return false;
        } else {
            setPeResource(resources, std::uint16_t(e.type), e.id, {bytes.begin(), bytes.end()});
        }
    }
    if (entries.empty()) {
        finishPeEdit(image);
        return true;
    }
    return writePeResources(image, resources, error);
}

} // namespace

void helpMake(std::FILE* to, zavex::cli::HelpPart part) {
    MakeCommand o;
    makeCommandLine(o).printHelp(to, part);
}

int runMake(int argc, char** argv) {
    MakeCommand o;
    CommandLine cl = makeCommandLine(o);
    if (auto code = cl.parse(argc, argv)) return *code;
    if (o.viewer.empty()) return cl.usageError("no viewer to start from (--from VIEWER)");
    if (o.out.empty()) return cl.usageError("no output file given (-o OUT)");
    if (o.nfo.empty() && o.skin.empty() && o.mask.empty() && !o.maskFromSkin && o.song.empty() &&
        o.faces.empty() && o.icon.empty())
        return cl.usageError(
            "nothing to change: give --nfo, --skin, --mask, --mask-from-skin, --song, "
            "--faces or --icon");

    std::vector<std::string> inputs{o.viewer};
    for (const std::string* path : {&o.nfo, &o.skin, &o.mask, &o.song, &o.icon, &o.faces})
        if (!path->empty()) inputs.push_back(*path);
    if (!o.faces.empty())
        for (unsigned id = kFirstFace; id <= kLastFace; ++id)
            inputs.push_back(facePath(o.faces, id));
    std::string error;
    if (!zavex::files::checkOutputIsNotInput(inputs, o.out, error)) return fail(kProgram, error);

    ViewerFile viewer;
    if (!readViewerFile(o.viewer, viewer, error)) return fail(kProgram, error);
    std::vector<std::uint8_t> record;
    if (!o.nfo.empty() && !packNfoFile(kProgram, o.nfo, record, error))
        return fail(kProgram, error);
    NewContent content;
    if (!addSkinAndMask(o, viewer, content, error) || !addSong(o, content, error) ||
        !addFaces(o, content, error) || !addIcon(o, content, error))
        return fail(kProgram, error);

    // The copy: VIEWER without an appended bundle, the new record in place,
    // then the merged bundle in its content section (or, in a viewer that
    // is no ELF file, appended behind a trailer).
    std::vector<std::uint8_t> image(viewer.image.begin(),
                                    viewer.image.begin() + long(viewer.baseSize));
    if (!record.empty())
        std::copy(record.begin(), record.end(), image.begin() + long(viewer.recordAt));
    const std::vector<ResourceEntry> entries = mergedEntries(viewer, content);
    if (viewer.pe) {
        if (!putPeResources(viewer, entries, image, error))
            return fail(kProgram, "'" + o.viewer + "': " + error);
        if (!writeOutput(o.out, image, copyModeOf(o.viewer), error)) return fail(kProgram, error);
        return zavex::cli::kExitOk;
    }
    const std::vector<std::uint8_t> bundle = buildBundle(entries);
    if (bundle.empty() || image.size() > UINT32_MAX)
        return fail(kProgram, "the content is too large for one viewer file");
    if (isElf(image)) {
        std::vector<std::uint8_t> rewritten;
        if (!writeElfSection(image, kContentSection, bundle, rewritten, error))
            return fail(kProgram, "'" + o.viewer + "': " + error);
        image = std::move(rewritten);
    } else if (!entries.empty()) {
        std::uint8_t trailer[kTrailerSize];
        writeTrailer(trailer, std::uint32_t(image.size()), std::uint32_t(bundle.size()));
        image.insert(image.end(), bundle.begin(), bundle.end());
        image.insert(image.end(), trailer, trailer + kTrailerSize);
    }
    if (!writeOutput(o.out, image, copyModeOf(o.viewer), error)) return fail(kProgram, error);
    return zavex::cli::kExitOk;
}
