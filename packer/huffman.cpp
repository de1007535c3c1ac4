// SPDX-License-Identifier: GPL-3.0-or-later
#include "packer/huffman.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <numeric>

namespace zavex::packer {

namespace {

// One coin of package-merge: a leaf (symbol >= 0) or a package (-1) of two
// neighbouring items of the list below.
struct Item {
    std::uint64_t weight;
    int symbol;
};

} // namespace

std::vector<std::uint8_t> limitedCodeLengths(std::span<const std::uint32_t> freqs, int maxLength) {
    std::vector<std::uint8_t> lengths(freqs.size(), 0);
    // levels[0] is the deepest list (leaves only); each following list merges
    // the leaves with the pairs of the list before it, so holds fewer than
    // twice as many items as there are leaves: room for them up front.
    std::vector<std::vector<Item>> levels(static_cast<std::size_t>(maxLength));
    std::vector<Item>& leaves = levels[0];
    for (std::size_t s = 0; s < freqs.size(); ++s) {
        if (freqs[s] != 0) leaves.push_back({freqs[s], static_cast<int>(s)});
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

    for (int level = 1; level < maxLength; ++level) {
        const std::vector<Item>& prev = levels[static_cast<std::size_t>(level - 1)];
        std::vector<Item>& merged = levels[static_cast<std::size_t>(level)];
        merged.reserve(2 * leaves.size());
        std::size_t li = 0;
        std::size_t pi = 0;
        while (li < leaves.size() || pi + 1 < prev.size()) {
            const bool havePackage = pi + 1 < prev.size();
            const std::uint64_t pw = havePackage ? prev[pi].weight + prev[pi + 1].weight : 0;
            // Leaves first on ties keeps codes short for the rarer packages.
            if (li < leaves.size() && (!havePackage || leaves[li].weight <= pw)) {
                merged.push_back(leaves[li++]);
            } else {
                merged.push_back({pw, -1});
                pi += 2;
            }
        }
    }
    // A symbol's length is how often its leaf is among the items taken: the
    // first 2n - 2 of the top list, and below each list the items its taken
    // packages hold. Packages pair the items of the list below in order, so
    // p packages taken hold exactly that list's first 2p items.
    std::size_t take = 2 * leaves.size() - 2;
    for (int level = maxLength - 1; level >= 0 && take > 0; --level) {
        const std::vector<Item>& list = levels[static_cast<std::size_t>(level)];
        std::size_t packages = 0;
        for (std::size_t i = 0; i < take; ++i) {
            if (list[i].symbol >= 0) {
                ++lengths[static_cast<std::size_t>(list[i].symbol)];
            } else {
                ++packages;
            }
        }
        take = 2 * packages;
    }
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
