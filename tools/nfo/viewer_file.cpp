// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/nfo/viewer_file.h"

#include "platform/appended_bundle.h"
#include "platform/bundle.h"
#include "platform/carried_content.h"
#include "tools/common/files.h"
#include "tools/nfo/commands.h"
#include "tools/nfo/elf_file.h"
#include "tools/nfo/nfo_record.h"

using namespace zavex::platform;

// The carried table is searched before the compiled-in one, so a carried entry hides a compiled-in
// entry with the same type and id. When neither table has a match the result is an empty span.
std::span<const std::uint8_t> ViewerFile::find(ResourceType type, unsigned id) const {
    for (const auto* table : {&carried, &compiledIn})
        // Later entries of a table win, as in the running program.
        for (auto entry = table->rbegin(); entry != table->rend(); ++entry)
            if (entry->type == type && entry->id == id) return {entry->data, entry->size};
    return {};
}

namespace {

// The Windows build carries its compiled-in content as PE resources: RCDATA
// and BITMAP as they are, an icon group as the .ico file it was made from.
bool readPeContent(const std::string& name, ViewerFile& viewer, std::string& error) {
    // Only the first baseSize bytes are parsed, so a signature or appended bundle behind them is
    // never read as part of the PE image.
    if (!readPeResources(std::span(viewer.image).first(viewer.baseSize), viewer.peResources,
                         error)) {
        error = name + ": " + error;
        return false;
    }
    for (const PeResource& r : viewer.peResources) {
        // Only numeric types and names are kept, because ResourceEntry and find match on numeric
        // type and id alone.
        if (r.type.named || r.name.named) continue;
        if (r.type.id == std::uint16_t(ResourceType::RcData) ||
            r.type.id == std::uint16_t(ResourceType::Bitmap)) {
            viewer.compiledIn.push_back(
                {ResourceType(r.type.id), r.name.id, r.data.data(), r.data.size()});
        } else if (r.type.id == kPeGroupIcon) {
            // iconFiles is a deque, so push_back leaves earlier .ico buffers in place and the
            // compiledIn entries that point into them stay valid.
            viewer.iconFiles.push_back(iconFileOfGroup(viewer.peResources, r));
            const auto& ico = viewer.iconFiles.back();
            if (!ico.empty())
                viewer.compiledIn.push_back(
                    {ResourceType::Icon, r.name.id, ico.data(), ico.size()});
        }
    }
    return true;
}

} // namespace

bool readViewerFile(const std::string& path, ViewerFile& viewer, std::string& error) {
    // Resetting first means no entries or icon files from an earlier read survive into this one.
    viewer = ViewerFile{};
    if (!zavex::files::readWholeFile(path, viewer.image, error, kMaxViewerBytes)) return false;
    const std::span<const std::uint8_t> image = viewer.image;
    const std::string name = "'" + path + "'";

    // A signature of a Windows executable comes last; content appended
    // before it was signed lies in front of it.
    std::span<const std::uint8_t> unsignedPart = image;
    viewer.pe = isPe(image);
    std::size_t signatureAt = 0;
    // For a signed PE, everything from the signature on is kept out of the bundle search and out
    // of baseSize.
    if (viewer.pe && peSignatureStart(image, signatureAt)) unsignedPart = image.first(signatureAt);

    viewer.baseSize = unsignedPart.size();
    AppendedPlace place;
    // A valid trailer moves baseSize back to where the appended bundle begins; without one,
    // baseSize is the whole unsigned part.
    if (readTrailer(unsignedPart, unsignedPart.size(), place) == TrailerStatus::kOk)
        viewer.baseSize = std::size_t(place.offset);
    std::span<const std::uint8_t> bundle;
    switch (findCarriedBundle(unsignedPart, bundle)) {
    case CarriedStatus::kNone:
        break;
    case CarriedStatus::kDamagedSection:
        error = name + ": its content section is damaged";
        return false;
    case CarriedStatus::kDamagedTrailer:
        error = name + ": the trailer of its appended content does not fit the file (cut short?)";
        return false;
    case CarriedStatus::kDamagedAppended:
        error = name + ": its appended content is damaged";
        return false;
    case CarriedStatus::kInSection:
    case CarriedStatus::kAppended: {
        std::size_t size = 0;
        parseBundle(bundle, viewer.carried, size); // checked by findCarriedBundle
        break;
    }
    }

    // The record must lie in front of any appended bundle and leave a full kPayloadSize bytes
    // before baseSize. The last offset accepted is baseSize - kPayloadSize.
    const long at = findNfoRecord(image.first(viewer.baseSize), error);
    if (at < 0) {
        error = name + " is not a built viewer: " + error;
        return false;
    }
    viewer.recordAt = std::size_t(at);
    if (viewer.baseSize - viewer.recordAt < kPayloadSize) {
        error = name + ": the NFO record runs past the end of the file";
        return false;
    }
    // A PE build takes its compiled-in content from its PE resources only, and the ELF section
    // search is skipped.
    if (viewer.pe) return readPeContent(name, viewer, error);
    ElfSection section;
    // A non-ELF file, or an ELF without the bundle section, is accepted with no compiled-in
    // resources. Only a section that is present but cannot be parsed is an error.
    if (isElf(image) && findElfSection(image, kBundleSection, section) &&
        parseBundles(image.subspan(section.offset, section.size), viewer.compiledIn) !=
            BundleStatus::kOk) {
        error = name + ": its resource section is damaged";
        return false;
    }
    return true;
}
