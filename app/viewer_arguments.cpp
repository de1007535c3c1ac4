// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/viewer_arguments.h"

#include "app/nfo_payload.h"
#include "app/text_stencil.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

// Read as bytes, not inherited by child processes: O_CLOEXEC on POSIX;
// Windows says it with O_NOINHERIT, and its O_BINARY keeps CR LF as it is.
#ifdef _WIN32
constexpr int kReadFlags = O_RDONLY | O_BINARY | O_NOINHERIT;
#else
constexpr int kReadFlags = O_RDONLY | O_CLOEXEC;
#endif

#ifndef ZAVEX_VERSION
// Without a version from the build, --version prints "zavex-nfo-viewer 0".
#define ZAVEX_VERSION "0"
#endif

// Arguments are taken in order and the first decision returns at once: "--help a b" answers help
// without seeing the second file, while "a b --help" is a usage error. After "--" every argument,
// even "-x", is a file name; a lone "-" is a file name too, since an option needs more than one
// character.
ViewerArguments parseViewerArguments(int argc, char** argv) {
    ViewerArguments a;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (!optionsEnded && arg == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && (arg == "--help" || arg == "-h")) {
            a.action = ViewerArguments::Action::kHelp;
            return a;
        } else if (!optionsEnded && arg == "--version") {
            a.action = ViewerArguments::Action::kVersion;
            return a;
        } else if (!optionsEnded && arg.size() > 1 && arg[0] == '-') {
            a.action = ViewerArguments::Action::kUsageError;
            a.message = "unknown option '" + arg + "'";
            return a;
        } else if (!a.nfoFile.empty()) {
            a.action = ViewerArguments::Action::kUsageError;
            a.message = "one NFO file at a time ('" + a.nfoFile + "' and '" + arg + "')";
            return a;
        } else if (arg.empty()) {
            a.action = ViewerArguments::Action::kUsageError;
            a.message = "an empty file name";
            return a;
        } else {
            a.nfoFile = arg;
        }
    }
    return a;
}

// The limits in the text come from kMaxTextLines and kMaxTextFileBytes, shifted down to whole MiB
// (16), so they follow any change to those constants.
std::string viewerHelp() {
    return "Usage: zavex-nfo-viewer [NFO]\n"
           "Shows an NFO text (code page 437 art) scrolling over the viewer's skin and\n"
           "plays its song: the text the viewer carries, or the file NFO instead.\n"
           "Lone LF line ends count as CR LF, and a last line needs no line end. A file\n"
           "of more than " +
           std::to_string(kMaxTextLines) + " lines or " + std::to_string(kMaxTextFileBytes >> 20) +
           " MiB is refused.\n"
           "\n"
           "Keys: Up, Down, Page Up, Page Down and the mouse wheel move the text, Home\n"
           "and End jump to its top and bottom, Pause holds it, Escape closes the\n"
           "window; drag the window with the left mouse button.\n"
           "\n"
           "Options:\n"
           "  -h, --help     show this help and exit\n"
           "      --version  show the version and exit\n"
           "\n"
           "Exit status: 1 after the window closes, 2 when NFO cannot be shown or the\n"
           "command line is wrong, 0 after --help or --version.\n";
}

std::string viewerVersion() {
    return std::string("zavex-nfo-viewer ") + ZAVEX_VERSION + "\n";
}

// Opens, refuses a directory, reads in 64 KiB chunks up to the byte limit, then turns lone LFs
// into CR LF and checks the line limit on the converted text; on a refusal after conversion, text
// already holds it.
bool loadNfoFile(const std::string& path, std::string& text, std::string& error) {
    auto refuse = [&](const std::string& why) {
        error = "'" + path + "': " + why;
        return false;
    };
    const int fd = ::open(path.c_str(), kReadFlags);
    if (fd < 0) return refuse(std::strerror(errno));
    // Zeroed so that, when fstat fails, S_ISDIR is false and the reason is errno rather than a
    // stale mode.
    struct stat st {};
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        const int cause = S_ISDIR(st.st_mode) ? EISDIR : errno;
        ::close(fd);
        return refuse(std::strerror(cause));
    }
    std::string raw;
    char chunk[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        // A read cut short by a signal is tried again, not reported.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int cause = errno;
            ::close(fd);
            return refuse(std::strerror(cause));
        }
        if (n == 0) break;
        // Written as a subtraction from the limit so the sum cannot overflow: a file of exactly 16
        // MiB is read, one byte more is refused.
        if (std::size_t(n) > kMaxTextFileBytes - raw.size()) {
            ::close(fd);
            return refuse("more than " + std::to_string(kMaxTextFileBytes) +
                          " bytes, more than the viewer shows");
        }
        raw.append(chunk, std::size_t(n));
    }
    ::close(fd);
    if (raw.empty()) return refuse("is empty");
    // The text travels as a zero-terminated string and countNfoLines stops at the first zero, so
    // anything after one would be lost.
    if (raw.find('\0') != std::string::npos)
        return refuse("contains a zero byte; it is not a text");
    text.clear();
    text.reserve(raw.size() + raw.size() / 16);
    for (std::size_t i = 0; i < raw.size(); ++i) {
        // "a\nb\r\n" becomes "a\r\nb\r\n": only an LF without a CR before it gains one; a lone CR
        // is kept as it is.
        if (raw[i] == '\n' && (i == 0 || raw[i - 1] != '\r')) text += '\r';
        text += raw[i];
    }
    // A line counts at its CR: a last line without a line end would not show.
    if (text.back() != '\n' && text.back() != '\r') text += "\r\n";
    // Counted after the line end is added, so "a\nb" becomes "a\r\nb\r\n" and counts 2 lines.
    const std::int32_t lines = countNfoLines(text.c_str());
    if (lines > kMaxTextLines)
        return refuse(std::to_string(lines) + " lines; the viewer shows at most " +
                      std::to_string(kMaxTextLines));
    return true;
}
