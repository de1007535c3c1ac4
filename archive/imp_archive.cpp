// SPDX-License-Identifier: GPL-3.0-or-later
#include "archive/imp_archive.h"

#include "archive/imp_format.h"
#include "common/byte_order.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <span>
#include <typeinfo>

namespace {

// Room kept after a block's output when the window is sized.
constexpr std::uint32_t kWindowSlack = 512;
// The most room made for a member ahead of its extraction, whatever size
// the directory claims for it.
constexpr std::uint64_t kOutputReserveLimit = std::uint64_t{16} << 20;

} // namespace

// Any code not listed, including other negative values, gets the same generic text.
const char* impResultName(int result) {
    switch (result) {
    case kImpOk:
        return "ok";
    case kImpUnsupportedBlock:
        return "unsupported block kind (-1)";
    case kImpMalformed:
        return "malformed data (-3)";
    case kImpBadEntry:
        return "damaged directory entry (-4)";
    case kImpNoDirectory:
        return "unreadable directory (-5)";
    case kImpOutOfMemory:
        return "out of memory (-10)";
    case kImpBadHeader:
        return "header check failed (1)";
    default:
        return "unknown result";
    }
}

// The four fields are consecutive bits, so they must be read in this order; their widths come from
// the format constants.
ImpBlockHeader readBlockHeader(BitReader& bits) {
    ImpBlockHeader header;
    header.blockKind = bits.readBits(kBlockKindBits);
    header.lastBlock = bits.readBits(kLastBlockBits);
    header.unpackedSize = bits.readBits(kUnpackedSizeBits);
    header.packedSize = bits.readBits(kPackedSizeBits);
    return header;
}

// An out-of-range class is clamped to the last row, and only the low three bits of the index are
// used, so the lookup never leaves the table.
std::uint32_t impHistoryBytes(std::uint32_t historyClass, std::uint32_t historyIndex) {
    return kHistoryBytes[std::min(historyClass, kHistoryClasses - 1)][historyIndex & 7];
}

// Cursor equal to end marks the directory buffer empty, so the first readDirectoryEntry fetches a
// block.
ImpArchive::ImpArchive() : crcTable(makeCrc32Table()) {
    bits.resetBits(this, readsInPlace());
    directoryCursor = directoryBuffer;
    directoryEnd = directoryBuffer;
}

ImpArchive::~ImpArchive() {
    releaseWindow();
}

// Zeroing the capacity together with the pointer matters: readDataBlock allocates a fresh window
// whenever the pointer is null.
void ImpArchive::releaseWindow() {
    std::free(window);
    window = nullptr;
    windowCapacity = 0;
}

// A reader whose class replaces read must be read through it.
bool ImpArchive::readsInPlace() const {
    // True only when the object's type is exactly ImpArchive.
    return typeid(*this) == typeid(ImpArchive);
}

bool ImpArchive::seekTo(std::uint64_t offset) {
    // Offsets past what a stream position can hold lie beyond any input the
    // reader can be given; park there so reads deliver nothing.
    constexpr auto kFarthest = static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max());
    // Clamped to the largest int32, so an offset of 0x100000000 seeks to 2147483647; the result is
    // whether seek reported a nonnegative position.
    return seek(static_cast<std::int32_t>(std::min(offset, kFarthest)), 0) >= 0;
}

// The header is zero-filled first, so a short read leaves zeros in the rest. The check field is
// zeroed before hashing so the stored check is not part of its own input, and only the low 16 bits
// of the CRC are compared.
int ImpArchive::open() {
    std::uint8_t header[kImpHeaderSize] = {};
    read(header, kImpHeaderSize);
    const std::uint16_t stored = le16(header + kHeaderCheckAt);
    putLe16(header + kHeaderCheckAt, 0);
    if ((crc32Update(crcTable, 0, header) & 0xFFFF) != stored) return kImpBadHeader;

    directoryOffset = le32(header + kHeaderDirectoryOffsetAt);
    seekTo(directoryOffset);
    nextDirectoryBlock = directoryOffset;
    directoryCursor = directoryBuffer;
    directoryEnd = directoryBuffer;
    // Only the first directory entry is read, and its member is extracted right away.
    if (int rc = readDirectoryEntry(); rc < 0) return rc;
    return extractMember();
}

