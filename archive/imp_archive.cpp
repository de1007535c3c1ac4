#include "archive/imp_archive.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <span>

namespace {

std::uint16_t le16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

constexpr std::uint32_t historyTable[3][8] = {
    {32768, 65536, 73728, 98304, 122880, 147456, 172032, 196608},
    {32768, 65536, 73728, 98304, 122880, 147456, 172032, 196608},
    {32768, 131072, 196608, 262144, 327680, 393216, 458752, 524288},
};

// Room kept after a block's output when the window is sized.
constexpr std::uint32_t windowSlack = 512;

} // namespace

const char* impResultName(int result) {
    switch (result) {
    case impOk:
        return "ok";
    case impUnsupportedBlock:
        return "unsupported block kind (-1)";
    case impMalformed:
        return "malformed data (-3)";
    case impBadEntry:
        return "damaged directory entry (-4)";
    case impNoDirectory:
        return "unreadable directory (-5)";
    case impOutOfMemory:
        return "out of memory (-10)";
    case impBadHeader:
        return "header check failed (1)";
    default:
        return "unknown result";
    }
}

ImpBlockHeader readBlockHeader(BitReader& bits) {
    ImpBlockHeader header;
    header.blockKind = bits.readBits(4);
    header.lastBlock = bits.readBits(1);
    header.unpackedSize = bits.readBits(20);
    header.packedSize = bits.readBits(20);
    return header;
}

std::uint32_t impHistoryBytes(std::uint32_t historyClass, std::uint32_t historyIndex) {
    return historyTable[std::min<std::uint32_t>(historyClass, 2)][historyIndex & 7];
}

ImpArchive::ImpArchive() : crcTable(makeCrc32Table()) {
    bits.resetBits(this);
    directoryCursor = directoryBuffer;
    directoryEnd = directoryBuffer;
}

ImpArchive::~ImpArchive() {
    releaseWindow();
}

void ImpArchive::releaseWindow() {
    std::free(window);
    window = nullptr;
    windowCapacity = 0;
}

bool ImpArchive::seekTo(std::uint64_t offset) {
    // Offsets past what a stream position can hold lie beyond any input the
    // reader can be given; park there so reads deliver nothing.
    constexpr auto farthest = static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max());
    return seek(static_cast<std::int32_t>(std::min(offset, farthest)), 0) >= 0;
}

int ImpArchive::open() {
    std::uint8_t header[impHeaderSize] = {};
    read(header, impHeaderSize);
    const std::uint16_t stored = le16(header + 40);
    header[40] = 0;
    header[41] = 0;
    if ((crc32Update(crcTable, 0, header) & 0xFFFF) != stored) return impBadHeader;

    directoryOffset = le32(header + 4);
    seekTo(directoryOffset);
    nextDirectoryBlock = directoryOffset;
    directoryCursor = directoryBuffer;
    directoryEnd = directoryBuffer;
    if (int rc = readDirectoryEntry(); rc < 0) return rc;
    return extractMember();
}

int ImpArchive::readDirectoryBlock() {
    const std::int32_t remembered = tell();
    seekTo(nextDirectoryBlock);
    directoryCursor = directoryBuffer;
    directoryEnd = directoryBuffer;

    std::uint8_t tag[impTagSize];
    if (read(tag, impTagSize) == 0) {
        seek(remembered, 0);
        return impNoDirectory;
    }
    bits.resetBits(this);
    const ImpBlockHeader header = readBlockHeader(bits);
    bits.readBits(5);
    // The directory buffer is a fixed size; a block that claims more cannot
    // be held.
    const int produced = header.unpackedSize > impDirectoryCapacity
                             ? impMalformed
                             : decodeBlock(bits, directoryBuffer, 0, header.unpackedSize, nullptr);
    nextDirectoryBlock += impTagSize + header.packedSize;
    seek(remembered, 0);
    if (produced < 0) return produced;
    directoryEnd = directoryBuffer + produced;
    return impOk;
}

int ImpArchive::readDirectoryEntry() {
    if (directoryCursor == directoryEnd)
        if (int rc = readDirectoryBlock(); rc < 0) return rc;
    const auto available = static_cast<std::size_t>(directoryEnd - directoryCursor);
    if (available < impEntrySize) return impBadEntry;
    std::uint8_t* entry = directoryBuffer + (directoryCursor - directoryBuffer);
    const std::size_t entryLength =
        std::size_t{impEntrySize} + le16(entry + 26) + entry[10] + le16(entry + 24);
    if (available < entryLength) return impBadEntry;
    const std::uint16_t stored = le16(entry + 36);
    entry[36] = 0;
    entry[37] = 0;
    if ((crc32Update(crcTable, 0, std::span(entry, entryLength)) & 0xFFFF) != stored)
        return impBadEntry;
    dataOffset = le32(entry + 4);
    flags = entry[11];
    memberOffset = le32(entry + 12);
    memberSize = le32(entry + 16);
    memberCrc = le32(entry + 20);
    directoryCursor += entryLength;
    return impOk;
}

