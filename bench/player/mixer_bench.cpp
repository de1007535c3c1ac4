// SPDX-License-Identifier: GPL-3.0-or-later
// Throughput of the software mixer: frames mixed per second for a number of
// voices, and blocks filled per second for a busy song.

#include "bench/player/bench_song.h"
#include "mixer/mixer.h"
#include "player/block.h"
#include "player/player.h"
#include "tests/shared/memory_host.h"
#include "xm/song_life.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

void mixVoicesBench(benchmark::State& state) {
    const auto voices = static_cast<int>(state.range(0));
    const bool ramps = state.range(1) != 0;
    const auto path = static_cast<MixPath>(state.range(2));
    if (!setMixPath(defaultPlayer().xm.mixer, path)) {
        state.SkipWithError("this processor does not run that path");
        return;
    }
    createVoicePool(44100);
    std::vector<std::int16_t> frames(4096 + 8);
    for (std::size_t i = 0; i < frames.size(); ++i)
        frames[i] = static_cast<std::int16_t>((i * 131) % 20000 - 10000);
    XmSample sample{};
    sample.data = frames.data();
    sample.length = 4096;
    sample.loopLength = 4096;
    sample.loopType = kLoopForward;
    for (int v = 0; v < voices; ++v) {
        MixChannel* voice = voiceAt(v);
        setVoiceFrequency(voice, 8363 + v * 997);
        setVoiceVolume(voice, 40);
        setVoicePanning(voice, (v * 40) % 256);
        bindSample(v, &sample);
    }
    std::vector<float> mix(2 * 884);
    std::int32_t volume = 40;
    for (auto _ : state) {
        if (ramps) {
            // A new volume every block: 128 of its 884 frames run under a ramp.
            volume ^= 1;
            for (int v = 0; v < voices; ++v) setVoiceVolume(voiceAt(v), volume);
        }
        mixVoices(mix.data(), 884);
        benchmark::DoNotOptimize(mix.data());
    }
    state.SetItemsProcessed(state.iterations() * 884);
    state.counters["voice_frames/s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * 884 * voices, benchmark::Counter::kIsRate);
    freeVoicePool();
    setMixPath(defaultPlayer().xm.mixer, bestMixPath());
}
// Arguments: voices, 1 for a volume change (a ramp) every block, and the
// path (0 scalar, 1 SSE2, 2 AVX2; all give the same bits).
BENCHMARK(mixVoicesBench)->ArgsProduct({{1, 12, 32, 256}, {0, 1}, {0, 1, 2}});

void fillBlockBench(benchmark::State& state) {
    MemoryHost::install(defaultPlayer().xm.callbacks);
    createVoicePool(44100);
    XmSong* song = loadSong(MemoryHost::add(busySong(static_cast<int>(state.range(0)))), nullptr);
    playSong(song);
    std::vector<float> mix(2 * 884);
    std::vector<std::int16_t> out(2 * 884);
    for (auto _ : state) {
        fillBlock(mix.data(), out.data(), 884);
        benchmark::DoNotOptimize(out.data());
    }
    // One block is 20 ms of sound: this is seconds of audio per second.
    state.counters["realtime_x"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * 884 / 44100, benchmark::Counter::kIsRate);
    freeSong(song);
    freeVoicePool();
}
BENCHMARK(fillBlockBench)->Arg(4)->Arg(12)->Arg(32);

} // namespace

BENCHMARK_MAIN();
