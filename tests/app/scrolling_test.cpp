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

// Home, End and the wheel, from a given state: where the position and the
// direction are right after, and after one and two ticks.
TEST(Scrolling, HomeEndAndTheWheelMoveAtOnceAndTheScrollerRunsOn) {
    constexpr int up = 120, down = -120; // one notch each way
    enum Input { kHome, kEnd, kWheel };
    struct Case {
        const char* what;
        std::uint32_t position, direction;
        std::int16_t step;
        Input input;
        int delta;
        std::uint32_t after, directionAfter, tick1, tick2;
    } cases[] = {
        // One step short, heading there: the next tick shows the very end,
        // the one after turns as at any end.
        {"Home while moving down", 300, 0, 2, kHome, 0, 2, 1, 0, 2},
        {"Home while moving up", 300, 1, 2, kHome, 0, 2, 1, 0, 2},
        {"End while moving down", 300, 0, 2, kEnd, 0, 614, 0, 616, 614},
        {"End while moving up", 300, 1, 2, kEnd, 0, 614, 0, 616, 614},
        {"End at the end", 616, 1, 2, kEnd, 0, 614, 0, 616, 614},
        // Held, the very ends show at once and stay.
        {"held Home", 300, 0, 0, kHome, 0, 0, 1, 0, 0},
        {"held End", 300, 1, 0, kEnd, 0, 616, 0, 616, 616},
        // A notch moves three line pitches at once, whatever the scroller's
        // direction, and the scroller then heads that way.
        {"notch down, moving down", 100, 0, 2, kWheel, down, 148, 0, 150, 152},
        {"notch down, moving up", 100, 1, 2, kWheel, down, 148, 0, 150, 152},
        {"notch up, moving down", 100, 0, 2, kWheel, up, 52, 1, 50, 48},
        {"notch up, moving up", 100, 1, 2, kWheel, up, 52, 1, 50, 48},
        {"three notches down in one turn", 100, 0, 2, kWheel, 3 * down, 244, 0, 246, 248},
        {"held notch down", 100, 1, 0, kWheel, down, 148, 0, 148, 148},
        // Near the ends a notch stops where the keys do: at the limit (the
        // next tick turns) and at 2 (the next tick shows the top).
        {"notch down near the end", 600, 0, 2, kWheel, down, 616, 0, 614, 612},
        {"notch up near the top", 30, 0, 2, kWheel, up, 2, 1, 0, 2},
        // Less than a notch does nothing yet.
        {"a third of a notch", 100, 0, 0, kWheel, down / 3, 100, 0, 100, 100},
    };
    for (const Case& c : cases) {
        ScrollState s = scroller();
        s.scrollPosition = c.position;
        s.scrollDirection = c.direction;
        s.scrollStep = c.step;
        if (c.input == kHome) s.home();
        if (c.input == kEnd) s.end();
        if (c.input == kWheel) s.wheel(c.delta);
        EXPECT_EQ(s.scrollPosition, c.after) << c.what;
        EXPECT_EQ(s.scrollDirection, c.directionAfter) << c.what;
        s.tick();
        EXPECT_EQ(s.scrollPosition, c.tick1) << c.what << ", first tick";
        s.tick();
        EXPECT_EQ(s.scrollPosition, c.tick2) << c.what << ", second tick";
    }
}

// A wheel that reports in small steps moves once its steps make a notch;
// a turn back drops what was gathered the other way.
TEST(Scrolling, SmallWheelStepsAddUpToNotches) {
    ScrollState s = scroller();
    s.scrollPosition = 300;
    s.scrollStep = 0;
    for (int i = 0; i < 3; ++i) s.wheel(-40);
    EXPECT_EQ(s.scrollPosition, 348u);
    s.wheel(-80);
    s.wheel(60); // the 80 towards the user are dropped
    EXPECT_EQ(s.scrollPosition, 348u);
    s.wheel(60);
    EXPECT_EQ(s.scrollPosition, 300u);
}

TEST(Scrolling, HomeEndAndTheWheelKeepAShortTextInView) {
    for (std::int32_t lines : {0, 1, 28}) {
        ScrollState s = scroller(lines);
        s.end();
        EXPECT_EQ(s.scrollPosition, 0u) << lines;
        s.wheel(-120);
        EXPECT_EQ(s.scrollPosition, 0u) << lines;
        s.home();
        s.tick();
        EXPECT_EQ(s.scrollPosition, 0u) << lines;
    }
}

} // namespace
