// SPDX-License-Identifier: GPL-3.0-or-later
// zavex-xm render: plays a song offline through the same block fill as the
// sound output and writes the result as a 16-bit stereo WAV file.

#include "common/byte_order.h"
#include "mixer/mixer.h"
#include "player/block.h"
#include "player/player.h"
#include "tools/common/command_line.h"
#include "tools/common/files.h"
#include "tools/xm/commands.h"
#include "tools/xm/file_input.h"
#include "tools/xm/pass_length.h"
#include "xm/song_life.h"

#include <unistd.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr const char* kProgram = "zavex-xm render";
// The WAV header counts the data bytes in 32 bits.
constexpr std::uint64_t kMaxWavDataBytes = 0xFFFFFFFFull - 36;

// Puts 16-bit samples in the file's little-endian order, in place (nothing to
// do on a little-endian machine).
void toLittleEndian(std::int16_t* samples, std::size_t count) {
    // On a little-endian machine this compiles to nothing.
    if constexpr (std::endian::native != std::endian::little) {
        for (std::size_t i = 0; i < count; ++i) {
            // Writes the low byte first: a sample of 0x1234 becomes the bytes 0x34, 0x12.
            const auto value = static_cast<std::uint16_t>(samples[i]);
            unsigned char bytes[2] = {static_cast<unsigned char>(value),
                                      static_cast<unsigned char>(value >> 8)};
            std::memcpy(&samples[i], bytes, 2);
        }
    }
}

// Builds the 44-byte header with a RIFF size of 36 plus the data bytes (4 for "WAVE", 24 for the
// fmt chunk, 8 for the data chunk head). Each frame takes 4 bytes, two channels of 16 bits, so
// 44100 frames give 176400 data bytes and a RIFF size of 176436. runRender keeps frames low enough
// that frames * 4 fits in 32 bits.
std::vector<unsigned char> wavHeader(std::uint32_t frames, std::uint32_t rate) {
    const std::uint32_t dataBytes = frames * 4;
    std::vector<std::uint8_t> h(44);
    std::memcpy(h.data(), "RIFF", 4);
    putLe32(h.data() + 4, 36 + dataBytes);
    std::memcpy(h.data() + 8, "WAVEfmt ", 8);
    putLe32(h.data() + 16, 16);
    putLe16(h.data() + 20, 1); // PCM
    putLe16(h.data() + 22, 2); // stereo
    putLe32(h.data() + 24, rate);
    // The byte rate is four bytes per frame, so 192000 frames per second give 768000.
    putLe32(h.data() + 28, rate * 4);
    putLe16(h.data() + 32, 4);
    putLe16(h.data() + 34, 16);
    std::memcpy(h.data() + 36, "data", 4);
    putLe32(h.data() + 40, dataBytes);
    return h;
}

struct RenderOptions {
    std::string song;
    std::string out;
    double seconds = 0;
    std::int64_t loops = 1;
    std::int64_t rate = 44100;
};

zavex::cli::CommandLine renderCommandLine(RenderOptions& o) {
    zavex::cli::CommandLine cl(
        kProgram, "SONG.xm -o OUT.wav [--seconds S | --loops N] [--rate R]",
        "Renders the song offline through the player's own block fill into a\n"
        "16-bit stereo WAV file: one pass of the song by default, as other players\n"
        "do (up to where it loops back). The output is the same on every run.");
    cl.positional("SONG.xm", &o.song, true, "the song to render");
    cl.text("out", 'o', "OUT.wav", &o.out, "WAV file to write (required; - for standard output)");
    cl.decimal("seconds", "S", &o.seconds, 0.001, 86400, "seconds",
               "render S seconds, looping as the player does, instead of one pass");
    cl.integer("loops", "N", &o.loops, 1, 1000, "passes", "render N passes of the song");
    cl.integer("rate", "R", &o.rate, 8000, 192000, "frames per second", "output rate");
    // Only one of the two may be given; with neither, one pass is rendered.
    cl.exclusive({"seconds", "loops"});
    cl.notes("A WAV file holds at most 4 GiB of samples: 24347 seconds at 44100 Hz.\n"
             "The progress line is shown on a terminal only.");
    return cl;
}

// Shows how far the render is, in place, when stderr is a terminal.
class Progress {
public:
    Progress(std::uint64_t total, std::int64_t rate)
        : total_(total), rate_(double(rate)), shown_(isatty(STDERR_FILENO) == 1) {}
    void update(std::uint64_t done) {
        // Prints at most once per second of audio, since next_ moves rate frames past the last
        // print. The last frame is always printed. At 44100 Hz the first call prints, and the next
        // print waits until done has grown by 44100.
        if (!shown_ || (done < next_ && done != total_)) return;
        std::fprintf(stderr, "\r%s: %.1f of %.1f s (%u%%)", kProgram, double(done) / rate_,
                     double(total_) / rate_, static_cast<unsigned>(100.0 * done / total_));
        std::fflush(stderr);
        next_ = done + static_cast<std::uint64_t>(rate_);
    }
    ~Progress() {
        // next_ becomes nonzero only once a line has been printed, so the newline is only written
        // after that.
        if (shown_ && next_ > 0) std::fputc('\n', stderr);
    }
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

private:
    std::uint64_t total_;
    double rate_;
    bool shown_;
    std::uint64_t next_ = 0;
};