int ImpArchive::extractMember() {
    record = ImpMemberRecord{};
    if (memberSize == 0 && !keepRecord) return impOk;
    calls.start((flags & 2) ? 2 : (flags & 4) ? 4 : 0);

    seekTo(std::uint64_t{dataOffset} + impTagSize);
    blockStart = 0;
    blockSize = 0;
    historyLength = 0;
    notFirstBlock = false;
    lastBlockSeen = false;
    delta.deltaMarkerCount = 0;
    releaseWindow();

    std::uint64_t wanted = memberOffset;
    std::uint8_t* prefix = record.prefix;
    std::uint32_t& prefixCount = record.prefixCount;
    std::uint32_t skipped = 0;
    std::uint32_t remaining = memberSize;
    std::uint32_t contentPosition = 0;
    // Without keepRecord the member ends with its last content byte; with it,
    // also the prefix, the name and the trailer have to be there.
    auto wantsMore = [&] {
        if (remaining > 0) return true;
        if (!keepRecord) return false;
        return prefixCount < impPrefixSize || skipped < le16(prefix + 4) ||
               record.trailerCount < sizeof record.trailer;
    };
    for (;;) {
        while (wantsMore() && wanted < blockStart + blockSize) {
            const std::uint8_t* at = window + historyLength + (wanted - blockStart);
            const auto available = static_cast<std::uint32_t>(blockStart + blockSize - wanted);
            if (prefixCount < impPrefixSize) {
                const std::uint32_t take = std::min(impPrefixSize - prefixCount, available);
                std::memcpy(prefix + prefixCount, at, take);
                prefixCount += take;
                wanted += take;
                continue;
            }
            const std::uint32_t skipLength = le16(prefix + 4);
            if (skipped < skipLength) {
                const std::uint32_t take = std::min(skipLength - skipped, available);
                if (keepRecord) record.name.insert(record.name.end(), at, at + take);
                skipped += take;
                wanted += take;
                continue;
            }
            if (remaining == 0) {
                const std::uint32_t take =
                    std::min<std::uint32_t>(sizeof record.trailer - record.trailerCount, available);
                std::memcpy(record.trailer + record.trailerCount, at, take);
                record.trailerCount += take;
                wanted += take;
                continue;
            }
            const std::uint32_t take = std::min(remaining, available);
            remaining -= take;
            if (calls.callMode == 0)
                output.write(at, take);
            else
                calls.translateCalls(std::span(at, take), contentPosition, memberSize,
                                     remaining == 0, output);
            contentPosition += take;
            wanted += take;
        }
        if (!wantsMore()) return impOk;
        if (lastBlockSeen) {
            calls.flush(output);
            return impOk;
        }
        if (int rc = readDataBlock(); rc < 0) {
            calls.flush(output);
            return rc;
        }
    }
}

int ImpArchive::readDataBlock() {
    blockStart += blockSize;
    historyLength += blockSize;
    blockSize = 0;
    const std::uint32_t blockOffset = static_cast<std::uint32_t>(tell());
    bits.resetBits(this);

    const ImpBlockHeader header = readBlockHeader(bits);
    if (header.blockKind > 3) return impMalformed;
    lastBlockSeen = header.lastBlock != 0;
    if (!window) {
        window = static_cast<std::uint8_t*>(std::malloc(header.unpackedSize + windowSlack));
        if (!window) return impOutOfMemory;
        windowCapacity = header.unpackedSize + windowSlack;
    }
    if (header.blockKind != 1 && header.blockKind != 3) return impUnsupportedBlock;
    // A further block would start inside this one's header and be read again
    // and again.
    if (!lastBlockSeen && header.packedSize < impBlockHeaderBytes) return impMalformed;

    if (notFirstBlock) {
        const std::uint32_t historyClass = bits.readBits(2);
        if (historyClass > 2) return impMalformed;
        const std::uint32_t keep = impHistoryBytes(historyClass, bits.readBits(3));
        undoDelta(std::span(window, windowCapacity), historyLength, keep, delta);
        if (historyLength > keep) {
            std::memmove(window, window + historyLength - keep, keep);
            historyLength = keep;
        }
        if (std::uint64_t{historyLength} + header.unpackedSize > windowCapacity) {
            const std::uint32_t grown = historyLength + header.unpackedSize + windowSlack;
            void* block = std::realloc(window, grown);
            if (!block) {
                releaseWindow();
                return impOutOfMemory;
            }
            window = static_cast<std::uint8_t*>(block);
            windowCapacity = grown;
        }
    } else {
        bits.readBits(5);
    }

    const int produced = decodeBlock(bits, std::span(window, windowCapacity), historyLength,
                                     header.unpackedSize, &delta);
    if (produced < 0) return produced;
    blockSize = static_cast<std::uint32_t>(produced);
    if (blockSize < header.unpackedSize) lastBlockSeen = true;
    seekTo(std::uint64_t{blockOffset} + header.packedSize);
    notFirstBlock = true;
    return impOk;
}
