/*
 * Finds earlier repeats of the bytes at a position in one buffer. insert keeps two structures
 * current: a hash of the next three bytes that maps to the latest position, with a ring of back
 * links to older positions of the same hash, and a table of the latest position of each two-byte
 * pair. find walks one hash chain from newest to oldest and reports matches of growing length, and
 * pair gives the distance back to the latest equal pair. Callers feed positions in increasing
 * order and bound every search with a lowest position.
 */
#include "tools/packer/match_finder.h"

#include <algorithm>
#include <cstring>

namespace zavex::packer {

namespace {

// Returns the smallest power of two at or above reach, kept between 2^10 and 2^kMaxRingBits. A
// reach of 5000 gives 13 bits (8192 slots).
int ringBitsFor(std::size_t reach) {
    int bits = 10;
    while (bits < MatchFinder::kMaxRingBits && (std::size_t{1} << bits) < reach) ++bits;
    return bits;
}

} // namespace

// Small blocks get small tables, so that packing many of them stays cheap.
MatchFinder::MatchFinder(const std::uint8_t* data, std::size_t size, std::size_t reach,
                         int maxChain, std::size_t niceLength)
    : data_(data), size_(size), maxChain_(maxChain), nice_(niceLength),
      hashBits_(std::min(17, ringBitsFor(reach))),
      ringMask_((std::size_t{1} << ringBitsFor(reach)) - 1),
      head_(std::size_t{1} << hashBits_, kNone), prev_(ringMask_ + 1, kNone),
      pairHead_(65536, kNone) {}

std::uint32_t MatchFinder::hash3(std::size_t pos) const {
    const std::uint32_t v = static_cast<std::uint32_t>(data_[pos]) |
                            static_cast<std::uint32_t>(data_[pos + 1]) << 8 |
                            static_cast<std::uint32_t>(data_[pos + 2]) << 16;
    // The top hashBits_ bits of a multiplicative product form the hash. The caller must ensure
    // that pos + 2 < size_.
    return (v * 2654435761u) >> (32 - hashBits_);
}

void MatchFinder::insert(std::size_t pos) {
    // The two bytes form a 16-bit index directly, so each pair has its own slot and no collisions
    // occur.
    if (pos + 1 < size_) {
        pairHead_[data_[pos] | data_[pos + 1] << 8] = static_cast<std::uint32_t>(pos);
    }
    if (pos + 2 >= size_) return;
    const std::uint32_t h = hash3(pos);
    // The slot pos & ringMask_ is overwritten, so a back link survives only until a position one
    // ring length later reuses the slot.
    prev_[pos & ringMask_] = head_[h];
    head_[h] = static_cast<std::uint32_t>(pos);
}

std::size_t MatchFinder::matchLength(const std::uint8_t* a, const std::uint8_t* b,
                                     std::size_t limit) {
    std::size_t n = 0;
    while (n + 8 <= limit) {
        std::uint64_t x;
        std::uint64_t y;
        std::memcpy(&x, a + n, 8);
        std::memcpy(&y, b + n, 8);
        // The words are compared as loaded from memory; on a little-endian machine the lowest set
        // bit of x ^ y falls in the first differing byte, so ctz / 8 counts the equal bytes before
        // it.
        if (x != y) return n + static_cast<std::size_t>(__builtin_ctzll(x ^ y) / 8);
        n += 8;
    }
    while (n < limit && a[n] == b[n]) ++n;
    return n;
}

std::size_t MatchFinder::find(std::size_t pos, std::size_t lowest, std::size_t maxLength,
                              std::uint32_t short3Reach, Match& short3, Match* out) const {
    short3 = {};
    std::size_t count = 0;
    if (maxLength < 3 || pos + 2 >= size_) return 0;
    const std::uint8_t* cur = data_ + pos;
    std::uint32_t cand = head_[hash3(pos)];
    std::size_t bestLen = 2;
    // The walk stops after maxChain_ steps, at the end of the chain, or at a candidate below
    // lowest or not before pos.
    for (int chain = maxChain_; chain > 0 && cand != kNone && cand >= lowest && cand < pos;
         --chain) {
        const std::uint8_t* c = data_ + cand;
        if (c[0] == cur[0] && c[1] == cur[1] && c[2] == cur[2]) {
            const auto dist = static_cast<std::uint32_t>(pos - cand);
            // Because the chain runs newest first, short3 gets the nearest 3-byte match within
            // short3Reach, whether or not a longer match is found.
            if (short3.length == 0 && dist <= short3Reach) short3 = {3, dist};
            // A candidate can beat bestLen only if it also agrees at index bestLen, so one byte
            // comparison skips most full compares.
            if (c[bestLen] == cur[bestLen]) {
                const std::size_t len = matchLength(c, cur, maxLength);
                if (len > bestLen) {
                    bestLen = len;
                    // Lengths in out rise strictly from 3 up. When out is full, the newest,
                    // longest match replaces its last entry.
                    if (count == kMaxMatches) --count;
                    out[count++] = {static_cast<std::uint32_t>(len), dist};
                    if (len >= nice_ || len == maxLength) break;
                }
            }
        }
        const std::uint32_t next = prev_[cand & ringMask_];
        if (next >= cand) break; // the ring slot was reused by a newer position
        cand = next;
    }
    return count;
}

std::uint32_t MatchFinder::pair(std::size_t pos, std::size_t lowest) const {
    if (pos + 1 >= size_) return 0;
    const std::uint32_t cand = pairHead_[data_[pos] | data_[pos + 1] << 8];
    if (cand == kNone || cand < lowest || cand >= pos) return 0;
    // A distance of 0 means there is no usable pair; otherwise the result is how far back the
    // latest equal pair lies.
    return static_cast<std::uint32_t>(pos - cand);
}

} // namespace zavex::packer
