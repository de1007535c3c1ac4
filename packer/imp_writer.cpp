#include "packer/imp_writer.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "archive/imp_format.h"
#include "common/byte_order.h"
#include "packer/bit_writer.h"
#include "packer/block_encoder.h"
#include "packer/call_transform.h"
#include "packer/container.h"
#include "packer/delta_planner.h"
#include "packer/large_pages.h"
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

// A data block as planned before it is coded: its header and its job
// (without a finder).
struct PlannedBlock {
    BlockHeader header;
    BlockJob job;
};

// Where a block's quick trial codings happen: a buffer of a block's size
// and a finder over it.
struct TrialSpace {
    explicit TrialSpace(std::size_t blockSize)
        : data(blockSize), finder(data.data(), effortOf(kTrialEffort).finder) {}
    std::vector<std::uint8_t> data;
    MatchFinder finder;
};

// Bytes of a block before each filtered region that its trial codings
// include, so that the region's matches find something of what comes before.
constexpr std::size_t kTrialLead = 4096;

// The coded size of the stretches of [start, end) that `markers` filter,
// each with kTrialLead bytes before it, put together in ts.data: with the
// filter or without.
std::size_t trialSize(const std::uint8_t* source, const BlockHeader& h, std::size_t start,
                      std::size_t end, const std::vector<DeltaMarker>& markers, bool filtered,
                      TrialSpace& ts) {
    std::vector<DeltaMarker> local;
    std::size_t n = 0;
    std::size_t copiedTo = start;
    for (std::size_t m = 0; m < markers.size(); ++m) {
        if (markers[m].distance == 0) continue;
        const std::size_t regionEnd = m + 1 < markers.size() ? markers[m + 1].position : end;
        const std::size_t from = std::max(copiedTo, markers[m].position > start + kTrialLead
                                                        ? markers[m].position - kTrialLead
                                                        : start);
        if (from > copiedTo && !local.empty() && local.back().distance != 0) {
            local.push_back({n, 0}); // the gap before this stretch is left out
        }
        const std::size_t at = n + (markers[m].position - from);
        std::copy(source + from, source + regionEnd,
                  ts.data.begin() + static_cast<std::ptrdiff_t>(n));
        n += regionEnd - from;
        copiedTo = regionEnd;
        if (filtered) {
            if (!local.empty() && local.back().position == at) {
                local.back().distance = markers[m].distance;
            } else {
                local.push_back({at, markers[m].distance});
            }
        }
    }
    if (filtered) {
        std::vector<std::uint8_t> plain(ts.data.begin(),
                                        ts.data.begin() + static_cast<std::ptrdiff_t>(n));
        applyDelta(plain.data(), ts.data.data(), 0, n, local);
    }
    BlockJob trial;
    trial.data = ts.data.data();
    trial.size = n;
    trial.end = n;
    trial.effort = kTrialEffort;
    trial.markers = std::move(local);
    ts.finder.reset();
    trial.finder = &ts.finder;
    BlockHeader th = h;
    th.unpacked = static_cast<std::uint32_t>(n);
    return codeBlock(th, trial).size();
}

// Decides block b: its history, and whether the delta filter pays. Where it
// looks promising, the filtered stretches (and a little before each) are
// coded quickly both ways and the smaller one wins; they are looked at
// alone, without the block's history, so that blocks can be decided in any
// order. Leaves the block's bytes in `coded` as the reader will see them
// before its filter is undone.
PlannedBlock planBlock(const LargeVector<std::uint8_t>& record, LargeVector<std::uint8_t>& coded,
                       const PackOptions& o, std::size_t b, std::size_t blocks, TrialSpace& ts) {
    const std::size_t start = b * o.blockSize;
    const std::size_t end = std::min(record.size(), start + o.blockSize);
    PlannedBlock p;
    BlockHeader& h = p.header;
    h = {kBlockKindCoded, b + 1 == blocks, static_cast<std::uint32_t>(end - start), {0, 0, 0}};
    std::size_t keep = 0;
    if (b > 0) {
        h.history = historyFor(std::min<std::size_t>(start, kHistoryBytes[2][7]));
        keep = std::min<std::size_t>(start, h.history.bytes);
    }
    BlockJob& job = p.job;
    job.data = coded.data();
    job.size = coded.size();
    job.lowest = start - keep;
    job.start = start;
    job.end = end;
    job.effort = o.effort;

    std::vector<DeltaMarker> markers;
    if (o.delta) markers = planDelta(record.data(), start, end);
    if (!markers.empty()) {
        const std::size_t plain = trialSize(record.data(), h, start, end, markers, false, ts);
        const std::size_t filtered = trialSize(record.data(), h, start, end, markers, true, ts);
        if (filtered < plain) {
            h.kind = kBlockKindCodedDelta;
            job.markers = markers;
        } else {
            markers.clear();
        }
    }
    applyDelta(record.data(), coded.data(), start, end, markers);
    return p;
}

