/*
 * Builds a one-member IMP archive from a content buffer. packImp checks the options, runs the call
 * transform on a copy of the content and wraps that copy in a member record made of a prefix, the
 * name, the stored bytes and the CRC-32 of the original content. It codes the record as a stream
 * of blocks, each led by a bit-packed header. When the delta filter is enabled and planDelta finds
 * markers, the stream is coded a second time with the filter, and the smaller result is kept. A
 * directory entry is then coded as a single plain block, and the archive is the 42-byte header,
 * the data stream, the directory tag and the coded directory, with every field little-endian.
 */
#include "tools/packer/imp_writer.h"

#include <algorithm>
#include <array>
#include <stdexcept>

#include "archive/crc32.h"
#include "tools/packer/bit_writer.h"
#include "tools/packer/block_encoder.h"
#include "tools/packer/call_transform.h"
#include "tools/packer/delta_planner.h"

namespace zavex::packer {

namespace {

// These are the fixed lengths of the archive header, of the member-record prefix in front of the
// name, and of the directory entry in front of its name.
constexpr std::size_t kHeaderSize = 42;
constexpr std::size_t kPrefixSize = 11;
constexpr std::size_t kEntrySize = 38;
constexpr std::size_t kMaxNameLength = 1024;
constexpr std::uint32_t kMaxBlockSize = 512 * 1024;
// The block header stores sizes in 20-bit fields, so a coded block can be at most 2^20 - 1 bytes
// long. kMaxBlockSize keeps unpacked sizes under that limit too.
constexpr std::uint32_t kMaxPackedSize = (1u << 20) - 1;
constexpr std::uint16_t kEntryWord = 0x210A;
constexpr int kKindPlain = 1;
constexpr int kKindDelta = 3;
constexpr std::array<std::uint8_t, 6> kDataTag = {'I', 'M', 'P', 'L', 'H', 0};
constexpr std::array<std::uint8_t, 6> kDirectoryTag = {'I', 'M', 'P', 'D', 'E', 0};

// History a later block may keep, by class (rows) and index.
constexpr std::array<std::array<std::uint32_t, 8>, 3> kHistory = {{
    {32768, 65536, 73728, 98304, 122880, 147456, 172032, 196608},
    {32768, 65536, 73728, 98304, 122880, 147456, 172032, 196608},
    {32768, 131072, 196608, 262144, 327680, 393216, 458752, 524288},
}};

// These store little-endian values into a vector that is already sized; at must leave room for 2
// or 4 bytes. put16 keeps only the low 16 bits of x.
void put16(std::vector<std::uint8_t>& v, std::size_t at, std::uint32_t x) {
    v[at] = static_cast<std::uint8_t>(x);
    v[at + 1] = static_cast<std::uint8_t>(x >> 8);
}

void put32(std::vector<std::uint8_t>& v, std::size_t at, std::uint32_t x) {
    put16(v, at, x);
    put16(v, at + 2, x >> 16);
}

// The 16-bit check used in the header, prefix and entry is the low half of the CRC-32.
std::uint16_t check16(std::span<const std::uint8_t> bytes) {
    return static_cast<std::uint16_t>(crc32(bytes));
}

struct HistoryChoice {
    int cls;
    int index;
    std::uint32_t bytes;
};

// The smallest table entry that keeps `need` bytes.
HistoryChoice historyFor(std::size_t need) {
    // The search starts from the largest class-2 entry, so a need above every entry still gets
    // 524288 bytes. c steps by 2, so class 1 is never chosen. With need 100000, class 0 gives
    // 122880 at index 4 and class 2 gives 131072 at index 1, so the result is {0, 4, 122880}. On a
    // tie, the class found first (class 0) wins.
    HistoryChoice best{2, 7, kHistory[2][7]};
    for (int c = 0; c < 3; c += 2) {
        for (int i = 0; i < 8; ++i) {
            const std::uint32_t k =
                kHistory[static_cast<std::size_t>(c)][static_cast<std::size_t>(i)];
            if (k >= need && k < best.bytes) best = {c, i, k};
        }
    }
    return best;
}

// The member record: prefix, name, stored content, CRC-32 of the real content.
std::vector<std::uint8_t> memberRecord(std::span<const std::uint8_t> stored,
                                       const std::string& name, std::uint32_t contentCrc) {
    // The stored size goes at 0, the name length at 4 and kEntryWord at 6, with the check at 8;
    // byte 10 stays zero. The name starts at 11, the stored bytes follow it, and the content CRC
    // fills the last 4 bytes.
    std::vector<std::uint8_t> r(kPrefixSize + name.size() + stored.size() + 4, 0);
    put32(r, 0, static_cast<std::uint32_t>(stored.size()));
    put16(r, 4, static_cast<std::uint32_t>(name.size()));
    put16(r, 6, kEntryWord);
    std::copy(name.begin(), name.end(), r.begin() + kPrefixSize);
    // The check covers the prefix and name only. It is computed while its own two bytes are still
    // zero, which the zero fill of r guarantees.
    put16(r, 8, check16(std::span(r).first(kPrefixSize + name.size())));
    std::copy(stored.begin(), stored.end(),
              r.begin() + static_cast<std::ptrdiff_t>(kPrefixSize + name.size()));
    put32(r, r.size() - 4, contentCrc);
    return r;
}

std::vector<std::uint8_t> directoryEntry(const PackOptions& o, std::uint32_t dataOffset,
                                         std::uint32_t size, std::uint32_t contentCrc) {
    // kEntryWord goes at 0 and the data offset at 4, with 0x0020 at 8 and the call mode in byte
    // 11. Size, CRC and name length go at 16, 20 and 26, and the time and date at 28 and again at
    // 32. The check goes at 36 and the name from 38; all other bytes stay zero.
    std::vector<std::uint8_t> e(kEntrySize + o.name.size(), 0);
    put16(e, 0, kEntryWord);
    put32(e, 4, dataOffset);
    put16(e, 8, 0x0020);
    e[11] = static_cast<std::uint8_t>(o.callMode);
    put32(e, 16, size);
    put32(e, 20, contentCrc);
    put16(e, 26, static_cast<std::uint32_t>(o.name.size()));
    put16(e, 28, o.dosTime);
    put16(e, 30, o.dosDate);
    put16(e, 32, o.dosTime);
    put16(e, 34, o.dosDate);
    std::copy(o.name.begin(), o.name.end(), e.begin() + kEntrySize);
    // The check covers the whole entry, name included, while bytes 36 and 37 are still zero.
    put16(e, 36, check16(e));
    return e;
}

struct BlockHeader {
    int kind;
    bool last;
    std::uint32_t unpacked;
    HistoryChoice history;
};

// Header and coded block, padded to a byte; packedSize is filled in once the
// coded length is known. Falls back to literals alone when the matches chosen
// would overflow the 20-bit packed size.
std::vector<std::uint8_t> codeBlock(const BlockHeader& h, BlockJob job) {
    // Each pass writes 50 header bits: a 4-bit kind, a 1-bit last flag, 20 bits of unpacked size,
    // a 20-bit packed placeholder, a 2-bit class and a 3-bit index. There are at most two passes;
    // the second forces literalsOnly, and an overflow even then throws.
    for (;;) {
        BitWriter w;
        w.put(static_cast<std::uint32_t>(h.kind), 4);
        w.put(h.last ? 1 : 0, 1);
        w.put(h.unpacked, 20);
        const std::size_t packedAt = w.bitCount();
        w.put(0, 20);
        w.put(static_cast<std::uint32_t>(h.history.cls), 2);
        w.put(static_cast<std::uint32_t>(h.history.index), 3);
        encodeBlock(w, job);
        w.alignToByte();
        // packed counts the whole block, header included, since bitCount covers every bit written.
        const std::size_t packed = w.bitCount() / 8;
        if (packed <= kMaxPackedSize) {
            w.patch(packedAt, static_cast<std::uint32_t>(packed), 20);
            return w.take();
        }
        if (job.literalsOnly) throw std::logic_error("block does not fit its packed size field");
        job.literalsOnly = true;
    }
}

// Codes the whole unpacked stream; `trial` and `trials` scale the progress
// reports when the stream is coded more than once.
std::vector<std::uint8_t> codeDataStream(const std::vector<std::uint8_t>& record,
                                         const PackOptions& o, bool useDelta, int trial,
                                         int trials) {
    // All blocks are filtered from record into coded before any coding, so each block's history is
    // the filtered bytes of the blocks before it. The count rounds up: 1000 bytes with blockSize
    // 400 make blocks of 400, 400 and 200.
    std::vector<std::uint8_t> coded(record.size());
    std::vector<std::vector<DeltaMarker>> markers;
    const std::size_t blocks = (record.size() + o.blockSize - 1) / o.blockSize;
    for (std::size_t b = 0; b < blocks; ++b) {
        const std::size_t start = b * o.blockSize;
        const std::size_t end = std::min(record.size(), start + o.blockSize);
        markers.push_back(useDelta ? planDelta(record.data(), start, end)
                                   : std::vector<DeltaMarker>{});
        applyDelta(record.data(), coded.data(), start, end, markers.back());
    }
    std::vector<std::uint8_t> out(kDataTag.begin(), kDataTag.end());
    for (std::size_t b = 0; b < blocks; ++b) {
        const std::size_t start = b * o.blockSize;
        const std::size_t end = std::min(record.size(), start + o.blockSize);
        BlockHeader h{markers[b].empty() ? kKindPlain : kKindDelta,
                      b + 1 == blocks,
                      static_cast<std::uint32_t>(end - start),
                      {0, 0, 0}};
        std::size_t keep = 0;
        // The first block has no history, and its class and index stay 0. Any later block asks for
        // history reaching back to the stream start, capped at 524288. A block at 200000 gets
        // class 2, index 3 (262144), so keep is 200000 and lowest is 0.
        if (b > 0) {
            h.history = historyFor(std::min<std::size_t>(start, kHistory[2][7]));
            keep = std::min<std::size_t>(start, h.history.bytes);
        }
        BlockJob job;
        job.data = coded.data();
        // size spans the whole coded stream, while start and end bound this block and lowest is
        // the oldest byte a match may use.
        job.size = coded.size();
        job.lowest = start - keep;
        job.start = start;
        job.end = end;
        job.markers = markers[b];
        job.effort = o.effort;
        const std::vector<std::uint8_t> bytes = codeBlock(h, std::move(job));
        out.insert(out.end(), bytes.begin(), bytes.end());
        // Progress counts record bytes across all trials. In the second of two trials with n =
        // 1000, a block ending at 400 reports 1400 of 2000.
        if (o.progress) {
            const std::size_t n = record.size();
            o.progress(static_cast<std::size_t>(trial) * n + end,
                       static_cast<std::size_t>(trials) * n);
        }
    }
    return out;
}

// This uses the same block boundaries as codeDataStream, and returns true as soon as any block
// gets delta markers.
bool anyDelta(const std::vector<std::uint8_t>& record, std::uint32_t blockSize) {
    for (std::size_t s = 0; s < record.size(); s += blockSize) {
        const std::size_t e = std::min<std::size_t>(record.size(), s + blockSize);
        if (!planDelta(record.data(), s, e).empty()) return true;
    }
    return false;
}

} // namespace

} // namespace zavex::packer

