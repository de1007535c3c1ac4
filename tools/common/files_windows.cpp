// SPDX-License-Identifier: GPL-3.0-or-later
// Reading and writing files on Windows, with the promises of files.h: the
// output goes to a temporary file beside its target, reaches the disk and
// replaces the target in one rename (MoveFileEx) only when complete; Ctrl-C
// removes the temporary file.

#include "tools/common/files.h"

#include "tools/common/files_system.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>

namespace zavex::files {

namespace {

// The system's words for a failed call of its own.
std::string systemCause(DWORD code) {
    char* text = nullptr;
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the buffer argument is read as a pointer to a pointer,
    // so the system stores a buffer it allocated in text; that is why &text is cast and why
    // LocalFree follows. FORMAT_MESSAGE_IGNORE_INSERTS leaves any %-inserts in the system text as
    // they are, since no arguments are given.
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    // A zero length means the system had no text for the code, and the message then names the
    // number, as "error 5".
    std::string words = length ? std::string(text, length) : "error " + std::to_string(code);
    if (text) LocalFree(text);
    // System texts end in a period and CR LF; trimming them lets the words sit after a colon
    // inside a longer message.
    while (!words.empty() && (words.back() == '\n' || words.back() == '\r' || words.back() == '.'))
        words.pop_back();
    return words;
}

// Temporary files still open, for the console's Ctrl-C handler (which runs
// on a thread of its own) to remove.
std::mutex pendingLock;
// Built on first use, and read or changed only while pendingLock is held.
std::vector<std::string>& pendingPaths() {
    static std::vector<std::string> paths;
    return paths;
}

// Called on the handler's own thread for any console control event, whose type is ignored. It
// deletes every temporary still listed and returns FALSE, so the next handler (in the end the
// default one) ends the process. It takes the lock, so it waits while a registration or release is
// under way.
BOOL WINAPI removePending(DWORD) {
    const std::lock_guard<std::mutex> hold(pendingLock);
    for (const std::string& path : pendingPaths()) DeleteFileA(path.c_str());
    pendingPaths().clear();
    return FALSE; // and let the default handler end the program
}

void registerPending(const std::string& path) {
    static std::once_flag installed;
    // call_once installs the handler only once, with the first temporary file, even if two threads
    // open outputs at the same moment.
    std::call_once(installed, [] { SetConsoleCtrlHandler(removePending, TRUE); });
    const std::lock_guard<std::mutex> hold(pendingLock);
    pendingPaths().push_back(path);
}

// Erases the first entry equal to path and stops there; a path that is not listed is ignored.
void releasePending(const std::string& path) {
    const std::lock_guard<std::mutex> hold(pendingLock);
    auto& paths = pendingPaths();
    for (auto it = paths.begin(); it != paths.end(); ++it) {
        if (*it != path) continue;
        paths.erase(it);
        return;
    }
}

// ':' counts as a separator, so a drive-relative name such as "C:out.xm" splits into "C:" and
// "out.xm".
std::size_t lastSeparator(const std::string& path) {
    return path.find_last_of("/\\:");
}

std::string directoryPrefix(const std::string& path) {
    const std::size_t at = lastSeparator(path);
    // The prefix keeps its separator: "dir\\song.xm" gives "dir\\" here and "song.xm" from
    // baseName. With no separator the prefix is empty and the temporary goes in the current
    // directory.
    return at == std::string::npos ? std::string() : path.substr(0, at + 1);
}

std::string baseName(const std::string& path) {
    const std::size_t at = lastSeparator(path);
    return at == std::string::npos ? path : path.substr(at + 1);
}

bool isDirectory(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    // A path that does not exist, or whose attributes cannot be read, counts as no directory.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

} // namespace

bool readWholeFile(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& error,
                   std::size_t maxBytes) {
    // Checked before opening, so the message names a directory with EISDIR's words rather than
    // whatever the open would report.
    if (isDirectory(path)) {
        error = "cannot read " + quoted(path) + ": " + cause(EISDIR);
        return false;
    }
    int fd = -1;
    // _SH_DENYNO lets other processes go on reading and writing the file, and _O_NOINHERIT keeps
    // the descriptor out of child processes.
    if (_sopen_s(&fd, path.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT, _SH_DENYNO, 0) != 0) {
        error = "cannot read " + quoted(path) + ": " + cause(errno);
        return false;
    }
    // bytes is cleared only after the open succeeds, so a failed open leaves the caller's vector
    // untouched.
    bytes.clear();
    // Closes the file and empties bytes, so no partial content is handed back; the size arrives as
    // text because the two callers word it differently.
    auto tooLarge = [&](const std::string& size) {
        _close(fd);
        bytes.clear();
        error = quoted(path) + " is too large: " + size + " bytes, at most " +
                std::to_string(maxBytes) + " taken";
        return false;
    };
    // A negative result (failure) or 0 (a pipe, an empty file) skips the early check and the
    // reservation; only a positive length is used, and the read loop enforces the bound either
    // way.
    const __int64 size = _filelengthi64(fd);
    if (size > 0) {
        if (std::uint64_t(size) > maxBytes) return tooLarge(std::to_string(size));
        bytes.reserve(static_cast<std::size_t>(size));
    }
    // Reads in chunks of 64 KiB.
    std::vector<std::uint8_t> chunk(1 << 16);
    for (;;) {
        const int n = _read(fd, chunk.data(), static_cast<unsigned>(chunk.size()));
        if (n < 0) {
            error = "cannot read " + quoted(path) + ": " + cause(errno);
            _close(fd);
            return false;
        }
        if (n == 0) break;
        // A pipe or a file that grows while it is read is held to the same bound.
        if (std::size_t(n) > maxBytes - bytes.size())
            return tooLarge("more than " + std::to_string(maxBytes));
        // Reached only when the chunk fits. The test above subtracts from maxBytes, which
        // bytes.size() never exceeds, so it cannot overflow: with maxBytes 100000 and 98304 bytes
        // held, a chunk of 65536 is more than the 1696 left.
        bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + n);
    }
    _close(fd);
    return true;
}

// Opens and closes the file at once, so an input that cannot be read is reported before any work
// is done on it.
bool checkReadable(const std::string& path, std::string& error) {
    if (isDirectory(path)) {
        error = "cannot read " + quoted(path) + ": " + cause(EISDIR);
        return false;
    }
    int fd = -1;
    if (_sopen_s(&fd, path.c_str(), _O_RDONLY | _O_BINARY, _SH_DENYNO, 0) != 0) {
        error = "cannot read " + quoted(path) + ": " + cause(errno);
        return false;
    }
    _close(fd);
    return true;
}

bool sameFile(const std::string& input, const std::string& output) {
    // The volume and the file index name a file whatever links lead to it.
    auto identity = [](const std::string& path, BY_HANDLE_FILE_INFORMATION& info) {
        // Access 0 asks only for the file's information and no read or write rights. Full sharing
        // lets the open succeed while others hold the file, and FILE_FLAG_BACKUP_SEMANTICS is what
        // lets CreateFileA open a directory at all.
        const HANDLE file =
            CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (file == INVALID_HANDLE_VALUE) return false;
        const bool ok = GetFileInformationByHandle(file, &info) != 0;
        CloseHandle(file);
        return ok;
    };
    BY_HANDLE_FILE_INFORMATION a{}, b{};
    // If either path cannot be opened (for example an output that does not exist yet), the two are
    // taken to be different files.
    if (!identity(input, a) || !identity(output, b)) return false;
    return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
           a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
}

void useBinaryStdout() {
    // Flushed first, so text already buffered for stdout still goes out in text mode before the
    // mode changes; in binary mode "\n" is no longer written as CR LF.
    std::fflush(stdout);
    _setmode(_fileno(stdout), _O_BINARY);
}

int closeDescriptor(int fd) {
    return _close(fd);
}

long long writeSome(int fd, const void* data, std::size_t size) {
    // _write takes an unsigned count, so each call is capped at 1 GiB; the returned count tells
    // the caller how much remains.
    return _write(fd, data, static_cast<unsigned>(std::min<std::size_t>(size, 1u << 30)));
}

bool isDirectOutput(const std::string& target) {
    if (target == kStandardOutput) return true;
    if (isDirectory(target)) return false;
    const HANDLE existing = CreateFileA(target.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                        nullptr, OPEN_EXISTING, 0, nullptr);
    if (existing == INVALID_HANDLE_VALUE) return false;
    const DWORD type = GetFileType(existing);
    CloseHandle(existing);
    // Only FILE_TYPE_DISK is an ordinary file that can be replaced through a temporary. Character
    // devices and pipes are written directly, and a target that is missing or cannot be opened is
    // not direct.
    return type != FILE_TYPE_DISK;
}

bool OutputFile::open(const std::string& target, std::string& error, mode_t mode) {
    reset(target, mode);
    if (target == kStandardOutput) {
        useBinaryStdout();
        // The duplicate gives the OutputFile a descriptor of its own to close, so the C runtime's
        // stdout stays open.
        fd_ = _dup(_fileno(stdout));
        if (fd_ < 0) {
            error = "cannot write to standard output: " + cause(errno);
            return false;
        }
        direct_ = true;
        return true;
    }
    if (isDirectory(target)) {
        error = "cannot write " + quoted(target) + ": " + cause(EISDIR);
        return false;
    }
    // A device (NUL, CON) is written as it is: there is no file to replace.
    if (isDirectOutput(target)) {
        if (_sopen_s(&fd_, target.c_str(), _O_WRONLY | _O_BINARY, _SH_DENYNO, 0) != 0) {
            error = "cannot write " + quoted(target) + ": " + cause(errno);
            return false;
        }
        direct_ = true;
        return true;
    }
    // A name beside the target that nobody else holds: created exclusively.
    std::random_device seed;
    std::mt19937 pick(seed());
    int openErrno = EEXIST;
    // Up to 100 names are tried, but only while the failure is EEXIST. Any other error, such as a
    // missing directory or denied access, stops the loop and is reported.
    for (int attempt = 0; attempt < 100 && openErrno == EEXIST; ++attempt) {
        // For "out\\song.xm" a name looks like "out\\.song.xm.482913". It sits in the target's
        // directory, so the final rename stays within one volume.
        const std::string candidate = directoryPrefix(finalPath_) + "." + baseName(finalPath_) +
                                      "." + std::to_string(pick() % 1000000);
        // _O_CREAT with _O_EXCL fails with EEXIST when the name already exists, so a success means
        // a new file created by this call.
        if (_sopen_s(&fd_, candidate.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY,
                     _SH_DENYNO, _S_IREAD | _S_IWRITE) == 0) {
            temporary_ = candidate;
            // From here until replaceTarget or discard, a Ctrl-C deletes this file.
            registerPending(temporary_);
            return true;
        }
        openErrno = errno;
        // Keeps fd_ at -1 after a failed attempt, so a run that ends in failure leaves no
        // descriptor to close.
        fd_ = -1;
    }
    error = "cannot write " + quoted(target) + ": " + cause(openErrno);
    return false;
}

bool OutputFile::writeAt(std::uint64_t offset, const void* data, std::size_t size) {
    // A write error sticks: once writeErrno_ is set, every later write fails as well.
    if (fd_ < 0 || writeErrno_) return false;
    // The end is saved so the position can be put back afterwards: with 1000 bytes written,
    // writeAt(4, ...) writes at offset 4 and leaves the position at 1000 again.
    const __int64 end = _lseeki64(fd_, 0, SEEK_END);
    if (end < 0 || _lseeki64(fd_, static_cast<__int64>(offset), SEEK_SET) < 0) {
        writeErrno_ = errno;
        return false;
    }
    const bool written = write(data, size);
    // Later writes go on at the end, as with pwrite.
    if (_lseeki64(fd_, end, SEEK_SET) < 0 && !writeErrno_) writeErrno_ = errno;
    // False when the write failed and also when moving back to the end failed; writeErrno_ keeps
    // the first errno of the two.
    return written && !writeErrno_;
}

bool OutputFile::replaceTarget(std::string& error) {
    int failure = 0;
    // _commit forces the data to disk before the rename, so the target is never swapped for a file
    // whose contents may still sit in the cache. Failures of both the commit and the close are
    // checked, and the first errno is kept.
    if (_commit(fd_) != 0) failure = errno;
    if (_close(fd_) != 0 && !failure) failure = errno;
    // Set to -1 before discard runs, so discard does not close the descriptor a second time.
    fd_ = -1;
    if (failure) {
        error = "cannot write " + quoted(target_) + ": " + cause(failure);
        discard();
        return false;
    }
    // Of a mode only the read-only bit means something here, and no output
    // asks for it: the new file is an ordinary writable one.
    if (!MoveFileExA(temporary_.c_str(), finalPath_.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        // MOVEFILE_REPLACE_EXISTING lets the rename overwrite the target, and
        // MOVEFILE_WRITE_THROUGH returns only once the move has reached the disk. MoveFileExA
        // reports failure through GetLastError rather than errno, which is why systemCause
        // supplies the words.
        error = "cannot write " + quoted(target_) + ": " + systemCause(GetLastError());
        discard();
        return false;
    }
    // Once renamed, the temporary's name belongs to the target, so it comes off the Ctrl-C list;
    // otherwise the handler would delete the finished output.
    releasePending(temporary_);
    temporary_.clear();
    return true;
}

// Can be called more than once: with fd_ at -1 and temporary_ empty, it only resets slot_.
void OutputFile::discard() {
    if (fd_ >= 0) _close(fd_);
    fd_ = -1;
    if (!temporary_.empty()) {
        // Deleted before it is taken off the list, so a Ctrl-C in between at most tries to delete
        // it a second time.
        DeleteFileA(temporary_.c_str());
        releasePending(temporary_);
    }
    temporary_.clear();
    slot_ = -1;
}

} // namespace zavex::files