int ImpArchive::readDirectoryBlock() {
    // Every return path restores this position, so directory reads do not disturb the member data
    // position.
    const std::int32_t remembered = tell();
    seekTo(nextDirectoryBlock);
    directoryCursor = directoryBuffer;
    directoryEnd = directoryBuffer;

    std::uint8_t tag[kImpTagSize];
    // A tag that cannot be read means no directory block is there.
    if (read(tag, kImpTagSize) == 0) {
        seek(remembered, 0);
        return kImpNoDirectory;
    }
    bits.resetBits(this, readsInPlace());
    const ImpBlockHeader header = readBlockHeader(bits);
    bits.readBits(kHistorySelectorBits);
    // The directory buffer is a fixed size; a block that claims more cannot
    // be held.
    const int produced = header.unpackedSize > kDirectoryCapacity
                             ? kImpMalformed
                             : decodeBlock(bits, directoryBuffer, 0, header.unpackedSize, nullptr);
    // Advanced before the result is checked, so a block that fails to decode is still skipped by
    // the next call.
    nextDirectoryBlock += kImpTagSize + header.packedSize;
    seek(remembered, 0);
    if (produced < 0) return produced;
    directoryEnd = directoryBuffer + produced;
    return kImpOk;
}

int ImpArchive::readDirectoryEntry() {
    if (directoryCursor == directoryEnd)
        if (int rc = readDirectoryBlock(); rc < 0) return rc;
    const auto available = static_cast<std::size_t>(directoryEnd - directoryCursor);
    // Entry length is the fixed part plus the name, aux and extra lengths; with name 12, aux 0 and
    // extra 4 it is kEntryFixedSize + 16.
    if (available < kEntryFixedSize) return kImpBadEntry;
    // The same byte as directoryCursor, reached through directoryBuffer so it can be written when
    // the check field is zeroed below.
    std::uint8_t* entry = directoryBuffer + (directoryCursor - directoryBuffer);
    const std::size_t entryLength = std::size_t{kEntryFixedSize} +
                                    le16(entry + kEntryNameLengthAt) + entry[kEntryAuxLengthAt] +
                                    le16(entry + kEntryExtraLengthAt);
    if (available < entryLength) return kImpBadEntry;
    const std::uint16_t stored = le16(entry + kEntryCheckAt);
    putLe16(entry + kEntryCheckAt, 0);
    if ((crc32Update(crcTable, 0, std::span(entry, entryLength)) & 0xFFFF) != stored)
        return kImpBadEntry;
    dataOffset = le32(entry + kEntryDataOffsetAt);
    flags = entry[kEntryFlagsAt];
    memberOffset = le32(entry + kEntryMemberOffsetAt);
    memberSize = le32(entry + kEntryMemberSizeAt);
    memberCrc = le32(entry + kEntryMemberCrcAt);
    // The cursor moves only after the check passes; on any failure it stays put.
    directoryCursor += entryLength;
    return kImpOk;
}

int ImpArchive::extractMember() {
    record = ImpMemberRecord{};
    // An empty member needs no decoding unless its record is wanted.
    if (memberSize == 0 && !keepRecord) return kImpOk;
    calls.start(callModeOf(flags));

    seekTo(std::uint64_t{dataOffset} + kImpTagSize);
    blockStart = 0;
    blockSize = 0;
    historyLength = 0;
    notFirstBlock = false;
    lastBlockSeen = false;
    delta.deltaMarkerCount = 0;
    releaseWindow();
    // wanted is the stream position of the next byte to take; the block in the window covers
    // blockStart up to blockStart + blockSize.
    std::uint64_t wanted = memberOffset;
    std::uint8_t* prefix = record.prefix;
    std::uint32_t& prefixCount = record.prefixCount;
    std::uint32_t skipped = 0;
    std::uint32_t remaining = memberSize;
    std::uint32_t contentPosition = 0;
    // Room for the whole member at once, where the output would otherwise
    // grow a step at a time and be copied at each step (a song of 140 kB
    // was copied some 130 times). A sink takes the content as it comes and
    // needs none. Only a hint: the directory's size is not trusted beyond
    // kOutputReserveLimit, and without the memory the output grows as before.
    if (!contentSink) {
        // For example position 1000 and memberSize 140000 reserve 141000 bytes, while a claimed
        // 100 MB reserves only kOutputReserveLimit.
        const std::uint64_t contentEnd =
            std::uint64_t{static_cast<std::uint32_t>(output.position)} + memberSize;
        output.reserve(static_cast<std::uint32_t>(std::min(contentEnd, kOutputReserveLimit)));
    }
    // Without keepRecord the member ends with its last content byte; with it,
    // also the prefix, the name and the trailer have to be there.
    auto wantsMore = [&] {
        if (remaining > 0) return true;
        if (!keepRecord) return false;
        return prefixCount < kRecordPrefixSize || skipped < le16(prefix + kRecordSkipLengthAt) ||
               record.trailerCount < sizeof record.trailer;
    };
    for (;;) {
        // Bytes are taken in a fixed order: the record prefix, then the skip length that prefix
        // gives, then the content, then the trailer; prefix and skipped bytes are consumed even
        // without keepRecord, since content follows them.
        while (wantsMore() && wanted < blockStart + blockSize) {
            // The current block sits right after the kept history in the window.
            const std::uint8_t* at = window + historyLength + (wanted - blockStart);
            const auto available = static_cast<std::uint32_t>(blockStart + blockSize - wanted);
            if (prefixCount < kRecordPrefixSize) {
                const std::uint32_t take = std::min(kRecordPrefixSize - prefixCount, available);
                std::memcpy(prefix + prefixCount, at, take);
                prefixCount += take;
                wanted += take;
                continue;
            }
            const std::uint32_t skipLength = le16(prefix + kRecordSkipLengthAt);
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
            // Translated content is staged in output and then handed to the sink, if any; last is
            // true on the piece that brings remaining to 0.
            if (calls.callMode != 0) {
                calls.translateCalls(std::span(at, take), contentPosition, memberSize,
                                     remaining == 0, output);
                passOutputOn();
            } else if (contentSink) {
                contentSink(sinkContext, at, take);
            } else {
                output.write(at, take);
            }
            contentPosition += take;
            wanted += take;
        }
        if (!wantsMore()) return kImpOk;
        // The blocks ended while bytes were still wanted: held-back operand bytes are written
        // unchanged and the short member counts as done.
        if (lastBlockSeen) {
            calls.flush(output);
            passOutputOn();
            return kImpOk;
        }
        if (int rc = readDataBlock(); rc < 0) {
            // Output produced before the failure is still passed on before the error is returned.
            calls.flush(output);
            passOutputOn();
            return rc;
        }
    }
}

