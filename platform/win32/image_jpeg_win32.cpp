// SPDX-License-Identifier: GPL-3.0-or-later
// JPEG pictures on Windows, through the system's own picture loader (OLE's
// OleLoadPicture), so that the viewer carries no JPEG decoder of its own:
// the picture becomes a GDI bitmap, whose pixels GetDIBits copies into the
// surface as 0x00RRGGBB words.

#include "platform/image.h"

#include <windows.h>

#include <objbase.h>
#include <ocidl.h>
#include <olectl.h>

#include <cstring>

namespace zavex::platform {

namespace {

// Pictures beyond this many pixels are refused rather than allocated; the
// viewer's skin has some 150 000.
constexpr long long kMaxPixels = 1ll << 26;

// The JFIF start of image: OLE also loads BMP, GIF, icons and metafiles,
// which are not what a JPEG resource may hold.
constexpr std::uint8_t kJpegStart[3] = {0xFF, 0xD8, 0xFF};

// Releases a COM object when it goes out of scope.
template <typename T> struct Held {
    T* object = nullptr;
    ~Held() {
        if (object) object->Release();
    }
};

// The system's picture loader reads through COM; a thread that has not
// entered it yet enters it for the one call.
struct ComForThisCall {
    bool entered = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    ~ComForThisCall() {
        if (entered) CoUninitialize();
    }
};

// The bytes as a stream over movable global memory, which the stream owns.
IStream* streamOver(std::span<const std::uint8_t> bytes) {
    const HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
    if (!memory) return nullptr;
    if (void* target = GlobalLock(memory)) {
        std::memcpy(target, bytes.data(), bytes.size());
        GlobalUnlock(memory);
    }
    IStream* stream = nullptr;
    if (FAILED(CreateStreamOnHGlobal(memory, TRUE, &stream))) {
        GlobalFree(memory);
        return nullptr;
    }
    return stream;
}

} // namespace

// The system's loader mends nothing aloud: a picture it decodes comes with no
// warning.
Surface decodeJpeg(std::span<const std::uint8_t> bytes, std::string* warning) {
    if (warning) warning->clear();
    if (bytes.empty()) throw ImageError("empty JPEG data");
    if (bytes.size() < sizeof kJpegStart || std::memcmp(bytes.data(), kJpegStart, 3) != 0 ||
        bytes.size() > 0x7FFFFFFF)
        throw ImageError("not a JPEG file");
    const ComForThisCall com;
    Held<IStream> stream{streamOver(bytes)};
    if (!stream.object) throw ImageError("out of memory");
    Held<IPicture> picture;
    if (FAILED(OleLoadPicture(stream.object, LONG(bytes.size()), FALSE, IID_IPicture,
                              reinterpret_cast<void**>(&picture.object))) ||
        !picture.object)
        throw ImageError("the system cannot decode this JPEG picture");
    SHORT type = PICTYPE_NONE;
    OLE_HANDLE handle = 0;
    BITMAP shape{};
    if (FAILED(picture.object->get_Type(&type)) || type != PICTYPE_BITMAP ||
        FAILED(picture.object->get_Handle(&handle)) ||
        !GetObjectA(reinterpret_cast<HBITMAP>(static_cast<UINT_PTR>(handle)), sizeof shape, &shape))
        throw ImageError("not a JPEG picture");
    if (shape.bmWidth <= 0 || shape.bmHeight <= 0 ||
        static_cast<long long>(shape.bmWidth) * shape.bmHeight > kMaxPixels)
        throw ImageError("JPEG picture too large");

    Surface surface = Surface::colour(shape.bmWidth, shape.bmHeight);
    BITMAPINFO format{};
    format.bmiHeader.biSize = sizeof format.bmiHeader;
    format.bmiHeader.biWidth = shape.bmWidth;
    format.bmiHeader.biHeight = -shape.bmHeight; // rows top to bottom, as the surface has them
    format.bmiHeader.biPlanes = 1;
    format.bmiHeader.biBitCount = 32;
    format.bmiHeader.biCompression = BI_RGB;
    const HDC screen = GetDC(nullptr);
    const int rows = GetDIBits(screen, reinterpret_cast<HBITMAP>(static_cast<UINT_PTR>(handle)), 0,
                               UINT(shape.bmHeight), surface.colourRow(0), &format, DIB_RGB_COLORS);
    ReleaseDC(nullptr, screen);
    if (rows != shape.bmHeight) throw ImageError("the decoded JPEG picture cannot be read");
    // The fourth byte is not specified; surfaces keep it 0.
    for (int y = 0; y < surface.height(); ++y) {
        std::uint32_t* row = surface.colourRow(y);
        for (int x = 0; x < surface.width(); ++x) row[x] &= 0x00FFFFFF;
    }
    surface.clearDamage();
    return surface;
}

} // namespace zavex::platform
