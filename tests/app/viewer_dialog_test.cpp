// SPDX-License-Identifier: GPL-3.0-or-later
// The viewer dialog driven through its dialog procedure on SDL's off-screen
// video driver: the text surface, the stencil, the composed frame and the
// message and key tables, without a display.

#include "app/viewer_dialog.h"
#include "common/byte_order.h"
#include "packer/imp_writer.h"
#include "platform/payload.h"
#include "platform/resources.h"
#include "tools/nfo/nfo_record.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

using namespace zavex::platform;

namespace {

// The placeholder the viewer paints when there is no skin picture to decode
// (this test program embeds none).
constexpr Colour plainPicture = makeColour(0xD8, 0xDC, 0xE4);

class ViewerDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        paused = 0;
    }

    void usePayload(const std::string& text) {
        std::string error;
        record = packNfoRecord(std::vector<std::uint8_t>(text.begin(), text.end()), error);
        ASSERT_EQ(record.size(), kPayloadSize) << error;
        registerPayload(record);
    }

    // Runs the viewer's dialog; `atInit` runs right after its WM_INITDIALOG.
    INT_PTR run(std::function<void(HWND, ViewerDialog&)> atInit) {
        ViewerDialog viewer(nullptr, ViewerDialog::kDialogTemplateId);
        onInit = std::move(atInit);
        INT_PTR result = dialogBox(ViewerDialog::dialogTemplate(), &proc, 0);
        EXPECT_NE(result, -1) << windowHostError();
        return result;
    }

    // The dialog ends right after `onInit` unless it sets keepRunning (and
    // then ends the dialog itself); a failed assertion never leaves it open.
    static INT_PTR proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        INT_PTR result = ViewerDialog::dialogProc(window, message, wParam, lParam);
        if (message == WM_INITDIALOG && onInit) {
            keepRunning = false;
            onInit(window, *activeViewer);
            if (!keepRunning || ::testing::Test::HasFatalFailure()) endDialog(window, -2);
        }
        return result;
    }

    static std::string lines(int count, const std::string& first) {
        std::string text = first + "\r\n";
        for (int i = 1; i < count; ++i) text += "line " + std::to_string(i) + " \xb0\xb1\xb2\r\n";
        return text;
    }

    static inline std::function<void(HWND, ViewerDialog&)> onInit;
    static inline bool keepRunning = false;
    std::vector<std::uint8_t> record;
};

TEST_F(ViewerDialogTest, StampsTheTextDarkIntoThePictureFifteenRowsDown) {
    const std::string first = "\xdb\xb1Zx";
    usePayload(lines(40, first));
    bool checked = false;
    run([&](HWND window, ViewerDialog& viewer) {
        EXPECT_EQ(viewer.lineCount(), 40);
        EXPECT_EQ(viewer.linePitch(), 16); // the 8-pixel terminal cell plus 8
        EXPECT_EQ(viewer.textArea(), (Rect{10, 5, 503, 278}));
        EXPECT_EQ(viewer.stencil().width(), 493);
        EXPECT_EQ(viewer.stencil().height(), 16 * 40);

        // Paint the picture, hold the text at position 0 and compose a frame.
        sendMessage(window, WM_PAINT, 0, 0);
        viewer.togglePause();
        viewer.scrollTick();
        const Surface& screen = *windowSurface(window);
        const Font& font = terminalFont();
        // The first cell sits at (11, 20); each line is one cell lower.
        for (std::size_t i = 0; i < first.size(); ++i) {
            for (int y = 0; y < Font::kCellHeight; ++y) {
                for (int x = 0; x < Font::kCellWidth; ++x) {
                    bool ink = font.glyphPixel(std::uint8_t(first[i]), x, y);
                    ASSERT_EQ(screen.pixel(11 + 6 * int(i) + x, 20 + y),
                              ink ? kBlack : plainPicture)
                        << "character " << i << " pixel " << x << "," << y;
                }
            }
        }
        // "line 1" starts 8 rows below the first line, not a line pitch.
        bool inked = false;
        for (int y = 0; y < Font::kCellHeight; ++y)
            for (int x = 0; x < Font::kCellWidth; ++x)
                inked |= screen.pixel(11 + x, 28 + y) == kBlack;
        EXPECT_TRUE(inked);
        // The rows above the stamped part and the margins keep the picture.
        for (int x = 0; x < 513; x += 7) ASSERT_EQ(screen.pixel(x, 14), plainPicture) << x;
        for (int y = 0; y < 288; y += 5) ASSERT_EQ(screen.pixel(5, y), plainPicture) << y;

        // One tick moves the held text by nothing; Page Down by three lines.
        sendMessage(window, WM_KEYDOWN, VK_NEXT, 0);
        viewer.scrollTick();
        EXPECT_EQ(viewer.scroller().scrollPosition, 48u);
        checked = true;
    });
    EXPECT_TRUE(checked);
}

TEST_F(ViewerDialogTest, EndsWithTheResultOfWhatClosedIt) {
    usePayload(lines(40, "x"));
    struct Case {
        const char* what;
        UINT message;
        WPARAM wParam;
        INT_PTR result;
    } cases[] = {
        {"exit button", WM_COMMAND, makeWParam(ViewerDialog::kExitButtonId, BN_CLICKED), 1},
        {"cancel", WM_COMMAND, makeWParam(IDCANCEL, BN_CLICKED), 1},
        {"escape", WM_KEYDOWN, VK_ESCAPE, 0},
        {"close", WM_CLOSE, 0, 0},
    };
    for (const Case& c : cases) {
        INT_PTR result = run([&](HWND window, ViewerDialog&) {
            keepRunning = true; // the message itself must end the dialog
            sendMessage(window, c.message, c.wParam, 0);
            setTimer(window, 999, 200,
                     [](HWND w, UINT, WPARAM, std::uint32_t) { endDialog(w, 42); });
        });
        EXPECT_EQ(result, c.result) << c.what;
    }
}

