// SPDX-License-Identifier: GPL-3.0-or-later
// The skin buttons in the running viewer dialog on SDL's off-screen video
// driver, driven by made-up mouse and key input through the host's event
// pump: faces for rest, hover and press, clicks only when released on the
// button, the space bar, and keys handed on to the dialog.

#include "app/viewer_dialog.h"
#include "platform/image.h"
#include "platform/payload.h"
#include "platform/resources.h"
#include "tools/nfo/nfo_record.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

using namespace zavex::platform;

namespace {

// A 13 x 13 24-bit DIB of one colour, with a mark in its top-left corner
// so that a face drawn upside down or mirrored shows.
std::vector<std::uint8_t> faceDib(Colour colour) {
    constexpr int kSide = 13, kStride = 40;
    std::vector<std::uint8_t> dib(40 + kStride * kSide, 0);
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) dib[at + i] = std::uint8_t(v >> (8 * i));
    };
    put32(0, 40);
    put32(4, kSide);
    put32(8, kSide);
    dib[12] = 1;
    dib[14] = 24;
    for (int row = 0; row < kSide; ++row) {
        for (int x = 0; x < kSide; ++x) {
            // Rows are stored bottom-up: the last row is the top one.
            Colour c = (row == kSide - 1 && x == 0) ? kWhite : colour;
            std::uint8_t* p = &dib[40 + row * kStride + x * 3];
            p[0] = blueOf(c);
            p[1] = greenOf(c);
            p[2] = redOf(c);
        }
    }
    return dib;
}

// Faces 105 to 110, each its own colour.
struct Faces {
    std::array<std::vector<std::uint8_t>, 6> bytes;
    std::array<ResourceEntry, 6> table;
    Faces() {
        for (unsigned i = 0; i < 6; ++i) {
            bytes[i] = faceDib(makeColour(std::uint8_t(40 * i), std::uint8_t(200 - 30 * i), 90));
            table[i] = {ResourceType::Bitmap, std::uint16_t(105 + i), bytes[i].data(),
                        bytes[i].size()};
        }
    }
};

// Where the buttons sit without a skin picture: the placeholder is 513
// pixels wide.
constexpr int kButtonX = 513 - 23;
constexpr int kExitY = 23, kMiniY = 36;

// A test step runs at every tick of a 10 ms timer until it says it is done;
// a step that is not done within about three seconds fails the test.
using Step = std::function<bool(HWND, ViewerDialog&)>;

class SkinButtonTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        paused = 0;
        registerResources(faces.table);
        std::string text;
        for (int i = 0; i < 105; ++i) text += "line " + std::to_string(i) + "\r\n";
        std::string error;
        record = packNfoRecord(std::vector<std::uint8_t>(text.begin(), text.end()), error);
        ASSERT_EQ(record.size(), kPayloadSize) << error;
        registerPayload(record);
        commands.clear();
    }
    void TearDown() override { unregisterResources(faces.table); }

    // Runs the viewer's dialog through `steps`; returns the dialog's result
    // (-2 when a step timed out).
    INT_PTR run(std::vector<Step> steps) {
        ViewerDialog viewer(nullptr, ViewerDialog::kDialogTemplateId);
        script = std::move(steps);
        next = 0;
        ticks = 0;
        INT_PTR result = dialogBox(ViewerDialog::dialogTemplate(), &proc, 0);
        EXPECT_NE(result, -1) << windowHostError();
        EXPECT_NE(result, -2) << "step " << next << " did not finish";
        return result;
    }

    static INT_PTR proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_COMMAND) commands.push_back(wParam);
        INT_PTR result = ViewerDialog::dialogProc(window, message, wParam, lParam);
        if (message == WM_INITDIALOG) setTimer(window, 900, 10, &stepTimer);
        return result;
    }

    static void stepTimer(HWND window, UINT, WPARAM, std::uint32_t) {
        if (next >= script.size()) {
            endDialog(window, -3); // the script ran out without the dialog ending
            return;
        }
        if (::testing::Test::HasFatalFailure() || ++ticks > 300) {
            endDialog(window, -2);
            return;
        }
        if (script[next](window, *activeViewer)) {
            ++next;
            ticks = 0;
        }
    }

    // Whether the button at (x, y) shows face `id` on the screen, pixel
    // for pixel.
    static bool shows(HWND window, int x, int y, unsigned id) {
        Surface screen = printWindow(window);
        Surface face = loadBitmap(id);
        if (face.width() != 13 || face.height() != 13) return false;
        for (int fy = 0; fy < 13; ++fy)
            for (int fx = 0; fx < 13; ++fx)
                if (screen.pixel(x + fx, y + fy) != face.pixel(fx, fy)) return false;
        return true;
    }

    // Steps.
    static Step mouse(MouseInput input, int x, int y) {
        return [=](HWND w, ViewerDialog&) { return sendMouseInput(w, input, x, y); };
    }
    static Step key(WPARAM vk, bool down) {
        return [=](HWND w, ViewerDialog&) { return sendKeyInput(w, vk, down); };
    }
    static Step press(WPARAM vk) {
        return [=](HWND w, ViewerDialog&) {
            return sendKeyInput(w, vk, true) && sendKeyInput(w, vk, false);
        };
    }
    static Step waitFor(int x, int y, unsigned face) {
        return [=](HWND w, ViewerDialog&) { return shows(w, x, y, face); };
    }
    static Step check(std::function<void(HWND, ViewerDialog&)> what) {
        return [=](HWND w, ViewerDialog& v) {
            what(w, v);
            return true;
        };
    }

    Faces faces;
    std::vector<std::uint8_t> record;
    static inline std::vector<Step> script;
    static inline std::size_t next = 0;
    static inline int ticks = 0;
    static inline std::vector<WPARAM> commands;
    static inline std::uint32_t heldAt = 0;
};

TEST_F(SkinButtonTest, SitsOnTheFrameInItsNormalFaces) {
    run({
        waitFor(kButtonX, kExitY, 108),
        waitFor(kButtonX, kMiniY, 106),
        check([](HWND w, ViewerDialog& v) {
            EXPECT_EQ(getWindowLong(v.exit().window(), GWL_STYLE), 0x5000C00B);
            EXPECT_EQ(getFocus(), w);
            EXPECT_EQ(hoverFlag, 0u);
            endDialog(w, 7);
        }),
    });
}

TEST_F(SkinButtonTest, LightsUpAfterARestAndGoesOutWhenTheMouseLeaves) {
    INT_PTR result = run({
        waitFor(kButtonX, kExitY, 108),
        mouse(MouseInput::kMove, kButtonX + 6, kExitY + 6),
        waitFor(kButtonX, kExitY, 109),
        check([](HWND, ViewerDialog&) { EXPECT_EQ(hoverFlag, 1u); }),
        // Straight onto the other button: the first goes out, the second
        // lights up after its own rest.
        mouse(MouseInput::kMove, kButtonX + 6, kMiniY + 2),
        waitFor(kButtonX, kExitY, 108),
        waitFor(kButtonX, kMiniY, 110),
        // Off the buttons onto the picture, then off the window.
        mouse(MouseInput::kMove, 200, 100),
        waitFor(kButtonX, kMiniY, 106),
        mouse(MouseInput::kMove, kButtonX + 3, kExitY + 3),
        waitFor(kButtonX, kExitY, 109),
        mouse(MouseInput::kLeave, 0, 0),
        waitFor(kButtonX, kExitY, 108),
        check([](HWND w, ViewerDialog&) {
            EXPECT_EQ(hoverFlag, 0u);
            EXPECT_TRUE(commands.empty());
            endDialog(w, 7);
        }),
    });
    EXPECT_EQ(result, 7);
}