// Blocks are coded in segments of this many: each segment's matches come
// from a finder of its own that starts from nothing but the segment's kept
// history, so that segments can be coded side by side and the archive is
// the same whatever the number of threads and however they are scheduled.
// A fresh finder first learns the history of the segment's first block,
// which costs about one block's worth of tree work per segment.
constexpr std::size_t kSegmentBlocks = 8;

// Codes the whole unpacked stream block by block, one segment after another
// or several side by side on worker threads: a segment's worker decides its
// blocks, waits until every earlier segment is decided (the kept history of
// its first block is theirs), and codes them.
// Progress counts the content's bytes, which start at `contentAt` in the
// record: the record's prefix and trailer are not the user's bytes.
class DataStreamCoder {
public:
    DataStreamCoder(const LargeVector<std::uint8_t>& record, const PackOptions& o,
                    std::size_t contentAt, std::size_t contentSize)
        : record_(record), o_(o), contentAt_(contentAt), contentSize_(contentSize),
          coded_(record.size()), blocks_((record.size() + o.blockSize - 1) / o.blockSize),
          segments_((blocks_ + kSegmentBlocks - 1) / kSegmentBlocks), plans_(blocks_),
          results_(blocks_), stats_(blocks_), done_(blocks_, 0), decided_(segments_, 0) {}

    std::vector<std::uint8_t> run() {
        std::vector<std::uint8_t> out(kImpDataTag.begin(), kImpDataTag.end());
        // Room for the stream as large as its content, so that it is not
        // copied as it grows; only the pages written are ever touched.
        out.reserve(kImpDataTag.size() + record_.size() + record_.size() / 64 + 1024);
        unsigned threads = o_.threads ? o_.threads : std::thread::hardware_concurrency();
        threads = static_cast<unsigned>(std::clamp<std::size_t>(threads, 1, segments_));
        if (threads <= 1) {
            MatchFinder finder(coded_.data(), effortOf(o_.effort).finder);
            TrialSpace trials(o_.blockSize);
            for (std::size_t s = 0; s < segments_; ++s) {
                decideSegment(s, trials, nullptr);
                codeSegment(s, finder, nullptr);
                for (std::size_t b = s * kSegmentBlocks; b < segmentEnd(s); ++b) emit(b, out);
            }
            return out;
        }
        std::vector<std::thread> workers;
        try {
            for (unsigned t = 0; t < threads; ++t) workers.emplace_back([this] { work(); });
            for (std::size_t b = 0; b < blocks_; ++b) {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [&] { return done_[b] || failed_; });
                if (failed_) break;
                lock.unlock();
                emit(b, out);
            }
        } catch (...) {
            fail(std::current_exception());
        }
        for (std::thread& w : workers) w.join();
        if (error_) std::rethrow_exception(error_);
        return out;
    }

