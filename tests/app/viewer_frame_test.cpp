// SPDX-License-Identifier: GPL-3.0-or-later
// Whole frames of the viewer against the frame model, on SDL's off-screen
// video driver. The skin is a busy picture, so a copy from one pixel off
// shows.

#include "app/viewer_dialog.h"
#include "platform/image.h"
#include "platform/payload.h"
#include "platform/resources.h"
#include "tests/app/frame_model.h"
#include "tools/nfo/nfo_record.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

using namespace zavex::platform;

namespace {

using namespace frame_model;

// Each test packs its text into the payload, runs the real viewer dialog and does all its checking
// from inside WM_INITDIALOG through onInit.
class ViewerFrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The off-screen driver is set before any window exists, and overwrites any driver already
        // set in the environment.
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        paused = 0;
        // The skin every frame is compared against; compareFrame takes it as the expected
        // background, so its size is pinned here.
        picture = decodeJpeg(findResource(ResourceType::RcData, 1003));
        ASSERT_EQ(picture.width(), 517);
        ASSERT_EQ(picture.height(), 288);
    }

    void run(const std::string& text, std::function<void(HWND, ViewerDialog&)> atInit) {
        std::string error;
        record = packNfoRecord(std::vector<std::uint8_t>(text.begin(), text.end()), error);
        // A record of any other size means packing failed, and the streamed error says why.
        ASSERT_EQ(record.size(), kPayloadSize) << error;
        registerPayload(record);
        ViewerDialog viewer(nullptr, ViewerDialog::kDialogTemplateId);
        // Stored before dialogBox so the static proc finds it when WM_INITDIALOG arrives.
        onInit = std::move(atInit);
        INT_PTR result = dialogBox(ViewerDialog::dialogTemplate(), &proc, 0);
        // -2 is only ever passed to endDialog by proc, so any other result means the dialog ended
        // some other way or never ran; windowHostError tells which.
        EXPECT_EQ(result, -2) << windowHostError();
    }

    // Everything happens inside WM_INITDIALOG; the dialog then ends.
    static INT_PTR proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        // The viewer's own procedure runs first, so the test's checks see a fully initialised
        // viewer.
        INT_PTR result = ViewerDialog::dialogProc(window, message, wParam, lParam);
        if (message == WM_INITDIALOG && onInit) {
            onInit(window, *activeViewer);
            endDialog(window, -2);
        }
        return result;
    }

    // Lines that differ enough to be stored: a number, "&&" and a run of
    // varied glyphs (no zero, CR, LF or '&').
    static std::string numberedLines(int count) {
        std::string text;
        std::uint32_t seed = 12345;
        for (int i = 0; i < count; ++i) {
            // Putting the line number and a "&&" at the front keeps every line distinct.
            text += "\xba line " + std::to_string(i) + " && ";
            for (int k = 0; k < 40 + i % 30; ++k) {
                seed = seed * 1103515245u + 12345u;
                // 0x21 + (0..0xDD) spans 0x21 to 0xFE, so no zero, CR or LF can occur; a lone '&'
                // is swapped for '+' on the next line.
                char c = char(0x21 + (seed >> 16) % 0xDE);
                text += c == '&' ? '+' : c;
            }
            text += "\r\n";
        }
        return text;
    }

    // Static because proc is a static function with no fixture instance to reach.
    static inline std::function<void(HWND, ViewerDialog&)> onInit;
    Surface picture;
    std::vector<std::uint8_t> record;
};

TEST_F(ViewerFrameTest, StencilHoldsTheTextFromOneFiveWithACellBetweenLines) {
    const std::string text = numberedLines(40) + "tail without a line end";
    TextModel model(text);
    run(text, [&](HWND, ViewerDialog& viewer) {
        const Surface& stencil = viewer.stencil();
        ASSERT_EQ(stencil.width(), surfaceW);
        ASSERT_EQ(stencil.height(), model.height);
        ASSERT_EQ(model.height, 640);
        for (int y = 0; y < model.height; ++y)
            for (int x = 0; x < surfaceW; ++x)
                ASSERT_EQ(stencil.bit(x, y), !model.at(x, y)) << x << "," << y;
    });
}

