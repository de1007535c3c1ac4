// SPDX-License-Identifier: GPL-3.0-or-later
// Reading and writing files on POSIX systems: mkostemp beside the target,
// fsync, rename; the signal handlers remove a temporary file on Ctrl-C.

#include "tools/common/files.h"

#include "tools/common/files_system.h"

#include "common/large_pages.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace zavex::files {

namespace {

// Temporary files still open, for the signal handler to remove. Fixed
// storage, because the handler may only call async-signal-safe functions.
constexpr int kSlots = 8;
constexpr std::size_t kPathMax = PATH_MAX;
char pendingPaths[kSlots][kPathMax];
volatile std::sig_atomic_t pendingUsed[kSlots];

extern "C" void removePendingAndDie(int signal) {
    for (int i = 0; i < kSlots; ++i)
        if (pendingUsed[i]) unlink(pendingPaths[i]);
    std::signal(signal, SIG_DFL);
    raise(signal);
}

void installHandlersOnce() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction previous {};
        sigaction(signal, nullptr, &previous);
        // A signal the caller ignores stays ignored (nohup).
        if (previous.sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = removePendingAndDie;
        sigemptyset(&action.sa_mask);
        sigaction(signal, &action, nullptr);
    }
    // Past a file-size limit a write should fail with its cause, not kill
    // the program before it can clean up.
    std::signal(SIGXFSZ, SIG_IGN);
}

int registerPending(const std::string& path) {
    if (path.size() >= kPathMax) return -1;
    for (int i = 0; i < kSlots; ++i) {
        if (pendingUsed[i]) continue;
        std::memcpy(pendingPaths[i], path.c_str(), path.size() + 1);
        pendingUsed[i] = 1;
        return i;
    }
    return -1;
}

void releasePending(int slot) {
    if (slot >= 0) pendingUsed[slot] = 0;
}

std::string directoryOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string baseName(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

bool readWholeFile(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& error,
                   std::size_t maxBytes) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot read " + quoted(path) + ": " + cause(errno);
        return false;
    }
    struct stat st {};
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        close(fd);
        error = "cannot read " + quoted(path) + ": " + cause(EISDIR);
        return false;
    }
    bytes.clear();
    auto tooLarge = [&](const std::string& size) {
        close(fd);
        bytes.clear();
        error = quoted(path) + " is too large: " + size + " bytes, at most " +
                std::to_string(maxBytes) + " taken";
        return false;
    };
    if (S_ISREG(st.st_mode)) {
        if (std::uint64_t(st.st_size) > maxBytes) return tooLarge(std::to_string(st.st_size));
        bytes.reserve(static_cast<std::size_t>(st.st_size));
        // A large file faults in once per large page as it is read.
        adviseLargePages(bytes.data(), bytes.capacity());
    }
    std::uint8_t chunk[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = "cannot read " + quoted(path) + ": " + cause(errno);
            close(fd);
            return false;
        }
        if (n == 0) break;
        // A pipe or a file that grows while it is read is held to the same bound.
        if (std::size_t(n) > maxBytes - bytes.size())
            return tooLarge("more than " + std::to_string(maxBytes));
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    close(fd);
    return true;
}

bool checkReadable(const std::string& path, std::string& error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot read " + quoted(path) + ": " + cause(errno);
        return false;
    }
    struct stat st {};
    const bool directory = fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
    close(fd);
    if (directory) {
        error = "cannot read " + quoted(path) + ": " + cause(EISDIR);
        return false;
    }
    return true;
}

bool sameFile(const std::string& input, const std::string& output) {
    struct stat a {
    }, b{};
    if (stat(input.c_str(), &a) != 0 || stat(output.c_str(), &b) != 0) return false;
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

void useBinaryStdout() {}

int closeDescriptor(int fd) {
    return close(fd);
}

long long writeSome(int fd, const void* data, std::size_t size) {
    ssize_t n;
    do n = ::write(fd, data, size);
    while (n < 0 && errno == EINTR);
    return n;
}

bool isDirectOutput(const std::string& target) {
    struct stat st {};
    return target == kStandardOutput ||
           (stat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode));
}

