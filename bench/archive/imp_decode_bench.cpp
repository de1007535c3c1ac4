// SPDX-License-Identifier: GPL-3.0-or-later
// Decode speed of ImpArchive::open in MB/s of output, beside zlib's inflate
// of the same content compressed with deflate level 9, and their ratio.
//
// Inputs: English-like text, this program's own machine code (packed with the
// 32-bit call filter), and tracker-like data (16-bit sample waves and
// pattern rows), about 1 MB each.
#include "archive/imp_archive.h"
#include "packer/imp_writer.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kInputSize = 1 << 20;

Bytes makeText() {
    static const char* const words[] = {
        "the",    "of",     "and",  "archive", "block",  "window", "member", "song",
        "sample", "viewer", "text", "scroll",  "to",     "in",     "is",     "that",
        "a",      "with",   "for",  "pattern", "note",   "volume", "as",     "it",
        "which",  "played", "by",   "header",  "stream", "bytes",  "code",   "length"};
    std::mt19937 random(1);
    Bytes out;
    std::size_t column = 0;
    while (out.size() < kInputSize) {
        // Zipf-like choice: low indexes far more often.
        const auto r = static_cast<double>(random()) / random.max();
        const std::string word = words[static_cast<std::size_t>(std::pow(r, 3.0) * 32)];
        out.insert(out.end(), word.begin(), word.end());
        column += word.size() + 1;
        if (column > 70) {
            out.push_back('\r');
            out.push_back('\n');
            column = 0;
        } else {
            out.push_back(random() % 11 == 0 ? ',' : ' ');
        }
    }
    out.resize(kInputSize);
    return out;
}

Bytes makeMachineCode() {
    std::ifstream in("/proc/self/exe", std::ios::binary);
    Bytes out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (out.size() > kInputSize) out.resize(kInputSize);
    return out;
}

Bytes makeTrackerData() {
    Bytes out;
    std::mt19937 random(2);
    // Pattern rows: five bytes per cell, mostly empty, some notes.
    while (out.size() < kInputSize / 4) {
        const bool note = random() % 4 == 0;
        out.push_back(note ? static_cast<std::uint8_t>(0x80 | 0x1F) : 0x80);
        if (note) {
            out.push_back(static_cast<std::uint8_t>(36 + random() % 24));
            out.push_back(static_cast<std::uint8_t>(1 + random() % 4));
            out.push_back(static_cast<std::uint8_t>(0x10 + random() % 0x30));
            out.push_back(static_cast<std::uint8_t>(random() % 16));
            out.push_back(static_cast<std::uint8_t>(random() % 256));
        }
    }
    // Samples: 16-bit waves with a little noise, stored as deltas like XM.
    std::int16_t previous = 0;
    for (std::size_t i = 0; out.size() < kInputSize; ++i) {
        const double t = static_cast<double>(i);
        const auto value =
            static_cast<std::int16_t>(9000 * std::sin(t * 0.031) + 4000 * std::sin(t * 0.127) +
                                      static_cast<double>(static_cast<int>(random() % 200) - 100));
        const auto delta = static_cast<std::uint16_t>(value - previous);
        previous = value;
        out.push_back(static_cast<std::uint8_t>(delta));
        out.push_back(static_cast<std::uint8_t>(delta >> 8));
    }
    out.resize(kInputSize);
    return out;
}

struct Input {
    std::string name;
    Bytes content;
    Bytes imp;
    Bytes deflated;
};

std::vector<Input>& inputs() {
    static std::vector<Input> all = [] {
        std::vector<Input> made;
        struct Source {
            const char* name;
            Bytes content;
            int callMode;
        };
        Source sources[] = {{"text", makeText(), 0},
                            {"machine-code", makeMachineCode(), 4},
                            {"tracker", makeTrackerData(), 0}};
        for (Source& s : sources) {
            std::fprintf(stderr, "packing %s (%zu bytes)...\n", s.name, s.content.size());
            Input in;
            in.name = s.name;
            PackOptions options;
            options.name = s.name;
            options.callMode = s.callMode;
            in.imp = packImp(s.content, options);
            uLongf size = compressBound(static_cast<uLong>(s.content.size()));
            in.deflated.resize(size);
            compress2(in.deflated.data(), &size, s.content.data(),
                      static_cast<uLong>(s.content.size()), 9);
            in.deflated.resize(size);
            in.content = std::move(s.content);
            made.push_back(std::move(in));
        }
        return made;
    }();
    return all;
}

void impDecode(benchmark::State& state, std::size_t index) {
    const Input& in = inputs()[index];
    for (auto _ : state) {
        ImpArchive archive;
        archive.attach(in.imp.data(), static_cast<std::uint32_t>(in.imp.size()));
        if (archive.open() != kImpOk || archive.output.size() != in.content.size()) {
            state.SkipWithError("extraction failed");
            return;
        }
        benchmark::DoNotOptimize(archive.output.data);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in.content.size()));
    state.counters["packed"] = static_cast<double>(in.imp.size());
}

// Inflates into a fresh buffer each time, as extraction into new memory
// does: the reader also allocates its window and output per archive.
void zlibInflate(benchmark::State& state, std::size_t index) {
    const Input& in = inputs()[index];
    for (auto _ : state) {
        auto* out = static_cast<Bytef*>(std::malloc(in.content.size()));
        uLongf size = static_cast<uLongf>(in.content.size());
        const int result =
            uncompress(out, &size, in.deflated.data(), static_cast<uLong>(in.deflated.size()));
        benchmark::DoNotOptimize(out);
        std::free(out);
        if (result != Z_OK) {
            state.SkipWithError("inflate failed");
            return;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in.content.size()));
    state.counters["packed"] = static_cast<double>(in.deflated.size());
}

// Keeps each run's throughput so the ratios can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const auto found = run.counters.find("bytes_per_second");
            if (found != run.counters.end() && !run.error_occurred)
                speeds[run.benchmark_name()] = found->second.value;
        }
    }
    std::map<std::string, double> speeds;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    for (std::size_t i = 0; i < inputs().size(); ++i) {
        benchmark::RegisterBenchmark(("imp/" + inputs()[i].name).c_str(), impDecode, i)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("zlib/" + inputs()[i].name).c_str(), zlibInflate, i)
            ->Unit(benchmark::kMillisecond);
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n%-14s %10s %10s %10s %10s %7s\n", "input", "imp MB/s", "zlib MB/s", "imp size",
                "zlib size", "ratio");
    for (const Input& in : inputs()) {
        const double imp = reporter.speeds["imp/" + in.name] / 1e6;
        const double zlib = reporter.speeds["zlib/" + in.name] / 1e6;
        std::printf("%-14s %10.1f %10.1f %10zu %10zu %7.2f\n", in.name.c_str(), imp, zlib,
                    in.imp.size(), in.deflated.size(), zlib > 0 ? imp / zlib : 0.0);
    }
    benchmark::Shutdown();
    return 0;
}