TEST_F(ViewerFrameTest, FramesMatchTheModelAlongAScrollRun) {
    // 40 lines: the scroller turns at 8 x (40 - 28) = 96.
    const std::string text = numberedLines(40);
    TextModel model(text);
    struct Step {
        const char* what;
        std::function<void(HWND, ViewerDialog&)> act; // before the tick
        std::uint32_t position;                       // after the tick
    };
    auto key = [](WPARAM vk) {
        return [vk](HWND w, ViewerDialog&) { sendMessage(w, WM_KEYDOWN, vk, 0); };
    };
    auto none = [](HWND, ViewerDialog&) {};
    // The steps run in order and each expected position builds on the one before. A running tick
    // moves 2 pixels. After reaching 96 it turns back to 94, and after reaching 0 it turns forward
    // to 2.
    const std::vector<Step> steps = {
        {"held at the start", key(VK_PAUSE), 0},
        {"running", key(VK_PAUSE), 2},
        {"running", none, 4},
        {"held, three lines down",
         [](HWND w, ViewerDialog&) {
             sendMessage(w, WM_KEYDOWN, VK_PAUSE, 0);
             sendMessage(w, WM_KEYDOWN, VK_NEXT, 0);
         },
         52},
        {"down past the end stops at it",
         [](HWND w, ViewerDialog&) {
             sendMessage(w, WM_KEYDOWN, VK_DOWN, 0);
             sendMessage(w, WM_KEYDOWN, VK_DOWN, 0);
         },
         96},
        {"running again turns at the end", key(VK_PAUSE), 94},
        {"one line up", key(VK_UP), 76},
        {"three lines up", key(VK_PRIOR), 26},
        {"up near the top stops at 2", key(VK_PRIOR), 0},
        {"turns at the top", none, 2},
    };
    run(text, [&](HWND window, ViewerDialog& viewer) {
        sendMessage(window, WM_PAINT, 0, 0);
        // The paint alone: the picture everywhere.
        EXPECT_EQ(compareFrame(*windowSurface(window), picture, TextModel(""), 0), "");
        for (const Step& s : steps) {
            s.act(window, viewer);
            // Ticks are driven by hand, so each step advances exactly one tick and never more.
            viewer.scrollTick();
            ASSERT_EQ(viewer.scroller().scrollPosition, s.position) << s.what;
            // compareFrame returns an empty string on a match; otherwise it returns a description
            // of the first difference.
            ASSERT_EQ(compareFrame(*windowSurface(window), picture, model, s.position), "")
                << s.what << ", position " << s.position;
        }
    });
}

TEST_F(ViewerFrameTest, ShortTextEndsInsideTheAreaAndWideLinesAreCut) {
    // Ten lines: the stencil is 160 rows tall and stops above the area's
    // bottom; one line runs past the right edge; prefixes underline.
    std::string text;
    // The single '&' and the "&&" give prefix underlines alongside a literal ampersand.
    for (int i = 0; i < 9; ++i) text += "&short " + std::to_string(i) + " a&&b\r\n";
    // 90 glyphs are wider than the area, so the frame must show this line cut at the right edge.
    text += std::string(90, '\xdb') + "\r\n";
    TextModel model(text);
    run(text, [&](HWND window, ViewerDialog& viewer) {
        // Nine short lines plus the wide one; the final CRLF does not count as an extra empty
        // line.
        ASSERT_EQ(viewer.lineCount(), 10);
        sendMessage(window, WM_PAINT, 0, 0);
        viewer.scrollTick();
        // With text shorter than the area, a tick leaves the position at 0.
        ASSERT_EQ(viewer.scroller().scrollPosition, 0u);
        EXPECT_EQ(compareFrame(*windowSurface(window), picture, model, 0), "");
    });
}

} // namespace