TEST_F(SkinButtonTest, TheHoverFlagIsSharedByBothButtons) {
    // A repaint of the other button while the mouse rests on one shows it
    // lit too.
    INT_PTR result = run({
        mouse(MouseInput::kMove, kButtonX + 6, kMiniY + 6),
        waitFor(kButtonX, kMiniY, 110),
        check([](HWND, ViewerDialog& v) {
            redrawWindow(v.exit().window(), RDW_INVALIDATE | RDW_UPDATENOW);
        }),
        waitFor(kButtonX, kExitY, 109),
        check([](HWND w, ViewerDialog&) { endDialog(w, 7); }),
    });
    EXPECT_EQ(result, 7);
}

TEST_F(SkinButtonTest, ReleasingOffTheButtonIsNoClickAndLeavesItTheFocus) {
    INT_PTR result = run({
        mouse(MouseInput::kMove, kButtonX + 6, kExitY + 6),
        mouse(MouseInput::kLeftDown, kButtonX + 6, kExitY + 6),
        waitFor(kButtonX, kExitY, 107),
        check([](HWND, ViewerDialog&) { EXPECT_EQ(hoverFlag, 0u); }),
        // Held and dragged off: raised; back on: pressed again.
        mouse(MouseInput::kMove, kButtonX - 30, kExitY + 6),
        waitFor(kButtonX, kExitY, 108),
        mouse(MouseInput::kMove, kButtonX + 2, kExitY + 10),
        waitFor(kButtonX, kExitY, 107),
        mouse(MouseInput::kMove, kButtonX - 30, kExitY + 60),
        mouse(MouseInput::kLeftUp, kButtonX - 30, kExitY + 60),
        waitFor(kButtonX, kExitY, 108),
        check([](HWND w, ViewerDialog& v) {
            EXPECT_EQ(getFocus(), v.exit().window());
            // The only commands were the focus notifications.
            for (WPARAM c : commands) EXPECT_NE(hiWord(c), BN_CLICKED) << std::hex << c;
            endDialog(w, 7);
        }),
    });
    EXPECT_EQ(result, 7);
}

