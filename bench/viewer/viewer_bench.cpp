// SPDX-License-Identifier: GPL-3.0-or-later
// Starts the viewer on the X server named by DISPLAY and prints what a user
// pays for it: the time from exec to the window being mapped (less the
// viewer's designed 700 ms pause), the CPU share of one core it takes while
// it scrolls, and its peak resident memory.
//
// usage: viewer_bench [--seconds S] VIEWER [ARGS...]
//
// The map is seen as a MapNotify on the root window, so no window manager
// may run (Xvfb alone). The CPU share counts the viewer's user and system
// time over S seconds (default 20), two seconds after the window appeared.

#include <X11/Xlib.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kDesignedPauseMs = 700.0;

// User plus system time of a process in seconds, from /proc/PID/stat.
double cpuSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(in, line);
    // The command name sits in parentheses and may hold spaces: fields are
    // counted from the closing one (state is field 3, utime 14, stime 15).
    const auto close = line.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(line.substr(close + 2));
    std::string field;
    unsigned long long utime = 0;
    unsigned long long stime = 0;
    for (int index = 3; fields >> field; ++index) {
        if (index == 14) utime = std::stoull(field);
        if (index == 15) {
            stime = std::stoull(field);
            break;
        }
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Peak resident set in MiB, from /proc/PID/status.
double peakResidentMiB(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
    }
    return -1;
}

// Waits for a top-level window to be mapped; false when the viewer ended
// first or nothing came within the limit.
bool waitForMap(Display* display, pid_t pid, Clock::time_point& mappedAt) {
    const auto limit = Clock::now() + std::chrono::seconds(10);
    const int fd = ConnectionNumber(display);
    while (Clock::now() < limit) {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == MapNotify) {
                mappedAt = Clock::now();
                return true;
            }
        }
        if (waitpid(pid, nullptr, WNOHANG) == pid) return false;
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(fd, &readable);
        timeval wait{0, 2000};
        select(fd + 1, &readable, nullptr, nullptr, &wait);
    }
    return false;
}

} // namespace

int main(int argc, char** argv) {
    double seconds = 20;
    int first = 1;
    if (argc > 2 && !std::strcmp(argv[1], "--seconds")) {
        seconds = std::atof(argv[2]);
        first = 3;
    }
    if (first >= argc || seconds <= 0 || !std::strcmp(argv[1], "--help")) {
        std::fputs("usage: viewer_bench [--seconds S] VIEWER [ARGS...]\n", stderr);
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fputs("viewer_bench: cannot open the display named by DISPLAY\n", stderr);
        return 1;
    }
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XSync(display, False);

    const auto started = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        execv(argv[first], argv + first);
        _exit(127);
    }
    Clock::time_point mapped;
    if (pid < 0 || !waitForMap(display, pid, mapped)) {
        std::fputs("viewer_bench: the viewer did not map a window\n", stderr);
        if (pid > 0) kill(pid, SIGKILL);
        return 1;
    }
    const double mapMs = std::chrono::duration<double, std::milli>(mapped - started).count();
    // Processor time up to the map: what start-up costs on a machine that is
    // busy with other work, where the wall-clock figure says little.
    const double startCpuMs = 1000.0 * cpuSeconds(pid);

    std::this_thread::sleep_for(std::chrono::seconds(2));
    const double cpuBefore = cpuSeconds(pid);
    const auto wallBefore = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double cpuAfter = cpuSeconds(pid);
    const double wall = std::chrono::duration<double>(Clock::now() - wallBefore).count();
    const double peak = peakResidentMiB(pid);
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    XCloseDisplay(display);

    std::printf("exec to mapped: %.1f ms (%.1f ms beyond the %.0f ms pause)\n", mapMs,
                mapMs - kDesignedPauseMs, kDesignedPauseMs);
    std::printf("processor time to mapped: %.1f ms\n", startCpuMs);
    std::printf("CPU over %.0f s: %.2f%% of one core\n", wall,
                100.0 * (cpuAfter - cpuBefore) / wall);
    std::printf("peak resident memory: %.1f MiB\n", peak);
    return 0;
}
