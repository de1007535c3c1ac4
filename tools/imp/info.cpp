// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/imp/commands.h"

#include "archive/block_decoder.h"
#include "archive/imp_archive.h"
#include "archive/imp_format.h"
#include "archive/member_check.h"
#include "common/byte_order.h"
#include "tools/common/command_line.h"
#include "tools/common/files.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// The header bytes, zero-filled where the file is shorter.
Bytes headerOf(const Bytes& bytes) {
    // The header is zero-filled so that fields of a short file read as zero instead of past the
    // end; a 10-byte file keeps bytes 0 to 9 and reads every later header byte as 0.
    Bytes header(kImpHeaderSize, 0);
    std::copy_n(bytes.begin(), std::min<std::size_t>(bytes.size(), kImpHeaderSize), header.begin());
    return header;
}

void printHeader(const Bytes& bytes) {
    Bytes header = headerOf(bytes);
    // The stored check is read first, then its field is cleared, so the computed check covers the
    // header with that field as zero. A mismatch is only printed here, and runInfo goes on
    // reading.
    const std::uint32_t stored = le16(&header[kHeaderCheckAt]);
    putLe16(&header[kHeaderCheckAt], 0);
    const std::uint32_t computed = checkWord(header);
    std::printf("header\n");
    // The first four bytes are always shown in hex, and the note says whether the bytes at
    // kHeaderMagicAt equal kImpMagic.
    std::printf("  magic            %02X %02X %02X %02X%s\n", header[0], header[1], header[2],
                header[3],
                std::equal(kImpMagic.begin(), kImpMagic.end(), header.begin() + kHeaderMagicAt)
                    ? " (\"IMP\\n\")"
                    : " (unusual)");
    std::printf("  directoryOffset  %u\n", le32(&header[kHeaderDirectoryOffsetAt]));
    std::printf("  members          %u\n", le32(&header[kHeaderMemberCountAt]));
    // The archive length field is shown beside the real file size, so a cut-short or padded file
    // is visible at a glance.
    std::printf("  archive length   %u (file %zu)\n", le32(&header[kHeaderArchiveLengthAt]),
                bytes.size());
    std::printf("  data length      %u\n", le32(&header[kHeaderDataLengthAt]));
    std::printf("  headerCheck      %04X (%s)\n", stored, stored == computed ? "ok" : "MISMATCH");
}