// Renders and writes everything after the header; false after a failed write.
bool renderFrames(Player& player, zavex::files::OutputFile& out, std::int32_t rate,
                  std::uint32_t totalFrames) {
    // mix holds one block of interleaved stereo floats.
    const std::int32_t block = blockFramesForRate(rate);
    std::vector<float> mix(2 * static_cast<std::size_t>(block));
    // Blocks are converted straight into one buffer and written some thirty
    // at a time (over 100 KB), while the buffer is still in the cache.
    constexpr std::size_t kBlocksPerWrite = 32;
    // Room for 32 blocks of interleaved 16-bit samples.
    std::vector<std::int16_t> samples(mix.size() * kBlocksPerWrite);
    std::size_t filled = 0; // samples in the buffer
    Progress progress(totalFrames, rate);
    std::uint32_t written = 0;
    while (written < totalFrames) {
        // Always converts a whole block at offset filled, even when only part of it is kept; the
        // flush check below keeps room for one more whole block.
        fillBlock(player, mix.data(), samples.data() + filled, block);
        // The last block is cut short: with a total of 1000 frames and a block of 512, only 512
        // and then 488 frames are counted. Samples past the count are either overwritten by the
        // next block or never written.
        const std::uint32_t frames =
            std::min<std::uint32_t>(static_cast<std::uint32_t>(block), totalFrames - written);
        filled += 2 * std::size_t{frames};
        written += frames;
        // The buffer is flushed when another whole block would not fit, or when the last frame is
        // in.
        if (filled + mix.size() > samples.size() || written == totalFrames) {
            toLittleEndian(samples.data(), filled);
            // The first failed write stops the render; the caller reports out.writeError().
            if (!out.write(samples.data(), filled * sizeof(std::int16_t))) return false;
            filled = 0;
        }
        progress.update(written);
    }
    return true;
}

} // namespace

void helpRender(std::FILE* to, zavex::cli::HelpPart part) {
    RenderOptions o;
    renderCommandLine(o).printHelp(to, part);
}

int runRender(int argc, char** argv) {
    RenderOptions o;
    zavex::cli::CommandLine cl = renderCommandLine(o);
    if (auto code = cl.parse(argc, argv)) return *code;
    // The parser does not enforce -o, so it is checked here.
    if (o.out.empty()) return cl.usageError("no output file given (-o OUT.wav)");
    const auto rate = static_cast<std::int32_t>(o.rate);
    // This gives (0xFFFFFFFF − 36) / 4 = 1073741814 frames, about 24347 seconds at 44100 Hz.
    const std::uint64_t maxFrames = kMaxWavDataBytes / 4;
    std::uint64_t totalFrames = 0;
    if (cl.given("seconds")) {
        // For example, 2.5 seconds at 44100 Hz give 110250 frames.
        totalFrames = static_cast<std::uint64_t>(std::llround(o.seconds * double(rate)));
        if (totalFrames > maxFrames)
            return cl.usageError("option '--seconds' asks for more than a WAV file holds at " +
                                 std::to_string(rate) + " Hz (at most " +
                                 std::to_string(maxFrames / std::uint64_t(rate)) + " seconds)");
    }

    std::string error;
    // Checked before anything is loaded or opened.
    if (!zavex::files::checkOutputIsNotInput({o.song}, o.out, error))
        return zavex::cli::fail(kProgram, error);
    // A player of its own: nothing here is shared with any other.
    Player player;
    XmSong* song = loadSongFile(player.xm, o.song, error);
    if (!song) return zavex::cli::fail(kProgram, error);
    // Frees the song on every return path after loading. Declared after player, so it is destroyed
    // first, while the context it frees into still exists.
    struct SongOwner {
        XmContext& context;
        XmSong* song;
        ~SongOwner() { freeSong(context, song); }
    } owner{player.xm, song};

    if (!cl.given("seconds")) {
        // passFrames steps the song silently to count its frames, then stops the song and frees
        // the voice pool. The render therefore makes a new pool and plays the song again below.
        const std::int64_t frames =
            passFrames(player.xm, song, rate, static_cast<std::int32_t>(o.loops));
        if (frames < 0)
            return zavex::cli::fail(kProgram, "'" + o.song +
                                                  "' does not come back to a row it played "
                                                  "within two hours; give --seconds");
        // The pass length is only known after counting, so the WAV limit is checked again here.
        if (static_cast<std::uint64_t>(frames) > maxFrames)
            return zavex::cli::fail(kProgram, std::to_string(o.loops) + " passes of '" + o.song +
                                                  "' are more than a WAV file holds at " +
                                                  std::to_string(rate) + " Hz");
        totalFrames = static_cast<std::uint64_t>(frames);
    }

    zavex::files::OutputFile out;
    if (!out.open(o.out, error)) return zavex::cli::fail(kProgram, error);
    if (!createVoicePool(player.xm.mixer, rate)) return zavex::cli::fail(kProgram, "out of memory");
    // This fits in 32 bits because totalFrames is at most maxFrames.
    const auto frames = static_cast<std::uint32_t>(totalFrames);
    // The exact length is known in advance, so the header goes out first with its final sizes.
    out.write(wavHeader(frames, static_cast<std::uint32_t>(rate)));
    playSong(player.xm, song);
    // The result is kept so that the song is stopped and the pool is freed before any error is
    // returned.
    const bool rendered = renderFrames(player, out, rate, frames);
    stopSong(player.xm, song);
    freeVoicePool(player.xm.mixer);
    if (!rendered) return zavex::cli::fail(kProgram, out.writeError());
    if (!out.commit(error)) return zavex::cli::fail(kProgram, error);
    return zavex::cli::kExitOk;
}
