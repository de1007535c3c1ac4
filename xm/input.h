// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The player never opens files itself: every byte of a song arrives through
// five callbacks that the host registers with its player (xm/context.h). The
// thin wrappers below are what the loader calls; they tolerate a null input
// so a failed open degrades to reads of nothing.
//
// Thread safety: main thread only (the thread that calls loadSong). The mixer
// thread never reads input.

#include <cstdint>
#include <cstdlib>

// A name is a value the host hands to loadSong and gets back in its open
// callback unchanged; a handle is whatever the open callback returns, 0 for
// failure. Both are pointer-sized.
using InputName = std::uintptr_t;
using InputHandle = std::uintptr_t;

using InputOpenCallback = InputHandle (*)(InputName name);
using InputCloseCallback = void (*)(InputHandle handle);
// The handle comes last for read only, first everywhere else.
using InputReadCallback = std::int32_t (*)(void* buffer, std::int32_t count, InputHandle handle);
// Origin 0 is from the start, 1 from the current position, 2 from the end.
// The result is not used by the player.
using InputSeekCallback = InputHandle (*)(InputHandle handle, std::int32_t offset,
                                          std::int32_t origin);
using InputTellCallback = std::int32_t (*)(InputHandle handle);

struct FileCallbacks {
    InputOpenCallback open;
    InputCloseCallback close;
    InputReadCallback read;
    InputSeekCallback seek;
    InputTellCallback tell;
};

// One open input; made by openInput, freed by closeInput. It reads through
// the set it was opened with, as that set stands at each call.
struct InputFile {
    InputHandle handle;
    const FileCallbacks* callbacks;
};

// Fills the set with all five callbacks, or clears all five when any one is
// null, so the player never runs with half a set.
inline void setFileCallbacks(FileCallbacks& set, InputOpenCallback open, InputCloseCallback close,
                             InputReadCallback read, InputSeekCallback seek,
                             InputTellCallback tell) {
    if (open && close && read && seek && tell)
        set = FileCallbacks{open, close, read, seek, tell};
    else
        set = FileCallbacks{};
}

// True when the set is full.
inline bool fileCallbacksRegistered(const FileCallbacks& c) {
    return c.open && c.close && c.read && c.seek && c.tell;
}

// Opens the named input; null when the set is not full or the open callback
// returns 0 (nothing is left allocated then).
inline InputFile* openInput(const FileCallbacks& callbacks, InputName name) {
    if (!fileCallbacksRegistered(callbacks)) return nullptr;
    auto* file = static_cast<InputFile*>(std::calloc(1, sizeof(InputFile)));
    if (!file) return nullptr;
    file->callbacks = &callbacks;
    file->handle = callbacks.open(name);
    if (file->handle == 0) {
        std::free(file);
        return nullptr;
    }
    return file;
}

// Closes and frees the input; null is ignored.
inline void closeInput(InputFile* file) {
    if (!file) return;
    // The callbacks may have been cleared while the file was open; the record
    // is still ours to free.
    if (const InputCloseCallback close = file->callbacks->close) close(file->handle);
    std::free(file);
}

// Returns what the read callback returns; 0 and no read for a null file.
inline std::int32_t readInput(void* buffer, std::int32_t count, InputFile* file) {
    if (!file || !file->callbacks->read) return 0;
    return file->callbacks->read(buffer, count, file->handle);
}

// Moves the input's position; nothing for a null file.
inline void seekInput(InputFile* file, std::int32_t offset, std::int32_t origin) {
    if (!file || !file->callbacks->seek) return;
    file->callbacks->seek(file->handle, offset, origin);
}

// The input's position; 0 for a null file.
inline std::int32_t tellInput(InputFile* file) {
    if (!file || !file->callbacks->tell) return 0;
    return file->callbacks->tell(file->handle);
}
