// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "tools/common/files.h"

#include <cstdint>
#include <string>

// Writes a PNG picture row by row into an output file, so that a tall
// picture never has to be held whole: one-bit grey (most significant bit
// leftmost, 1 white, as the raster's one-bit rows) or 8-bit RGB.
class PngWriter {
public:
    enum class Kind { kMono, kRgb };

    PngWriter() = default;
    ~PngWriter();
    PngWriter(const PngWriter&) = delete;
    PngWriter& operator=(const PngWriter&) = delete;

    // Writes the header. The rows follow with row(), exactly height of them.
    bool begin(zavex::files::OutputFile& out, int width, int height, Kind kind, std::string& error);
    // One row: (width + 7) / 8 bytes for Mono, 3 x width for Rgb.
    bool row(const std::uint8_t* bytes);
    // Writes the end of the picture; false when anything failed on the way.
    bool finish(std::string& error);

    struct State; // libpng's structures and the first failure

private:
    State* state_ = nullptr;
};
