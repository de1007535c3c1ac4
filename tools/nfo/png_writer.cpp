// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/nfo/png_writer.h"

#include <png.h>

#include <csetjmp>

// Shared with libpng's callbacks through the io and error pointers. failed and message hold the
// first failure, which begin, row and finish report.
struct PngWriter::State {
    png_structp png = nullptr;
    png_infop info = nullptr;
    zavex::files::OutputFile* out = nullptr;
    bool failed = false;
    std::string message;
};

namespace {

// A failed write is remembered rather than reported through libpng's
// long jump, so no C++ frame is ever jumped over.
void writeBytes(png_structp png, png_bytep data, png_size_t length) {
    auto* state = static_cast<PngWriter::State*>(png_get_io_ptr(png));
    // After the first failure, no further bytes reach the file and the message stays the first
    // one.
    if (state->failed) return;
    if (!state->out->write(data, length)) {
        state->failed = true;
        state->message = state->out->writeError();
    }
}

// This is libpng's flush hook. The bytes already go to the file through writeBytes.
void flushNothing(png_structp) {}

// libpng needs its error handler not to return. The long jump lands at the setjmp of whichever of
// begin, row or finish is running, and that method reports the message.
void onError(png_structp png, png_const_charp message) {
    auto* state = static_cast<PngWriter::State*>(png_get_error_ptr(png));
    state->failed = true;
    state->message = std::string("PNG encoder: ") + message;
    png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp) {}

} // namespace

PngWriter::~PngWriter() {
    if (!state_) return;
    png_destroy_write_struct(&state_->png, &state_->info);
    delete state_;
}

bool PngWriter::begin(zavex::files::OutputFile& out, int width, int height, Kind kind,
                      std::string& error) {
    state_ = new State;
    state_->out = &out;
    state_->png = png_create_write_struct(PNG_LIBPNG_VER_STRING, state_, onError, onWarning);
    if (state_->png) state_->info = png_create_info_struct(state_->png);
    if (!state_->png || !state_->info) {
        error = "PNG encoder: out of memory";
        return false;
    }
    // Each method sets its own jump point, because a long jump may only land in a frame that is
    // still running.
    if (setjmp(png_jmpbuf(state_->png))) {
        error = state_->message;
        return false;
    }
    png_set_write_fn(state_->png, state_, writeBytes, flushNothing);
    // One-bit grey for kMono and 8-bit RGB for kRgb, with no interlacing, so each row() call
    // writes the next row from the top.
    png_set_IHDR(state_->png, state_->info, png_uint_32(width), png_uint_32(height),
                 kind == Kind::kMono ? 1 : 8,
                 kind == Kind::kMono ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(state_->png, state_->info);
    // A failed write returns normally, without a jump, so it is checked here.
    if (state_->failed) error = state_->message;
    return !state_->failed;
}

bool PngWriter::row(const std::uint8_t* bytes) {
    if (!state_ || state_->failed) return false;
    if (setjmp(png_jmpbuf(state_->png))) return false;
    png_write_row(state_->png, bytes);
    return !state_->failed;
}

bool PngWriter::finish(std::string& error) {
    // After a failed or missing begin, finish is false and says which of the two happened.
    if (!state_ || state_->failed) {
        error = state_ ? state_->message : "PNG encoder: not started";
        return false;
    }
    if (setjmp(png_jmpbuf(state_->png))) {
        error = state_->message;
        return false;
    }
    png_write_end(state_->png, nullptr);
    if (state_->failed) error = state_->message;
    return !state_->failed;
}
