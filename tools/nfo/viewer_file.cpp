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

std::span<const std::uint8_t> ViewerFile::find(ResourceType type, unsigned id) const {
    for (const auto* table : {&carried, &compiledIn})
        // Later entries of a table win, as in the running program.
        for (auto entry = table->rbegin(); entry != table->rend(); ++entry)
            if (entry->type == type && entry->id == id) return {entry->data, entry->size};
    return {};
}

bool readViewerFile(const std::string& path, ViewerFile& viewer, std::string& error) {
    viewer = ViewerFile{};
    if (!zavex::files::readWholeFile(path, viewer.image, error, kMaxViewerBytes)) return false;
    const std::span<const std::uint8_t> image = viewer.image;
    const std::string name = "'" + path + "'";

    viewer.baseSize = image.size();
    AppendedPlace place;
    if (readTrailer(image, image.size(), place) == TrailerStatus::Ok)
        viewer.baseSize = std::size_t(place.offset);
    std::span<const std::uint8_t> bundle;
    switch (findCarriedBundle(image, bundle)) {
    case CarriedStatus::None:
        break;
    case CarriedStatus::DamagedSection:
        error = name + ": its content section is damaged";
        return false;
    case CarriedStatus::DamagedTrailer:
        error = name + ": the trailer of its appended content does not fit the file (cut short?)";
        return false;
    case CarriedStatus::DamagedAppended:
        error = name + ": its appended content is damaged";
        return false;
    case CarriedStatus::InSection:
    case CarriedStatus::Appended: {
        std::size_t size = 0;
        parseBundle(bundle, viewer.carried, size); // checked by findCarriedBundle
        break;
    }
    }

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
    // The Windows build carries its compiled-in content as PE resources,
    // which the commands do not read; only what is appended counts there.
    ElfSection section;
    if (isElf(image) && findElfSection(image, kBundleSection, section) &&
        parseBundles(image.subspan(section.offset, section.size), viewer.compiledIn) !=
            BundleStatus::Ok) {
        error = name + ": its resource section is damaged";
        return false;
    }
    return true;
}
