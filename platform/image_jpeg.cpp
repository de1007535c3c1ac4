// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/image.h"

#include <csetjmp>
#include <cstdio>
#include <memory>

#include <jpeglib.h>

namespace zavex::platform {

namespace {

// Pictures beyond this many pixels are refused rather than allocated; the
// viewer's skin has some 150 000.
constexpr unsigned long long kMaxPixels = 1ull << 26;

struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    char warning[JMSG_LENGTH_MAX]; // the first one, for a caller who asks
};

// libjpeg is C: an exception must not travel through its frames, so its fatal
// errors jump back to decodeJpeg, which throws from there.
[[noreturn]] void onFatalError(j_common_ptr info) {
    auto* errors = reinterpret_cast<ErrorManager*>(info->err);
    (*info->err->format_message)(info, errors->message);
    std::longjmp(errors->jump, 1);
}

// Warnings and trace messages print nothing; a damaged tail decodes as grey.
// The first warning is kept for a caller that checks a picture.
void onMessage(j_common_ptr info, int level) {
    auto* errors = reinterpret_cast<ErrorManager*>(info->err);
    if (level < 0 && errors->warning[0] == 0) (*info->err->format_message)(info, errors->warning);
}
void onOutput(j_common_ptr) {}

// Everything the decoder touches lives behind one pointer, so nothing with a
// destructor is created between setjmp and a possible longjmp.
struct Decoder {
    jpeg_decompress_struct info{};
    ErrorManager errors{};
    Surface surface;
    bool created = false;

    ~Decoder() {
        if (created) jpeg_destroy_decompress(&info);
    }
};

// Returns an empty string on success, the decoder's message otherwise.
std::string decodeInto(Decoder& d, std::span<const std::uint8_t> bytes) {
    d.info.err = jpeg_std_error(&d.errors.base);
    d.errors.base.error_exit = onFatalError;
    d.errors.base.emit_message = onMessage;
    d.errors.base.output_message = onOutput;
    if (setjmp(d.errors.jump)) return d.errors.message[0] ? d.errors.message : "JPEG error";

    jpeg_create_decompress(&d.info);
    d.created = true;
    jpeg_mem_src(&d.info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&d.info, TRUE);
    if (d.info.jpeg_color_space == JCS_CMYK || d.info.jpeg_color_space == JCS_YCCK)
        return "CMYK JPEG pictures are not supported";
    if (static_cast<unsigned long long>(d.info.image_width) * d.info.image_height > kMaxPixels)
        return "JPEG picture too large";
    // Decode straight into the surface's 0x00RRGGBB words (bytes B, G, R, X).
    d.info.out_color_space = JCS_EXT_BGRX;
    jpeg_start_decompress(&d.info);
    d.surface = Surface::colour(int(d.info.output_width), int(d.info.output_height));
    while (d.info.output_scanline < d.info.output_height) {
        JSAMPROW row = reinterpret_cast<JSAMPROW>(d.surface.colourRow(int(d.info.output_scanline)));
        jpeg_read_scanlines(&d.info, &row, 1);
    }
    jpeg_finish_decompress(&d.info);
    // The filler byte is not specified; surfaces keep it 0.
    for (int y = 0; y < d.surface.height(); ++y) {
        std::uint32_t* row = d.surface.colourRow(y);
        for (int x = 0; x < d.surface.width(); ++x) row[x] &= 0x00FFFFFF;
    }
    return {};
}

} // namespace

Surface decodeJpeg(std::span<const std::uint8_t> bytes, std::string* warning) {
    if (bytes.empty()) throw ImageError("empty JPEG data");
    auto decoder = std::make_unique<Decoder>();
    std::string error = decodeInto(*decoder, bytes);
    if (!error.empty()) throw ImageError(error);
    if (warning) *warning = decoder->errors.warning;
    decoder->surface.clearDamage();
    return std::move(decoder->surface);
}

} // namespace zavex::platform
