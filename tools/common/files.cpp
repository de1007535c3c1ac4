// SPDX-License-Identifier: GPL-3.0-or-later
// What the file handling shares on every system: the messages, the check
// that an output is not an input, and the bookkeeping of an output file. The
// system's own calls are in files_posix.cpp and files_windows.cpp.

#include "tools/common/files.h"

#include "tools/common/files_system.h"

#include <cerrno>
#include <cstring>

namespace zavex::files {

// The path is put in single quotes as it is, with nothing inside it escaped.
std::string quoted(const std::string& path) {
    return "'" + path + "'";
}

std::string cause(int error) {
    return std::strerror(error);
}

// Stops at the first input that sameFile matches, so the message names that input and the output.
bool checkOutputIsNotInput(const std::vector<std::string>& inputs, const std::string& output,
                           std::string& error) {
    for (const std::string& input : inputs) {
        if (!sameFile(input, output)) continue;
        error = "the output " + quoted(output) + " is the input " + quoted(input) +
                "; writing it would destroy the input";
        return false;
    }
    return true;
}

OutputFile::~OutputFile() {
    discard();
}

// discard first, so reopening drops an earlier temporary file. finalPath_ starts as the target;
// open may replace it with a link's resolved path.
void OutputFile::reset(const std::string& target, mode_t mode) {
    discard();
    target_ = target;
    mode_ = mode;
    writeErrno_ = 0;
    finalPath_ = target;
    direct_ = false;
    keepMode_ = false;
}

// Short writes are retried until everything is written. A write of zero bytes is recorded as
// ENOSPC, and the first error sticks: every later write fails and commit reports it.
bool OutputFile::write(const void* data, std::size_t size) {
    if (fd_ < 0 || writeErrno_) return false;
    const auto* p = static_cast<const std::uint8_t*>(data);
    while (size > 0) {
        const long long n = writeSome(fd_, p, size);
        if (n <= 0) {
            writeErrno_ = n < 0 ? errno : ENOSPC;
            return false;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

std::string OutputFile::writeError() const {
    // EIO stands in when no write error was recorded, e.g. a commit without a successful open.
    return "cannot write " + quoted(target_) + ": " + cause(writeErrno_ ? writeErrno_ : EIO);
}

bool OutputFile::commit(std::string& error) {
    // No descriptor means open failed or the file was already committed or discarded.
    if (fd_ < 0) {
        error = writeError();
        return false;
    }
    if (writeErrno_) {
        error = writeError();
        discard();
        return false;
    }
    // A direct output has nothing to rename; only a failed close is reported, and errno is saved
    // before anything can overwrite it.
    if (direct_) {
        const int closed = closeDescriptor(fd_);
        const int closeErrno = errno;
        fd_ = -1;
        if (closed != 0) {
            error = "cannot write " + quoted(target_) + ": " + cause(closeErrno);
            return false;
        }
        return true;
    }
    return replaceTarget(error);
}

} // namespace zavex::files
