// SPDX-License-Identifier: GPL-3.0-or-later
// Checks that a member came out of its archive whole and unchanged, with
// every check the format carries: the content's CRC-32 from the directory
// entry, and in the member's record the content size, the prefix's check
// over prefix and name, and the CRC-32 stored after the content.
//
// The viewer trusts its own resources and uses whatever open delivered; the
// tools check a member before they hand it to the user:
//     ImpArchive archive;
//     archive.keepRecord = true;
//     archive.attach(bytes, size);
//     if (archive.open() == kImpOk && checkMember(archive) == ImpMemberCheck::kOk) ...
#pragma once

#include "archive/imp_archive.h"

enum class ImpMemberCheck {
    kOk,
    // The data stream ended before the member's content did.
    kCutShort,
    // The content's CRC-32 differs from the directory entry's memberCrc.
    kContentCrc,
    // The record's prefix or name does not reach the content, or the
    // prefix's own check does not match its bytes.
    kRecordPrefix,
    // The record's content size differs from the directory entry's.
    kRecordSize,
    // The CRC-32 after the content is missing or differs from memberCrc.
    kRecordTrailer,
};

// Needs an archive opened with keepRecord set.
ImpMemberCheck checkMember(const ImpArchive& archive);

// The same for an archive whose content went to its contentSink: the
// caller counted its bytes and computed their CRC-32 as they came.
ImpMemberCheck checkMember(const ImpArchive& archive, std::uint64_t contentSize,
                           std::uint32_t contentCrc);

// The failed check in words, for a message about the archive.
const char* describeMemberCheck(ImpMemberCheck check);
