// SPDX-License-Identifier: GPL-3.0-or-later
#include "packer/match_finder.h"

#include <algorithm>
#include <cstring>

#include "archive/imp_format.h"

namespace zavex::packer {

namespace {

constexpr std::uint32_t kNone = 0xFFFFFFFFu;
constexpr std::uint32_t kNear3Reach = distanceReach(2);
constexpr std::uint32_t kPairReach = distanceReach(1);
constexpr int kNear3Bits = 15;
// Tree roots: one per 4-byte hash, at most 2^20. Fewer roots put more
// strangers (other bytes, the same hash) into each tree, which every walk
// then has to step past.
constexpr int kMaxHeadBits = 20;
constexpr std::size_t kPrefetchAhead = 4;

static_assert(kPairReach <= 255, "pair distances are kept in a byte");

std::uint32_t load32(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

std::uint64_t load64(const std::uint8_t* p) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

} // namespace

MatchFinder::MatchFinder(const std::uint8_t* data, const FinderSettings& settings)
    : data_(data), settings_(settings), window_(std::size_t{1} << settings.treeBits),
      mask_(window_ - 1), headBits_(std::min(settings.treeBits, kMaxHeadBits)),
      head_(std::size_t{1} << headBits_, kNone), son_((settings.chains ? 1 : 2) * window_, kNone),
      far_(settings.farBits ? std::size_t{1} << settings.farBits : 0, kNone),
      near3Head_(std::size_t{1} << kNear3Bits, kNone), pairHead_(std::size_t{1} << 16, kNone) {}

void MatchFinder::reset() {
    std::fill(head_.begin(), head_.end(), kNone);
    std::fill(son_.begin(), son_.end(), kNone);
    for (auto* v : {&far_, &near3Head_, &pairHead_}) std::fill(v->begin(), v->end(), kNone);
    lowest_ = end_ = 0;
    treeNext_ = farNext_ = near3Next_ = pairNext_ = 0;
    extended_ = {};
}

std::size_t MatchFinder::headKey(std::size_t pos) const {
    return (load32(data_ + pos) * 2654435761u) >> (32 - headBits_);
}

std::size_t MatchFinder::farKey(std::size_t pos) const {
    return static_cast<std::size_t>((load64(data_ + pos) * 0x9E3779B97F4A7C15ull) >>
                                    (64 - settings_.farBits));
}

std::size_t MatchFinder::near3Key(std::size_t pos) const {
    const std::uint32_t v = data_[pos] | static_cast<std::uint32_t>(data_[pos + 1]) << 8 |
                            static_cast<std::uint32_t>(data_[pos + 2]) << 16;
    return (v * 2654435761u) >> (32 - kNear3Bits);
}

std::size_t MatchFinder::pairKey(std::size_t pos) const {
    return data_[pos] | static_cast<std::size_t>(data_[pos + 1]) << 8;
}

void MatchFinder::startBlock(const BlockJob& job) {
    lowest_ = job.lowest;
    end_ = job.end;
    extended_ = {};
    const std::size_t start = job.start;
    const auto from = [&](std::size_t next, std::size_t reach) {
        return std::max({next, lowest_, start > reach ? start - reach : 0});
    };
    for (std::size_t pos = from(treeNext_, window_ - 1); pos < start && canInsert(pos); ++pos) {
        walk(pos, nullptr, true);
        treeNext_ = pos + 1;
    }
    if (settings_.farBits) {
        for (std::size_t pos = from(farNext_, kMaxDistance); pos < start && pos + 8 <= end_;
             ++pos) {
            far_[farKey(pos)] = static_cast<std::uint32_t>(pos);
            farNext_ = pos + 1;
        }
    }
    for (std::size_t pos = from(near3Next_, kNear3Reach); pos < start && pos + 3 <= end_; ++pos) {
        near3Head_[near3Key(pos)] = static_cast<std::uint32_t>(pos);
        near3Next_ = pos + 1;
    }
    for (std::size_t pos = from(pairNext_, kPairReach); pos < start && pos + 2 <= end_; ++pos) {
        pairHead_[pairKey(pos)] = static_cast<std::uint32_t>(pos);
        pairNext_ = pos + 1;
    }
}

void MatchFinder::find(std::size_t pos, LargeVector<Match>& out, std::uint32_t& near3,
                       std::uint8_t& pair) {
    near3 = 0;
    pair = 0;
    const std::size_t avail = end_ - pos;
    if (avail >= 2) {
        const std::size_t key = pairKey(pos);
        const std::uint32_t cand = pairHead_[key];
        if (cand != kNone && cand >= lowest_ && pos - cand <= kPairReach) {
            pair = static_cast<std::uint8_t>(pos - cand);
        }
        pairHead_[key] = static_cast<std::uint32_t>(pos);
        pairNext_ = pos + 1;
    }
    if (avail >= 3) {
        const std::size_t key = near3Key(pos);
        const std::uint32_t cand = near3Head_[key];
        if (cand != kNone && cand >= lowest_ && pos - cand <= kNear3Reach &&
            std::memcmp(data_ + cand, data_ + pos, 3) == 0) {
            near3 = static_cast<std::uint32_t>(pos - cand);
        }
        near3Head_[key] = static_cast<std::uint32_t>(pos);
        near3Next_ = pos + 1;
    }
    if (avail < 4) return;
    const bool insert = treeNext_ == pos && canInsert(pos);
    std::size_t best = walk(pos, &out, insert);
    if (insert) treeNext_ = pos + 1;
    const std::size_t nice = settings_.niceLength;
    if (best == nice && avail > nice) {
        // The search stopped at the nice length: the match may go on. Inside
        // a long repeat the match at the distance of the position before
        // ends where that one did, one byte shorter; comparing it again
        // would cost the square of the repeat's length.
        Match& m = out.back();
        if (pos == extended_.pos + 1 && m.distance == extended_.match.distance &&
            extended_.match.length < kMaxMatchLength) {
            m.length = extended_.match.length - 1;
        } else {
            m.length = static_cast<std::uint32_t>(
                MatchTable::matchLength(data_ + pos - m.distance, data_ + pos,
                                        std::min<std::size_t>(avail, kMaxMatchLength)));
        }
        extended_ = {pos, m};
        best = m.length;
    }
    if (settings_.farBits && avail >= 8) {
        const std::size_t key = farKey(pos);
        const std::uint32_t cand = far_[key];
        far_[key] = static_cast<std::uint32_t>(pos);
        farNext_ = pos + 1;
        if (best < nice && cand != kNone && cand >= lowest_ && pos - cand >= window_ &&
            pos - cand <= kMaxDistance) {
            const std::size_t len = MatchTable::matchLength(
                data_ + cand, data_ + pos, std::min<std::size_t>(avail, kMaxMatchLength));
            if (len > best) {
                out.push_back(
                    {static_cast<std::uint32_t>(len), static_cast<std::uint32_t>(pos - cand)});
            }
        }
    }
}

// Puts pos at the head of its chain; with `out`, records every match longer
// than the ones before. Returns the longest length seen (3 when none).
// A tree orders a position by its next nice-length bytes, so it learns a
// position only once they are all known: the last ones of a block wait for
// the next block (the bytes after a block may still change: the delta
// filter), and are meanwhile searched without being learnt. A chain only
// needs the 4 bytes of the hash.
bool MatchFinder::canInsert(std::size_t pos) const {
    return pos + (settings_.chains ? 4 : settings_.niceLength) <= end_;
}

std::size_t MatchFinder::walkChain(std::size_t pos, LargeVector<Match>* out) {
    const std::size_t limit = std::min(settings_.niceLength, end_ - pos);
    const std::size_t key = headKey(pos);
    std::uint32_t cur = head_[key];
    head_[key] = static_cast<std::uint32_t>(pos);
    son_[pos & mask_] = cur;
    std::size_t best = 3;
    if (!out) return best;
    const std::uint8_t* here = data_ + pos;
    for (int depth = settings_.depth; depth > 0; --depth) {
        if (cur == kNone || cur < lowest_ || pos - cur >= window_) break;
        const std::uint8_t* there = data_ + cur;
        if (there[best] == here[best]) {
            const std::size_t len = MatchTable::matchLength(there, here, limit);
            if (len > best) {
                best = len;
                out->push_back(
                    {static_cast<std::uint32_t>(len), static_cast<std::uint32_t>(pos - cur)});
                if (len == limit) break;
            }
        }
        cur = son_[cur & mask_];
    }
    return best;
}

// A walk waits on memory at every node, and which child it visits next is
// known only once the bytes are compared: so both children, and their bytes
// where the comparison will go on, are asked for first. The addresses are
// worked out as numbers: a missing child's lie outside the data, which a
// prefetch may name.
void MatchFinder::prefetchChildren(const std::uint32_t* node, std::size_t len) const {
    const std::uint32_t left = node[0];
    const std::uint32_t right = node[1];
    const auto bytes = reinterpret_cast<std::uintptr_t>(data_) + len;
    __builtin_prefetch(&son_[2 * (left & mask_)]);
    __builtin_prefetch(&son_[2 * (right & mask_)]);
    __builtin_prefetch(reinterpret_cast<const void*>(bytes + left));
    __builtin_prefetch(reinterpret_cast<const void*>(bytes + right));
}

// Inserts pos into its tree (or with `insert` false only searches it); with
// `out`, records every match longer than the ones before. Returns the
// longest length seen (3 when none).
std::size_t MatchFinder::walk(std::size_t pos, LargeVector<Match>* out, bool insert) {
    if (settings_.chains) return walkChain(pos, out);
    if (!insert) return search(pos, *out);
    const std::size_t limit = std::min(settings_.niceLength, end_ - pos);
    const std::size_t key = headKey(pos);
    std::uint32_t cur = head_[key];
    head_[key] = static_cast<std::uint32_t>(pos);
    std::uint32_t* left = &son_[2 * (pos & mask_)];
    std::uint32_t* right = left + 1;
    std::size_t leftLen = 0;
    std::size_t rightLen = 0;
    std::size_t best = 3;
    const std::uint8_t* here = data_ + pos;
    for (int depth = settings_.depth;; --depth) {
        if (cur == kNone || cur < lowest_ || pos - cur >= window_ || depth == 0) {
            *left = kNone;
            *right = kNone;
            return best;
        }
        std::uint32_t* node = &son_[2 * (cur & mask_)];
        const std::uint8_t* there = data_ + cur;
        std::size_t len = std::min(leftLen, rightLen);
        prefetchChildren(node, len);
        if (there[len] == here[len]) {
            len += 1 + MatchTable::matchLength(there + len + 1, here + len + 1, limit - len - 1);
            if (len > best) {
                best = len;
                if (out) {
                    out->push_back(
                        {static_cast<std::uint32_t>(len), static_cast<std::uint32_t>(pos - cur)});
                }
                if (len == limit) {
                    // Equal as far as the tree looks: the old node's subtrees
                    // become the new one's.
                    *left = node[0];
                    *right = node[1];
                    return best;
                }
            }
        }
        if (there[len] < here[len]) {
            *left = cur;
            left = node + 1;
            cur = *left;
            leftLen = len;
        } else {
            *right = cur;
            right = node;
            cur = *right;
            rightLen = len;
        }
    }
}

// The walk of `walk` without changing the tree.
std::size_t MatchFinder::search(std::size_t pos, LargeVector<Match>& out) const {
    const std::size_t limit = std::min(settings_.niceLength, end_ - pos);
    std::uint32_t cur = head_[headKey(pos)];
    std::size_t leftLen = 0;
    std::size_t rightLen = 0;
    std::size_t best = 3;
    const std::uint8_t* here = data_ + pos;
    for (int depth = settings_.depth; depth > 0; --depth) {
        if (cur == kNone || cur < lowest_ || pos - cur >= window_) break;
        const std::uint32_t* node = &son_[2 * (cur & mask_)];
        const std::uint8_t* there = data_ + cur;
        std::size_t len = std::min(leftLen, rightLen);
        prefetchChildren(node, len);
        if (there[len] == here[len]) {
            len += 1 + MatchTable::matchLength(there + len + 1, here + len + 1, limit - len - 1);
            if (len > best) {
                best = len;
                out.push_back(
                    {static_cast<std::uint32_t>(len), static_cast<std::uint32_t>(pos - cur)});
                if (len == limit) break;
            }
        }
        if (there[len] < here[len]) {
            cur = node[1];
            leftLen = len;
        } else {
            cur = node[0];
            rightLen = len;
        }
    }
    return best;
}

const MatchTable& MatchFinder::findBlock(const BlockJob& job) {
    findBlock(job, table_);
    return table_;
}

void MatchFinder::findBlock(const BlockJob& job, MatchTable& t) {
    const std::size_t n = job.end - job.start;
    t.start_ = job.start;
    t.matches_.clear();
    if (job.literalsOnly) {
        t.first_.assign(n + 1, 0);
        t.near3_.assign(n, 0);
        t.pair_.assign(n, 0);
    } else {
        // Every entry is written below: no need to clear them first.
        t.first_.resize(n + 1);
        t.near3_.resize(n);
        t.pair_.resize(n);
        startBlock(job);
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t pos = job.start + i;
            if (!settings_.chains) {
                // The tables a position's search starts from are far apart in
                // memory: ask for them a few positions ahead.
                // (Each key reads the bytes at its position: only where they
                // all lie before the end.)
                if (pos + 2 * kPrefetchAhead + 4 <= end_) {
                    __builtin_prefetch(&head_[headKey(pos + 2 * kPrefetchAhead)]);
                    // So are the 3-byte and 2-byte tables.
                    __builtin_prefetch(&near3Head_[near3Key(pos + 2 * kPrefetchAhead)]);
                    __builtin_prefetch(&pairHead_[pairKey(pos + 2 * kPrefetchAhead)]);
                }
                if (pos + kPrefetchAhead + 4 <= end_) {
                    const std::uint32_t root = head_[headKey(pos + kPrefetchAhead)];
                    if (root != kNone) {
                        __builtin_prefetch(&son_[2 * (root & mask_)]);
                        __builtin_prefetch(data_ + root);
                    }
                    // And the bytes of the 3-byte candidate, which is compared.
                    const std::uint32_t near = near3Head_[near3Key(pos + kPrefetchAhead)];
                    if (near != kNone) __builtin_prefetch(data_ + near);
                }
            }
            t.first_[i] = static_cast<std::uint32_t>(t.matches_.size());
            find(pos, t.matches_, t.near3_[i], t.pair_[i]);
        }
        t.first_[n] = static_cast<std::uint32_t>(t.matches_.size());
    }
    t.matches_.push_back({}); // so that begin() of an empty last list stays in bounds
}

} // namespace zavex::packer
