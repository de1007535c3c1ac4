// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/common/jpeg_writer.h"

#include <jpeglib.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

namespace {

// base comes first, so the jpeg_error_mgr pointer that libjpeg holds in info->err can be cast back
// to the whole ErrorManager in onError.
struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// libjpeg's failures come back through a long jump: the frame it lands in
// holds no C++ object that needs its destructor.
void onError(j_common_ptr info) {
    auto* manager = reinterpret_cast<ErrorManager*>(info->err);
    // format_message writes at most JMSG_LENGTH_MAX bytes, which message holds.
    info->err->format_message(info, manager->message);
    std::longjmp(manager->jump, 1);
}

} // namespace

bool encodeJpeg(int width, int height, std::span<const std::uint8_t> rgb, int quality,
                std::vector<std::uint8_t>& out, std::string& error) {
    // A 4 x 2 picture needs 4 * 2 * 3 = 24 bytes. Sizes of zero or below are rejected before the
    // product is formed.
    if (width <= 0 || height <= 0 || rgb.size() != std::size_t(width) * height * 3) {
        error = "JPEG encoder: the picture's pixels do not match its size";
        return false;
    }
    jpeg_compress_struct info{};
    ErrorManager manager{};
    info.err = jpeg_std_error(&manager.base);
    manager.base.error_exit = onError;
    // jpeg_mem_dest has libjpeg allocate the output with malloc and report its length in size;
    // that is why buffer is released with std::free.
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // setjmp returns nonzero when onError jumps back. The compressor and any output buffer are
    // then released, and the message becomes the error.
    if (setjmp(manager.jump)) {
        error = manager.message;
        jpeg_destroy_compress(&info);
        std::free(buffer);
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info); // baseline, JFIF, YCbCr: three components
    // TRUE keeps the quantisation tables within baseline limits.
    jpeg_set_quality(&info, quality, TRUE);
    // A sampling factor of 1 for every component means no chroma subsampling. It is set after
    // jpeg_set_defaults, which would otherwise give luminance 2 x 2.
    for (int c = 0; c < info.num_components; ++c) {
        info.comp_info[c].h_samp_factor = 1;
        info.comp_info[c].v_samp_factor = 1;
    }
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        // libjpeg takes rows as non-const pointers but only reads them.
        JSAMPROW rows[1] = {const_cast<JSAMPLE*>(rgb.data()) +
                            std::size_t(info.next_scanline) * std::size_t(width) * 3};
        // Feeds one row per call until next_scanline reaches the height.
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    out.assign(buffer, buffer + size);
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return true;
}
