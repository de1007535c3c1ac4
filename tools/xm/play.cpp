// SPDX-License-Identifier: GPL-3.0-or-later
// zavex-xm play: plays a song on the sound card through the player's own
// output, with a one-line status, until q, Ctrl-C or the time limit.

#include "player/output.h"
#include "player/player.h"
#include "tools/common/command_line.h"
#include "tools/xm/commands.h"
#include "tools/xm/file_input.h"
#include "xm/song_life.h"

#ifdef _WIN32
#include <conio.h>
#include <io.h>
#else
#include <poll.h>
#include <termios.h>
#include <unistd.h>
#endif

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

// Set by onInterrupt from the signal handler and read by runPlay's loop once per pass, so a stop
// request is seen within about 100 ms.
std::atomic<bool> interrupted{false};

// Does nothing but raise the flag; the playback loop does all of the stopping work.
extern "C" void onInterrupt(int) {
    interrupted.store(true);
}

constexpr const char* kProgram = "zavex-xm play";

#ifdef _WIN32
// The console hands single keys to _kbhit and _getch as they are.
class RawTerminal {
public:
    // True when q was typed.
    bool quitTyped() const {
        // When stdin is not a console no keys are read, so piped input is never taken as key
        // presses.
        if (!_isatty(_fileno(stdin))) return false;
        // Drains every key that is waiting and answers true at the first q or Q; any keys after it
        // stay queued.
        while (_kbhit()) {
            const int c = _getch();
            if (c == 'q' || c == 'Q') return true;
        }
        return false;
    }
};

bool stderrIsTerminal() {
    return _isatty(_fileno(stderr)) != 0;
}

// Ctrl-C and termination stop the song; the previous handlers come back at
// the end.
class InterruptHandlers {
public:
    // std::signal returns the handler it replaces, which the destructor puts back.
    InterruptHandlers()
        : previousInt_(std::signal(SIGINT, onInterrupt)),
          previousTerm_(std::signal(SIGTERM, onInterrupt)) {}
    ~InterruptHandlers() {
        std::signal(SIGINT, previousInt_);
        std::signal(SIGTERM, previousTerm_);
    }
    InterruptHandlers(const InterruptHandlers&) = delete;
    InterruptHandlers& operator=(const InterruptHandlers&) = delete;

private:
    void (*previousInt_)(int);
    void (*previousTerm_)(int);
};
#else
// Puts the terminal into single-key mode without echo while it lives.
class RawTerminal {
public:
    RawTerminal() {
        // When stdin is not a terminal, or its settings cannot be read, active_ stays false.
        // quitTyped then always answers false, and the destructor leaves the terminal as it is.
        if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &saved_) != 0) return;
        termios raw = saved_;
        // Without ICANON a key arrives without Enter, and without ECHO typed keys do not break
        // into the status line. VMIN and VTIME at 0 make a read return at once with whatever is
        // waiting.
        raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
        raw.c_cc[VMIN] = 0;
        raw.c_cc[VTIME] = 0;
        // Only a change that took effect is undone by the destructor.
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
        // A timeout of 0 means poll never blocks, so the loop only reads bytes that are already
        // waiting.
        pollfd fd{STDIN_FILENO, POLLIN, 0};
        while (poll(&fd, 1, 0) > 0 && (fd.revents & POLLIN)) {
            char c = 0;
            // A failed or empty read ends the check as no quit.
            if (read(STDIN_FILENO, &c, 1) != 1) return false;
            if (c == 'q' || c == 'Q') return true;
        }
        return false;
    }

private:
    termios saved_{};
    bool active_ = false;
};

bool stderrIsTerminal() {
    return isatty(STDERR_FILENO) == 1;
}

// Ctrl-C and termination stop the song; the previous handlers come back at
// the end.
class InterruptHandlers {
public:
    // The empty mask blocks no other signal while the handler runs; the actions in place before
    // are kept for the destructor.
    InterruptHandlers() {
        struct sigaction action {};
        action.sa_handler = onInterrupt;
        sigemptyset(&action.sa_mask);
        sigaction(SIGINT, &action, &previousInt_);
        sigaction(SIGTERM, &action, &previousTerm_);
    }
    ~InterruptHandlers() {
        sigaction(SIGINT, &previousInt_, nullptr);
        sigaction(SIGTERM, &previousTerm_, nullptr);
    }
    InterruptHandlers(const InterruptHandlers&) = delete;
    InterruptHandlers& operator=(const InterruptHandlers&) = delete;

private:
    struct sigaction previousInt_ {};
    struct sigaction previousTerm_ {};
};
#endif

