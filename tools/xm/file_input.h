// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The player's input callbacks over files, for the zavex-xm commands: a song
// name is a path (a const char* passed as the InputName).

#include <string>

struct XmContext;
struct XmSong;

// Registers the five callbacks with the context.
void registerFileInput(XmContext& context);

// Takes them away again.
void unregisterFileInput(XmContext& context);

// Loads the song at path through the callbacks (registering them with the
// context) as the player's loadSong does. On failure returns null and says in words what is
// wrong with which file; the caller frees a loaded song with freeSong.
XmSong* loadSongFile(XmContext& context, const std::string& path, std::string& error);
