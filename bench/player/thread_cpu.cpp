// SPDX-License-Identifier: GPL-3.0-or-later
// Plays a song through the real output path for some seconds and prints the
// CPU time the mixer thread used, as a share of one core. The device is the
// hand-clocked one, moved on in real time by this program, so the figure
// does not depend on a sound card; with --sdl the SDL2 device is used
// instead (SDL_AUDIODRIVER=dummy works without a card).
//
// usage: mixer_thread_cpu [--seconds S] [--sdl] [SONG.xm]

#include "bench/player/bench_song.h"
#include "platform/audio_manual.h"
#include "player/output.h"
#include "player/player.h"
#include "tests/shared/memory_host.h"
#include "xm/song_life.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

int main(int argc, char** argv) {
    double seconds = 10;
    bool sdl = false;
    const char* path = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--seconds") && i + 1 < argc) {
            seconds = std::atof(argv[++i]);
        } else if (!std::strcmp(argv[i], "--sdl")) {
            sdl = true;
        } else if (!std::strcmp(argv[i], "--help")) {
            std::puts("usage: mixer_thread_cpu [--seconds S] [--sdl] [SONG.xm]");
            return 0;
        } else {
            path = argv[i];
        }
    }
    if (seconds <= 0) {
        std::fputs("mixer_thread_cpu: --seconds wants a number above 0\n", stderr);
        return 2;
    }

    MemoryHost::install(defaultPlayer().xm.callbacks);
    std::vector<std::uint8_t> bytes;
    if (path) {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (bytes.empty()) {
            std::fprintf(stderr, "mixer_thread_cpu: cannot read '%s'\n", path);
            return 1;
        }
    } else {
        bytes = busySong(12);
    }
    const InputName name = MemoryHost::add(bytes);

    ManualAudioDevice manual;
    if (!sdl) setAudioDevice(&manual);
    setBufferLength(1000);
    if (!openSound(44100)) {
        std::fputs("mixer_thread_cpu: cannot open the sound output\n", stderr);
        return 1;
    }
    XmSong* song = loadSong(name, nullptr);
    if (!song) {
        std::fputs("mixer_thread_cpu: the song does not load\n", stderr);
        closeSound();
        return 1;
    }
    playSong(song);

    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = mixerThreadCpuSeconds();
    double elapsed = 0;
    while (elapsed < seconds) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!sdl) manual.setPosition(static_cast<std::uint32_t>(elapsed * 44100) * 4);
    }
    const double cpu = mixerThreadCpuSeconds() - cpuStart;
    std::printf("mixer thread: %.3f s CPU in %.2f s of playing (%d channels): %.2f%% of one core "
                "(goal: below 2%%)\n",
                cpu, elapsed, song->channelCount, 100.0 * cpu / elapsed);
    stopSong(song);
    closeSound();
    freeSong(song);
    setAudioDevice(nullptr);
    return 0;
}
