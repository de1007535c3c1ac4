// SPDX-License-Identifier: GPL-3.0-or-later
// Feeds arbitrary bytes to ImpArchive::open. The header check is re-stamped
// on a copy of the input, so mutations reach the directory and the coded
// blocks instead of stopping at a 16-bit checksum.
#include "archive/imp_archive.h"
#include "archive/imp_format.h"
#include "archive/member_check.h"
#include "common/byte_order.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// A reader of another class: its input is read through its read function,
// never in place, so the decoder runs its careful loop only. What it
// extracts must be what the fast loop extracts.
class CarefulArchive : public ImpArchive {};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 20)) return -1;
    std::vector<std::uint8_t> bytes(data, data + size);
    if (bytes.size() >= kImpHeaderSize) {
        putLe16(&bytes[kHeaderCheckAt], 0);
        putLe16(&bytes[kHeaderCheckAt], checkWord(std::span(bytes.data(), kImpHeaderSize)));
    }
    ImpArchive archive;
    archive.attach(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    const int result = archive.open();
    const bool known = result == kImpOk || result == kImpBadHeader ||
                       result == kImpUnsupportedBlock || result == kImpMalformed ||
                       result == kImpBadEntry || result == kImpNoDirectory ||
                       result == kImpOutOfMemory;
    // Never more than the member, and never an unknown result.
    if (!known || archive.output.size() > archive.memberSize) std::abort();

    // The same input read as the tools read it, keeping the member's record:
    // the content delivered is the same byte for byte, and the check says
    // something for every input.
    ImpArchive checked;
    checked.keepRecord = true;
    checked.attach(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    checked.open();
    if (checked.output.size() != archive.output.size() ||
        (archive.output.size() &&
         std::memcmp(checked.output.data, archive.output.data, archive.output.size()) != 0))
        std::abort();
    if (checked.record.trailerCount > sizeof checked.record.trailer) std::abort();

    CarefulArchive careful;
    careful.attach(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    if (careful.open() != result || careful.output.size() != archive.output.size() ||
        (archive.output.size() &&
         std::memcmp(careful.output.data, archive.output.data, archive.output.size()) != 0))
        std::abort();
    if (!describeMemberCheck(checkMember(checked))) std::abort();

    // Taken in pieces as zavex-imp x takes it: the same result, the same
    // bytes in order, and the same verdict of the checks.
    struct Pieces {
        std::vector<std::uint8_t> bytes;
        std::uint32_t crc = 0;
    } pieces;
    ImpArchive streamed;
    streamed.keepRecord = true;
    streamed.attach(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    streamed.sinkContext = &pieces;
    streamed.contentSink = [](void* context, const std::uint8_t* piece, std::uint32_t count) {
        auto& p = *static_cast<Pieces*>(context);
        p.bytes.insert(p.bytes.end(), piece, piece + count);
        p.crc = crc32Update(p.crc, std::span(piece, count));
    };
    if (streamed.open() != result || streamed.output.size() != 0 ||
        pieces.bytes.size() != checked.output.size() ||
        (pieces.bytes.size() &&
         std::memcmp(pieces.bytes.data(), checked.output.data, pieces.bytes.size()) != 0) ||
        checkMember(streamed, pieces.bytes.size(), pieces.crc) != checkMember(checked))
        std::abort();
    return 0;
}
