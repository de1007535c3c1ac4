// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/scrolling.h"

#include "platform/window.h"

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

// Stop at 2, not 0: the next tick runs the text home and the one after
// reverses the scroller.
void ScrollState::moveUp(std::uint32_t distance) {
    scrollPosition = scrollPosition < distance ? 2 : scrollPosition - distance;
}

void ScrollState::moveDown(std::uint32_t distance) {
    std::uint32_t limit = std::uint32_t(bounceLimit());
    scrollPosition += distance;
    if (scrollPosition > limit) scrollPosition = limit;
}

void ScrollState::scroll(ScrollCommand command) {
    std::uint32_t pitch = std::uint32_t(std::int32_t(linePitch));
    switch (command) {
    case LineUp:
    case PageUp:
        if (scrollDirection != 1) {
            scrollDirection = 1;
            break;
        }
        moveUp(command == LineUp ? pitch : 3 * pitch);
        break;
    case LineDown:
    case PageDown:
        if (scrollDirection != 0) {
            scrollDirection = 0;
            break;
        }
        moveDown(3 * pitch);
        break;
    }
    if (textFits()) scrollPosition = 0;
}

void ScrollState::home() {
    scrollDirection = 1;
    scrollPosition = textFits() ? 0 : std::uint32_t(std::int32_t(scrollStep));
}

void ScrollState::end() {
    scrollDirection = 0;
    if (textFits()) {
        scrollPosition = 0;
        return;
    }
    std::uint32_t limit = std::uint32_t(bounceLimit());
    std::uint32_t step = std::uint32_t(std::int32_t(scrollStep));
    scrollPosition = limit > step ? limit - step : 0;
}

void ScrollState::wheel(int delta) {
    // A turn the other way drops what was left of the last one.
    if ((delta < 0) != (wheelRest < 0)) wheelRest = 0;
    wheelRest += delta;
    const int notches = wheelRest / zavex::platform::WHEEL_DELTA;
    if (notches == 0) return;
    wheelRest -= notches * zavex::platform::WHEEL_DELTA;
    const std::uint32_t pitch = std::uint32_t(std::int32_t(linePitch));
    const std::uint32_t distance = std::uint32_t(notches < 0 ? -notches : notches) * kWheelLines;
    if (notches > 0) {
        scrollDirection = 1;
        moveUp(distance * pitch);
    } else {
        scrollDirection = 0;
        moveDown(distance * pitch);
    }
    if (textFits()) scrollPosition = 0;
}
