// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The player's input callbacks over files, for the zavex-xm commands: a song
// name is a path (a const char* passed as the InputName).

#include <string>

struct XmSong;

// Registers the five callbacks.
void registerFileInput();

// Takes them away again.
void unregisterFileInput();

// Loads the song at path through the callbacks (registering them) as the
// player's loadSong does. On failure returns null and says in words what is
// wrong with which file; the caller frees a loaded song with freeSong.
XmSong* loadSongFile(const std::string& path, std::string& error);
