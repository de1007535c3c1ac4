#pragma once

// The player never opens files itself: every byte of a song arrives through
// five callbacks that the host registers. The thin wrappers below are what
// the loader calls; they tolerate a null input so a failed open degrades to
// reads of nothing.
//
// Thread safety: main thread only (the thread that calls loadSong). The mixer
// thread never reads input.

#include <cstdint>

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

// One open input; made by openInput, freed by closeInput.
struct InputFile {
    InputHandle handle;
};

// Registers all five callbacks, or clears all five when any one is null, so
// the player never runs with half a set.
void setFileCallbacks(InputOpenCallback open, InputCloseCallback close, InputReadCallback read,
                      InputSeekCallback seek, InputTellCallback tell);

// True when a full set of callbacks is registered.
bool fileCallbacksRegistered();

// The registered set (all null when none is registered).
FileCallbacks fileCallbacks();

// Opens the named input; null when no callbacks are registered or the open
// callback returns 0 (nothing is left allocated then).
InputFile* openInput(InputName name);

// Closes and frees the input; null is ignored.
void closeInput(InputFile* file);

// Returns what the read callback returns; 0 and no read for a null file.
std::int32_t readInput(void* buffer, std::int32_t count, InputFile* file);

// Moves the input's position; nothing for a null file.
void seekInput(InputFile* file, std::int32_t offset, std::int32_t origin);

// The input's position; 0 for a null file.
std::int32_t tellInput(InputFile* file);
