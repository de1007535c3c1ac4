// SPDX-License-Identifier: GPL-3.0-or-later
// zavex-nfo show: the text a built viewer carries, for the terminal.

#include "app/nfo_payload.h"
#include "tools/nfo/commands.h"
#include "tools/nfo/nfo_record.h"
#include "tools/nfo/nfo_text.h"

#include "tools/common/files.h"

#include <cerrno>
#include <cstring>
#include <span>
#include <string>
#include <vector>

using zavex::cli::CommandLine;
using zavex::cli::fail;

namespace {

// The parser writes VIEWER into viewer and sets raw when --raw is given; the defaults stand for
// anything left out.
struct ShowCommand {
    std::string viewer;
    bool raw = false;
};

// Help and the run both build the parser here. It keeps pointers into o, so o must outlive the
// CommandLine that is returned.
CommandLine showCommandLine(ShowCommand& o) {
    CommandLine cl("zavex-nfo show", "VIEWER [--raw]",
                   "Prints the NFO text a built viewer carries, converted from code page 437\n"
                   "to UTF-8 with LF line ends; with --raw, the bytes as stored.");
    cl.positional("VIEWER", &o.viewer, true, "the built viewer");
    cl.flag("raw", 0, &o.raw, "write the stored bytes (code page 437, CR LF) unchanged");
    return cl;
}

} // namespace

void helpShow(std::FILE* to, zavex::cli::HelpPart part) {
    ShowCommand o;
    showCommandLine(o).printHelp(to, part);
}

int runShow(int argc, char** argv) {
    const char* program = "zavex-nfo show";
    ShowCommand o;
    CommandLine cl = showCommandLine(o);
    // A returned code means the parser has finished the command itself, and that code becomes the
    // exit status.
    if (auto code = cl.parse(argc, argv)) return *code;
    std::string error;
    std::vector<std::uint8_t> image;
    if (!zavex::files::readWholeFile(o.viewer, image, error, kMaxViewerBytes))
        return fail(program, error);
    const long at = findNfoRecord(image, error);
    if (at < 0) return fail(program, "'" + o.viewer + "': " + error);
    // The record is passed on at most kPayloadSize bytes long, or shorter when the file ends
    // sooner, so the decoder never reads past the image.
    const std::size_t available =
        std::min(image.size() - std::size_t(at), zavex::platform::kPayloadSize);
    NfoText text;
    switch (unpackNfoText(std::span(image).subspan(std::size_t(at), available), text)) {
    case NfoDecodeResult::kOk:
        break;
    case NfoDecodeResult::kNoPayload:
        return fail(program, "'" + o.viewer + "' carries no text (its record is empty)");
    case NfoDecodeResult::kTruncated:
        return fail(program, "'" + o.viewer + "': the text is longer than the viewer's buffer");
    case NfoDecodeResult::kDamaged:
        return fail(program, "'" + o.viewer + "': the compressed text is damaged");
    }
    // The decoded buffer is read as a NUL-terminated string, so its length ends at the first zero
    // byte.
    const auto* start = reinterpret_cast<const std::uint8_t*>(text.buffer.get());
    std::span<const std::uint8_t> stored(start, std::strlen(text.buffer.get()));
    std::string out = o.raw ? std::string(stored.begin(), stored.end()) : cp437ToUtf8(stored);
    // The bytes as they are on every system: --raw keeps CR LF, plain LF.
    zavex::files::useBinaryStdout();
    // errno is cleared first, so a failed write that leaves errno unset reports "write error" and
    // not a stale message.
    errno = 0;
    if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size() || std::fflush(stdout) != 0)
        return fail(program, std::string("cannot write the text: ") +
                                 (errno ? std::strerror(errno) : "write error"));
    return zavex::cli::kExitOk;
}
