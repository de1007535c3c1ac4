// SPDX-License-Identifier: GPL-3.0-or-later
// Decode speed of ImpArchive::open in MB/s of output, beside zlib's inflate
// and libdeflate on the same content, each compressed at its own library's
// best level (deflate 9, libdeflate 12), and their ratios.
//
// Inputs: by default English-like text, this program's own machine code
// (packed with the 32-bit call filter), and tracker-like data (16-bit sample
// waves and pattern rows), about 1 MB each; or files named on the command
// line as NAME=FILE (NAME=FILE:call32 packs with the 32-bit call filter).
//
// usage: zavex_bench_imp_decode [benchmark flags] [--turns=N [--seconds=S]] [NAME=FILE...]
// With --turns the three decoders take turns N times, each timed in
// processor time of this thread for at least S seconds (default 0.3) per
// turn, and one line per input gives the medians:
//   decode NAME BYTES imp-MB/s libdeflate-MB/s zlib-MB/s imp/libdeflate imp/zlib
#include "archive/imp_archive.h"
#include "packer/imp_writer.h"

#include <benchmark/benchmark.h>
#include <zlib.h>
#ifdef ZAVEX_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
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
    Bytes deflated;    // zlib, level 9
    Bytes libdeflated; // libdeflate, level 12 (raw deflate)
};

struct Source {
    std::string name;
    Bytes content;
    int callMode;
};

std::vector<Source>& sources() {
    static std::vector<Source> all;
    return all;
}

Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        std::exit(2);
    }
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<Input>& inputs() {
    static std::vector<Input> all = [] {
        if (sources().empty()) {
            sources().push_back({"text", makeText(), 0});
            sources().push_back({"machine-code", makeMachineCode(), 4});
            sources().push_back({"tracker", makeTrackerData(), 0});
        }
        std::vector<Input> made;
        for (Source& s : sources()) {
            std::fprintf(stderr, "packing %s (%zu bytes)...\n", s.name.c_str(), s.content.size());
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
#ifdef ZAVEX_HAVE_LIBDEFLATE
            libdeflate_compressor* c = libdeflate_alloc_compressor(12);
            in.libdeflated.resize(libdeflate_deflate_compress_bound(c, s.content.size()));
            in.libdeflated.resize(libdeflate_deflate_compress(c, s.content.data(), s.content.size(),
                                                              in.libdeflated.data(),
                                                              in.libdeflated.size()));
            libdeflate_free_compressor(c);
#endif
            in.content = std::move(s.content);
            made.push_back(std::move(in));
        }
        return made;
    }();
    return all;
}

// One extraction, as a program that opens an archive does it: a fresh
// reader, its window and its output. False when it did not give the content.
bool impOnce(const Input& in) {
    ImpArchive archive;
    archive.attach(in.imp.data(), static_cast<std::uint32_t>(in.imp.size()));
    if (archive.open() != kImpOk || archive.output.size() != in.content.size()) return false;
    benchmark::DoNotOptimize(archive.output.data);
    return true;
}

// Inflates into a fresh buffer each time, as extraction into new memory
// does: the reader also allocates its window and output per archive.
bool zlibOnce(const Input& in) {
    auto* out = static_cast<Bytef*>(std::malloc(in.content.size()));
    uLongf size = static_cast<uLongf>(in.content.size());
    const int result =
        uncompress(out, &size, in.deflated.data(), static_cast<uLong>(in.deflated.size()));
    benchmark::DoNotOptimize(out);
    std::free(out);
    return result == Z_OK && size == in.content.size();
}

#ifdef ZAVEX_HAVE_LIBDEFLATE
bool libdeflateOnce(const Input& in) {
    static libdeflate_decompressor* const d = libdeflate_alloc_decompressor();
    auto* out = static_cast<std::uint8_t*>(std::malloc(in.content.size()));
    std::size_t size = 0;
    const libdeflate_result result = libdeflate_deflate_decompress(
        d, in.libdeflated.data(), in.libdeflated.size(), out, in.content.size(), &size);
    benchmark::DoNotOptimize(out);
    std::free(out);
    return result == LIBDEFLATE_SUCCESS && size == in.content.size();
}
#endif

