// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/viewer_dialog.h"

#include "app/nfo_payload.h"
#include "app/text_stencil.h"
#include "app/viewer_arguments.h"
#include "app/window_shape.h"
#include "platform/audio.h"
#include "platform/audio_thread.h"
#include "platform/image.h"
#include "platform/payload.h"
#include "platform/resources.h"
#include "player/output.h"

#include <chrono>
#include <cstdio>
#include <cstring>

using namespace zavex::platform;

ViewerDialog* activeViewer = nullptr;
std::uint32_t paused = 0;

namespace {

// Created at the first paint and kept for the life of the process.
DrawContext paintDc;
bool paintDcCreated = false;

// The width and height the window's picture is drawn at when the skin
// cannot be decoded: the dialog's client area.
constexpr int kFallbackWidth = 513, kFallbackHeight = 288;

// From the music's start to the window's.
constexpr std::chrono::milliseconds kStartPause{700};

} // namespace

const DialogTemplate& ViewerDialog::dialogTemplate() {
    static const DialogTemplate dialog{
        342,
        177,
        {
            {kExitButtonId, "exit", 285, 7, 50, 14},
            {kMiniButtonId, "mini", 285, 20, 50, 14},
        },
        kDialogTemplateId,
    };
    return dialog;
}

ViewerDialog::ViewerDialog(const void* instance, unsigned templateId)
    : instance(instance), templateId(templateId) {
    activeViewer = this;
    scrollState.scrollStep = 2;
    exitButton = std::make_unique<SkinButton>();
    miniButton = std::make_unique<SkinButton>();
}

ViewerDialog::~ViewerDialog() {
    textBuffer.reset();
    miniButton.reset();
    exitButton.reset();
    picture = Surface();
    background = nullptr;
    if (activeViewer == this) activeViewer = nullptr;
}

// The picture and the window's shape are first needed by WM_INITDIALOG; the
// program decodes them while it waits before its window appears.
void ViewerDialog::decodeContent() {
    if (contentDecoded) return;
    contentDecoded = true;
    decodeBackground();
    buildWindowRegion();
}

void ViewerDialog::decodeBackground() {
    try {
        picture = decodeJpeg(findResource(ResourceType::RcData, kPictureResourceId));
    } catch (const ImageError&) {
        // Without its skin the viewer still shows its text: on a plain light
        // picture, so that the dark glyphs stay readable.
        picture = Surface::colour(kFallbackWidth, kFallbackHeight);
        DrawContext dc(&picture);
        fillRect(dc, picture.bounds(), makeColour(0xD8, 0xDC, 0xE4));
    }
    background = &picture;
}

// Without a mask (or with a damaged one) the region stays null and the
// window rectangular.
void ViewerDialog::buildWindowRegion() {
    ArchivedBitmap mask;
    windowRegion =
        regionFromBitmap(mask.loadBitmapResource(kMaskResourceId), kMaskColour, kMaskTolerance);
}

// Unpacks the text record into textBuffer and counts its lines; without a
// record, stops the program with the error box.
const char* ViewerDialog::decodeNfo() {
    if (givenText) {
        textBuffer = std::make_unique<char[]>(givenText->size() + 1);
        std::memcpy(textBuffer.get(), givenText->c_str(), givenText->size() + 1);
        scrollState.lineCount = countNfoLines(textBuffer.get());
        givenText.reset();
        return textBuffer.get();
    }
    NfoText text;
    if (unpackNfoText(payloadRecord(), text) == NfoDecodeResult::kNoPayload) {
        // The music stops before the box shows.
        closeSound();
        messageBox(nullptr, "no nfo data !", "Error", MB_ICONERROR);
        endDialog(dialogWindow, 0);
        postQuitMessage(0);
        return nullptr;
    }
    textBuffer = std::move(text.buffer);
    scrollState.lineCount = text.lineCount;
    return textBuffer.get();
}

void ViewerDialog::showText(std::string text) {
    givenText = std::move(text);
}

bool ViewerDialog::chooseFont(DrawContext& dc) {
    if (!font) {
        font = findFont("Terminal");
        // The design's second choice, for a system without the first.
        if (!font) font = findFont("vga850");
    }
    dc.selectFont(font);
    scrollState.linePitch = std::int16_t(textMetrics(dc).tmHeight + 8);
    return font != nullptr;
}

void ViewerDialog::buildTextSurface() {
    Rect client = clientRect(dialogWindow);
    textRect = textRectFor(client);
    int w = textRect.width(), h = textRect.height();

    composeBitmap = Surface::colour(w, h);
    composeDc.select(&composeBitmap);

    textDc.setBackgroundColour(kBlack);
    const char* text = decodeNfo();
    textLength = text ? std::int32_t(std::strlen(text)) : 0;
    chooseFont(textDc);
    textHeight = std::int32_t(scrollState.linePitch) * scrollState.lineCount;

    // The text goes straight into the one-bit stencil: a colour surface of a
    // long text would take 32 times the memory for the same pixels.
    maskBitmap = renderTextStencil(text, scrollState.lineCount, textRect);
    maskDc.select(&maskBitmap);
}