TEST_F(SkinButtonTest, ReleasingOnTheButtonClicksIt) {
    struct Case {
        const char* what;
        int y;
        unsigned pressedFace;
        INT_PTR result;
    } cases[] = {
        {"exit ends the dialog with 1", kExitY, 107, 1},
        {"mini minimizes and keeps running", kMiniY, 105, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        commands.clear();
        INT_PTR result = run({
            mouse(MouseInput::kMove, kButtonX + 4, c.y + 4),
            mouse(MouseInput::kLeftDown, kButtonX + 4, c.y + 4),
            waitFor(kButtonX, c.y, c.pressedFace),
            mouse(MouseInput::kLeftUp, kButtonX + 8, c.y + 9),
            [](HWND w, ViewerDialog&) { return isIconic(w); },
            check([](HWND w, ViewerDialog&) {
                ASSERT_FALSE(commands.empty());
                EXPECT_EQ(commands.back(), makeWParam(ViewerDialog::kMiniButtonId, BN_CLICKED));
                endDialog(w, 7);
            }),
        });
        EXPECT_EQ(result, c.result);
    }
}

TEST_F(SkinButtonTest, TheSpaceBarPressesTheFocusedButton) {
    INT_PTR result = run({
        // A press released off the button gives it the focus, no click.
        mouse(MouseInput::kLeftDown, kButtonX + 6, kExitY + 6), mouse(MouseInput::kMove, 100, 100),
        mouse(MouseInput::kLeftUp, 100, 100),
        [](HWND, ViewerDialog& v) { return getFocus() == v.exit().window(); }, key(VK_SPACE, true),
        waitFor(kButtonX, kExitY, 107), key(VK_SPACE, false),
        [](HWND, ViewerDialog&) { return false; }, // the click ends the dialog
    });
    EXPECT_EQ(result, 1);
}

TEST_F(SkinButtonTest, KeysAndTheWheelReachTheDialogWhileAButtonHasTheFocus) {
    INT_PTR result = run({
        mouse(MouseInput::kLeftDown, kButtonX + 6, kMiniY + 6),
        mouse(MouseInput::kMove, 100, 100),
        mouse(MouseInput::kLeftUp, 100, 100),
        [](HWND, ViewerDialog& v) { return getFocus() == v.mini().window(); },
        press(VK_PAUSE),
        [](HWND, ViewerDialog& v) { return v.scroller().scrollStep == 0; },
        check([](HWND, ViewerDialog& v) {
            EXPECT_EQ(v.scroller().scrollDirection, 0u);
            heldAt = v.scroller().scrollPosition;
        }),
        // Page Down moves the held text three lines of 16 pixels.
        press(VK_NEXT),
        [](HWND, ViewerDialog& v) { return v.scroller().scrollPosition == heldAt + 48; },
        press(VK_UP),
        [](HWND, ViewerDialog& v) { return v.scroller().scrollDirection == 1; },
        // End, the wheel and Home move the held text too: the wheel through
        // the button, which hands it on to the dialog.
        press(VK_END),
        [](HWND, ViewerDialog& v) {
            return v.scroller().scrollPosition == std::uint32_t(v.scroller().bounceLimit());
        },
        mouse(MouseInput::kWheelUp, 100, 100),
        [](HWND, ViewerDialog& v) {
            return v.scroller().scrollPosition == std::uint32_t(v.scroller().bounceLimit()) - 48;
        },
        press(VK_HOME),
        [](HWND, ViewerDialog& v) { return v.scroller().scrollPosition == 0; },
        mouse(MouseInput::kWheelDown, 100, 100),
        [](HWND, ViewerDialog& v) { return v.scroller().scrollPosition == 48; },
        check([](HWND w, ViewerDialog& v) {
            EXPECT_EQ(getFocus(), v.mini().window());
            EXPECT_FALSE(isIconic(w)); // no key but the space bar presses it
        }),
        press(VK_ESCAPE),
        [](HWND, ViewerDialog&) { return false; },
    });
    EXPECT_EQ(result, 0);
}

TEST_F(SkinButtonTest, ASecondSetFacesKeepsTheFirstNumbers) {
    SkinButton button;
    button.setFaces(105, 106, 107);
    button.setFaces(108, 109, 110);
    Surface target = Surface::colour(13, 13);
    DrawContext dc(&target);
    for (std::uint32_t state : {0u, 1u, 2u}) {
        button.draw(dc, state, target.bounds());
        Surface face = loadBitmap(105 + state);
        for (int y = 0; y < 13; ++y)
            for (int x = 0; x < 13; ++x) ASSERT_EQ(target.pixel(x, y), face.pixel(x, y)) << state;
    }
}

TEST_F(SkinButtonTest, AttachingTheSameControlAgainTakesItOver) {
    // The second button stands in for the first instead of calling its own
    // procedure as the one underneath, which would never return.
    INT_PTR result = run({
        check([](HWND w, ViewerDialog&) {
            SkinButton second;
            ASSERT_TRUE(second.attachControl(w, ViewerDialog::kMiniButtonId));
            second.setFaces(109, 107, 108);
            second.place(kButtonX, kMiniY);
            EXPECT_EQ(sendMessage(second.window(), WM_GETDLGCODE, 0, 0), DLGC_WANTALLKEYS);
            redrawWindow(second.window(), RDW_INVALIDATE | RDW_UPDATENOW);
            EXPECT_TRUE(shows(w, kButtonX, kMiniY, 109));
            endDialog(w, 7);
        }),
    });
    EXPECT_EQ(result, 7);
}

TEST(SkinButtonAttach, RefusesAMissingDialogOrControl) {
    SkinButton button;
    EXPECT_FALSE(button.attachControl(nullptr, ViewerDialog::kExitButtonId));
}

} // namespace
