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

// The distance (0 for none) that codes this chunk best.
int bestDistance(const std::uint8_t* data, std::size_t begin, std::size_t end, std::size_t lowest) {
    std::array<std::uint32_t, 256> raw{};
    for (std::size_t x = begin; x < end; ++x) ++raw[data[x]];
    const std::size_t total = end - begin;
    const double rawBits = entropyBits(raw, total);
    double best = rawBits;
    int bestD = 0;
    for (int d = 1; d <= kMaxDeltaDistance; ++d) {
        std::array<std::uint32_t, 256> diff{};
        for (std::size_t x = begin; x < end; ++x) {
            const std::uint8_t prev = x >= lowest + static_cast<std::size_t>(d) ? data[x - d] : 0;
            ++diff[static_cast<std::uint8_t>(data[x] - prev)];
        }
        const double bits = entropyBits(diff, total);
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
