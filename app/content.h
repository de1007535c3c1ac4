// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What a built viewer carries and where it sits, named once: the numbers of
// its embedded content blocks (the viewer looks them up, the tools write
// them) and the place of the buttons on the picture (the viewer puts them
// there, the tools check that a skin leaves room for them).

#include <cstdint>

namespace zavex::content {

inline constexpr std::uint32_t kSongResourceId = 1001;    // RCDATA: IMP archive of the XM song
inline constexpr std::uint32_t kPictureResourceId = 1003; // RCDATA: the skin as a JPEG
inline constexpr std::uint32_t kMaskResourceId = 1004;    // RCDATA: IMP archive of the mask BMP
inline constexpr std::uint32_t kIconResourceId = 103;     // ICON: 32 x 32, 16 colours

// The six button faces (BITMAP, 13 x 13).
inline constexpr std::uint32_t kMiniPressedFace = 105;
inline constexpr std::uint32_t kMiniFace = 106;
inline constexpr std::uint32_t kExitPressedFace = 107;
inline constexpr std::uint32_t kExitFace = 108;
inline constexpr std::uint32_t kExitHoverFace = 109;
inline constexpr std::uint32_t kMiniHoverFace = 110;
inline constexpr std::uint32_t kFirstFace = kMiniPressedFace;
inline constexpr std::uint32_t kLastFace = kMiniHoverFace;

// The buttons' left edge, counted from the picture's right edge; the exit
// button's top is as far down, the minimize button's right below it.
inline constexpr int kButtonInset = 23;

} // namespace zavex::content
