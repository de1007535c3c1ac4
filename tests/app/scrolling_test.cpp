// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/scrolling.h"

#include <gtest/gtest.h>

namespace {

// 105 lines in the 6 x 8 terminal font: pitch 8 + 8, limit 8 * 77 = 616.
ScrollState scroller(std::int32_t lineCount = 105, std::int16_t linePitch = 16) {
    ScrollState s;
    s.linePitch = linePitch;
    s.lineCount = lineCount;
    return s;
}

TEST(Scrolling, BouncesBetweenZeroAndTheLimit) {
    ScrollState s = scroller();
    ASSERT_EQ(s.bounceLimit(), 616);
    std::uint32_t highest = 0, lowest = 1000;
    int reversals = 0;
    std::uint32_t lastDirection = s.scrollDirection;
    for (int tick = 0; tick < 3 * 616; ++tick) {
        s.tick();
        highest = std::max(highest, s.scrollPosition);
        lowest = std::min(lowest, s.scrollPosition);
        if (s.scrollDirection != lastDirection) ++reversals;
        lastDirection = s.scrollDirection;
        if (tick == 307) {
            EXPECT_EQ(s.scrollPosition, 616u); // 308 ticks of 2 pixels
        }
        if (tick == 308) {
            EXPECT_EQ(s.scrollDirection, 1u);
            EXPECT_EQ(s.scrollPosition, 614u);
        }
    }
    EXPECT_EQ(highest, 616u);
    EXPECT_EQ(lowest, 0u);
    EXPECT_GE(reversals, 5);
}

TEST(Scrolling, FirstKeyAgainstTheDirectionOnlyReverses) {
    ScrollState s = scroller();
    s.scrollPosition = 100;
    s.scroll(LineUp);
    EXPECT_EQ(s.scrollDirection, 1u);
    EXPECT_EQ(s.scrollPosition, 100u);
    s.scroll(LineUp);
    EXPECT_EQ(s.scrollPosition, 84u); // one line
    s.scroll(PageUp);
    EXPECT_EQ(s.scrollPosition, 36u); // three lines

    s.scroll(LineDown);
    EXPECT_EQ(s.scrollDirection, 0u);
    EXPECT_EQ(s.scrollPosition, 36u);
    s.scroll(LineDown);
    EXPECT_EQ(s.scrollPosition, 84u); // Down moves three lines, as Page Down does
    s.scroll(PageDown);
    EXPECT_EQ(s.scrollPosition, 132u);
}

TEST(Scrolling, DownNearTheEndStopsAtTheLimitAndTheNextTickReverses) {
    ScrollState s = scroller();
    s.scrollPosition = 600;
    s.scroll(PageDown);
    EXPECT_EQ(s.scrollPosition, 616u);
    s.tick();
    EXPECT_EQ(s.scrollDirection, 1u);
    EXPECT_EQ(s.scrollPosition, 614u);
}

TEST(Scrolling, UpNearTheTopStopsAtTwo) {
    ScrollState s = scroller();
    s.scrollDirection = 1;
    s.scrollPosition = 30;
    s.scroll(PageUp);
    EXPECT_EQ(s.scrollPosition, 2u);
    s.tick();
    EXPECT_EQ(s.scrollPosition, 0u);
    EXPECT_EQ(s.scrollDirection, 1u);
    s.tick();
    EXPECT_EQ(s.scrollDirection, 0u);
    EXPECT_EQ(s.scrollPosition, 2u);
}

TEST(Scrolling, PausedTextHoldsButKeysStillMove) {
    ScrollState s = scroller();
    s.scrollPosition = 40;
    s.scrollStep = 0;
    s.scroll(PageDown);
    EXPECT_EQ(s.scrollPosition, 88u);
    for (int i = 0; i < 10; ++i) s.tick();
    EXPECT_EQ(s.scrollPosition, 88u);
}

TEST(Scrolling, ShortTextStaysInView) {
    for (std::int32_t lines : {0, 1, 27, 28}) {
        ScrollState s = scroller(lines);
        for (int i = 0; i < 50; ++i) s.tick();
        EXPECT_EQ(s.scrollPosition, 0u) << lines;
        for (ScrollCommand c : {LineDown, LineDown, PageDown, LineUp, LineUp, PageUp, LineUp}) {
            s.scroll(c);
            s.tick();
            EXPECT_EQ(s.scrollPosition, 0u) << lines << " after key " << c;
        }
    }
    // One line more than the view bounces over half a pitch.
    ScrollState s = scroller(29);
    for (int i = 0; i < 20; ++i) {
        s.tick();
        EXPECT_LE(s.scrollPosition, 8u);
    }
}

TEST(Scrolling, OddPitchNeverWrapsBelowZero) {
    ScrollState s = scroller(105, 17); // limit 8 * 77 = 616
    s.scrollDirection = 1;
    s.scrollPosition = 18;
    s.scroll(LineUp); // 18 - 17 = 1, an odd position
    ASSERT_EQ(s.scrollPosition, 1u);
    s.tick();
    EXPECT_EQ(s.scrollPosition, 0u);
    s.tick();
    EXPECT_EQ(s.scrollDirection, 0u);
    EXPECT_EQ(s.scrollPosition, 2u);
}

} // namespace
