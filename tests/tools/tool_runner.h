// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Runs the built programs through the shell in a scratch directory of their
// own, and reads what they left behind.

#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// code stays -1 until run fills it. After run it is the exit status, or 128 plus the signal number
// when the shell was killed by a signal.
struct ToolResult {
    int code = -1;
    std::string out;
    std::string err;
};

// A missing or unreadable file gives an empty string, because the stream yields no characters.
inline std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::vector<std::uint8_t> readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Truncates any existing file before writing.
inline void writeBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// Uses lstat, so a symbolic link counts as existing even when its target does not.
inline bool exists(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

// The names in a directory, without "." and "..".
inline std::vector<std::string> listDirectory(const std::string& path) {
    std::vector<std::string> names;
    // A directory that cannot be opened gives an empty list; the names come in readdir order,
    // unsorted.
    if (DIR* d = opendir(path.c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        closedir(d);
    }
    return names;
}

// Each instance owns a fresh directory made by mkdtemp under TMPDIR, or /tmp when TMPDIR is unset.
// If mkdtemp fails, root stays empty and the destructor removes nothing.
class Scratch {
public:
    Scratch() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp ? tmp : "/tmp") + "/zavex-tools-XXXXXX";
        root = mkdtemp(pattern.data()) ? pattern : "";
    }
    ~Scratch() {
        // Write permission is restored across the tree first, so rm can delete entries a tool left
        // read-only.
        if (!root.empty())
            std::system(("chmod -R u+w '" + root + "'; rm -rf '" + root + "'").c_str());
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    std::string path(const std::string& name) const { return root + "/" + name; }

    // Runs a shell command line in the scratch directory.
    ToolResult run(const std::string& command) const {
        // Output is captured in dot-files inside the scratch directory. They are deleted after
        // reading, so later directory listings do not see them.
        const std::string out = path(".stdout"), err = path(".stderr");
        // The parentheses make the redirections cover the whole command line, pipes and &&
        // included. Reading from /dev/null gives a tool that waits for input an immediate end of
        // file.
        const std::string line =
            "cd '" + root + "' && ( " + command + " ) >'" + out + "' 2>'" + err + "' </dev/null";
        const int status = std::system(line.c_str());
        ToolResult r;
        r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        r.out = readText(out);
        r.err = readText(err);
        std::remove(out.c_str());
        std::remove(err.c_str());
        return r;
    }

    std::string root;
};
