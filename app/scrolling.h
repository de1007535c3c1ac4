// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

// The commands of the arrow and page keys.
enum ScrollCommand : std::uint32_t { LineUp = 0, LineDown = 1, PageUp = 2, PageDown = 3 };

// The bouncing scroller over the text stencil. scrollPosition counts stencil
// rows above the visible part; direction 0 moves the text up (the position
// grows), 1 moves it down.
struct ScrollState {
    std::int16_t linePitch = 0;
    std::int32_t lineCount = 0;
    std::uint32_t scrollPosition = 0;
    std::uint32_t scrollDirection = 0;
    std::int16_t scrollStep = 2;

    // Half a line pitch for every line beyond the 28 that fill the view.
    std::int32_t bounceLimit() const;
    // A text of 28 lines or fewer fits the view and is kept at position 0.
    bool textFits() const { return bounceLimit() <= 0; }

    // One timer tick: reverse at either end, then move by scrollStep.
    void tick();
    // A key: the first press against the running direction only reverses
    // the scroller, further presses jump.
    void scroll(ScrollCommand command);
};
