// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The viewer's music: the five input callbacks that serve the player the song
// the viewer carries (RCDATA 1001, an IMP archive unpacked into memory), and
// ViewerMusic, the part of the viewer that opens the sound output, loads and
// starts the song and closes the output again.
//
// Thread safety: main thread only. The mixer thread never touches the open
// file or the archive.

#include "app/content.h"
#include "player/player.h"

#include <cstdint>
#include <span>

class ImpArchive;
struct XmSong;

// The one open file the callbacks hand to the player; its address is the
// handle. position runs from 0 to size.
struct MemoryFile {
    std::int32_t size;
    std::int32_t position;
    const std::uint8_t* data; // null when size is 0
};

// The open file, and the archive that holds its unpacked bytes (null until
// the first open). Both stay valid until the ViewerMusic destructor.
extern MemoryFile memoryFile;
extern ImpArchive* currentArchive;

// Unpacks the archive of the resource the name numbers and returns the open
// file over its first member. A missing or damaged archive still gives a
// file, holding what could be extracted (nothing for a missing one); 0 only
// when memory runs out.
InputHandle openResourceFile(InputName name);
// Empties the archive's input (borrowed resource bytes); the unpacked bytes
// stay until the viewer ends.
void closeResourceFile(InputHandle handle);
// Copies up to count bytes from the position on; returns how many.
std::int32_t readResourceFile(void* buffer, std::int32_t count, InputHandle handle);
// Origin (its low byte) 0 from the start, 1 from the position, 2 to the end
// (offset unused); others change nothing. The position stays within 0..size.
InputHandle seekResourceFile(InputHandle handle, std::int32_t offset, std::int32_t origin);
std::int32_t tellResourceFile(InputHandle handle);

// The content blocks this program carries (RCDATA), as the platform finds
// them; the viewer installs it as the archive reader's lookup.
std::span<const std::uint8_t> findOwnContent(std::uint32_t id);

class ViewerMusic {
public:
    static constexpr std::uint32_t kSongResourceId = zavex::content::kSongResourceId;
    static constexpr std::int32_t kBufferMilliseconds = 1000;
    static constexpr std::int32_t kOutputRate = 44100;

    // Registers the callbacks, sets the buffer length and opens the sound
    // output. Without a sound device the viewer goes on silently.
    ViewerMusic();
    // Closes the output and frees the unpacked song bytes. The song itself
    // lives until the process ends.
    ~ViewerMusic();
    ViewerMusic(const ViewerMusic&) = delete;
    ViewerMusic& operator=(const ViewerMusic&) = delete;

    // Loads the song from the resource; false for 0 (nothing changes) or when
    // the song does not load.
    bool loadSongResource(std::uint32_t id);
    // Plays the song once: false when it is already started or cannot play.
    bool startSong();

    XmSong* song = nullptr;
    std::int32_t songStarted = 0;
};
