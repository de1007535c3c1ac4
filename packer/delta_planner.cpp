// SPDX-License-Identifier: GPL-3.0-or-later
#include "packer/delta_planner.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "archive/imp_format.h"

namespace zavex::packer {

namespace {

constexpr std::size_t kChunk = 4096;
constexpr int kMaxDeltaDistance = static_cast<int>(kMarkerDistanceMask);

// c * log2(c) for every count a chunk can hold.
const std::array<double, kChunk + 1>& countLogs() {
    static const auto table = [] {
        std::array<double, kChunk + 1> t{};
        for (std::size_t c = 1; c <= kChunk; ++c) {
            t[c] = static_cast<double>(c) * std::log2(static_cast<double>(c));
        }
        return t;
    }();
    return table;
}

// Order-0 entropy of a byte histogram of `total` (at most kChunk) bytes, in
// bits: total * log2(total) - sum of c * log2(c).
double entropyBits(const std::array<std::uint32_t, 256>& count, std::size_t total) {
    const auto& logs = countLogs();
    double bits = logs[total];
    for (std::uint32_t c : count) bits -= logs[c];
    return bits;
}

// The distance (0 for none) that codes this chunk best. The byte counts of
// every distance are taken in one pass: consecutive bytes then raise counts
// of different tables, which do not wait on each other as one table's count
// would on a run of equal bytes.
int bestDistance(const std::uint8_t* data, std::size_t begin, std::size_t end, std::size_t lowest) {
    constexpr int kTables = kMaxDeltaDistance + 1; // table 0: the bytes themselves
    std::array<std::array<std::uint32_t, 256>, kTables> count{};
    // Bytes before `lowest` count as zeros.
    const auto before = [&](std::size_t x, int d) -> std::uint8_t {
        return x >= lowest + static_cast<std::size_t>(d) ? data[x - d] : 0;
    };
    std::size_t x = begin;
    for (; x < end && x < lowest + kMaxDeltaDistance; ++x) {
        ++count[0][data[x]];
        for (int d = 1; d < kTables; ++d)
            ++count[d][static_cast<std::uint8_t>(data[x] - before(x, d))];
    }
    for (; x < end; ++x) {
        const std::uint8_t b = data[x];
        ++count[0][b];
        for (int d = 1; d < kTables; ++d) ++count[d][static_cast<std::uint8_t>(b - data[x - d])];
    }
    const std::size_t total = end - begin;
    const double rawBits = entropyBits(count[0], total);
    double best = rawBits;
    int bestD = 0;
    for (int d = 1; d < kTables; ++d) {
        const double bits = entropyBits(count[d], total);
        if (bits < best) {
            best = bits;
            bestD = d;
        }
    }
    // Differences lose the repeats that matches would find in the bytes, so
    // only a clear gain counts.
    return best < rawBits * 0.9 ? bestD : 0;
}

} // namespace

std::vector<DeltaMarker> planDelta(const std::uint8_t* data, std::size_t start, std::size_t end) {
    std::vector<DeltaMarker> markers;
    int current = 0;
    for (std::size_t c = start; c < end; c += kChunk) {
        const std::size_t e = std::min(end, c + kChunk);
        if (e - c < 64) break; // too short to judge: keep the current choice
        const int d = bestDistance(data, c, e, start);
        if (d == current) continue;
        std::size_t at = c;
        if (d != 0) at = std::max(c, start + static_cast<std::size_t>(d));
        if (at >= e) continue;
        if (!markers.empty() && markers.back().position == at) {
            markers.back().distance = d;
        } else {
            markers.push_back({at, d});
        }
        current = d;
    }
    return markers;
}

void applyDelta(const std::uint8_t* source, std::uint8_t* coded, std::size_t start, std::size_t end,
                const std::vector<DeltaMarker>& markers) {
    std::copy(source + start, source + end, coded + start);
    for (std::size_t m = 0; m < markers.size(); ++m) {
        const int d = markers[m].distance;
        if (d == 0) continue;
        const std::size_t regionEnd = m + 1 < markers.size() ? markers[m + 1].position : end;
        for (std::size_t x = markers[m].position; x < regionEnd; ++x) {
            coded[x] =
                static_cast<std::uint8_t>(source[x] - source[x - static_cast<std::size_t>(d)]);
        }
    }
}

} // namespace zavex::packer
