// zavex-xm info: loads a song with the player's own loader and prints what it
// made of it: header, order table, patterns, instruments with their samples,
// loops and envelopes, and every repair the loader had to make.

#include "mixer/mixer.h"
#include "player/input.h"
#include "tools/xm/commands.h"
#include "tools/xm/file_input.h"
#include "xm/loader.h"
#include "xm/song.h"
#include "xm/song_life.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void usage(std::FILE* to) {
    std::fputs("usage: zavex-xm info SONG.xm [--cells] [--length]\n"
               "  Prints the song as the player loads it: header, orders, patterns,\n"
               "  instruments (samples, loops, envelopes) and any repair the loader made.\n"
               "  --cells  also prints every pattern row in tracker notation.\n"
               "  --length prints only the length of one pass through the song in\n"
               "           seconds, as the player plays it at 44100 Hz.\n",
               to);
}

const char* loopName(std::uint8_t type) {
    switch (type) {
    case kLoopForward:
        return "forward";
    case kLoopPingPong:
        return "ping-pong";
    default:
        return "none";
    }
}

void printEnvelope(const char* name, const EnvelopePoint* points, int count, std::uint8_t type,
                   int sustain, int loopStart, int loopEnd) {
    std::printf("    %s envelope: %s", name, (type & kEnvelopeOn) ? "on" : "off");
    if (!(type & kEnvelopeOn) && count == 0) {
        std::printf("\n");
        return;
    }
    if (type & kEnvelopeSustain) std::printf(", sustain point %d", sustain);
    if (type & kEnvelopeLoop) std::printf(", loop points %d..%d", loopStart, loopEnd);
    std::printf(", %d points:", count);
    for (int i = 0; i < count; ++i) std::printf(" (%u,%u)", points[i].tick, points[i].value);
    std::printf("\n");
}

void printSample(int index, const XmSample& s) {
    std::printf("    sample %d: %u frames, loop %s", index, s.length, loopName(s.loopType));
    if (s.loopType != kLoopNone) std::printf(" %u+%u", s.loopStart, s.loopLength);
    std::printf(", volume %u, finetune %d, panning %u, relative note %d\n", s.volume, s.finetune,
                s.panning, s.relativeNote);
}

void printInstrument(int index, const XmInstrument& ins) {
    std::printf("instrument %d: %u sample%s", index + 1, ins.sampleCount,
                ins.sampleCount == 1 ? "" : "s");
    if (ins.sampleCount == 0) {
        std::printf("\n");
        return;
    }
    std::printf(", fadeout %u, auto-vibrato type %u sweep %u depth %u rate %u\n", ins.fadeout,
                ins.vibratoType, ins.vibratoSweep, ins.vibratoDepth, ins.vibratoRate);
    printEnvelope("volume", ins.volumeEnvelope, ins.volumePointCount, ins.volumeType,
                  ins.volumeSustainPoint, ins.volumeLoopStart, ins.volumeLoopEnd);
    printEnvelope("panning", ins.panningEnvelope, ins.panningPointCount, ins.panningType,
                  ins.panningSustainPoint, ins.panningLoopStart, ins.panningLoopEnd);
    for (std::uint32_t i = 0; i < ins.sampleCount; ++i) printSample(int(i), *ins.samples[i]);
}

void printNote(std::uint8_t note) {
    static const char* names[12] = {"C-", "C#", "D-", "D#", "E-", "F-",
                                    "F#", "G-", "G#", "A-", "A#", "B-"};
    if (note == 0)
        std::printf("...");
    else if (note == kXmKeyOff)
        std::printf("===");
    else if (note <= 96)
        std::printf("%s%d", names[(note - 1) % 12], (note - 1) / 12);
    else
        std::printf("?%02X", note);
}

void printCell(const XmCell& c) {
    printNote(c.note);
    if (c.instrument)
        std::printf(" %02X", c.instrument);
    else
        std::printf(" ..");
    if (c.volumeColumn)
        std::printf(" %02X", c.volumeColumn);
    else
        std::printf(" ..");
    const char effectName = c.effect < 10   ? char('0' + c.effect)
                            : c.effect < 36 ? char('A' + c.effect - 10)
                                            : '?';
    if (c.effect || c.parameter)
        std::printf(" %c%02X", effectName, c.parameter);
    else
        std::printf(" ...");
}

void printPattern(const XmSong& song, int index, bool cells) {
    const XmPattern& p = song.patterns[index];
    const std::size_t count = std::size_t(p.rowCount) * song.channelCount;
    std::size_t used = 0;
    for (std::size_t i = 0; i < count && p.cells; ++i) {
        const XmCell& c = p.cells[i];
        if (c.note || c.instrument || c.volumeColumn || c.effect || c.parameter) ++used;
    }
    std::printf("pattern %d: %u rows, %zu of %zu cells used%s\n", index, p.rowCount, used, count,
                index >= song.usedPatternCount ? " (not in the order table)" : "");
    if (!cells || !p.cells) return;
    for (std::uint32_t row = 0; row < p.rowCount; ++row) {
        std::printf("  %02X |", row);
        for (int ch = 0; ch < song.channelCount; ++ch) {
            std::printf(" ");
            printCell(p.cells[std::size_t(row) * song.channelCount + std::size_t(ch)]);
            std::printf(" |");
        }
        std::printf("\n");
    }
}