void ImpArchive::passOutputOn() {
    // Without a sink, output keeps accumulating; with one it serves as a staging buffer emptied
    // after each hand-off.
    if (!contentSink || output.size() == 0) return;
    contentSink(sinkContext, output.data, output.size());
    output.position = 0;
    output.length = 0;
}

int ImpArchive::readDataBlock() {
    // The previous block becomes history, so the new block is decoded right after it.
    blockStart += blockSize;
    historyLength += blockSize;
    blockSize = 0;
    const std::uint32_t blockOffset = static_cast<std::uint32_t>(tell());
    bits.resetBits(this, readsInPlace());

    const ImpBlockHeader header = readBlockHeader(bits);
    if (header.blockKind > kMaxBlockKind) return kImpMalformed;
    lastBlockSeen = header.lastBlock != 0;
    // Allocated on the first block only, sized to that block plus kWindowSlack; later blocks grow
    // it below.
    if (!window) {
        window = static_cast<std::uint8_t*>(std::malloc(header.unpackedSize + kWindowSlack));
        if (!window) return kImpOutOfMemory;
        windowCapacity = header.unpackedSize + kWindowSlack;
    }
    // Checked after the window exists, so an unsupported block still leaves a window allocated.
    if (header.blockKind != kBlockKindCoded && header.blockKind != kBlockKindCodedDelta)
        return kImpUnsupportedBlock;
    // A further block would start inside this one's header and be read again
    // and again.
    if (!lastBlockSeen && header.packedSize < kBlockHeaderBytes) return kImpMalformed;

    if (notFirstBlock) {
        // Only blocks after the first carry a history class and index, which decide how many
        // trailing bytes stay as history.
        const std::uint32_t historyClass = bits.readBits(kHistoryClassBits);
        if (historyClass >= kHistoryClasses) return kImpMalformed;
        const std::uint32_t keep = impHistoryBytes(historyClass, bits.readBits(kHistoryIndexBits));
        // Delta state is undone over the whole window before the history is trimmed.
        undoDelta(std::span(window, windowCapacity), historyLength, keep, delta);
        if (historyLength > keep) {
            // With historyLength 70000 and keep 4000, bytes 66000 to 69999 move to the front and
            // historyLength becomes 4000.
            std::memmove(window, window + historyLength - keep, keep);
            historyLength = keep;
        }
        if (std::uint64_t{historyLength} + header.unpackedSize > windowCapacity) {
            // For history 4000 and unpacked 60000 the window grows to 64512 bytes.
            const std::uint32_t grown = historyLength + header.unpackedSize + kWindowSlack;
            void* block = std::realloc(window, grown);
            if (!block) {
                // On failure the old window is freed, so the next call starts without history.
                releaseWindow();
                return kImpOutOfMemory;
            }
            window = static_cast<std::uint8_t*>(block);
            windowCapacity = grown;
        }
    } else {
        bits.readBits(kHistorySelectorBits);
    }

    const int produced = decodeBlock(bits, std::span(window, windowCapacity), historyLength,
                                     header.unpackedSize, &delta);
    if (produced < 0) return produced;
    blockSize = static_cast<std::uint32_t>(produced);
    // A block that decodes shorter than it claims ends the member.
    if (blockSize < header.unpackedSize) lastBlockSeen = true;
    // The next block is found from the packed size, not from how far the bit reader got.
    seekTo(std::uint64_t{blockOffset} + header.packedSize);
    notFirstBlock = true;
    return kImpOk;
}