std::vector<std::uint8_t> packImp(std::span<const std::uint8_t> content,
                                  const PackOptions& options) {
    using namespace zavex::packer;
    if (options.callMode != 0 && options.callMode != 2 && options.callMode != 4) {
        throw std::invalid_argument("call mode must be 0, 2 or 4");
    }
    if (options.name.size() > kMaxNameLength) throw std::invalid_argument("member name too long");
    if (options.blockSize == 0 || options.blockSize > kMaxBlockSize) {
        throw std::invalid_argument("block size must be 1 to 524288");
    }
    if (content.size() > 0xFFFFFFF0u) throw std::invalid_argument("content too large");

    // The CRC is taken before encodeCalls changes the copy, so the record and the entry both
    // describe the original bytes.
    const std::uint32_t contentCrc = crc32(content);
    std::vector<std::uint8_t> stored(content.begin(), content.end());
    encodeCalls(stored, options.callMode);
    const std::vector<std::uint8_t> record = memberRecord(stored, options.name, contentCrc);

    // The delta filter is chosen from byte statistics alone; keep it only
    // when the whole stream really comes out smaller.
    const bool tryDelta = options.delta && anyDelta(record, options.blockSize);
    // When delta is tried, the plain pass reports as trial 0 of 2. The filtered stream replaces it
    // only when strictly smaller, so a tie keeps the plain stream.
    std::vector<std::uint8_t> data = codeDataStream(record, options, false, 0, tryDelta ? 2 : 1);
    if (tryDelta) {
        std::vector<std::uint8_t> filtered = codeDataStream(record, options, true, 1, 2);
        if (filtered.size() < data.size()) data = std::move(filtered);
    }

    // The data stream starts right after the header, so the directory offset is the header size
    // plus the data size. The directory tag sits at that offset.
    const auto directoryOffset = static_cast<std::uint32_t>(kHeaderSize + data.size());
    const std::vector<std::uint8_t> entry =
        directoryEntry(options, static_cast<std::uint32_t>(kHeaderSize),
                       static_cast<std::uint32_t>(content.size()), contentCrc);
    // The entry is coded as one plain, last block with history class and index 0. lowest and start
    // are left at BlockJob's defaults.
    BlockJob job;
    job.data = entry.data();
    job.size = entry.size();
    job.end = entry.size();
    job.effort = options.effort;
    const std::vector<std::uint8_t> directory =
        codeBlock({kKindPlain, true, static_cast<std::uint32_t>(entry.size()), {0, 0, 0}}, job);

    // The header holds "IMP\n", the directory offset at 4, the value 1 at 8, the total archive
    // length at 20 and the data stream size at 24. Its check at 40 is computed over all 42 bytes
    // while bytes 40 and 41 are still zero.
    std::vector<std::uint8_t> archive(kHeaderSize, 0);
    archive[0] = 'I';
    archive[1] = 'M';
    archive[2] = 'P';
    archive[3] = '\n';
    put32(archive, 4, directoryOffset);
    put32(archive, 8, 1);
    const std::size_t total = kHeaderSize + data.size() + kDirectoryTag.size() + directory.size();
    put32(archive, 20, static_cast<std::uint32_t>(total));
    put32(archive, 24, directoryOffset - static_cast<std::uint32_t>(kHeaderSize));
    put16(archive, 40, check16(archive));
    archive.insert(archive.end(), data.begin(), data.end());
    archive.insert(archive.end(), kDirectoryTag.begin(), kDirectoryTag.end());
    archive.insert(archive.end(), directory.begin(), directory.end());
    return archive;
}
