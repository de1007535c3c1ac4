// SPDX-License-Identifier: GPL-3.0-or-later
// Match finding: the matches every position of a block could take, found
// once per block so that each parse pass only reads them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "common/large_pages.h"
#include "packer/block_job.h"

namespace zavex::packer {

// How hard the finder looks.
struct FinderSettings {
    int treeBits;           // the search reaches 2^treeBits - 1 bytes back
    int depth;              // tree nodes visited per position at most
    std::size_t niceLength; // a match this long ends the search
    int farBits;            // 2^farBits slots for far matches beyond the tree; 0: none
    bool chains = false;    // hash chains instead of trees: cheaper to keep, weaker
};

struct Match {
    std::uint32_t length = 0;
    std::uint32_t distance = 0;
};

// The matches of each position of [start, end): those of 4 bytes and more,
// nearest first, each longer (and so farther) than the one before, none
// running past `end`; the nearest 3-byte match within the near alphabet's
// reach and the nearest 2-byte match within the pair alphabet's, as
// distances (0 when none).
class MatchTable {
public:
    const Match* begin(std::size_t pos) const { return &matches_[first_[pos - start_]]; }
    const Match* end(std::size_t pos) const { return &matches_[first_[pos - start_ + 1]]; }
    std::uint32_t near3(std::size_t pos) const { return near3_[pos - start_]; }
    std::uint32_t pair(std::size_t pos) const { return pair_[pos - start_]; }

    // How many bytes from a and b on are equal, at most limit.
    static std::size_t matchLength(const std::uint8_t* a, const std::uint8_t* b,
                                   std::size_t limit) {
        std::size_t n = 0;
        while (n + 8 <= limit) {
            std::uint64_t x;
            std::uint64_t y;
            std::memcpy(&x, a + n, 8);
            std::memcpy(&y, b + n, 8);
            if (x != y) return n + static_cast<std::size_t>(__builtin_ctzll(x ^ y) / 8);
            n += 8;
        }
        while (n < limit && a[n] == b[n]) ++n;
        return n;
    }

private:
    friend class MatchFinder;

    // Megabytes per block, kept from block to block: in large pages, which
    // a growing table faults in once per 2 MB.
    std::size_t start_ = 0;
    LargeVector<std::uint32_t>
        first_; // index of each position's first match, and one past the last
    LargeVector<Match> matches_;
    LargeVector<std::uint32_t> near3_;
    LargeVector<std::uint8_t> pair_;
};

// Finds the matches of one position after another, keeping what it learnt
// of earlier positions: one finder serves the blocks of a data stream in
// turn, so that the history a block keeps is not searched through again.
//
// Binary search trees of earlier positions, one per 4-byte hash, ordered by
// the bytes that follow each position, each node older than its parent.
// Walking down from the newest position meets the matches in order of
// distance, and the bytes compared so far steer the walk towards the longest
// one; the walk also re-links the tree so that the new position becomes its
// root. At the lowest effort plain hash chains stand in for the trees: a
// position joins its chain in one step, and the walk only looks. Matches
// beyond the tree's reach come from a table of one earlier
// position per 8-byte hash, which finds the long far repeats worth a far
// distance at the price of one look-up.
class MatchFinder {
public:
    MatchFinder(const std::uint8_t* data, const FinderSettings& settings);

    // Forgets every position learnt: the finder is as new, its memory kept.
    void reset();

    // Starts a block: learns the positions from job.lowest to job.start it
    // has not seen yet (as far back as its tables reach); matches from now
    // on reach back no further than job.lowest nor past job.end. job.data
    // must be the finder's data, and the bytes before job.start must not
    // change any more.
    void startBlock(const BlockJob& job);

    // startBlock, then the matches of every position of the block. The
    // table stays valid until the next call.
    const MatchTable& findBlock(const BlockJob& job);

    // The same into a table of the caller's, which another thread may then
    // read while this finder goes on to the next block.
    void findBlock(const BlockJob& job, MatchTable& table);

private:
    // Appends the matches of pos, the position after the one before, to out
    // and gives its 3-byte and 2-byte distances (0 when none).
    void find(std::size_t pos, LargeVector<Match>& out, std::uint32_t& near3, std::uint8_t& pair);
    std::size_t headKey(std::size_t pos) const;
    std::size_t farKey(std::size_t pos) const;
    std::size_t near3Key(std::size_t pos) const;
    std::size_t pairKey(std::size_t pos) const;
    bool canInsert(std::size_t pos) const;
    void prefetchChildren(const std::uint32_t* node, std::size_t len) const;
    std::size_t walk(std::size_t pos, LargeVector<Match>* out, bool insert);
    std::size_t search(std::size_t pos, LargeVector<Match>& out) const;
    std::size_t walkChain(std::size_t pos, LargeVector<Match>* out);

    const std::uint8_t* data_;
    FinderSettings settings_;
    std::size_t lowest_ = 0;
    std::size_t end_ = 0;
    std::size_t window_;
    std::size_t mask_;
    int headBits_;
    // The first position each table has not learnt yet.
    std::size_t treeNext_ = 0;
    std::size_t farNext_ = 0;
    std::size_t near3Next_ = 0;
    std::size_t pairNext_ = 0;
    // The last match found at the nice length and then followed to its end
    // (in this block: its end bounds the match), at position `pos`.
    struct Extended {
        std::size_t pos = ~std::size_t{0} - 1;
        Match match;
    };
    Extended extended_;
    LargeVector<std::uint32_t> head_;
    LargeVector<std::uint32_t> son_;
    std::vector<std::uint32_t> far_;
    std::vector<std::uint32_t> near3Head_;
    std::vector<std::uint32_t> pairHead_;
    MatchTable table_; // kept from block to block, so is its memory
};

} // namespace zavex::packer
