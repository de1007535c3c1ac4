// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/viewer_music.h"

#include "archive/imp_archive.h"
#include "platform/resources.h"
#include "player/output.h"
#include "xm/song_life.h"

#include <algorithm>
#include <cstring>
#include <new>

MemoryFile memoryFile{};
ImpArchive* currentArchive = nullptr;

std::span<const std::uint8_t> findOwnContent(std::uint32_t id) {
    return zavex::platform::findResource(zavex::platform::ResourceType::RcData, id);
}

namespace {

MemoryFile* fileOf(InputHandle handle) {
    return reinterpret_cast<MemoryFile*>(handle);
}

} // namespace

InputHandle openResourceFile(InputName name) {
    // Only one file is ever open; an archive left from an earlier open is
    // released rather than leaked.
    delete currentArchive;
    currentArchive = new (std::nothrow) ImpArchive;
    memoryFile = MemoryFile{};
    if (!currentArchive) return 0;
    // A missing or damaged archive is not an error here: the file then holds
    // what was extracted, and the loader refuses it.
    currentArchive->attachResource(static_cast<std::uint32_t>(name));
    currentArchive->open();
    memoryFile.size = static_cast<std::int32_t>(
        std::min<std::uint32_t>(currentArchive->output.size(), INT32_MAX));
    memoryFile.position = 0;
    memoryFile.data = currentArchive->output.data;
    return reinterpret_cast<InputHandle>(&memoryFile);
}

void closeResourceFile(InputHandle) {
    if (currentArchive) currentArchive->close();
}

std::int32_t readResourceFile(void* buffer, std::int32_t count, InputHandle handle) {
    MemoryFile* file = fileOf(handle);
    // Counted in 64 bits so that no count can wrap the sum; a negative count
    // reads nothing.
    const std::int64_t left = std::int64_t{file->size} - file->position;
    const std::int64_t n = std::clamp<std::int64_t>(count, 0, std::max<std::int64_t>(left, 0));
    if (n == 0) return 0;
    std::memcpy(buffer, file->data + file->position, static_cast<std::size_t>(n));
    file->position += static_cast<std::int32_t>(n);
    return static_cast<std::int32_t>(n);
}

InputHandle seekResourceFile(InputHandle handle, std::int32_t offset, std::int32_t origin) {
    MemoryFile* file = fileOf(handle);
    std::int64_t position = file->position;
    switch (origin & 0xFF) {
    case 0:
        position = offset;
        break;
    case 1:
        position += offset;
        break;
    case 2:
        position = file->size;
        break;
    default:
        break;
    }
    // Past the end stops at the end; before the start stops at the start, so
    // a later read never copies from in front of the data.
    file->position = static_cast<std::int32_t>(std::clamp<std::int64_t>(position, 0, file->size));
    return handle;
}

std::int32_t tellResourceFile(InputHandle handle) {
    return fileOf(handle)->position;
}

ViewerMusic::ViewerMusic() {
    songStarted = 0;
    setFileCallbacks(openResourceFile, closeResourceFile, readResourceFile, seekResourceFile,
                     tellResourceFile);
    setBufferLength(kBufferMilliseconds);
    // No sound device is no reason to stop the viewer: it runs silently.
    openSound(kOutputRate);
}

ViewerMusic::~ViewerMusic() {
    closeSound();
    closeResourceFile(0);
    delete currentArchive;
    currentArchive = nullptr;
    memoryFile = MemoryFile{};
}

bool ViewerMusic::loadSongResource(std::uint32_t id) {
    if (id == 0) return false;
    song = loadSong(id, nullptr);
    return song != nullptr;
}

bool ViewerMusic::startSong() {
    if (songStarted) return false;
    songStarted = playSong(song) ? 1 : 0;
    return songStarted != 0;
}
