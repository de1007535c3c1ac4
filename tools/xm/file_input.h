#pragma once

// The player's input callbacks over files, for the zavex-xm commands: a song
// name is a path (a const char* passed as the InputName).

// Registers the five callbacks.
void registerFileInput();

// Takes them away again.
void unregisterFileInput();
