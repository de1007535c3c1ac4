#include "tools/imp/commands.h"

#include "archive/block_decoder.h"
#include "archive/imp_archive.h"
#include "archive/member_check.h"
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

std::uint32_t le(const Bytes& b, std::size_t at, unsigned n) {
    std::uint32_t v = 0;
    for (unsigned i = 0; i < n; ++i)
        if (at + i < b.size()) v |= static_cast<std::uint32_t>(b[at + i]) << (8 * i);
    return v;
}

void printHeader(const Bytes& bytes) {
    Bytes header(impHeaderSize, 0);
    std::copy_n(bytes.begin(), std::min<std::size_t>(bytes.size(), impHeaderSize), header.begin());
    const std::uint32_t stored = le(header, 40, 2);
    header[40] = header[41] = 0;
    const std::uint32_t computed = crc32(header) & 0xFFFF;
    std::printf("header\n");
    std::printf("  magic            %02X %02X %02X %02X%s\n", header[0], header[1], header[2],
                header[3],
                std::memcmp(header.data(), "IMP\n", 4) == 0 ? " (\"IMP\\n\")" : " (unusual)");
    std::printf("  directoryOffset  %u\n", le(header, 4, 4));
    std::printf("  members          %u\n", le(header, 8, 4));
    std::printf("  archive length   %u (file %zu)\n", le(header, 20, 4), bytes.size());
    std::printf("  data length      %u\n", le(header, 24, 4));
    std::printf("  headerCheck      %04X (%s)\n", stored, stored == computed ? "ok" : "MISMATCH");
}

// Decodes the first directory block and prints the first entry.
void printDirectory(const Bytes& bytes, std::uint32_t directoryOffset) {
    std::printf("directory at %u\n", directoryOffset);
    if (directoryOffset >= bytes.size() || bytes.size() - directoryOffset < impTagSize) {
        std::printf("  (no directory tag)\n");
        return;
    }
    MemoryStream input;
    input.attach(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    input.seek(static_cast<std::int32_t>(directoryOffset + impTagSize), 0);
    BitReader bits;
    bits.resetBits(&input);
    const ImpBlockHeader header = readBlockHeader(bits);
    bits.readBits(5);
    std::printf("  block            unpacked %u, packed %u\n", header.unpackedSize,
                header.packedSize);
    if (header.unpackedSize > impDirectoryCapacity) {
        std::printf("  (directory block too large)\n");
        return;
    }
    Bytes entries(impDirectoryCapacity);
    const int produced = decodeBlock(bits, entries, 0, header.unpackedSize, nullptr);
    if (produced < 0) {
        std::printf("  (directory block damaged: %d)\n", produced);
        return;
    }
    entries.resize(static_cast<std::size_t>(produced));
    if (entries.size() < impEntrySize) {
        std::printf("  (entry cut short: %zu bytes)\n", entries.size());
        return;
    }
    const std::uint32_t nameLength = le(entries, 26, 2);
    std::string name;
    for (std::uint32_t i = 0; i < nameLength && impEntrySize + i < entries.size(); ++i)
        name += static_cast<char>(entries[impEntrySize + i]);
    std::printf("first entry\n");
    std::printf("  name             \"%s\"\n", name.c_str());
    std::printf("  dataOffset       %u\n", le(entries, 4, 4));
    std::printf("  flags            %u\n", le(entries, 11, 1));
    std::printf("  memberOffset     %u\n", le(entries, 12, 4));
    std::printf("  memberSize       %u\n", le(entries, 16, 4));
    std::printf("  memberCrc        %08X\n", le(entries, 20, 4));
    std::printf("  lengths          name %u, aux %u, extra %u\n", nameLength, le(entries, 10, 1),
                le(entries, 24, 2));
}

// Walks the block headers of the data stream that starts at dataOffset.
void printBlocks(const Bytes& bytes, std::uint32_t dataOffset) {
    std::printf("blocks of the data stream at %u\n", dataOffset);
    MemoryStream input;
    input.attach(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    std::uint64_t at = std::uint64_t{dataOffset} + impTagSize;
    BitReader bits;
    for (int index = 0; at + impBlockHeaderBytes <= bytes.size(); ++index) {
        input.seek(static_cast<std::int32_t>(at), 0);
        bits.resetBits(&input);
        const ImpBlockHeader h = readBlockHeader(bits);
        const std::uint32_t historyClass = bits.readBits(2);
        const std::uint32_t historyIndex = bits.readBits(3);
        const std::uint32_t type = bits.readBits(2);
        const std::uint32_t sets = bits.readBits(6);
        std::printf("  #%d at %llu: kind %u%s, unpacked %u, packed %u", index,
                    static_cast<unsigned long long>(at), h.blockKind, h.lastBlock ? " (last)" : "",
                    h.unpackedSize, h.packedSize);
        if (index == 0)
            std::printf(", no history");
        else
            std::printf(", history class %u index %u (%u bytes)", historyClass, historyIndex,
                        historyClass <= 2 ? impHistoryBytes(historyClass, historyIndex) : 0);
        std::printf(", type %u, %u set%s%s\n", type, sets, sets == 1 ? "" : "s",
                    sets == 0 ? " (default)" : "");
        if (h.lastBlock || h.packedSize < impBlockHeaderBytes) break;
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
    const std::uint32_t directoryOffset = le(bytes, 4, 4);
    printDirectory(bytes, directoryOffset);

    ImpArchive archive;
    archive.keepRecord = true;
    archive.attach(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    const int result = archive.open();
    if (result != impBadHeader && result != impNoDirectory && result != impBadEntry)
        printBlocks(bytes, archive.dataOffset);
    const std::uint32_t crc =
        crc32(std::span<const std::uint8_t>(archive.output.data, archive.output.size()));
    std::printf("extraction: %s, %u of %u bytes, crc %08X\n", impResultName(result),
                archive.output.size(), archive.memberSize, crc);
    if (result != impOk)
        return zavex::cli::fail(kProgram, describeOpenFailure(result, path, bytes));
    const ImpMemberCheck check = checkMember(archive);
    std::printf("member check: %s\n", describeMemberCheck(check));
    if (check != ImpMemberCheck::ok)
        return zavex::cli::fail(kProgram,
                                "'" + path + "' is damaged: " + describeMemberCheck(check));
    return zavex::cli::kExitOk;
}
