// Feeds arbitrary bytes to ImpArchive::open. The header check is re-stamped
// on a copy of the input, so mutations reach the directory and the coded
// blocks instead of stopping at a 16-bit checksum.
#include "archive/crc32.h"
#include "archive/imp_archive.h"
#include "archive/member_check.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 20)) return -1;
    std::vector<std::uint8_t> bytes(data, data + size);
    if (bytes.size() >= impHeaderSize) {
        bytes[40] = bytes[41] = 0;
        const std::uint32_t check = crc32(std::span(bytes.data(), impHeaderSize));
        bytes[40] = static_cast<std::uint8_t>(check);
        bytes[41] = static_cast<std::uint8_t>(check >> 8);
    }
    ImpArchive archive;
    archive.attach(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    const int result = archive.open();
    const bool known = result == impOk || result == impBadHeader || result == impUnsupportedBlock ||
                       result == impMalformed || result == impBadEntry ||
                       result == impNoDirectory || result == impOutOfMemory;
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
    if (!describeMemberCheck(checkMember(checked))) std::abort();
    return 0;
}
