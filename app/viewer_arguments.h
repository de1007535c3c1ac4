// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>

// The viewer's command line. Without arguments it shows the text it carries,
// exactly as ever; with one NFO file it shows that text instead; --help and
// --version answer without opening a window.

struct ViewerArguments {
    enum class Action { kShow, kHelp, kVersion, kUsageError };
    Action action = Action::kShow;
    std::string nfoFile; // empty: the text the viewer carries
    std::string message; // what is wrong with a usage error
};

ViewerArguments parseViewerArguments(int argc, char** argv);

// The texts of `zavex-nfo-viewer --help` and `--version`.
std::string viewerHelp();
std::string viewerVersion();

// Reads an NFO file for the viewer: lone LFs become CR LF (the viewer counts
// lines at CR LF), and a file that cannot be read, holds a zero byte, or is
// larger than the viewer shows (kMaxTextFileBytes, kMaxTextLines) is refused
// with a reason naming the file.
bool loadNfoFile(const std::string& path, std::string& text, std::string& error);
