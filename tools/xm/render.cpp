// zavex-xm render: plays a song offline through the same block fill as the
// sound output and writes the result as a 16-bit stereo WAV file.

#include "mixer/mixer.h"
#include "player/block.h"
#include "tools/common/arguments.h"
#include "tools/xm/commands.h"
#include "tools/xm/file_input.h"
#include "xm/song_life.h"

#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#ifndef ZAVEX_VERSION
#define ZAVEX_VERSION "0"
#endif

namespace {

constexpr std::int32_t kMinRate = 8000;
constexpr std::int32_t kMaxRate = 192000;
constexpr double kMaxSeconds = 24.0 * 3600.0;

void usage(std::FILE* to) {
    std::fputs("usage: zavex-xm render SONG.xm -o OUT.wav [--seconds S] [--rate R]\n"
               "  Renders S seconds (default 60) of the song, looping as the player does,\n"
               "  at R frames per second (default 44100, 8000 to 192000) into a 16-bit\n"
               "  stereo WAV file. The output is the same on every run.\n",
               to);
}

int fail(const char* format, const char* detail) {
    std::fputs("zavex-xm render: ", stderr);
    std::fprintf(stderr, format, detail);
    std::fputc('\n', stderr);
    return 1;
}

void putLe(std::vector<unsigned char>& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

// 16-bit samples in the file's little-endian order.
void appendSamples(std::vector<unsigned char>& out, const std::int16_t* samples,
                   std::uint32_t count) {
    if constexpr (std::endian::native == std::endian::little) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(samples);
        out.insert(out.end(), bytes, bytes + 2 * std::size_t{count});
    } else {
        for (std::uint32_t i = 0; i < count; ++i) {
            const auto value = static_cast<std::uint16_t>(samples[i]);
            out.push_back(static_cast<unsigned char>(value));
            out.push_back(static_cast<unsigned char>(value >> 8));
        }
    }
}

std::vector<unsigned char> wavHeader(std::uint32_t frames, std::uint32_t rate) {
    const std::uint32_t dataBytes = frames * 4;
    std::vector<unsigned char> h;
    for (char c : std::string("RIFF")) h.push_back(static_cast<unsigned char>(c));
    putLe(h, 36 + dataBytes, 4);
    for (char c : std::string("WAVEfmt ")) h.push_back(static_cast<unsigned char>(c));
    putLe(h, 16, 4);
    putLe(h, 1, 2); // PCM
    putLe(h, 2, 2); // stereo
    putLe(h, rate, 4);
    putLe(h, rate * 4, 4);
    putLe(h, 4, 2);
    putLe(h, 16, 2);
    for (char c : std::string("data")) h.push_back(static_cast<unsigned char>(c));
    putLe(h, dataBytes, 4);
    return h;
}

struct Options {
    const char* song = nullptr;
    const char* out = nullptr;
    double seconds = 60.0;
    std::int32_t rate = 44100;
};

// 0 to go on, else the exit code.
int parse(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (!std::strcmp(a, "--help") || !std::strcmp(a, "-h")) {
            usage(stdout);
            return -1;
        } else if (!std::strcmp(a, "--version")) {
            std::printf("zavex-xm %s\n", ZAVEX_VERSION);
            return -1;
        } else if (!std::strcmp(a, "-o") || !std::strcmp(a, "--output")) {
            if (!hasValue) return fail("%s needs a file name", a);
            o.out = argv[++i];
        } else if (!std::strcmp(a, "--seconds")) {
            double s = 0;
            if (!hasValue || !zavex::parseNumber(argv[++i], s) || s <= 0 || s > kMaxSeconds)
                return fail("--seconds wants a number above 0 and up to 86400%s", "");
            o.seconds = s;
        } else if (!std::strcmp(a, "--rate")) {
            double r = 0;
            if (!hasValue || !zavex::parseNumber(argv[++i], r) || r != std::floor(r) ||
                r < kMinRate || r > kMaxRate)
                return fail("--rate wants a whole number from 8000 to 192000%s", "");
            o.rate = static_cast<std::int32_t>(r);
        } else if (a[0] == '-' && a[1] != '\0') {
            return fail("unknown option '%s'", a);
        } else if (!o.song) {
            o.song = a;
        } else {
            return fail("more than one song given ('%s')", a);
        }
    }
    if (!o.song) return fail("no song given%s", "");
    if (!o.out) return fail("no output file given (-o OUT.wav)%s", "");
    // The WAV header counts the data bytes in 32 bits.
    if (std::llround(o.seconds * o.rate) * 4 > 0xFFFFFFFFLL - 36)
        return fail("--seconds too long for one WAV file at this rate%s", "");
    return 0;
}

} // namespace

int runRender(int argc, char** argv) {
    Options o;
    if (const int code = parse(argc, argv, o)) {
        if (code < 0) return 0;
        usage(stderr);
        return 2;
    }
    if (!registerFileInputFor(o.song)) return fail("cannot open '%s'", o.song);

    if (!createVoicePool(o.rate)) return fail("out of memory%s", "");
    XmSong* song = loadSong(reinterpret_cast<InputName>(o.song), nullptr);
    if (!song) {
        freeVoicePool();
        return fail("'%s' is not an XM song this player can load", o.song);
    }
    std::FILE* out = std::fopen(o.out, "wb");
    if (!out) {
        freeSong(song);
        freeVoicePool();
        return fail("cannot write '%s'", o.out);
    }

    const auto totalFrames = static_cast<std::uint32_t>(std::llround(o.seconds * o.rate));
    const std::vector<unsigned char> header =
        wavHeader(totalFrames, static_cast<std::uint32_t>(o.rate));
    bool ok = std::fwrite(header.data(), 1, header.size(), out) == header.size();

    playSong(song);
    const std::int32_t block = blockFramesForRate(o.rate);
    std::vector<float> mix(2 * static_cast<std::size_t>(block));
    std::vector<std::int16_t> samples(mix.size());
    // Blocks are gathered and written a few hundred at a time.
    constexpr std::uint32_t kBlocksPerWrite = 256;
    std::vector<unsigned char> bytes;
    bytes.reserve(samples.size() * 2 * kBlocksPerWrite);
    std::uint32_t written = 0;
    std::uint32_t nextReport = 0;
    while (ok && written < totalFrames) {
        fillBlock(mix.data(), samples.data(), block);
        const std::uint32_t frames =
            std::min<std::uint32_t>(static_cast<std::uint32_t>(block), totalFrames - written);
        appendSamples(bytes, samples.data(), 2 * frames);
        written += frames;
        if (bytes.size() >= samples.size() * 2 * kBlocksPerWrite || written == totalFrames) {
            ok = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
            bytes.clear();
        }
        if (written >= nextReport || written == totalFrames) {
            std::fprintf(stderr, "\rrendering %.1f / %.1f s (%u%%)",
                         static_cast<double>(written) / o.rate, o.seconds,
                         static_cast<unsigned>(100.0 * written / totalFrames));
            std::fflush(stderr);
            nextReport = written + static_cast<std::uint32_t>(o.rate) * 5;
        }
    }
    std::fputc('\n', stderr);
    ok = std::fclose(out) == 0 && ok;
    freeSong(song);
    freeVoicePool();
    unregisterFileInput();
    if (!ok) return fail("writing '%s' failed", o.out);
    return 0;
}
