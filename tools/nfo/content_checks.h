// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/raster.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

// The checks zavex-nfo make runs on each new piece of content before it
// writes anything, and the forms the viewer takes them in. Each message
// names the file and says what is wrong with it.

// The window the viewer opens (its dialog's client area): the skin must
// cover it.
int windowWidth();
int windowHeight();

// The largest input files make reads, by kind.
inline constexpr std::size_t kMaxSkinBytes = std::size_t(16) << 20;
inline constexpr std::size_t kMaxMaskBytes = std::size_t(16) << 20;
inline constexpr std::size_t kMaxSongBytes = std::size_t(32) << 20;
inline constexpr std::size_t kMaxFaceBytes = std::size_t(64) << 10;
inline constexpr std::size_t kMaxIconBytes = std::size_t(1) << 20;
// The largest skin side: far beyond any window, and the decoder's bound.
inline constexpr int kMaxSkinSide = 4096;

// Whether the bytes begin as a JPEG file does (start of image, a marker).
bool isJpeg(std::span<const std::uint8_t> bytes);

// A baseline JPEG at least as large as the window that decodes whole, with
// no warning from the decoder; the decoded picture for the mask checks. The
// resource is the file as it is. make and render both check a skin here.
bool checkSkin(const std::string& path, std::span<const std::uint8_t> jpeg,
               zavex::platform::Surface& picture, std::string& error);

// A one-bit BMP of the skin's size, rewritten in the form the viewer reads
// (tools/common/mask_bitmap.h) with the same outline: a pixel is outside
// when its colour is near white (each byte at least 253).
bool checkMask(const std::string& path, std::span<const std::uint8_t> bmp, int skinWidth,
               int skinHeight, std::vector<std::uint8_t>& mask, std::string& error);

// The mask of a skin's near-white surroundings: near-white pixels (each
// byte at least 253) joined to the picture's border are outside, everything
// else (near-white highlights inside the frame too) is inside.
std::vector<std::uint8_t> maskFromSkin(const zavex::platform::Surface& picture);

// How many pixels of the window a mask (in the form maskFromSkin and
// checkMask give) leaves visible: its inside pixels within the window's
// corner of the skin.
std::size_t visibleMaskPixels(std::span<const std::uint8_t> mask);

// Packs a mask BMP into the archive of RCDATA 1004 and reads it back the
// way the viewer does. False when the viewer would not make a shape of it.
bool packMask(const std::string& path, std::span<const std::uint8_t> mask,
              std::vector<std::uint8_t>& archive, std::string& error);

// The width and height of the mask in an archive of RCDATA 1004; false
// when it does not unpack to a bitmap.
bool archivedMaskSize(std::span<const std::uint8_t> archive, int& width, int& height);

// Packs an XM song into the archive of RCDATA 1001 and loads it back from
// there with the player's own loader, as the viewer does. repairs gets one
// line for each repair the loader made.
// progress, when set, hears how far the packing got (PackOptions::progress).
bool packSong(const std::string& path, std::span<const std::uint8_t> xm,
              std::vector<std::uint8_t>& archive, std::vector<std::string>& repairs,
              std::string& error,
              std::function<void(std::size_t done, std::size_t total)> progress = {});

// A button face: a BMP file of 13 x 13 pixels our reader decodes, turned
// into the BITMAP resource form (the bitmap without its file header, its
// pixel data right after the colour table) that shows the same pixels.
inline constexpr int kFaceSide = 13;
bool checkFace(const std::string& path, std::span<const std::uint8_t> bmp,
               std::vector<std::uint8_t>& dib, std::string& error);

// An icon file our reader takes (the window's 32 x 32 icon is taken from
// it as the viewer takes it).
bool checkIcon(const std::string& path, std::span<const std::uint8_t> ico, std::string& error);
