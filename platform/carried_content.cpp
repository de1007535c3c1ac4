// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/carried_content.h"

#include "platform/appended_bundle.h"
#include "platform/bundle.h"
#include "platform/elf_sections.h"

#include <vector>

namespace zavex::platform {

namespace {

// The parsed size must equal the span exactly, so any bytes left after the bundle count as damage.
bool isOneBundle(std::span<const std::uint8_t> bytes) {
    std::vector<ResourceEntry> entries;
    std::size_t size = 0;
    return parseBundle(bytes, entries, size) == BundleStatus::kOk && size == bytes.size();
}

} // namespace

CarriedStatus findCarriedBundle(std::span<const std::uint8_t> image,
                                std::span<const std::uint8_t>& bundle) {
    ElfSection section;
    // The section wins when present. If it is damaged, the result is returned without looking for
    // an appended bundle.
    if (isElf(image) && findElfSection(image, kContentSection, section)) {
        const auto bytes = image.subspan(section.offset, section.size);
        if (!isOneBundle(bytes)) return CarriedStatus::kDamagedSection;
        bundle = bytes;
        return CarriedStatus::kInSection;
    }
    AppendedPlace place;
    // The trailer is read from the end of the file; only kOk goes on to the bundle.
    switch (readTrailer(image, image.size(), place)) {
    case TrailerStatus::kNone:
        return CarriedStatus::kNone;
    case TrailerStatus::kDamaged:
        return CarriedStatus::kDamagedTrailer;
    case TrailerStatus::kOk:
        break;
    }
    // readTrailer's offset and size are trusted only as far as isOneBundle then checks the bytes.
    const auto bytes = image.subspan(std::size_t(place.offset), std::size_t(place.size));
    if (!isOneBundle(bytes)) return CarriedStatus::kDamagedAppended;
    bundle = bytes;
    return CarriedStatus::kAppended;
}

} // namespace zavex::platform
