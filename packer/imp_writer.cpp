// SPDX-License-Identifier: GPL-3.0-or-later
#include "packer/imp_writer.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

#include "archive/imp_format.h"
#include "common/byte_order.h"
#include "common/large_pages.h"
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
// The fewest blocks left in a run for an idle worker to take half of them.
constexpr std::size_t kMinSharedRun = 4;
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
        // A coded block rarely outgrows its bytes: room for them up front.
        w.reserve(job.end - job.start + 64);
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
    CodingScratch scratch;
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
    trial.scratch = &ts.scratch;
    BlockHeader th = h;
    th.unpacked = static_cast<std::uint32_t>(n);
    return codeBlock(th, trial).size();
}

// The history of a block that starts at `start` (not the first): as much of
// what comes before as a table entry keeps.
HistoryChoice historyOf(std::size_t start) {
    return historyFor(std::min<std::size_t>(start, kHistoryBytes[2][7]));
}

// Where the kept history of a block that starts at `start` begins.
std::size_t historyStart(std::size_t start) {
    return start == 0 ? 0 : start - std::min<std::size_t>(start, historyOf(start).bytes);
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
    if (b > 0) h.history = historyOf(start);
    BlockJob& job = p.job;
    job.data = coded.data();
    job.size = coded.size();
    job.lowest = historyStart(start);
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

// Codes the whole unpacked stream block by block. A finder that has just
// coded block b goes on to b + 1 from what it knows; a fresh one first
// learns the kept history of its first block, and then finds the very
// matches it would have found coding from the start (its trees order older
// positions below newer ones, and a walk stops at the first one out of
// reach). So the archive is the same however the blocks are shared out.
//
// With several threads, each pair of them takes an equal run of blocks and
// codes it in order: one finds the matches of a block while the other parses
// and writes the block before, so that each run keeps one finder and learns
// one history (its memory is what a walk waits on: two finders side by side
// would slow each other down). A run that is done takes the later half of
// the largest run not yet coded, so that all finish nearly together, at the
// price of learning one history per run taken. A block is planned (its
// history and filter decided, its bytes written to the coded stream) by
// whoever needs it first: its finder, or the finder of a later block whose
// history it holds.
// Progress counts the content's bytes, which start at `contentAt` in the
// record: the record's prefix and trailer are not the user's bytes.
class DataStreamCoder {
public:
    DataStreamCoder(const LargeVector<std::uint8_t>& record, const PackOptions& o,
                    std::size_t contentAt, std::size_t contentSize)
        : record_(record), o_(o), contentAt_(contentAt), contentSize_(contentSize),
          coded_(record.size()), blocks_((record.size() + o.blockSize - 1) / o.blockSize),
          plans_(blocks_), planned_(blocks_, kUnplanned), results_(blocks_), stats_(blocks_),
          done_(blocks_, 0) {}

    // The stream after `lead` zero bytes (the archive's header goes there),
    // with room after it for `tail` more.
    std::vector<std::uint8_t> run(std::size_t lead, std::size_t tail) {
        std::vector<std::uint8_t> out;
        // Room for the stream as large as its content, so that it is not
        // copied as it grows; only the pages written are ever touched.
        out.reserve(lead + kImpDataTag.size() + record_.size() + record_.size() / 64 + 1024 + tail);
        adviseLargePages(out.data(), out.capacity());
        out.assign(lead, 0);
        out.insert(out.end(), kImpDataTag.begin(), kImpDataTag.end());
        unsigned threads = o_.threads ? o_.threads : std::thread::hardware_concurrency();
        threads = static_cast<unsigned>(std::clamp<std::size_t>(threads, 1, blocks_));
        if (threads <= 1) {
            MatchFinder finder(coded_.data(), effortOf(o_.effort).finder);
            TrialSpace trials(o_.blockSize);
            CodingScratch scratch;
            for (std::size_t b = 0; b < blocks_; ++b) {
                plans_[b] = planBlock(record_, coded_, o_, b, blocks_, trials);
                code(b, scratch, &finder);
                emit(b, out);
            }
            return out;
        }
        const std::size_t runs = std::max(1u, threads / 2);
        for (std::size_t t = 0; t < runs; ++t) {
            runs_.push_back({t * blocks_ / runs, (t + 1) * blocks_ / runs});
        }
        pipes_ = std::vector<Pipe>(runs);
        std::vector<std::thread> workers;
        try {
            for (std::size_t t = 0; t < runs; ++t) {
                workers.emplace_back([this, t] { findRun(t); });
                workers.emplace_back([this, t] { codeRun(t); });
            }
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
    enum : char { kUnplanned, kPlanning, kPlanned };

    // Blocks [next, end) are a worker's still to code.
    struct Run {
        std::size_t next;
        std::size_t end;
    };

    // What a run's finder hands to its coder: two tables, so that the
    // finder fills one while the coder reads the other. The finder fills
    // them in turn and the coder reads them in the same turn.
    struct Pipe {
        std::array<MatchTable, 2> tables;
        std::array<std::size_t, 2> block{};
        std::array<bool, 2> full{};
        bool ended = false; // the finder has handed over its last table
    };

    // Codes block b, which must be planned, with the blocks of its history
    // from `finder` or with the matches in `matches`, found beforehand.
    void code(std::size_t b, CodingScratch& scratch, MatchFinder* finder,
              const MatchTable* matches = nullptr) {
        BlockJob job = plans_[b].job;
        job.finder = finder;
        job.matches = matches;
        job.scratch = &scratch;
        PackStats st;
        std::vector<std::uint8_t> bytes = codeBlock(plans_[b].header, job, &st);
        std::unique_lock<std::mutex> lock(mutex_);
        results_[b] = std::move(bytes);
        stats_[b] = st;
        done_[b] = 1;
        changed_.notify_all();
    }

    // Plans blocks [from, to) that nobody has, and waits for those others plan.
    void plan(std::size_t from, std::size_t to, TrialSpace& trials) {
        for (std::size_t b = from; b < to; ++b) {
            std::unique_lock lock(mutex_);
            if (planned_[b] == kPlanning) {
                changed_.wait(lock, [&] { return planned_[b] == kPlanned || failed_; });
            }
            if (failed_) throw Stopped{};
            if (planned_[b] == kPlanned) continue;
            planned_[b] = kPlanning;
            lock.unlock();
            PlannedBlock p = planBlock(record_, coded_, o_, b, blocks_, trials);
            lock.lock();
            plans_[b] = std::move(p);
            planned_[b] = kPlanned;
            changed_.notify_all();
        }
    }

    // The first block that block b's history reaches into.
    std::size_t historyBlock(std::size_t b) const {
        return historyStart(b * o_.blockSize) / o_.blockSize;
    }

    // With the lock held: gives run t the later half of the largest run
    // still to code, if that has kMinSharedRun blocks or more. Taking a run
    // costs learning its history, about half the work of coding a block:
    // worth it for two blocks or more taken, not for one.
    bool takeHalfRun(std::size_t t) {
        std::size_t victim = t;
        std::size_t most = 0;
        for (std::size_t v = 0; v < runs_.size(); ++v) {
            const std::size_t left = runs_[v].end - runs_[v].next;
            if (left > most) {
                most = left;
                victim = v;
            }
        }
        if (most < kMinSharedRun) return false;
        const std::size_t middle = runs_[victim].end - most / 2;
        runs_[t] = {middle, runs_[victim].end};
        runs_[victim].end = middle;
        return true;
    }

    // Run t's finder: plans its blocks and finds their matches, in order.
    void findRun(std::size_t t) {
        Pipe& pipe = pipes_[t];
        try {
            MatchFinder finder(coded_.data(), effortOf(o_.effort).finder);
            TrialSpace trials(o_.blockSize);
            // The block the finder can go on to without learning; none while
            // it is fresh, when any block can start it.
            std::optional<std::size_t> after;
            for (std::size_t slot = 0;; slot ^= 1) {
                std::size_t b = 0;
                {
                    const std::lock_guard lock(mutex_);
                    if (failed_) return;
                    if (runs_[t].next >= runs_[t].end && !takeHalfRun(t)) break;
                    b = runs_[t].next++;
                }
                plan(historyBlock(b), b + 1, trials);
                if (after && b != *after) finder.reset();
                {
                    std::unique_lock lock(mutex_);
                    changed_.wait(lock, [&] { return !pipe.full[slot] || failed_; });
                    if (failed_) return;
                }
                BlockJob job = plans_[b].job;
                job.finder = &finder;
                finder.findBlock(job, pipe.tables[slot]);
                after = b + 1;
                const std::lock_guard lock(mutex_);
                pipe.block[slot] = b;
                pipe.full[slot] = true;
                changed_.notify_all();
            }
            const std::lock_guard lock(mutex_);
            pipe.ended = true;
            changed_.notify_all();
        } catch (const Stopped&) {
        } catch (...) {
            fail(std::current_exception());
        }
    }

    // Run t's coder: parses and writes the blocks its finder hands over.
    void codeRun(std::size_t t) {
        Pipe& pipe = pipes_[t];
        try {
            CodingScratch scratch;
            for (std::size_t slot = 0;; slot ^= 1) {
                std::size_t b = 0;
                {
                    std::unique_lock lock(mutex_);
                    changed_.wait(lock, [&] { return pipe.full[slot] || pipe.ended || failed_; });
                    if (failed_ || !pipe.full[slot]) return;
                    b = pipe.block[slot];
                }
                code(b, scratch, nullptr, &pipe.tables[slot]);
                const std::lock_guard lock(mutex_);
                pipe.full[slot] = false;
                changed_.notify_all();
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
    std::vector<PlannedBlock> plans_;
    std::vector<char> planned_;
    std::vector<std::vector<std::uint8_t>> results_;
    std::vector<PackStats> stats_;
    std::vector<char> done_;

    // Another worker failed: this one stops.
    struct Stopped {};

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Run> runs_;   // one per pair of workers
    std::vector<Pipe> pipes_; // one per run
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
    zavex::LargeVector<std::uint8_t> record = memberRecord(content, options.name, contentCrc);
    encodeCalls(std::span(record).subspan(contentAt, content.size()), options.callMode);

    // The archive is the data stream with the header put before it and the
    // directory after it, in the stream's own memory.
    const std::vector<std::uint8_t> entry = directoryEntry(
        options, kImpHeaderSize, static_cast<std::uint32_t>(content.size()), contentCrc);
    BlockJob job;
    job.data = entry.data();
    job.size = entry.size();
    job.end = entry.size();
    job.effort = options.effort;
    const std::vector<std::uint8_t> directory = codeBlock(
        {kBlockKindCoded, true, static_cast<std::uint32_t>(entry.size()), {0, 0, 0}}, job);
    std::vector<std::uint8_t> archive =
        DataStreamCoder(record, options, contentAt, content.size())
            .run(kImpHeaderSize, kImpDirectoryTag.size() + directory.size());

    const auto directoryOffset = static_cast<std::uint32_t>(archive.size());
    archive.insert(archive.end(), kImpDirectoryTag.begin(), kImpDirectoryTag.end());
    archive.insert(archive.end(), directory.begin(), directory.end());
    std::copy(kImpMagic.begin(), kImpMagic.end(), archive.begin() + kHeaderMagicAt);
    putLe32(&archive[kHeaderDirectoryOffsetAt], directoryOffset);
    putLe32(&archive[kHeaderMemberCountAt], 1);
    putLe32(&archive[kHeaderArchiveLengthAt], static_cast<std::uint32_t>(archive.size()));
    putLe32(&archive[kHeaderDataLengthAt], directoryOffset - kImpHeaderSize);
    putLe16(&archive[kHeaderCheckAt], checkWord(std::span(archive).first(kImpHeaderSize)));
    return archive;
}