TEST_F(ViewerDialogTest, AnswersTheOtherMessagesWithoutEnding) {
    usePayload(lines(105, "x"));
    INT_PTR result = run([&](HWND window, ViewerDialog& viewer) {
        // A button's notification (non-zero code) is not a command.
        EXPECT_EQ(sendMessage(window, WM_COMMAND, makeWParam(ViewerDialog::kExitButtonId, 6), 0),
                  0);
        EXPECT_EQ(sendMessage(window, WM_DRAWITEM, 77, 0), 1);
        EXPECT_EQ(sendMessage(window, WM_LBUTTONDOWN, MK_LBUTTON, makeLParam(100, 100)), 2);
        EXPECT_EQ(sendMessage(window, WM_KEYDOWN, 'A', 0), 0);

        // Keys reach the scroller; Pause toggles the step.
        sendMessage(window, WM_KEYDOWN, VK_DOWN, 0);
        EXPECT_EQ(viewer.scroller().scrollPosition, 48u);
        sendMessage(window, WM_KEYDOWN, VK_UP, 0);
        EXPECT_EQ(viewer.scroller().scrollDirection, 1u);
        EXPECT_EQ(viewer.scroller().scrollPosition, 48u);
        sendMessage(window, WM_KEYDOWN, VK_UP, 0);
        EXPECT_EQ(viewer.scroller().scrollPosition, 32u);
        sendMessage(window, WM_KEYDOWN, VK_PRIOR, 0);
        EXPECT_EQ(viewer.scroller().scrollPosition, 2u);
        sendMessage(window, WM_KEYDOWN, VK_PAUSE, 0);
        EXPECT_EQ(viewer.scroller().scrollStep, 0);
        sendMessage(window, WM_KEYDOWN, VK_PAUSE, 0);
        EXPECT_EQ(viewer.scroller().scrollStep, 2);

        // Let the modal loop run a few ticks, then end from a timer.
        keepRunning = true;
        setTimer(window, 999, 200, [](HWND w, UINT, WPARAM, std::uint32_t) { endDialog(w, 42); });
    });
    EXPECT_EQ(result, 42);
}

} // namespace

namespace {

// A 20 x 10 one-bit mask, white (outside) in its left half, packed as the
// viewer carries its own; `lie` makes the header claim more rows than there are.
std::vector<std::uint8_t> packedMask(bool lie) {
    constexpr int w = 20, h = 10, stride = 4;
    std::vector<std::uint8_t> f(62 + stride * h, 0);
    f[0] = 'B';
    f[1] = 'M';
    putLe32(&f[10], 62);
    putLe32(&f[14], 40);
    putLe32(&f[18], w);
    putLe32(&f[22], lie ? h + 1 : h);
    putLe16(&f[26], 1);
    putLe16(&f[28], 1);
    putLe32(&f[46], 2);
    putLe32(&f[58], 0xFFFFFF);
    for (int y = 0; y < h; ++y) f[62 + stride * y] = 0xFF, f[63 + stride * y] = 0xC0; // 10 white
    PackOptions options;
    options.name = "mask.bmp";
    return packImp(f, options);
}

} // namespace

// A window prepared ahead serves the dialog of its template; one prepared for
// another size is dropped, and the dialog gets the size of its own.
TEST_F(ViewerDialogTest, RunsInTheWindowPreparedForItOrInANewOne) {
    usePayload(lines(5, "x"));
    const DialogTemplate other{100, 50, {}, 0};
    for (const DialogTemplate* prepared : {&ViewerDialog::dialogTemplate(), &other}) {
        ASSERT_TRUE(prepareDialog(*prepared)) << windowHostError();
        EXPECT_TRUE(prepareDialog(*prepared)); // a second call keeps the window
        run([](HWND window, ViewerDialog&) {
            EXPECT_EQ(clientRect(window), (Rect{0, 0, 513, 288}));
        });
    }
}

// decodeContent builds the region from RCDATA 1004 and WM_INITDIALOG hands
// it to the window; a mask whose header lies leaves the window rectangular.
TEST_F(ViewerDialogTest, HandsTheMasksRegionToTheWindow) {
    usePayload(lines(5, "x"));
    for (bool lie : {false, true}) {
        std::vector<std::uint8_t> archive = packedMask(lie);
        const ResourceEntry table[] = {
            {ResourceType::RcData, ViewerDialog::kMaskResourceId, archive.data(), archive.size()}};
        registerResources(table);
        {
            ViewerDialog viewer(nullptr, ViewerDialog::kDialogTemplateId);
            viewer.decodeContent();
            if (lie) {
                EXPECT_EQ(viewer.region(), nullptr);
            } else {
                ASSERT_NE(viewer.region(), nullptr);
                EXPECT_EQ(viewer.region()->rectangles(), (std::vector<Rect>{{10, 0, 20, 10}}));
            }
            onInit = [](HWND, ViewerDialog& v) { EXPECT_EQ(v.region(), nullptr); };
            EXPECT_NE(dialogBox(ViewerDialog::dialogTemplate(), &proc, 0), -1);
        }
        unregisterResources(table);
    }
}
