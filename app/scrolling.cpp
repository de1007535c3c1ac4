// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/scrolling.h"

std::int32_t ScrollState::bounceLimit() const {
    return std::int32_t(linePitch / 2) * (lineCount - 28);
}

void ScrollState::tick() {
    if (textFits()) {
        // With nothing beyond the view there is nowhere to go; without this
        // the reversal at 0 would send the position below zero.
        scrollPosition = 0;
        return;
    }
    std::uint32_t limit = std::uint32_t(bounceLimit());
    if (scrollPosition >= limit)
        scrollDirection = 1;
    else if (scrollPosition == 0)
        scrollDirection = 0;

    std::uint32_t step = std::uint32_t(std::int32_t(scrollStep));
    if (scrollDirection == 1) {
        // An odd line pitch can leave the position at 1; stop at 0 rather
        // than wrap around and lose the text.
        scrollPosition = scrollPosition >= step ? scrollPosition - step : 0;
    } else {
        scrollPosition += step;
    }
}

void ScrollState::scroll(ScrollCommand command) {
    std::uint32_t pitch = std::uint32_t(std::int32_t(linePitch));
    switch (command) {
    case LineUp:
    case PageUp: {
        if (scrollDirection != 1) {
            scrollDirection = 1;
            break;
        }
        std::uint32_t distance = command == LineUp ? pitch : 3 * pitch;
        // Stop at 2, not 0: the next tick runs the text home and the one
        // after reverses the scroller.
        scrollPosition = scrollPosition < distance ? 2 : scrollPosition - distance;
        break;
    }
    case LineDown:
    case PageDown: {
        if (scrollDirection != 0) {
            scrollDirection = 0;
            break;
        }
        std::uint32_t limit = std::uint32_t(bounceLimit());
        scrollPosition += 3 * pitch;
        if (scrollPosition > limit) scrollPosition = limit;
        break;
    }
    }
    if (textFits()) scrollPosition = 0;
}
