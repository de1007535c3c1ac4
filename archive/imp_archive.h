// SPDX-License-Identifier: GPL-3.0-or-later
// Reader of an IMP archive held in memory: checks the header, reads the first
// directory entry and extracts that member, whole, into `output`.
//
// Typical use:
//     ImpArchive archive;
//     archive.attach(bytes, size);        // or attachResource(1001)
//     int rc = archive.open();
//     use archive.output.data, archive.output.size()
//
// Thread safety: one thread per reader; readers share no state.
#pragma once

#include "archive/bit_reader.h"
#include "archive/block_decoder.h"
#include "archive/call_filter.h"
#include "archive/crc32.h"
#include "archive/imp_format.h"
#include "archive/imp_result.h"
#include "archive/memory_stream.h"

#include <cstdint>
#include <vector>

// Names a result code of open for messages.
const char* impResultName(int result);

// The fields of a block header, read from the bit reader.
struct ImpBlockHeader {
    std::uint32_t blockKind = 0;
    std::uint32_t lastBlock = 0;
    std::uint32_t unpackedSize = 0;
    std::uint32_t packedSize = 0;
};
ImpBlockHeader readBlockHeader(BitReader& bits);

// Bytes of history a later block keeps, by class (0 to 2) and index (0 to 7).
std::uint32_t impHistoryBytes(std::uint32_t historyClass, std::uint32_t historyIndex);

// The parts of a member's record around its content, as the data stream
// holds them: the 11-byte prefix, the name it skips over and the 4-byte CRC
// after the content. Collected only when asked for (keepRecord), for the
// tools that check a member; the viewer has no use for them.
struct ImpMemberRecord {
    std::uint8_t prefix[kRecordPrefixSize] = {};
    std::uint32_t prefixCount = 0;
    std::vector<std::uint8_t> name;
    std::uint8_t trailer[kRecordTrailerSize] = {};
    std::uint32_t trailerCount = 0;
};

class ImpArchive : public MemoryStream {
public:
    ImpArchive();
    ~ImpArchive() override;

    // Checks the archive at the input's current position, reads the first
    // directory entry and extracts its member into output. Returns kImpOk
    // (also when the data stream ends before the member does: output then
    // holds what was there), kImpBadHeader, or a negative code.
    int open();

    Crc32Table crcTable;
    std::uint32_t directoryOffset = 0;

    // The directory entry read last.
    std::uint32_t dataOffset = 0;
    std::uint8_t flags = 0;
    std::uint32_t memberOffset = 0;
    std::uint32_t memberSize = 0;
    std::uint32_t memberCrc = 0;

    // Set before open to have extraction also collect the member's record
    // (and read on past the content for its trailer) into record.
    bool keepRecord = false;
    ImpMemberRecord record;

    // Set before open to have the content handed over in pieces, in order,
    // as it is extracted, instead of collected in output (which then stays
    // empty): a caller that writes or checks the content as it comes need
    // not hold all of it.
    using ContentSink = void (*)(void* context, const std::uint8_t* bytes, std::uint32_t count);
    ContentSink contentSink = nullptr;
    void* sinkContext = nullptr;

    BitReader bits;
    DeltaMarkers delta;

    // History kept from earlier blocks, then the current block's output.
    std::uint8_t* window = nullptr;
    std::uint32_t historyLength = 0;
    std::uint32_t blockSize = 0;
    // Offset in the unpacked data stream of the current block's first byte.
    std::uint64_t blockStart = 0;
    std::uint32_t windowCapacity = 0;
    bool notFirstBlock = false;
    bool lastBlockSeen = false;

    std::uint32_t nextDirectoryBlock = 0;
    const std::uint8_t* directoryCursor = nullptr;
    const std::uint8_t* directoryEnd = nullptr;
    std::uint8_t directoryBuffer[kDirectoryCapacity] = {};

    CallTranslator calls;

    MemoryStream output;

private:
    int readDirectoryEntry();
    int readDirectoryBlock();
    int extractMember();
    int readDataBlock();
    // Hands what output holds to contentSink, if set, and empties it.
    void passOutputOn();
    void releaseWindow();
    bool seekTo(std::uint64_t offset);
    bool readsInPlace() const;
};
