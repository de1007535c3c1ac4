// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/raster.h"

#include <cstddef>
#include <cstdint>

// The NFO text as the viewer stamps it into its picture. The whole text is
// drawn once into a one-bit stencil (0 under the glyphs, 1 elsewhere), and
// each frame ANDs the visible part of it into the picture. The viewer and
// `zavex-nfo render` both go through these, so a rendered page is what the
// viewer shows.

// The longest text the viewer takes from a file: its stencil costs about a
// kilobyte a line, so 65536 lines keep the window within some 100 MB.
inline constexpr std::int32_t kMaxTextLines = 65536;
inline constexpr std::size_t kMaxTextFileBytes = std::size_t(16) << 20;

// Pixels from one text line to the next in the stencil's height and in
// scrolling: the font's cell height plus 8.
std::int16_t textLinePitch();

// The text rectangle inside a client area: margin 10, half of it at the top.
zavex::platform::Rect textRectFor(const zavex::platform::Rect& client);

// The stencil of a zero-terminated text for a text rectangle: textRect's
// width, linePitch x lineCount rows, with the first line's cell at
// (1, textRect.top) and one cell height between lines (the drawing advances
// by the cell, the surface by the pitch). Drawn straight in one bit per pixel:
// the same pixels as a colour surface keyed on its black background, at a
// thirty-second of the memory.
zavex::platform::Surface renderTextStencil(const char* text, std::int32_t lineCount,
                                           const zavex::platform::Rect& textRect);

// Darkens the glyphs of the stencil rows from scrollPosition into the frame
// being composed (textRect's size, the picture already in it): destination
// (0, textRect.top + 5), w x (h - 5) pixels.
void stampText(zavex::platform::DrawContext& composeDc, const zavex::platform::DrawContext& maskDc,
               const zavex::platform::Rect& textRect, std::uint32_t scrollPosition);

// How many stencil rows a frame shows: the composed rows from textRect.top + 5
// down to the h - 15 that reach the window.
int visibleStencilRows(const zavex::platform::Rect& textRect);

// How many whole character cells of a line reach the window: the lines are
// drawn from one pixel in, and w - 10 columns of the text area are presented.
// Past them a line is cut.
int visibleTextColumns(const zavex::platform::Rect& textRect);
