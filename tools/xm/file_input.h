#pragma once

// The player's input callbacks over files, for the zavex-xm commands: a song
// name is a path (a const char* passed as the InputName).

// Registers the five callbacks.
void registerFileInput();

// Registers the five callbacks for a song at this path; false (and nothing
// registered) when the file cannot be opened, so the caller can say so
// before any player work starts.
bool registerFileInputFor(const char* path);

// Takes them away again.
void unregisterFileInput();