void ViewerDialog::copyBackground(DrawContext& dc) {
    int w = textRect.width(), h = textRect.height();
    if (!cacheDc.surface()) {
        cacheBitmap = Surface::colour(w, h);
        cacheDc.select(&cacheBitmap);
        // The picture never changes while the window lives, so the cache,
        // once filled, already holds what every later tick would copy in.
        DrawContext pictureDc(background);
        blit(cacheDc, 0, 0, w, h, pictureDc, textRect.left, textRect.top, SRCCOPY);
    }
    blit(dc, 0, 0, w, h, cacheDc, 0, 0, SRCCOPY);
}

void ViewerDialog::scrollTick() {
    scrollState.tick();
    // Paused, with nothing painted over the text since the last frame: the
    // window already shows this frame, so there is nothing to compose.
    if (framePresented && scrollState.scrollPosition == presentedPosition) return;
    DrawContext windowDc(windowSurface(dialogWindow));
    int w = textRect.width(), h = textRect.height();
    copyBackground(composeDc);
    stampText(composeDc, maskDc, textRect, scrollState.scrollPosition);
    framePresented = true;
    presentedPosition = scrollState.scrollPosition;
    blit(windowDc, textRect.left, textRect.top, w - 10, h - 15, composeDc, 0, 0, SRCCOPY);
    flushWindow(dialogWindow);
}

void ViewerDialog::scroll(ScrollCommand command) {
    scrollState.scroll(command);
}

void ViewerDialog::togglePause() {
    if (paused) {
        paused = 0;
        scrollState.scrollStep = 2;
    } else {
        paused = 1;
        scrollState.scrollStep = 0;
    }
}

void ViewerDialog::paint() {
    Surface* target = beginPaint(dialogWindow);
    // The picture goes over the text too: the next tick composes it again.
    framePresented = false;
    if (!paintDcCreated) {
        paintDc = DrawContext();
        paintDcCreated = true;
    }
    DrawContext windowDc(target);
    Surface* previous = paintDc.select(background);
    blit(windowDc, 0, 0, pictureWidth, pictureHeight, paintDc, 0, 0, SRCCOPY);
    paintDc.select(previous);
    endPaint(dialogWindow);
}

void ViewerDialog::releaseSurfaces() {
    textDc = DrawContext();
    composeDc = DrawContext();
    composeBitmap = Surface();
    maskDc = DrawContext();
    maskBitmap = Surface();
    cacheDc = DrawContext();
    cacheBitmap = Surface();
    font = nullptr;
}

void ViewerDialog::initDialog(HWND window) {
    decodeContent();
    dialogWindow = window;
    if (windowRegion) setWindowRgn(dialogWindow, std::move(windowRegion), true);
    pictureWidth = background ? background->width() : 0;
    pictureHeight = background ? background->height() : 0;
    buildTextSurface();
    setWindowText(dialogWindow, "Zavex Nfo Viewer");
    setTimer(dialogWindow, kScrollTimerId, kScrollTimerMilliseconds, scrollTimerProc);
    icon = decodeIcon(findResource(ResourceType::Icon, kIconResourceId), 32, 32, 16);
    setWindowIcon(dialogWindow, icon);
    attachButtons();
    setFocus(dialogWindow);
}

// The buttons sit one above the other, touching, on the plate 10 pixels in
// from the picture's right edge.
void ViewerDialog::attachButtons() {
    exitButton->attachControl(dialogWindow, kExitButtonId);
    exitButton->setFaces(kExitFaces[0], kExitFaces[1], kExitFaces[2]);
    exitButton->place(pictureWidth - zavex::content::kButtonInset, zavex::content::kButtonInset);
    miniButton->attachControl(dialogWindow, kMiniButtonId);
    miniButton->setFaces(kMiniFaces[0], kMiniFaces[1], kMiniFaces[2]);
    // Right below the exit button, 13 pixels high.
    miniButton->place(pictureWidth - zavex::content::kButtonInset,
                      zavex::content::kButtonInset + 13);
}

void ViewerDialog::onKeyDown(WPARAM key) {
    switch (key) {
    case VK_PAUSE:
        togglePause();
        break;
    case VK_ESCAPE:
        endDialog(dialogWindow, 0);
        break;
    case VK_UP:
        scroll(LineUp);
        break;
    case VK_DOWN:
        scroll(LineDown);
        break;
    case VK_PRIOR:
        scroll(PageUp);
        break;
    case VK_NEXT:
        scroll(PageDown);
        break;
    // Beside the design's keys, for long texts.
    case VK_HOME:
        scrollState.home();
        break;
    case VK_END:
        scrollState.end();
        break;
    default:
        break;
    }
}

