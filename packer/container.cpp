// SPDX-License-Identifier: GPL-3.0-or-later
#include "packer/container.h"

#include <algorithm>

#include "archive/imp_format.h"
#include "common/byte_order.h"

namespace zavex::packer {

LargeVector<std::uint8_t> memberRecord(std::span<const std::uint8_t> content,
                                       const std::string& name, std::uint32_t contentCrc) {
    const std::size_t named = kRecordPrefixSize + name.size();
    LargeVector<std::uint8_t> r(named + content.size() + kRecordTrailerSize);
    // Only the prefix and name are zeroed, since the content and trailer are written over below;
    // prefix bytes no field sets stay zero.
    std::fill(r.begin(), r.begin() + static_cast<std::ptrdiff_t>(named), 0);
    putLe32(&r[kRecordContentSizeAt], static_cast<std::uint32_t>(content.size()));
    putLe16(&r[kRecordSkipLengthAt], static_cast<std::uint16_t>(name.size()));
    putLe16(&r[kRecordWordAt], kEntryWord);
    std::copy(name.begin(), name.end(), r.begin() + kRecordPrefixSize);
    // The check word covers every prefix field and the name, so it must be computed after they are
    // all written; the content copied next lies outside its span.
    putLe16(&r[kRecordCheckAt], checkWord(std::span(r).first(named)));
    std::copy(content.begin(), content.end(), r.begin() + static_cast<std::ptrdiff_t>(named));
    putLe32(&r[r.size() - kRecordTrailerSize], contentCrc);
    return r;
}

std::vector<std::uint8_t> directoryEntry(const PackOptions& o, std::uint32_t dataOffset,
                                         std::uint32_t size, std::uint32_t contentCrc) {
    std::vector<std::uint8_t> e(kEntryFixedSize + o.name.size(), 0);
    putLe16(&e[kEntryWordAt], kEntryWord);
    putLe32(&e[kEntryDataOffsetAt], dataOffset);
    putLe16(&e[kEntryAttributesAt], kEntryAttributes);
    // The call mode is the operand size, which is also its flag's value.
    static_assert(kFlagCall16 == 2 && kFlagCall32 == 4);
    // packImp accepts only 0, 2 or 4, so the mode fits this byte as it stands.
    e[kEntryFlagsAt] = static_cast<std::uint8_t>(o.callMode);
    putLe32(&e[kEntryMemberSizeAt], size);
    putLe32(&e[kEntryMemberCrcAt], contentCrc);
    putLe16(&e[kEntryNameLengthAt], static_cast<std::uint16_t>(o.name.size()));
    // Both time stamps get the same time word, followed two bytes later by the date word.
    for (const std::uint32_t at : {kEntryTimeDateAt, kEntrySecondTimeDateAt}) {
        putLe16(&e[at], o.dosTime);
        putLe16(&e[at + 2], o.dosDate);
    }
    std::copy(o.name.begin(), o.name.end(), e.begin() + kEntryFixedSize);
    // The check field is still zero here, and checkWord runs over the whole entry, that field
    // included, so this must be the last write.
    putLe16(&e[kEntryCheckAt], checkWord(e));
    return e;
}

} // namespace zavex::packer