struct PlayOptions {
    std::string song;
    // The command line holds rate to 8000–192000 and buffer to 20–10000.
    std::int64_t rate = 44100;
    std::int64_t buffer = 1000;
    double seconds = 0; // 0: until stopped
};

zavex::cli::CommandLine playCommandLine(PlayOptions& o) {
    zavex::cli::CommandLine cl(kProgram, "SONG.xm [--rate R] [--buffer MS] [--seconds S]",
                               "Plays the song in a loop on the sound card through the player's\n"
                               "own output (SDL2) until q, Ctrl-C or the time limit.");
    cl.positional("SONG.xm", &o.song, true, "the song to play");
    cl.integer("rate", "R", &o.rate, 8000, 192000, "frames per second", "output rate");
    cl.integer("buffer", "MS", &o.buffer, 20, 10000, "milliseconds", "output buffer length");
    // Any value given is at least 0.001, so only the default 0 means no limit.
    cl.decimal("seconds", "S", &o.seconds, 0.001, 86400, "seconds", "stop after S seconds");
    cl.notes("On a machine without a sound card, set SDL_AUDIODRIVER=dummy or disk.");
    return cl;
}

void printStatus(XmSong* song, double elapsed) {
    int order = 0, length = 0, pattern = 0, row = 0;
    {
        // The mixer thread moves the position while it fills blocks, and holding the player lock
        // gives four values taken at the same moment.
        PlayerLock lock(playerMutex());
        order = song->orderPosition;
        length = song->songLength;
        // An order position outside 0–255 shows pattern 0 instead of reading the order table.
        pattern = order >= 0 && order < 256 ? song->orderTable[order] : 0;
        row = song->row;
    }
    // For example, elapsed 75.38 gives whole 75, which prints as 01:15.3.
    const int whole = static_cast<int>(elapsed);
    std::fprintf(stderr, "\rorder %3d/%-3d  pattern %3d  row %3d  %02d:%02d.%d ", order, length,
                 pattern, row, whole / 60, whole % 60, static_cast<int>(elapsed * 10) % 10);
    std::fflush(stderr);
}

} // namespace

void helpPlay(std::FILE* to, zavex::cli::HelpPart part) {
    PlayOptions o;
    playCommandLine(o).printHelp(to, part);
}

int runPlay(int argc, char** argv) {
    PlayOptions o;
    // A set code means parsing ended the command (help or an error) and is returned as it is.
    if (auto code = playCommandLine(o).parse(argc, argv)) return *code;
    std::string error;
    XmSong* song = loadSongFile(defaultPlayer().xm, o.song, error);
    if (!song) return zavex::cli::fail(kProgram, error);
    // The buffer length is set before openSound is called.
    setBufferLength(static_cast<std::int32_t>(o.buffer));
    if (!openSound(static_cast<std::int32_t>(o.rate))) {
        // The same teardown as the normal end, minus the parts that only exist after the output
        // has opened.
        freeSong(song);
        unregisterFileInput(defaultPlayer().xm);
        return zavex::cli::fail(kProgram, "cannot open the sound output (no sound card? try "
                                          "SDL_AUDIODRIVER=dummy)");
    }

    // Installed before playback starts and restored when runPlay returns, which is after the song
    // has been stopped and freed.
    const InterruptHandlers handlers;
    playSong(song);
    const auto start = std::chrono::steady_clock::now();
    {
        // Lives in the inner block so the terminal settings come back before the song is stopped.
        RawTerminal terminal;
        // The status line rewrites itself with carriage returns: only a
        // terminal shows that as one line.
        const bool showStatus = stderrIsTerminal();
        // The status is printed before the stop checks, so the last line shown carries the time at
        // which playback stopped.
        for (;;) {
            const double elapsed =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (showStatus) printStatus(song, elapsed);
            if (interrupted.load() || terminal.quitTyped()) break;
            // The limit is only checked every 100 ms, so playback can run up to about that much
            // past it.
            if (o.seconds > 0 && elapsed >= o.seconds) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        // Ends the status line so that later output does not start on top of it.
        if (showStatus) std::fputc('\n', stderr);
    }

    // Teardown runs in reverse order of setup: the song stops before the output closes, and the
    // song is freed before its file input is unregistered.
    stopSong(song);
    closeSound();
    freeSong(song);
    unregisterFileInput(defaultPlayer().xm);
    return 0;
}
