// SPDX-License-Identifier: GPL-3.0-or-later
#include "archive/member_check.h"

#include "common/byte_order.h"

#include <algorithm>
#include <span>

// Refuses a short extraction before hashing anything, then takes the CRC-32 of everything output
// holds and passes the size and CRC on, so both forms apply the same checks in the same order.
ImpMemberCheck checkMember(const ImpArchive& archive) {
    if (archive.output.size() != archive.memberSize) return ImpMemberCheck::kCutShort;
    const std::span<const std::uint8_t> content(archive.output.data, archive.output.size());
    // Eight bytes a step: a member can be megabytes, and the check reads
    // every byte of it once more after extraction.
    return checkMember(archive, content.size(), crc32Update(0, content));
}

ImpMemberCheck checkMember(const ImpArchive& archive, std::uint64_t contentSize,
                           std::uint32_t contentCrc) {
    // The checks run from the content outward (size, content CRC, record prefix, record size,
    // trailer), and the first that fails is the one reported.
    const ImpMemberRecord& record = archive.record;
    if (contentSize != archive.memberSize) return ImpMemberCheck::kCutShort;
    if (contentCrc != archive.memberCrc) return ImpMemberCheck::kContentCrc;

    if (record.prefixCount < kRecordPrefixSize) return ImpMemberCheck::kRecordPrefix;
    // The record is read through a const archive, so the prefix is copied and the copy's check
    // word is zeroed, because checkWord is defined over the bytes with that word zero.
    std::uint8_t prefix[kRecordPrefixSize];
    std::copy(record.prefix, record.prefix + kRecordPrefixSize, prefix);
    const std::uint16_t skipLength = le16(prefix + kRecordSkipLengthAt);
    if (record.name.size() != skipLength) return ImpMemberCheck::kRecordPrefix;
    const std::uint16_t stored = le16(prefix + kRecordCheckAt);
    putLe16(prefix + kRecordCheckAt, 0);
    std::uint32_t crc = crc32Update(archive.crcTable, 0, prefix);
    crc = crc32Update(archive.crcTable, crc, record.name);
    // Only the low 16 bits of the CRC over prefix and name are stored; the size check follows only
    // after the prefix proves intact.
    if ((crc & 0xFFFF) != stored) return ImpMemberCheck::kRecordPrefix;
    if (le32(prefix + kRecordContentSizeAt) != archive.memberSize)
        return ImpMemberCheck::kRecordSize;

    // A trailerCount below 4 means the data stream ended inside the trailer, so a partial trailer
    // is never compared.
    if (record.trailerCount < sizeof record.trailer || le32(record.trailer) != archive.memberCrc)
        return ImpMemberCheck::kRecordTrailer;
    return ImpMemberCheck::kOk;
}

const char* describeMemberCheck(ImpMemberCheck check) {
    switch (check) {
    case ImpMemberCheck::kOk:
        return "the member is whole and its checks match";
    case ImpMemberCheck::kCutShort:
        return "the packed data ends before the member does";
    case ImpMemberCheck::kContentCrc:
        return "the extracted bytes do not match the member's CRC-32";
    case ImpMemberCheck::kRecordPrefix:
        return "the member's record header is damaged (its check does not match)";
    case ImpMemberCheck::kRecordSize:
        return "the member's record gives a different size than the directory";
    case ImpMemberCheck::kRecordTrailer:
        return "the CRC-32 stored after the member is missing or does not match";
    }
    // Reached only for a value outside the enumerators, such as an integer cast to ImpMemberCheck.
    return "unknown check";
}
