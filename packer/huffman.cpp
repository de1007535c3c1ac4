#include "packer/huffman.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <numeric>

namespace zavex::packer {

namespace {

// One coin of package-merge: a leaf (symbol >= 0) or a package of two items
// of the list one level up.
struct Item {
    std::uint64_t weight;
    int symbol;
    int left;
    int right;
};

void countLeaves(const std::vector<std::vector<Item>>& levels, int level, int index,
                 std::vector<std::uint8_t>& lengths) {
    const Item& it = levels[static_cast<std::size_t>(level)][static_cast<std::size_t>(index)];
    if (it.symbol >= 0) {
        ++lengths[static_cast<std::size_t>(it.symbol)];
        return;
    }
    countLeaves(levels, level - 1, it.left, lengths);
    countLeaves(levels, level - 1, it.right, lengths);
}

} // namespace

std::vector<std::uint8_t> limitedCodeLengths(std::span<const std::uint32_t> freqs, int maxLength) {
    std::vector<std::uint8_t> lengths(freqs.size(), 0);
    std::vector<Item> leaves;
    for (std::size_t s = 0; s < freqs.size(); ++s) {
        if (freqs[s] != 0) leaves.push_back({freqs[s], static_cast<int>(s), -1, -1});
    }
    if (leaves.empty()) return lengths;
    if (leaves.size() == 1) {
        lengths[static_cast<std::size_t>(leaves[0].symbol)] = 1;
        return lengths;
    }
    assert(leaves.size() <= (std::size_t{1} << maxLength));
    // Stable order by weight, ties by symbol, so the result is reproducible.
    std::stable_sort(leaves.begin(), leaves.end(),
                     [](const Item& a, const Item& b) { return a.weight < b.weight; });

    // levels[0] is the deepest list (leaves only); each following list merges
    // the leaves with the pairs of the list before it.
    std::vector<std::vector<Item>> levels;
    levels.push_back(leaves);
    for (int level = 1; level < maxLength; ++level) {
        const std::vector<Item>& prev = levels.back();
        std::vector<Item> merged;
        merged.reserve(leaves.size() + prev.size() / 2);
        std::size_t li = 0;
        std::size_t pi = 0;
        while (li < leaves.size() || pi + 1 < prev.size()) {
            const bool havePackage = pi + 1 < prev.size();
            const std::uint64_t pw = havePackage ? prev[pi].weight + prev[pi + 1].weight : 0;
            // Leaves first on ties keeps codes short for the rarer packages.
            if (li < leaves.size() && (!havePackage || leaves[li].weight <= pw)) {
                merged.push_back(leaves[li++]);
            } else {
                merged.push_back({pw, -1, static_cast<int>(pi), static_cast<int>(pi + 1)});
                pi += 2;
            }
        }
        levels.push_back(std::move(merged));
    }
    const int top = maxLength - 1;
    const std::size_t take = 2 * leaves.size() - 2;
    for (std::size_t i = 0; i < take; ++i) countLeaves(levels, top, static_cast<int>(i), lengths);
    return lengths;
}

std::vector<std::uint16_t> canonicalCodes(std::span<const std::uint8_t> lengths) {
    std::array<std::uint32_t, kMaxCodeLength + 2> count{};
    for (std::uint8_t l : lengths) {
        if (l) ++count[l];
    }
    std::array<std::uint32_t, kMaxCodeLength + 2> next{};
    std::uint32_t code = 0;
    for (int l = 1; l <= static_cast<int>(kMaxCodeLength); ++l) {
        code = (code + count[static_cast<std::size_t>(l - 1)]) << 1;
        next[static_cast<std::size_t>(l)] = code;
    }
    std::vector<std::uint16_t> codes(lengths.size(), 0);
    for (std::size_t s = 0; s < lengths.size(); ++s) {
        const int l = lengths[s];
        if (!l) continue;
        std::uint32_t c = next[static_cast<std::size_t>(l)]++;
        std::uint32_t r = 0;
        for (int i = 0; i < l; ++i, c >>= 1) r = (r << 1) | (c & 1u);
        codes[s] = static_cast<std::uint16_t>(r);
    }
    return codes;
}

} // namespace zavex::packer
