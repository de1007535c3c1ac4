// SPDX-License-Identifier: GPL-3.0-or-later
// Skin recipes: a small drawing language run through cairo. A recipe names
// shapes (rounded polygons, lines, lettering), paints them on one or more
// pictures and says which files to write from each; resources/skin.recipe
// lists every command.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct SkinFile {
    std::string name; // a plain file name, no directory
    std::vector<std::uint8_t> bytes;
};

// Runs `recipe` and returns the files its `write` commands produce, in their
// order. Returns false with a message naming the line on a bad recipe. The
// same recipe gives the same bytes on every run.
bool runRecipe(const std::string& recipe, std::vector<SkinFile>& files, std::string& error);