private:
    std::size_t segmentEnd(std::size_t s) const {
        return std::min(blocks_, (s + 1) * kSegmentBlocks);
    }

    // Codes the blocks of segment s, which must all be planned.
    void codeSegment(std::size_t s, MatchFinder& finder, std::mutex* guard) {
        finder.reset();
        for (std::size_t b = s * kSegmentBlocks; b < segmentEnd(s); ++b) {
            BlockJob job = plans_[b].job;
            job.finder = &finder;
            PackStats st;
            std::vector<std::uint8_t> bytes = codeBlock(plans_[b].header, job, &st);
            std::unique_lock<std::mutex> lock;
            if (guard) lock = std::unique_lock(*guard);
            results_[b] = std::move(bytes);
            stats_[b] = st;
            done_[b] = 1;
            if (guard) changed_.notify_all();
        }
    }

    void decideSegment(std::size_t s, TrialSpace& trials, std::mutex* guard) {
        for (std::size_t b = s * kSegmentBlocks; b < segmentEnd(s); ++b) {
            plans_[b] = planBlock(record_, coded_, o_, b, blocks_, trials);
        }
        std::unique_lock<std::mutex> lock;
        if (guard) lock = std::unique_lock(*guard);
        decided_[s] = 1;
        while (decidedBefore_ < segments_ && decided_[decidedBefore_]) ++decidedBefore_;
        if (guard) changed_.notify_all();
    }

    void work() {
        try {
            MatchFinder finder(coded_.data(), effortOf(o_.effort).finder);
            TrialSpace trials(o_.blockSize);
            for (;;) {
                std::size_t s = 0;
                {
                    const std::lock_guard lock(mutex_);
                    if (failed_ || nextSegment_ >= segments_) return;
                    s = nextSegment_++;
                }
                decideSegment(s, trials, &mutex_);
                {
                    std::unique_lock lock(mutex_);
                    changed_.wait(lock, [&] { return decidedBefore_ > s || failed_; });
                    if (failed_) return;
                }
                codeSegment(s, finder, &mutex_);
            }
        } catch (...) {
            fail(std::current_exception());
        }
    }

    void fail(std::exception_ptr e) {
        const std::lock_guard lock(mutex_);
        if (!error_) error_ = e;
        failed_ = true;
        changed_.notify_all();
    }

    // Appends block b (coded) to the stream and reports progress.
    void emit(std::size_t b, std::vector<std::uint8_t>& out) {
        out.insert(out.end(), results_[b].begin(), results_[b].end());
        results_[b] = {};
        if (o_.stats) {
            PackStats& sum = *o_.stats;
            const PackStats& st = stats_[b];
            addStats(sum, st, plans_[b].header.kind == kBlockKindCodedDelta);
        }
        const std::size_t end = plans_[b].job.end;
        if (o_.progress) {
            o_.progress(std::min(contentSize_, end > contentAt_ ? end - contentAt_ : 0),
                        contentSize_);
        }
    }

    const LargeVector<std::uint8_t>& record_;
    const PackOptions& o_;
    std::size_t contentAt_;
    std::size_t contentSize_;
    LargeVector<std::uint8_t> coded_; // each block's bytes are written as it is planned
    std::size_t blocks_;
    std::size_t segments_;
    std::vector<PlannedBlock> plans_;
    std::vector<std::vector<std::uint8_t>> results_;
    std::vector<PackStats> stats_;
    std::vector<char> done_;
    std::vector<char> decided_;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t decidedBefore_ = 0; // segments decided, all of them, from the first on
    std::size_t nextSegment_ = 0;
    bool failed_ = false;
    std::exception_ptr error_;
};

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
    // The content is copied once, into the record, and its calls are
    // transformed there.
    const std::size_t contentAt = kRecordPrefixSize + options.name.size();
    LargeVector<std::uint8_t> record = memberRecord(content, options.name, contentCrc);
    encodeCalls(std::span(record).subspan(contentAt, content.size()), options.callMode);

    const std::vector<std::uint8_t> data =
        DataStreamCoder(record, options, contentAt, content.size()).run();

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
    archive.reserve(total);
    putLe32(&archive[kHeaderArchiveLengthAt], static_cast<std::uint32_t>(total));
    putLe32(&archive[kHeaderDataLengthAt], directoryOffset - kImpHeaderSize);
    putLe16(&archive[kHeaderCheckAt], checkWord(archive));
    archive.insert(archive.end(), data.begin(), data.end());
    archive.insert(archive.end(), kImpDirectoryTag.begin(), kImpDirectoryTag.end());
    archive.insert(archive.end(), directory.begin(), directory.end());
    return archive;
}
