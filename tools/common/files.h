// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Reading inputs and writing outputs so that a user loses nothing: an output
// is written to a temporary file beside its target, flushed to the disk and
// renamed over the target only when every byte is there; on any failure, or
// on Ctrl-C, the temporary file goes away and the target is untouched. Errors
// carry the system's own words ("No space left on device").

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zavex::files {

// Reads a whole file. A directory, a missing file, a read error or a file of
// more than maxBytes gives false and a message naming the file and the cause.
bool readWholeFile(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& error,
                   std::size_t maxBytes = SIZE_MAX);

// Checks that path names something that can be read as a file, without
// reading it: for inputs another library opens by name.
bool checkReadable(const std::string& path, std::string& error);

// True when output, were it written, would replace input: the same file
// also through symbolic or hard links (same device and inode).
bool sameFile(const std::string& input, const std::string& output);

// Refuses an output that names one of the inputs; error names both.
bool checkOutputIsNotInput(const std::vector<std::string>& inputs, const std::string& output,
                           std::string& error);

// Makes standard output carry bytes as they are. Windows' C library writes
// it in text mode by default, where every LF gains a CR (a stored CR LF comes
// out as CR CR LF); elsewhere there is nothing to do.
void useBinaryStdout();

// The output name that means standard output ("-o -").
inline constexpr const char* kStandardOutput = "-";

// True when OutputFile::open would write the target itself rather than a
// temporary file beside it: standard output, a device, a pipe or a socket.
// A program that writes its output as it is made, before it knows that all
// of it is good, does so only when this is false, so that nothing is shown
// of an output that then fails.
bool isDirectOutput(const std::string& target);

class OutputFile {
public:
    static constexpr mode_t kDefaultMode = 0666;

    OutputFile() = default;
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Creates the temporary file beside target (beside what target links
    // to, when it is a symbolic link, so the link survives). The finished
    // file gets mode & ~umask; with the default mode, a file it replaces
    // keeps its permissions. A target that is a device, a pipe or a socket
    // (/dev/null, /dev/stdout) is opened and written directly instead, and
    // so is standard output for the target "-".
    bool open(const std::string& target, std::string& error, mode_t mode = kDefaultMode);
    bool write(const void* data, std::size_t size);
    bool write(const std::vector<std::uint8_t>& bytes) { return write(bytes.data(), bytes.size()); }
    // Overwrites bytes already written (a header whose sizes are known last).
    bool writeAt(std::uint64_t offset, const void* data, std::size_t size);
    // Flushes to the disk and renames over the target. After a failure the
    // temporary file is gone and error says why.
    bool commit(std::string& error);
    // Removes the temporary file; the target stays as it was.
    void discard();

    // The error of the first failed write, in words, naming the target.
    std::string writeError() const;

private:
    // Clears what a previous open left and starts on target (files.cpp).
    void reset(const std::string& target, mode_t mode);
    // Flushes, closes and renames the temporary file over the target: the
    // system's part of commit.
    bool replaceTarget(std::string& error);

    int fd_ = -1;
    int slot_ = -1;
    int writeErrno_ = 0;
    bool direct_ = false;
    bool keepMode_ = false;
    mode_t mode_ = 0666;
    std::string target_;
    std::string finalPath_;
    std::string temporary_;
};

} // namespace zavex::files
