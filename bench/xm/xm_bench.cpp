// SPDX-License-Identifier: GPL-3.0-or-later
// Loader and replay engine throughput on a generated 16-channel song that
// keeps every channel busy with notes, envelopes, auto-vibrato and effects.
// The mixer is not run: this is the engine's own share of a render.

#include "mixer/mixer.h"
#include "tests/shared/memory_host.h"
#include "tests/shared/xm_song.h"
#include "xm/context.h"
#include "xm/song.h"
#include "xm/song_life.h"

#include <benchmark/benchmark.h>

namespace {

using namespace xmtest;

// Builds a song with one 64-row pattern in which every channel has work on every row. The caller's
// flags go straight into the song's flags; BM_ReplayTicks passes 1 for linear and 0 for the Amiga
// table.
std::vector<std::uint8_t> busySong(std::uint16_t flags) {
    Song song;
    song.channels = 16;
    song.flags = flags;
    song.speed = 6;
    song.orders = {0};
    Pattern p;
    p.rows = 64;
    // Cells take their effect and parameter from this table in turn, indexed by (row + ch) % 13,
    // so neighbouring channels start at different entries. The thirteenth pair is all zero.
    const std::uint8_t effects[][2] = {
        {0, 0x37},   {1, 2},      {2, 2},       {3, 8},       {4, 0x48},    {5, 0x21}, {6, 0x12},
        {0xA, 0x11}, {0xE, 0x92}, {0x19, 0x12}, {0x1B, 0x93}, {0x1D, 0x21}, {0, 0}};
    for (int row = 0; row < 64; ++row) {
        for (int ch = 0; ch < 16; ++ch) {
            const auto& e = effects[(row + ch) % 13];
            const bool note = (row + ch) % 4 == 0;
            // A note falls where (row + ch) % 4 == 0, so each row has four notes. Its value is 25
            // + (row * 5 + ch) % 48, in the range 25..72; for example, row 4, channel 0 gives 25 +
            // 20 = 45. Cells without a note carry zero note, instrument and volume.
            p.cells.push_back(XmCell{std::uint8_t(note ? 25 + (row * 5 + ch) % 48 : 0),
                                     std::uint8_t(note ? 1 : 0), std::uint8_t(note ? 0x40 : 0),
                                     e[0], e[1]});
        }
    }
    song.patterns = {p};
    Instrument ins;
    Sample s;
    // Masking with 0xFF00 keeps only the high byte; for example, i = 3 gives 291 & 0xFF00 = 256.
    // The loop runs from frame 1024 to 4096, the end of the sample.
    for (int i = 0; i < 4096; ++i) s.frames.push_back(std::int16_t((i * 97) & 0xFF00));
    s.type = 1;
    s.loopStart = 1024;
    s.loopLength = 3072;
    ins.samples = {s};
    // The sustain index 1 names the point {20, 40}.
    ins.volume.points = {{0, 64}, {20, 40}, {60, 0}};
    ins.volume.type = kEnvelopeOn | kEnvelopeSustain;
    ins.volume.sustain = 1;
    ins.panning.points = {{0, 20}, {30, 44}};
    ins.panning.type = kEnvelopeOn;
    ins.vibratoDepth = 6;
    ins.vibratoRate = 20;
    ins.fadeout = 64;
    song.instruments = {ins};
    return buildXm(song);
}

void BM_Load(benchmark::State& state) {
    const auto bytes = busySong(1);
    XmContext context;
    MemoryHost::install(context.callbacks);
    for (auto _ : state) {
        // Each iteration loads and frees a whole song, so allocation and release are part of the
        // time measured.
        XmSong* song = loadSong(context, MemoryHost::nameOf(bytes), nullptr);
        benchmark::DoNotOptimize(song);
        freeSong(context, song);
    }
    // Throughput is counted in bytes of the built file.
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes.size()));
}
BENCHMARK(BM_Load);

// Ticks per second with all 16 channels busy; args: 1 linear, 0 Amiga table.
void BM_ReplayTicks(benchmark::State& state) {
    const auto bytes = busySong(std::uint16_t(state.range(0)));
    XmContext context;
    MemoryHost::install(context.callbacks);
    // The pool is created before the song is loaded and played, and freed only after the song is
    // freed.
    createVoicePool(context.mixer, 44100);
    XmSong* song = loadSong(context, MemoryHost::nameOf(bytes), nullptr);
    playSong(context, song);
    // Each iteration is a single engine tick. No block is filled here.
    for (auto _ : state) replayTick(song);
    state.SetItemsProcessed(state.iterations());
    // For example, 16 channels at 100000 ticks per second reports 1.6 million channel ticks per
    // second.
    state.counters["channel_ticks/s"] = benchmark::Counter(
        double(state.iterations()) * song->channelCount, benchmark::Counter::kIsRate);
    freeSong(context, song);
    freeVoicePool(context.mixer);
}
BENCHMARK(BM_ReplayTicks)->Arg(1)->Arg(0);

} // namespace

BENCHMARK_MAIN();