bool OutputFile::open(const std::string& target, std::string& error, mode_t mode) {
    reset(target, mode);
    if (target == kStandardOutput) {
        fd_ = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
        if (fd_ < 0) {
            error = "cannot write to standard output: " + cause(errno);
            return false;
        }
        direct_ = true;
        return true;
    }
    // A device, a pipe or a socket (/dev/null, /dev/stdout) is written as it
    // is: there is no file to replace, and renaming over its name would
    // replace the device node itself.
    if (isDirectOutput(target)) {
        fd_ = ::open(target.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd_ < 0) {
            error = "cannot write " + quoted(target) + ": " + cause(errno);
            return false;
        }
        direct_ = true;
        return true;
    }
    struct stat st {};
    if (stat(target.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            error = "cannot write " + quoted(target) + ": " + cause(EISDIR);
            return false;
        }
        // Replacing a file keeps its permissions, unless the caller asks
        // for its own (a patched copy takes its original's).
        if (mode == kDefaultMode) {
            mode_ = st.st_mode & 07777;
            keepMode_ = true;
        }
        if (lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
            if (char* resolved = realpath(target.c_str(), nullptr)) {
                finalPath_ = resolved;
                std::free(resolved);
            }
        }
    }
    std::string pattern = directoryOf(finalPath_) + "/." + baseName(finalPath_) + ".XXXXXX";
    installHandlersOnce();
    // Block the signals between creating the file and recording its name,
    // so an interrupt cannot leave it behind unrecorded.
    sigset_t block, saved;
    sigemptyset(&block);
    sigaddset(&block, SIGINT);
    sigaddset(&block, SIGTERM);
    sigaddset(&block, SIGHUP);
    sigprocmask(SIG_BLOCK, &block, &saved);
    fd_ = mkostemp(pattern.data(), O_CLOEXEC);
    const int openErrno = errno;
    if (fd_ >= 0) {
        temporary_ = pattern;
        slot_ = registerPending(temporary_);
    }
    sigprocmask(SIG_SETMASK, &saved, nullptr);
    if (fd_ < 0) {
        error = "cannot write " + quoted(target) + ": " + cause(openErrno);
        return false;
    }
    return true;
}

bool OutputFile::writeAt(std::uint64_t offset, const void* data, std::size_t size) {
    if (fd_ < 0 || writeErrno_) return false;
    const auto* p = static_cast<const std::uint8_t*>(data);
    while (size > 0) {
        const ssize_t n = pwrite(fd_, p, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            writeErrno_ = n < 0 ? errno : ENOSPC;
            return false;
        }
        p += n;
        offset += static_cast<std::uint64_t>(n);
        size -= static_cast<std::size_t>(n);
    }
    return true;
}
bool OutputFile::replaceTarget(std::string& error) {
    const mode_t mask = umask(0);
    umask(mask);
    int failure = 0;
    if (fchmod(fd_, keepMode_ ? mode_ : mode_ & ~mask) != 0) failure = errno;
    if (!failure && fsync(fd_) != 0) failure = errno;
    if (close(fd_) != 0 && !failure) failure = errno;
    fd_ = -1;
    if (!failure && rename(temporary_.c_str(), finalPath_.c_str()) != 0) failure = errno;
    if (failure) {
        error = "cannot write " + quoted(target_) + ": " + cause(failure);
        discard();
        return false;
    }
    releasePending(slot_);
    slot_ = -1;
    temporary_.clear();
    // The rename itself reaches the disk with the directory.
    const int directory = ::open(directoryOf(finalPath_).c_str(), O_RDONLY | O_DIRECTORY);
    if (directory >= 0) {
        fsync(directory);
        close(directory);
    }
    return true;
}

void OutputFile::discard() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    if (!temporary_.empty()) unlink(temporary_.c_str());
    temporary_.clear();
    releasePending(slot_);
    slot_ = -1;
}

} // namespace zavex::files
