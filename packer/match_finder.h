#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zavex::packer {

// Hash chains over one buffer, positions inserted in increasing order. The
// chain links live in a ring as long as the span matches may reach over
// (at most 2^20 entries); callers never search further back than that.
class MatchFinder {
public:
    static constexpr int kMaxRingBits = 20;

    // `reach` is the largest distance that will be searched.
    MatchFinder(const std::uint8_t* data, std::size_t size, std::size_t reach, int maxChain,
                std::size_t niceLength);

    void insert(std::size_t pos);

    struct Match {
        std::uint32_t length = 0;
        std::uint32_t distance = 0;
    };

    // Matches of at least 4 bytes for pos starting at or after `lowest`, at
    // most maxLength long, nearest first, each longer than the one before
    // (so a longer one is always farther away); returns how many were stored
    // in `out` (room for kMaxMatches). `short3` receives the nearest 3-byte
    // match within `short3Reach` (length 0 when none).
    static constexpr std::size_t kMaxMatches = 64;
    std::size_t find(std::size_t pos, std::size_t lowest, std::size_t maxLength,
                     std::uint32_t short3Reach, Match& short3, Match* out) const;

    // Nearest earlier position with the same two bytes, as a distance, or 0.
    std::uint32_t pair(std::size_t pos, std::size_t lowest) const;

    static std::size_t matchLength(const std::uint8_t* a, const std::uint8_t* b, std::size_t limit);

private:
    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;

    std::uint32_t hash3(std::size_t pos) const;
    std::uint32_t hash4(std::size_t pos) const;
    std::size_t pairKey(std::size_t pos) const;

    const std::uint8_t* data_;
    std::size_t size_;
    int maxChain_;
    std::size_t nice_;
    int hashBits_;
    std::size_t ringMask_;
    std::vector<std::uint32_t> head_;
    std::vector<std::uint32_t> prev_;
    std::vector<std::uint32_t> head3_;
    std::vector<std::uint32_t> pairHead_;
};

} // namespace zavex::packer
