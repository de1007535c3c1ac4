// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/content.h"
#include "app/scrolling.h"
#include "app/skin_button.h"
#include "app/viewer_music.h"
#include "archive/memory_stream.h"
#include "platform/image.h"
#include "platform/raster.h"
#include "platform/text.h"
#include "platform/window.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

// The one object that owns what the viewer window shows: the decoded text,
// the off-screen surfaces and the background picture. Plain callbacks (the
// dialog procedure, the scroll timer) reach it through activeViewer.
class ViewerDialog : public ViewerMusic {
public:
    static constexpr unsigned kDialogTemplateId = 101;
    static constexpr int kExitButtonId = 1001;
    static constexpr int kMiniButtonId = 1002;
    // The faces of the two buttons (BITMAP resources): normal, pressed, hover.
    static constexpr unsigned kExitFaces[3] = {zavex::content::kExitFace,
                                               zavex::content::kExitPressedFace,
                                               zavex::content::kExitHoverFace};
    static constexpr unsigned kMiniFaces[3] = {zavex::content::kMiniFace,
                                               zavex::content::kMiniPressedFace,
                                               zavex::content::kMiniHoverFace};
    static constexpr unsigned kPictureResourceId = zavex::content::kPictureResourceId;
    static constexpr unsigned kMaskResourceId = zavex::content::kMaskResourceId;
    static constexpr unsigned kIconResourceId = zavex::content::kIconResourceId;
    // The mask's white, with a little room: a pixel is outside the window
    // when its three bytes are all at least 253.
    static constexpr std::uint32_t kMaskColour = 0x00FFFFFF;
    static constexpr std::uint32_t kMaskTolerance = 0x00020202;
    static constexpr zavex::platform::WPARAM kScrollTimerId = 102;
    static constexpr unsigned kScrollTimerMilliseconds = 50;
    static constexpr zavex::platform::Colour kTextColour = 0x379B9B;

    ViewerDialog(const void* instance, unsigned templateId);
    ~ViewerDialog();
    ViewerDialog(const ViewerDialog&) = delete;
    ViewerDialog& operator=(const ViewerDialog&) = delete;

    // Template 101: 342 x 177 dialog units with the "exit" and "mini" buttons.
    static const zavex::platform::DialogTemplate& dialogTemplate();

    // The dialog procedure and the scroll timer's procedure.
    static zavex::platform::INT_PTR dialogProc(zavex::platform::HWND window,
                                               zavex::platform::UINT message,
                                               zavex::platform::WPARAM wParam,
                                               zavex::platform::LPARAM lParam);
    static void scrollTimerProc(zavex::platform::HWND window, zavex::platform::UINT message,
                                zavex::platform::WPARAM id, std::uint32_t time);

    // Shows this text (code page 437, CR LF lines) instead of the one the
    // program carries; called before the dialog runs.
    void showText(std::string text);

    // The operations behind the messages.
    void initDialog(zavex::platform::HWND window);
    // Decodes the background picture and builds the window's shape, once;
    // WM_INITDIALOG does it if nothing did before.
    void decodeContent();
    void decodeBackground();
    void buildWindowRegion();
    const char* decodeNfo();
    bool chooseFont(zavex::platform::DrawContext& dc);
    void buildTextSurface();
    void copyBackground(zavex::platform::DrawContext& dc);
    void scrollTick();
    void scroll(ScrollCommand command);
    void togglePause();
    void paint();
    void releaseSurfaces();
    void onKeyDown(zavex::platform::WPARAM key);
    // A turn of the wheel, in WHEEL_DELTA units (positive: away from the user).
    void onMouseWheel(int delta);
    void onCommand(zavex::platform::WPARAM wParam);
    void attachButtons();

    // Read-only views for tests and the host.
    const ScrollState& scroller() const { return scrollState; }
    std::int32_t lineCount() const { return scrollState.lineCount; }
    std::int16_t linePitch() const { return scrollState.linePitch; }
    const zavex::platform::Rect& textArea() const { return textRect; }
    const zavex::platform::Surface& stencil() const { return maskBitmap; }
    // The shape from decodeContent until WM_INITDIALOG hands it to the
    // window; null before and after.
    const zavex::platform::Region* region() const { return windowRegion.get(); }
    const char* text() const { return textBuffer.get(); }
    std::int32_t length() const { return textLength; }
    const SkinButton& exit() const { return *exitButton; }
    const SkinButton& mini() const { return *miniButton; }

private:
    // The archive reader finds the mask and the song among this program's
    // content for as long as the viewer lives.
    ScopedResourceLookup ownContent{findOwnContent};
    zavex::platform::HWND dialogWindow = nullptr;
    zavex::platform::IconImage icon;
    const void* instance = nullptr; // no module handles here: resources are process-wide
    const zavex::platform::Font* font = nullptr;
    // linePitch, lineCount and the scroll position, direction and step.
    ScrollState scrollState;
    // Carries the font; the text itself is drawn straight into maskBitmap.
    zavex::platform::DrawContext textDc;
    zavex::platform::DrawContext cacheDc;
    zavex::platform::Surface cacheBitmap;
    zavex::platform::Surface* background = nullptr; // owned by picture
    zavex::platform::DrawContext composeDc;
    zavex::platform::Surface composeBitmap;
    zavex::platform::Rect textRect;
    zavex::platform::DrawContext maskDc;
    zavex::platform::Surface maskBitmap;
    std::unique_ptr<zavex::platform::Region> windowRegion;
    std::int32_t pictureWidth = 0;
    std::int32_t pictureHeight = 0;
    std::int32_t textHeight = 0;
    std::uint32_t templateId = 0;
    std::unique_ptr<char[]> textBuffer;
    std::optional<std::string> givenText; // from the command line, if any
    std::int32_t textLength = 0;
    zavex::platform::Surface picture;
    std::unique_ptr<SkinButton> exitButton;
    std::unique_ptr<SkinButton> miniButton;
    bool contentDecoded = false;
    // What the window shows of the text: the position of the last frame,
    // valid until paint covers it with the picture.
    bool framePresented = false;
    std::uint32_t presentedPosition = 0;
};

// The one viewer of the process, set by its constructor.
extern ViewerDialog* activeViewer;
// Set while Pause holds the text.
extern std::uint32_t paused;

// The program: build the viewer, wait 700 ms, run the dialog. Returns the
// exit code: 1 after the dialog; 0 after --help or --version; 2 for a wrong
// command line or an NFO file that cannot be shown.
int runViewer(int argc, char** argv);