// Decodes the first directory block and prints the first entry.
void printDirectory(const Bytes& bytes, std::uint32_t directoryOffset) {
    std::printf("directory at %u\n", directoryOffset);
    // The offset is checked against the size before the subtraction, so the subtraction cannot
    // wrap when the offset lies past the end.
    if (directoryOffset >= bytes.size() || bytes.size() - directoryOffset < kImpTagSize) {
        std::printf("  (no directory tag)\n");
        return;
    }
    MemoryStream input;
    input.attach(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    // The cast fits because runInfo refused files larger than the int32 range, and the offset is
    // below the size.
    input.seek(static_cast<std::int32_t>(directoryOffset + kImpTagSize), 0);
    BitReader bits;
    bits.resetBits(&input);
    const ImpBlockHeader header = readBlockHeader(bits);
    // The history selector bits are read and dropped, so decoding starts at the bits that follow
    // them.
    bits.readBits(kHistorySelectorBits);
    std::printf("  block            unpacked %u, packed %u\n", header.unpackedSize,
                header.packedSize);
    // The entries buffer has a fixed capacity of kDirectoryCapacity, so a larger unpacked size is
    // refused rather than decoded.
    if (header.unpackedSize > kDirectoryCapacity) {
        std::printf("  (directory block too large)\n");
        return;
    }
    Bytes entries(kDirectoryCapacity);
    // A negative result is an error code; otherwise it is the count of bytes produced, and only
    // those bytes are kept.
    const int produced = decodeBlock(bits, entries, 0, header.unpackedSize, nullptr);
    if (produced < 0) {
        std::printf("  (directory block damaged: %d)\n", produced);
        return;
    }
    entries.resize(static_cast<std::size_t>(produced));
    // All fixed fields must be present before any of them is read at its offset.
    if (entries.size() < kEntryFixedSize) {
        std::printf("  (entry cut short: %zu bytes)\n", entries.size());
        return;
    }
    const std::uint32_t nameLength = le16(&entries[kEntryNameLengthAt]);
    // The name is the archive's bytes: control bytes, the quote and the
    // backslash are escaped, so that a crafted name cannot drive the terminal.
    std::string name;
    // The loop stops at nameLength or at the end of the decoded bytes, whichever comes first, so
    // an overlong length shows only the bytes present. For example, 0x1B prints as \x1B and a
    // quote prints as \".
    for (std::uint32_t i = 0; i < nameLength && kEntryFixedSize + i < entries.size(); ++i) {
        const std::uint8_t c = entries[kEntryFixedSize + i];
        if (c < 0x20 || c == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            name += escaped;
        } else {
            if (c == '"' || c == '\\') name += '\\';
            name += static_cast<char>(c);
        }
    }
    std::printf("first entry\n");
    std::printf("  name             \"%s\"\n", name.c_str());
    std::printf("  dataOffset       %u\n", le32(&entries[kEntryDataOffsetAt]));
    std::printf("  flags            %u\n", entries[kEntryFlagsAt]);
    std::printf("  memberOffset     %u\n", le32(&entries[kEntryMemberOffsetAt]));
    std::printf("  memberSize       %u\n", le32(&entries[kEntryMemberSizeAt]));
    std::printf("  memberCrc        %08X\n", le32(&entries[kEntryMemberCrcAt]));
    std::printf("  lengths          name %u, aux %u, extra %u\n", nameLength,
                entries[kEntryAuxLengthAt], le16(&entries[kEntryExtraLengthAt]));
}

// Walks the block headers of the data stream that starts at dataOffset.
void printBlocks(const Bytes& bytes, std::uint32_t dataOffset) {
    std::printf("blocks of the data stream at %u\n", dataOffset);
    MemoryStream input;
    input.attach(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    std::uint64_t at = std::uint64_t{dataOffset} + kImpTagSize;
    BitReader bits;
    // A block is read only while a whole block header fits in the file. The position is 64-bit, so
    // adding packedSize cannot wrap.
    for (int index = 0; at + kBlockHeaderBytes <= bytes.size(); ++index) {
        input.seek(static_cast<std::int32_t>(at), 0);
        bits.resetBits(&input);
        const ImpBlockHeader h = readBlockHeader(bits);
        const std::uint32_t historyClass = bits.readBits(kHistoryClassBits);
        const std::uint32_t historyIndex = bits.readBits(kHistoryIndexBits);
        const std::uint32_t type = bits.readBits(kBlockTypeBits);
        const std::uint32_t sets = bits.readBits(kSetCountBits);
        std::printf("  #%d at %llu: kind %u%s, unpacked %u, packed %u", index,
                    static_cast<unsigned long long>(at), h.blockKind, h.lastBlock ? " (last)" : "",
                    h.unpackedSize, h.packedSize);
        // History is looked up only when its class is below kHistoryClasses; otherwise 0 bytes is
        // printed, so impHistoryBytes never gets an out-of-range class.
        if (index == 0)
            std::printf(", no history");
        else
            std::printf(", history class %u index %u (%u bytes)", historyClass, historyIndex,
                        historyClass < kHistoryClasses ? impHistoryBytes(historyClass, historyIndex)
                                                       : 0);
        std::printf(", type %u, %u set%s%s\n", type, sets, sets == 1 ? "" : "s",
                    sets == 0 ? " (default)" : "");
        // Without the packedSize check, a block with packedSize 0 would be read again forever. Too
        // small a size ends the walk, as does the last block.
        if (h.lastBlock || h.packedSize < kBlockHeaderBytes) break;
        at += h.packedSize;
    }
}

} // namespace

namespace {

constexpr const char* kProgram = "zavex-imp info";

zavex::cli::CommandLine infoCommandLine(std::string& path) {
    zavex::cli::CommandLine cl(kProgram, "ARCHIVE",
                               "Prints the header, the first directory entry, the blocks of its\n"
                               "data stream and whether the member passes every check.");
    cl.positional("ARCHIVE", &path, true, "the archive to read");
    return cl;
}

} // namespace

void helpInfo(std::FILE* to, zavex::cli::HelpPart part) {
    std::string path;
    infoCommandLine(path).printHelp(to, part);
}

int runInfo(int argc, char** argv) {
    std::string path;
    if (auto code = infoCommandLine(path).parse(argc, argv)) return *code;
    Bytes bytes;
    std::string error;
    if (!zavex::files::readWholeFile(path, bytes, error)) return zavex::cli::fail(kProgram, error);
    if (bytes.size() > std::numeric_limits<std::int32_t>::max())
        return zavex::cli::fail(kProgram, "'" + path + "' is too large for an IMP archive");
    printHeader(bytes);
    // The offset is read again from the zero-filled header, so a file shorter than the header
    // yields directory offset 0.
    const std::uint32_t directoryOffset = le32(&headerOf(bytes)[kHeaderDirectoryOffsetAt]);
    printDirectory(bytes, directoryOffset);

    ImpArchive archive;
    archive.keepRecord = true;
    archive.attach(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    const int result = archive.open();
    // The block walk is skipped only when open stopped at the header, the directory or the entry.
    // Other results, damaged data among them, still list the blocks from archive.dataOffset.
    if (result != kImpBadHeader && result != kImpNoDirectory && result != kImpBadEntry)
        printBlocks(bytes, archive.dataOffset);
    // The CRC covers whatever output was produced, even after a failure, so a partial extraction
    // shows how far it got.
    const std::uint32_t crc =
        crc32(std::span<const std::uint8_t>(archive.output.data, archive.output.size()));
    std::printf("extraction: %s, %u of %u bytes, crc %08X\n", impResultName(result),
                archive.output.size(), archive.memberSize, crc);
    // The failure is reported only after everything above was printed, so standard output still
    // shows what could be read.
    if (result != kImpOk)
        return zavex::cli::fail(kProgram, describeOpenFailure(result, path, bytes));
    // The member check is reached only when open returned kImpOk; any disagreement makes the
    // command fail even though the extraction itself succeeded.
    const ImpMemberCheck check = checkMember(archive);
    std::printf("member check: %s\n", describeMemberCheck(check));
    if (check != ImpMemberCheck::kOk)
        return zavex::cli::fail(kProgram,
                                "'" + path + "' is damaged: " + describeMemberCheck(check));
    return zavex::cli::kExitOk;
}
