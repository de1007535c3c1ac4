#include "packer/match_finder.h"

#include <algorithm>
#include <cstring>

#include "archive/imp_format.h"

namespace zavex::packer {

namespace {

constexpr std::size_t kGoodLength = 32;

// The ring holds a link for every position a match may reach back to.
static_assert((std::size_t{1} << MatchFinder::kMaxRingBits) >= kMaxDistance);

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
      head3_(std::size_t{1} << hashBits_, kNone),
      pairHead_(std::size_t{1} << std::min(16, hashBits_), kNone) {}

// Chains link positions with equal 4-byte hashes, which keeps them short;
// 3-byte matches only count near by and come from their own table.
std::uint32_t MatchFinder::hash4(std::size_t pos) const {
    std::uint32_t v;
    std::memcpy(&v, data_ + pos, 4);
    return (v * 2654435761u) >> (32 - hashBits_);
}

std::uint32_t MatchFinder::hash3(std::size_t pos) const {
    const std::uint32_t v = static_cast<std::uint32_t>(data_[pos]) |
                            static_cast<std::uint32_t>(data_[pos + 1]) << 8 |
                            static_cast<std::uint32_t>(data_[pos + 2]) << 16;
    return (v * 2654435761u) >> (32 - hashBits_);
}

// The two bytes themselves when the table has 2^16 entries, a fold of them
// in smaller tables.
std::size_t MatchFinder::pairKey(std::size_t pos) const {
    const std::size_t v = data_[pos] | static_cast<std::size_t>(data_[pos + 1]) << 8;
    return (v ^ (v >> 9)) & (pairHead_.size() - 1);
}

void MatchFinder::insert(std::size_t pos) {
    if (pos + 1 < size_) {
        pairHead_[pairKey(pos)] = static_cast<std::uint32_t>(pos);
    }
    if (pos + 2 >= size_) return;
    head3_[hash3(pos)] = static_cast<std::uint32_t>(pos);
    if (pos + 3 >= size_) return;
    const std::uint32_t h = hash4(pos);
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
    const std::uint32_t near = head3_[hash3(pos)];
    if (near != kNone && near >= lowest && near < pos && pos - near <= short3Reach &&
        data_[near] == cur[0] && data_[near + 1] == cur[1] && data_[near + 2] == cur[2]) {
        short3 = {3, static_cast<std::uint32_t>(pos - near)};
    }
    if (maxLength < 4 || pos + 3 >= size_) return 0;
    std::uint32_t cand = head_[hash4(pos)];
    std::size_t bestLen = 3;
    for (int chain = maxChain_; chain > 0 && cand != kNone && cand >= lowest && cand < pos;
         --chain) {
        const std::uint8_t* c = data_ + cand;
        if (c[bestLen] == cur[bestLen] && c[0] == cur[0] && c[1] == cur[1] && c[2] == cur[2] &&
            c[3] == cur[3]) {
            const std::size_t len = matchLength(c, cur, maxLength);
            if (len > bestLen) {
                // Once a fair match is in hand, deeper candidates rarely
                // beat it by enough to pay for the walk.
                if (bestLen < kGoodLength && len >= kGoodLength) chain = (chain + 3) / 4;
                bestLen = len;
                if (count == kMaxMatches) --count;
                out[count++] = {static_cast<std::uint32_t>(len),
                                static_cast<std::uint32_t>(pos - cand)};
                if (len >= nice_ || len == maxLength) break;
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
    const std::uint32_t cand = pairHead_[pairKey(pos)];
    if (cand == kNone || cand < lowest || cand >= pos) return 0;
    if (data_[cand] != data_[pos] || data_[cand + 1] != data_[pos + 1]) return 0;
    return static_cast<std::uint32_t>(pos - cand);
}

} // namespace zavex::packer
