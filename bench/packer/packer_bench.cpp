// SPDX-License-Identifier: GPL-3.0-or-later
// Packing throughput on generated content of three kinds: text, sampled
// sound (where the delta filter pays) and x86-like code with call
// translation, at each effort level.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "packer/imp_writer.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Words are drawn from a generator with a fixed seed, so every run packs the same text.
Bytes makeText(std::size_t n) {
    static const char* words[] = {"scroll ", "the ", "archive ", "window ", "song ",
                                  "block ",  "and ", "voice ",   "\r\n",    "mixer "};
    std::mt19937 rng(1);
    Bytes b;
    while (b.size() < n) {
        for (const char* p = words[rng() % std::size(words)]; *p; ++p)
            b.push_back(static_cast<std::uint8_t>(*p));
    }
    // The last word may run past n, and the resize trims the buffer to exactly n bytes.
    b.resize(n);
    return b;
}

Bytes makeSamples(std::size_t n) {
    std::mt19937 rng(2);
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) {
        // A sine of period about 126 samples (2π / 0.05) plus up to 2% noise keeps neighbouring
        // bytes close together.
        const double v =
            0.6 * std::sin(static_cast<double>(i) * 0.05) + 0.02 * (rng() % 100) / 100.0;
        // v * 120 stays within about ±74; negative values wrap modulo 256, so -74 becomes 182.
        b[i] = static_cast<std::uint8_t>(static_cast<int>(v * 120));
    }
    return b;
}

Bytes makeCode(std::size_t n) {
    std::mt19937 rng(3);
    Bytes b;
    // The loop stops while at least 6 bytes are still free, so a 5-byte call always fits; the
    // resize fills the tail with zeros.
    while (b.size() + 5 < n) {
        if (rng() % 6 == 0) {
            // The offset is measured from the 0xE8 byte and wraps when unsigned. At offset 1000
            // with target 512 it is 0xFFFFFE18, or -488; the targets take only 64 values.
            const std::uint32_t rel = (rng() % 64) * 256 - static_cast<std::uint32_t>(b.size());
            b.push_back(0xE8);
            for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(rel >> (8 * i)));
        } else {
            b.push_back(static_cast<std::uint8_t>(rng() % 40 + 0x50));
        }
    }
    b.resize(n);
    return b;
}

void run(benchmark::State& state, const Bytes& in, int callMode) {
    PackOptions o;
    o.effort = static_cast<int>(state.range(0));
    o.callMode = callMode;
    std::size_t packed = 0;
    for (auto _ : state) {
        const Bytes a = packImp(in, o);
        // Only the last iteration's size is kept, for the ratio.
        packed = a.size();
        benchmark::DoNotOptimize(a.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in.size()));
    state.counters["ratio"] = static_cast<double>(packed) / static_cast<double>(in.size());
}

void BM_PackText(benchmark::State& state) {
    // The input is static, so it is built once for all four effort levels and outside the timed
    // loop.
    static const Bytes in = makeText(1 << 20);
    run(state, in, 0);
}
void BM_PackSamples(benchmark::State& state) {
    static const Bytes in = makeSamples(1 << 20);
    run(state, in, 0);
}
void BM_PackCode(benchmark::State& state) {
    static const Bytes in = makeCode(1 << 20);
    run(state, in, 4);
}

BENCHMARK(BM_PackText)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PackSamples)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PackCode)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
