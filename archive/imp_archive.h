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
#include "archive/memory_stream.h"

#include <cstdint>
#include <vector>

// Results of open.
inline constexpr int impOk = 0;
// A data block of kind 0 or 2.
inline constexpr int impUnsupportedBlock = -1;
// Malformed coded data, a block kind above 3, a history class of 3, or a
// size or offset that does not fit what the archive holds.
inline constexpr int impMalformed = -3;
// A directory entry shorter than its lengths say, or failing its check.
inline constexpr int impBadEntry = -4;
// No directory tag can be read.
inline constexpr int impNoDirectory = -5;
inline constexpr int impOutOfMemory = -10;
// The header's check does not match its bytes; nothing was extracted.
inline constexpr int impBadHeader = 1;

// Names a result code for messages.
const char* impResultName(int result);

inline constexpr std::uint32_t impHeaderSize = 42;
inline constexpr std::uint32_t impTagSize = 6;
inline constexpr std::uint32_t impEntrySize = 38;
inline constexpr std::uint32_t impPrefixSize = 11;
inline constexpr std::uint32_t impDirectoryCapacity = 8192;
// The 50-bit block header ends inside its seventh byte.
inline constexpr std::uint32_t impBlockHeaderBytes = 7;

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
    std::uint8_t prefix[impPrefixSize] = {};
    std::uint32_t prefixCount = 0;
    std::vector<std::uint8_t> name;
    std::uint8_t trailer[4] = {};
    std::uint32_t trailerCount = 0;
};

class ImpArchive : public MemoryStream {
public:
    ImpArchive();
    ~ImpArchive() override;

    // Checks the archive at the input's current position, reads the first
    // directory entry and extracts its member into output. Returns impOk
    // (also when the data stream ends before the member does: output then
    // holds what was there), impBadHeader, or a negative code.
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
    std::uint8_t directoryBuffer[impDirectoryCapacity] = {};

    CallTranslator calls;

    MemoryStream output;

private:
    int readDirectoryEntry();
    int readDirectoryBlock();
    int extractMember();
    int readDataBlock();
    void releaseWindow();
    bool seekTo(std::uint64_t offset);
};