void runDecoder(benchmark::State& state, std::size_t index, bool (*once)(const Input&),
                std::size_t packed) {
    const Input& in = inputs()[index];
    for (auto _ : state) {
        if (!once(in)) {
            state.SkipWithError("decoding failed");
            return;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in.content.size()));
    state.counters["packed"] = static_cast<double>(packed);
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

double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// MB of output per second of this thread's processor time, decoding again
// and again for at least `seconds`.
double speedOf(const Input& in, bool (*once)(const Input&), double seconds) {
    const double start = threadSeconds();
    double now = start;
    std::size_t runs = 0;
    do {
        if (!once(in)) {
            std::fprintf(stderr, "decoding %s failed\n", in.name.c_str());
            std::exit(1);
        }
        ++runs;
        now = threadSeconds();
    } while (now - start < seconds);
    return static_cast<double>(runs * in.content.size()) / 1e6 / (now - start);
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n == 0 ? 0.0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The decoders take turns, input by input, turn after turn, so that a
// machine whose speed drifts slows them alike; medians over the turns.
void runTurns(int turns, double seconds) {
    for (const Input& in : inputs()) {
        std::vector<double> imp, lib, zlib, shareLib, shareZlib;
        for (int t = 0; t < turns; ++t) {
            const double i = speedOf(in, impOnce, seconds);
#ifdef ZAVEX_HAVE_LIBDEFLATE
            const double l = speedOf(in, libdeflateOnce, seconds);
#else
            const double l = 0;
#endif
            const double z = speedOf(in, zlibOnce, seconds);
            imp.push_back(i);
            lib.push_back(l);
            zlib.push_back(z);
            shareLib.push_back(l > 0 ? i / l : 0);
            shareZlib.push_back(i / z);
        }
        std::printf("decode %s %zu %.1f %.1f %.1f %.3f %.3f\n", in.name.c_str(), in.content.size(),
                    median(imp), median(lib), median(zlib), median(shareLib), median(shareZlib));
        std::fflush(stdout);
    }
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    int turns = 0;
    double seconds = 0.3;
    for (int a = 1; a < argc; ++a) {
        const std::string arg = argv[a];
        if (arg.rfind("--turns=", 0) == 0) {
            turns = std::atoi(arg.c_str() + 8);
        } else if (arg.rfind("--seconds=", 0) == 0) {
            seconds = std::atof(arg.c_str() + 10);
        } else if (const auto eq = arg.find('='); eq != std::string::npos && arg[0] != '-') {
            std::string path = arg.substr(eq + 1);
            int callMode = 0;
            if (path.size() > 7 && path.compare(path.size() - 7, 7, ":call32") == 0) {
                path.resize(path.size() - 7);
                callMode = 4;
            }
            sources().push_back({arg.substr(0, eq), readFile(path), callMode});
        } else {
            std::fprintf(stderr, "unknown argument %s\n", arg.c_str());
            return 2;
        }
    }
    for (const Input& in : inputs()) {
        if (!impOnce(in) || !zlibOnce(in)) {
            std::fprintf(stderr, "%s does not decode\n", in.name.c_str());
            return 1;
        }
#ifdef ZAVEX_HAVE_LIBDEFLATE
        if (!libdeflateOnce(in)) {
            std::fprintf(stderr, "%s does not decode with libdeflate\n", in.name.c_str());
            return 1;
        }
#endif
    }
    if (turns > 0) {
        runTurns(turns, seconds);
        return 0;
    }
    for (std::size_t i = 0; i < inputs().size(); ++i) {
        const Input& in = inputs()[i];
        benchmark::RegisterBenchmark(("imp/" + in.name).c_str(), runDecoder, i, impOnce,
                                     in.imp.size())
            ->Unit(benchmark::kMillisecond);
#ifdef ZAVEX_HAVE_LIBDEFLATE
        benchmark::RegisterBenchmark(("libdeflate/" + in.name).c_str(), runDecoder, i,
                                     libdeflateOnce, in.libdeflated.size())
            ->Unit(benchmark::kMillisecond);
#endif
        benchmark::RegisterBenchmark(("zlib/" + in.name).c_str(), runDecoder, i, zlibOnce,
                                     in.deflated.size())
            ->Unit(benchmark::kMillisecond);
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n%-14s %9s %9s %9s %9s %9s %9s %8s %8s\n", "input", "imp MB/s", "ldf MB/s",
                "zlib MB/s", "imp size", "ldf size", "zlib size", "imp/ldf", "imp/zlib");
    for (const Input& in : inputs()) {
        const double imp = reporter.speeds["imp/" + in.name] / 1e6;
        const double lib = reporter.speeds["libdeflate/" + in.name] / 1e6;
        const double zlib = reporter.speeds["zlib/" + in.name] / 1e6;
        std::printf("%-14s %9.1f %9.1f %9.1f %9zu %9zu %9zu %8.2f %8.2f\n", in.name.c_str(), imp,
                    lib, zlib, in.imp.size(), in.libdeflated.size(), in.deflated.size(),
                    lib > 0 ? imp / lib : 0.0, zlib > 0 ? imp / zlib : 0.0);
    }
    benchmark::Shutdown();
    return 0;
}
