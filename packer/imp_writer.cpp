#include "packer/imp_writer.h"

#include <algorithm>
#include <array>
#include <stdexcept>

#include "archive/imp_format.h"
#include "common/byte_order.h"
#include "packer/bit_writer.h"
#include "packer/block_encoder.h"
#include "packer/call_transform.h"
#include "packer/container.h"
#include "packer/delta_planner.h"
#include "packer/match_finder.h"
#include "packer/parser.h"

namespace zavex::packer {

namespace {

constexpr std::size_t kMaxNameLength = 1024;
// The one entry, name and all, fits the reader's directory buffer.
static_assert(kEntryFixedSize + kMaxNameLength <= kDirectoryCapacity);
// The most history a block can keep, so that a block of this size sees all
// of the block before it.
constexpr std::uint32_t kMaxBlockSize = kHistoryBytes[2][7];

struct HistoryChoice {
    int cls;
    int index;
    std::uint32_t bytes;
};

// The smallest table entry that keeps `need` bytes.
HistoryChoice historyFor(std::size_t need) {
    HistoryChoice best{2, 7, kHistoryBytes[2][7]};
    // Class 1 repeats class 0.
    for (int c = 0; c < static_cast<int>(kHistoryClasses); c += 2) {
        for (int i = 0; i < 8; ++i) {
            const std::uint32_t k = kHistoryBytes[c][i];
            if (k >= need && k < best.bytes) best = {c, i, k};
        }
    }
    return best;
}

void addStats(PackStats& sum, const PackStats& block, bool delta) {
    ++sum.blocks;
    sum.deltaBlocks += delta ? 1 : 0;
    sum.defaultSetBlocks += block.defaultSetBlocks;
    sum.sets += block.sets;
    sum.literals += block.literals;
    sum.matches += block.matches;
    sum.pairMatches += block.pairMatches;
    sum.tripleMatches += block.tripleMatches;
    sum.repeatMatches += block.repeatMatches;
    sum.markers += block.markers;
}

struct BlockHeader {
    std::uint32_t kind;
    bool last;
    std::uint32_t unpacked;
    HistoryChoice history;
};

// Header and coded block, padded to a byte; packedSize is filled in once the
// coded length is known. Falls back to literals alone when the matches chosen
// would overflow the 20-bit packed size.
std::vector<std::uint8_t> codeBlock(const BlockHeader& h, BlockJob job,
                                    PackStats* stats = nullptr) {
    for (;;) {
        BitWriter w;
        w.put(h.kind, kBlockKindBits);
        w.put(h.last ? 1 : 0, kLastBlockBits);
        w.put(h.unpacked, kUnpackedSizeBits);
        const std::size_t packedAt = w.bitCount();
        w.put(0, kPackedSizeBits);
        w.put(static_cast<std::uint32_t>(h.history.cls), kHistoryClassBits);
        w.put(static_cast<std::uint32_t>(h.history.index), kHistoryIndexBits);
        const PackStats st = encodeBlock(w, job);
        w.alignToByte();
        const std::size_t packed = w.bitCount() / 8;
        if (packed <= kMaxPackedSize) {
            w.patch(packedAt, static_cast<std::uint32_t>(packed), kPackedSizeBits);
            if (stats) addStats(*stats, st, h.kind == kBlockKindCodedDelta);
            return w.take();
        }
        if (job.literalsOnly) throw std::logic_error("block does not fit its packed size field");
        job.literalsOnly = true;
    }
}

// Codes the whole unpacked stream block by block. Where the delta filter
// looks promising a block is coded both ways and the smaller one is kept;
// `coded` then holds what the block's matches see as history for the next.
// Progress counts the content's bytes, which start at `contentAt` in the
// record: the record's prefix and trailer are not the user's bytes.
std::vector<std::uint8_t> codeDataStream(const std::vector<std::uint8_t>& record,
                                         const PackOptions& o, std::size_t contentAt,
                                         std::size_t contentSize) {
    std::vector<std::uint8_t> coded(record.size());
    std::vector<std::uint8_t> out(kImpDataTag.begin(), kImpDataTag.end());
    const std::size_t blocks = (record.size() + o.blockSize - 1) / o.blockSize;
    MatchFinder finder(coded.data(), effortOf(o.effort).finder);
    for (std::size_t b = 0; b < blocks; ++b) {
        const std::size_t start = b * o.blockSize;
        const std::size_t end = std::min(record.size(), start + o.blockSize);
        BlockHeader h{
            kBlockKindCoded, b + 1 == blocks, static_cast<std::uint32_t>(end - start), {0, 0, 0}};
        std::size_t keep = 0;
        if (b > 0) {
            h.history = historyFor(std::min<std::size_t>(start, kHistoryBytes[2][7]));
            keep = std::min<std::size_t>(start, h.history.bytes);
        }
        BlockJob job;
        job.data = coded.data();
        job.size = coded.size();
        job.lowest = start - keep;
        job.start = start;
        job.end = end;
        job.effort = o.effort;
        job.finder = &finder;

        std::vector<DeltaMarker> markers;
        if (o.delta) markers = planDelta(record.data(), start, end);
        if (!markers.empty()) {
            // Try both codings quickly and code the better one carefully.
            BlockJob trial = job;
            trial.effort = kTrialEffort;
            trial.finder = nullptr;
            applyDelta(record.data(), coded.data(), start, end, {});
            const std::size_t plain = codeBlock(h, trial).size();
            applyDelta(record.data(), coded.data(), start, end, markers);
            trial.markers = markers;
            const std::size_t filtered = codeBlock(h, trial).size();
            if (filtered < plain) {
                h.kind = kBlockKindCodedDelta;
                job.markers = markers;
            } else {
                markers.clear();
            }
        }
        applyDelta(record.data(), coded.data(), start, end, markers);
        const std::vector<std::uint8_t> bytes = codeBlock(h, job, o.stats);
        out.insert(out.end(), bytes.begin(), bytes.end());
        if (o.progress) {
            o.progress(std::min(contentSize, end > contentAt ? end - contentAt : 0), contentSize);
        }
    }
    return out;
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

    if (options.stats) *options.stats = {};
    const std::uint32_t contentCrc = crc32(content);
    std::vector<std::uint8_t> stored(content.begin(), content.end());
    encodeCalls(stored, options.callMode);
    const std::vector<std::uint8_t> record = memberRecord(stored, options.name, contentCrc);

    const std::vector<std::uint8_t> data =
        codeDataStream(record, options, kRecordPrefixSize + options.name.size(), content.size());

    const auto directoryOffset = static_cast<std::uint32_t>(kImpHeaderSize + data.size());
    const std::vector<std::uint8_t> entry = directoryEntry(
        options, kImpHeaderSize, static_cast<std::uint32_t>(content.size()), contentCrc);
    BlockJob job;
    job.data = entry.data();
    job.size = entry.size();
    job.end = entry.size();
    job.effort = options.effort;
    const std::vector<std::uint8_t> directory = codeBlock(
        {kBlockKindCoded, true, static_cast<std::uint32_t>(entry.size()), {0, 0, 0}}, job);

    std::vector<std::uint8_t> archive(kImpHeaderSize, 0);
    std::copy(kImpMagic.begin(), kImpMagic.end(), archive.begin() + kHeaderMagicAt);
    putLe32(&archive[kHeaderDirectoryOffsetAt], directoryOffset);
    putLe32(&archive[kHeaderMemberCountAt], 1);
    const std::size_t total =
        kImpHeaderSize + data.size() + kImpDirectoryTag.size() + directory.size();
    putLe32(&archive[kHeaderArchiveLengthAt], static_cast<std::uint32_t>(total));
    putLe32(&archive[kHeaderDataLengthAt], directoryOffset - kImpHeaderSize);
    putLe16(&archive[kHeaderCheckAt], checkWord(archive));
    archive.insert(archive.end(), data.begin(), data.end());
    archive.insert(archive.end(), kImpDirectoryTag.begin(), kImpDirectoryTag.end());
    archive.insert(archive.end(), directory.begin(), directory.end());
    return archive;
}