void ViewerDialog::onMouseWheel(int delta) {
    scrollState.wheel(delta);
}

void ViewerDialog::onCommand(WPARAM wParam) {
    // Notifications (focus and the like) carry a non-zero code: not commands.
    if (hiWord(wParam) != 0) return;
    int id = loWord(wParam);
    if (id == kExitButtonId || id == IDCANCEL)
        endDialog(dialogWindow, 1);
    else if (id == kMiniButtonId)
        showWindow(dialogWindow, SW_MINIMIZE);
}

INT_PTR ViewerDialog::dialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    ViewerDialog* viewer = activeViewer;
    if (!viewer) return 0;
    switch (message) {
    case WM_INITDIALOG:
        viewer->initDialog(window);
        return 1;
    case WM_PAINT:
        viewer->paint();
        return 0;
    case WM_DRAWITEM:
        // Each skin button draws itself, in its own window procedure.
        if ((wParam == kExitButtonId || wParam == kMiniButtonId) && lParam)
            sendMessage(reinterpret_cast<DRAWITEMSTRUCT*>(lParam)->hwndItem, WM_DRAWITEM, wParam,
                        lParam);
        return 1;
    case WM_KEYDOWN:
        viewer->onKeyDown(wParam);
        return 0;
    case WM_COMMAND:
        viewer->onCommand(wParam);
        return 0;
    case WM_MOUSEWHEEL:
        // The turn is the signed high word.
        viewer->onMouseWheel(std::int16_t(hiWord(wParam)));
        return 0;
    case WM_LBUTTONDOWN:
        // Let the host move the window as if its caption had been grabbed.
        postMessage(viewer->dialogWindow, WM_NCLBUTTONDOWN, HTCAPTION, lParam);
        return 2;
    case WM_CLOSE:
        endDialog(viewer->dialogWindow, 0);
        return 0;
    case WM_DESTROY:
        viewer->releaseSurfaces();
        postQuitMessage(0);
        return 0;
    default:
        return 0;
    }
}

void ViewerDialog::scrollTimerProc(HWND, UINT, WPARAM, std::uint32_t) {
    if (activeViewer) activeViewer->scrollTick();
}

namespace {

// A message on stderr. (Without the printf family, whose formatting code
// the viewer would otherwise carry for these three lines.)
void complain(const std::string& message) {
    std::fputs(("zavex-nfo-viewer: " + message + "\n").c_str(), stderr);
}

} // namespace

int runViewer(int argc, char** argv) {
    const ViewerArguments arguments = parseViewerArguments(argc, argv);
    switch (arguments.action) {
    case ViewerArguments::Action::kHelp:
        std::fputs(viewerHelp().c_str(), stdout);
        return 0;
    case ViewerArguments::Action::kVersion:
        std::fputs(viewerVersion().c_str(), stdout);
        return 0;
    case ViewerArguments::Action::kUsageError:
        complain(arguments.message + "; try 'zavex-nfo-viewer --help'");
        return 2;
    case ViewerArguments::Action::kShow:
        break;
    }
    // The file is read before anything opens, so a bad one costs no window
    // and no sound.
    std::string fileText;
    std::string error;
    if (!arguments.nfoFile.empty() && !loadNfoFile(arguments.nfoFile, fileText, error)) {
        complain(error);
        return 2;
    }
    // The sound system (on Linux SDL2 and the fifty libraries behind it, and
    // the sound server) gets ready while the program goes on: the ring it
    // plays starts with a silent lap of two seconds in any case.
    const std::unique_ptr<AudioDevice> device = makeSystemAudioDeviceInBackground();
    setAudioDevice(device.get());
    {
        ViewerDialog viewer(nullptr, ViewerDialog::kDialogTemplateId);
        if (!arguments.nfoFile.empty()) viewer.showText(std::move(fileText));
        viewer.loadSongResource(ViewerMusic::kSongResourceId);
        viewer.startSong();
        // The window appears 700 ms after start, with the music already
        // playing. What it needs that does not depend on the dialog (the
        // picture, the shape, the window system's own set-up) is done within
        // that wait, which then lasts what is left of the 700 ms.
        const auto pauseStart = std::chrono::steady_clock::now();
        viewer.decodeContent();
        prepareDialog(ViewerDialog::dialogTemplate());
        const auto spent = std::chrono::ceil<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - pauseStart);
        if (spent < kStartPause) sleepMilliseconds(int((kStartPause - spent).count()));
        if (dialogBox(ViewerDialog::dialogTemplate(), ViewerDialog::dialogProc, 0) == -1)
            complain("cannot open a window: " + windowHostError());
    }
    setAudioDevice(nullptr);
    return 1;
}
