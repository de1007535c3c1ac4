// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

// The skin's file form, as the skin generator and zavex-nfo make write it:
// baseline JPEG/JFIF, three components, no chroma subsampling (so thin
// coloured lines of a frame keep their edges). rgb holds width x height
// pixels of three bytes (red, green, blue), rows top to bottom. False with
// the encoder's message when it fails.
bool encodeJpeg(int width, int height, std::span<const std::uint8_t> rgb, int quality,
                std::vector<std::uint8_t>& out, std::string& error);
