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

    // Beside the design's keys: Home, End and the mouse wheel. They move at
    // once and leave the scroller heading the way they went, so the text
    // runs on from there and turns at the ends as it always does.
    //
    // Home and End put the position one step short of the top or the
    // bottom, heading there: the next tick shows the very first or the
    // very last rows, and the tick after turns the scroller as any end
    // does. A held text (step 0) shows them at once and stays.
    void home();
    void end();
    // The wheel in the window system's units: WHEEL_DELTA (120) a notch,
    // positive when turned away from the user, which brings the top of the
    // text nearer. A notch moves kWheelLines line pitches, as far as one
    // press of Down or Page Down, with no press spent on reversing; a
    // fine-grained wheel's smaller deltas add up to notches.
    void wheel(int delta);
    static constexpr int kWheelLines = 3;

private:
    void moveUp(std::uint32_t distance);
    void moveDown(std::uint32_t distance);
    // Wheel delta that has not yet made a whole notch.
    int wheelRest = 0;
};
