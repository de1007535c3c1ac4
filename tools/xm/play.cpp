// zavex-xm play: plays a song on the sound card through the player's own
// output, with a one-line status, until q, Ctrl-C or the time limit.

#include "player/output.h"
#include "tools/common/arguments.h"
#include "tools/xm/commands.h"
#include "tools/xm/file_input.h"
#include "xm/player_lock.h"
#include "xm/song_life.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#ifndef ZAVEX_VERSION
#define ZAVEX_VERSION "0"
#endif

namespace {

std::atomic<bool> interrupted{false};

extern "C" void onInterrupt(int) {
    interrupted.store(true);
}

void usage(std::FILE* to) {
    std::fputs("usage: zavex-xm play SONG.xm [--rate R] [--buffer MS] [--seconds S]\n"
               "  Plays the song in a loop on the sound card (SDL2; set\n"
               "  SDL_AUDIODRIVER=dummy or disk on a machine without one).\n"
               "  q or Ctrl-C stops. --rate: 8000 to 192000 (default 44100);\n"
               "  --buffer: output buffer in ms (default 1000); --seconds: stop after S.\n",
               to);
}

int fail(const char* message, const char* detail = "") {
    std::fprintf(stderr, "zavex-xm play: %s%s\n", message, detail);
    return 1;
}

// Puts the terminal into single-key mode without echo while it lives.
class RawTerminal {
public:
    RawTerminal() {
        if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &saved_) != 0) return;
        termios raw = saved_;
        raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
        raw.c_cc[VMIN] = 0;
        raw.c_cc[VTIME] = 0;
        active_ = tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
    }
    ~RawTerminal() {
        if (active_) tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
    }
    RawTerminal(const RawTerminal&) = delete;
    RawTerminal& operator=(const RawTerminal&) = delete;

    // True when q was typed.
    bool quitTyped() const {
        if (!active_) return false;
        pollfd fd{STDIN_FILENO, POLLIN, 0};
        while (poll(&fd, 1, 0) > 0 && (fd.revents & POLLIN)) {
            char c = 0;
            if (read(STDIN_FILENO, &c, 1) != 1) return false;
            if (c == 'q' || c == 'Q') return true;
        }
        return false;
    }

private:
    termios saved_{};
    bool active_ = false;
};

struct Options {
    const char* song = nullptr;
    std::int32_t rate = 44100;
    std::int32_t buffer = 1000;
    double seconds = 0; // 0: until stopped
};

int parse(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        const bool hasValue = i + 1 < argc;
        double v = 0;
        if (!std::strcmp(a, "--help") || !std::strcmp(a, "-h")) {
            usage(stdout);
            return -1;
        } else if (!std::strcmp(a, "--version")) {
            std::printf("zavex-xm %s\n", ZAVEX_VERSION);
            return -1;
        } else if (!std::strcmp(a, "--rate")) {
            if (!hasValue || !zavex::parseNumber(argv[++i], v) || v != std::floor(v) || v < 8000 ||
                v > 192000)
                return fail("--rate wants a whole number from 8000 to 192000");
            o.rate = static_cast<std::int32_t>(v);
        } else if (!std::strcmp(a, "--buffer")) {
            if (!hasValue || !zavex::parseNumber(argv[++i], v) || v < 20 || v > 10000)
                return fail("--buffer wants milliseconds from 20 to 10000");
            o.buffer = static_cast<std::int32_t>(v);
        } else if (!std::strcmp(a, "--seconds")) {
            if (!hasValue || !zavex::parseNumber(argv[++i], v) || v <= 0 || v > 1e7)
                return fail("--seconds wants a number above 0");
            o.seconds = v;
        } else if (a[0] == '-' && a[1] != '\0') {
            return fail("unknown option ", a);
        } else if (!o.song) {
            o.song = a;
        } else {
            return fail("more than one song given: ", a);
        }
    }
    if (!o.song) return fail("no song given");
    return 0;
}

void printStatus(XmSong* song, double elapsed) {
    int order = 0, length = 0, pattern = 0, row = 0;
    {
        PlayerLock lock(playerMutex());
        order = song->orderPosition;
        length = song->songLength;
        pattern = order >= 0 && order < 256 ? song->orderTable[order] : 0;
        row = song->row;
    }
    const int whole = static_cast<int>(elapsed);
    std::fprintf(stderr, "\rorder %3d/%-3d  pattern %3d  row %3d  %02d:%02d.%d ", order, length,
                 pattern, row, whole / 60, whole % 60, static_cast<int>(elapsed * 10) % 10);
    std::fflush(stderr);
}

} // namespace

int runPlay(int argc, char** argv) {
    Options o;
    if (const int code = parse(argc, argv, o)) {
        if (code < 0) return 0;
        usage(stderr);
        return 2;
    }
    if (!registerFileInputFor(o.song)) return fail("cannot open ", o.song);

    setBufferLength(o.buffer);
    if (!openSound(o.rate))
        return fail("cannot open the sound output (no sound card? try SDL_AUDIODRIVER=dummy)");
    XmSong* song = loadSong(reinterpret_cast<InputName>(o.song), nullptr);
    if (!song) {
        closeSound();
        return fail("not an XM song this player can load: ", o.song);
    }

    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    struct sigaction previousInt {
    }, previousTerm{};
    sigaction(SIGINT, &action, &previousInt);
    sigaction(SIGTERM, &action, &previousTerm);

    playSong(song);
    const auto start = std::chrono::steady_clock::now();
    {
        RawTerminal terminal;
        for (;;) {
            const double elapsed =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            printStatus(song, elapsed);
            if (interrupted.load() || terminal.quitTyped()) break;
            if (o.seconds > 0 && elapsed >= o.seconds) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    std::fputc('\n', stderr);

    stopSong(song);
    closeSound();
    freeSong(song);
    unregisterFileInput();
    sigaction(SIGINT, &previousInt, nullptr);
    sigaction(SIGTERM, &previousTerm, nullptr);
    return 0;
}
