// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/xm/file_input.h"

#include "tools/common/files.h"
#include "xm/context.h"
#include "xm/input.h"
#include "xm/loader.h"
#include "xm/song.h"
#include "xm/song_life.h"

#include <cstdio>
#include <cstdlib>

namespace {

// The handle is the FILE pointer itself, cast back to the type the C library expects; every other
// callback reaches the file only through this.
std::FILE* fileOf(InputHandle handle) {
    return reinterpret_cast<std::FILE*>(handle);
}

// The name is the path's C string. A failed fopen gives a null handle, which the player sees as a
// file that cannot be opened.
InputHandle fileOpen(InputName name) {
    return reinterpret_cast<InputHandle>(std::fopen(reinterpret_cast<const char*>(name), "rb"));
}
void fileClose(InputHandle handle) {
    std::fclose(fileOf(handle));
}
std::int32_t fileRead(void* buffer, std::int32_t count, InputHandle handle) {
    // Zero or a negative count reads nothing, so a negative value never turns into a huge size_t.
    if (count <= 0) return 0;
    return static_cast<std::int32_t>(
        std::fread(buffer, 1, static_cast<std::size_t>(count), fileOf(handle)));
}
InputHandle fileSeek(InputHandle handle, std::int32_t offset, std::int32_t origin) {
    // Origin 1 seeks from the current position, 2 from the end, and any other value from the
    // start. The fseek result is not checked, and the same handle is returned whatever happens.
    const int whence = origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : SEEK_SET;
    std::fseek(fileOf(handle), offset, whence);
    return handle;
}
std::int32_t fileTell(InputHandle handle) {
    // The position from ftell is narrowed to 32 bits.
    return static_cast<std::int32_t>(std::ftell(fileOf(handle)));
}

} // namespace

void registerFileInput(XmContext& context) {
    setFileCallbacks(context.callbacks, fileOpen, fileClose, fileRead, fileSeek, fileTell);
}

void unregisterFileInput(XmContext& context) {
    setFileCallbacks(context.callbacks, nullptr, nullptr, nullptr, nullptr, nullptr);
}

XmSong* loadSongFile(XmContext& context, const std::string& path, std::string& error) {
    // Checking first gives a worded error for a missing or unreadable path. The callbacks
    // registered next stay registered on every return, so the caller takes them away with
    // unregisterFileInput.
    if (!zavex::files::checkReadable(path, error)) return nullptr;
    registerFileInput(context);
    InputFile* input = openInput(context.callbacks, reinterpret_cast<InputName>(path.c_str()));
    if (!input) {
        error = "cannot read '" + path + "'";
        return nullptr;
    }
    // calloc zeroes every field before readXmSong fills the song in; the song is then linked to
    // itself as a ring of one.
    auto* song = static_cast<XmSong*>(std::calloc(1, sizeof(XmSong)));
    if (!song) {
        closeInput(input);
        error = "out of memory loading '" + path + "'";
        return nullptr;
    }
    song->next = song->prev = song;
    const bool loaded = readXmSong(song, input);
    // The input is closed before the result is looked at, so it is released on both paths.
    closeInput(input);
    if (!loaded) {
        error = "'" + path +
                "' is not an XM song this player can load: " + describeLoadError(song->loadError);
        // A song that fails to load is still released with freeSong, along with whatever
        // readXmSong had built in it.
        freeSong(context, song);
        return nullptr;
    }
    return song;
}
