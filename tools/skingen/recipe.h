#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A picture drawn from a skin recipe: rows of 0xRRGGBB pixels.
struct SkinPicture {
    int width = 0;
    int height = 0;
    int quality = 90;
    std::vector<std::uint32_t> pixels;
};

// Runs a recipe (see resources/skin.recipe for the commands). Returns false
// with a message naming the line on a bad recipe.
bool drawRecipe(const std::string& recipe, SkinPicture& picture, std::string& error);

// Encodes the picture as a baseline JPEG/JFIF with three components.
bool encodeJpeg(const SkinPicture& picture, std::vector<std::uint8_t>& out, std::string& error);