void printSong(const char* path, const XmSong& song, bool cells) {
    std::printf("file: %s\n", path);
    std::printf("channels: %u\n", song.channelCount);
    std::printf("song length: %u, restart position: %u\n", song.songLength, song.restartPosition);
    std::printf("patterns: %d (named by the orders: %d)\n", song.allocatedPatternCount,
                song.usedPatternCount);
    std::printf("instruments: %u\n", song.instrumentCount);
    std::printf("frequency table: %s\n", (song.flags & kXmLinearFrequencies) ? "linear" : "Amiga");
    std::printf("default speed: %u, default BPM: %u\n", song.defaultSpeed, song.defaultBpm);
    std::printf("orders:");
    for (int i = 0; i < song.songLength; ++i) std::printf(" %02X", song.orderTable[i]);
    std::printf("\n");
    for (int i = 0; i < song.allocatedPatternCount; ++i) printPattern(song, i, cells);
    for (int i = 0; i < song.instrumentCount; ++i) printInstrument(i, song.instruments[i]);
    std::printf("repairs:");
    if (song.loaderRepairs == 0) std::printf(" none");
    std::printf("\n");
    for (std::uint32_t bit = 1; bit != 0; bit <<= 1) {
        if (!(song.loaderRepairs & bit)) continue;
        const char* text = describeRepair(bit);
        std::printf("  %s\n", text ? text : "unknown repair");
    }
}

// Plays the song tick by tick without mixing until it comes back to a row it
// has played, by a change of order position (the song's end, or a jump
// backwards); pattern loops inside one order do not count. Returns seconds,
// or a negative value when no end shows within two hours.
double passLength(XmSong* song) {
    constexpr std::int32_t kRate = 44100;
    if (!createVoicePool(kRate) || !playSong(song)) return -1;
    std::vector<std::uint8_t> seen(256 * 65536 / 8, 0);
    auto mark = [&](int order, int row) {
        const std::size_t bit = std::size_t(order) * 65536 + std::size_t(row);
        const bool was = seen[bit / 8] & (1u << (bit % 8));
        seen[bit / 8] = std::uint8_t(seen[bit / 8] | (1u << (bit % 8)));
        return was;
    };
    std::int64_t frames = 0;
    int lastOrder = -1;
    double seconds = -1;
    while (frames < std::int64_t(2) * 3600 * kRate) {
        const bool rowStart = song->tick == 0;
        if (rowStart) {
            // The position this tick will play, as replayTick chooses it.
            int order =
                song->nextOrderPosition >= 0 ? song->nextOrderPosition : song->orderPosition;
            int row = song->nextRow >= 0 ? song->nextRow : song->row;
            if (order >= song->songLength) order = 0;
            const XmPattern& p = song->patterns[song->orderTable[order]];
            if (row < 0 || std::uint32_t(row) >= p.rowCount) row = 0;
            const bool orderChanged = order != lastOrder;
            if (mark(order, row) && orderChanged) {
                seconds = double(frames) / kRate;
                break;
            }
            lastOrder = order;
        }
        replayTick(song);
        frames += song->samplesPerTick;
    }
    stopSong(song);
    freeVoicePool();
    return seconds;
}

} // namespace

int runInfo(int argc, char** argv) {
    const char* path = nullptr;
    bool cells = false;
    bool length = false;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
            usage(stdout);
            return 0;
        }
        if (!std::strcmp(argv[i], "--cells")) {
            cells = true;
        } else if (!std::strcmp(argv[i], "--length")) {
            length = true;
        } else if (argv[i][0] == '-' && argv[i][1] != '\0') {
            std::fprintf(stderr, "zavex-xm info: unknown option '%s'\n", argv[i]);
            return 2;
        } else if (path) {
            std::fputs("zavex-xm info: give one song\n", stderr);
            return 2;
        } else {
            path = argv[i];
        }
    }
    if (!path) {
        usage(stderr);
        return 2;
    }
    registerFileInput();
    InputFile* input = openInput(reinterpret_cast<InputName>(path));
    if (!input) {
        std::fprintf(stderr, "zavex-xm info: cannot open '%s'\n", path);
        return 1;
    }
    auto* song = static_cast<XmSong*>(std::calloc(1, sizeof(XmSong)));
    if (!song) {
        closeInput(input);
        std::fputs("zavex-xm info: out of memory\n", stderr);
        return 1;
    }
    song->next = song->prev = song;
    const bool loaded = readXmSong(song, input);
    closeInput(input);
    if (!loaded) {
        std::fprintf(stderr, "zavex-xm info: %s: %s\n", path, describeLoadError(song->loadError));
        freeSong(song);
        return 1;
    }
    if (length) {
        const double seconds = passLength(song);
        freeSong(song);
        if (seconds < 0) {
            std::fprintf(stderr, "zavex-xm info: %s: no end within two hours\n", path);
            return 1;
        }
        std::printf("%.3f\n", seconds);
        return 0;
    }
    printSong(path, *song, cells);
    freeSong(song);
    return 0;
}
