// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/raster.h"
#include "platform/window.h"

#include <cstdint>

// One of the two small picture buttons of the captionless window: a push
// button of the dialog turned owner-drawn and subclassed, drawing one of
// three faces (normal, pressed, hover). It lights up once the mouse has
// rested on it, and hands every key to the dialog, so the viewer's keys work
// while it has the focus; the standard button procedure underneath still
// turns a press into the dialog's WM_COMMAND.
class SkinButton {
public:
    // What draw shows.
    enum State : std::uint32_t { kNormal = 0, kPressed = 1, kHover = 2 };

    SkinButton();
    ~SkinButton();
    SkinButton(const SkinButton&) = delete;
    SkinButton& operator=(const SkinButton&) = delete;

    // Makes control `id` of the dialog this button: owner-drawn, without a
    // tab stop, its messages through subclassProc. False when there is no
    // such control.
    bool attachControl(zavex::platform::HWND dialog, int id);
    // Loads the three faces (BITMAP resources; the numbers of the first call
    // are kept for good) and sizes the control to the normal face.
    void setFaces(unsigned normal, unsigned pressed, unsigned hover);
    // Moves the control to (x, y) of the dialog's client area, 13 x 13.
    void place(int x, int y);
    // Copies the face of `state` into `rect` of `dc`.
    void draw(zavex::platform::DrawContext& dc, std::uint32_t state,
              const zavex::platform::Rect& rect);

    // The window procedure that stands in front of the button's own.
    static zavex::platform::LRESULT subclassProc(zavex::platform::HWND window,
                                                 zavex::platform::UINT message,
                                                 zavex::platform::WPARAM wParam,
                                                 zavex::platform::LPARAM lParam);

    static constexpr int kSize = 13;
    // How long the mouse must rest on a button before it lights up.
    static constexpr std::uint32_t kHoverMilliseconds = 10;

    zavex::platform::HWND window() const { return buttonWindow; }

private:
    zavex::platform::Surface normalFace;
    zavex::platform::Surface pressedFace;
    zavex::platform::Surface hoverFace;
    zavex::platform::DrawContext faceDc;
    std::uint32_t facesChosen = 0;
    std::uint32_t facesLoaded = 0;
    std::uint32_t normalId = 0;
    std::uint32_t pressedId = 0;
    std::uint32_t hoverId = 0;
    zavex::platform::WNDPROC previousProc = nullptr;
    zavex::platform::HWND buttonWindow = nullptr;
    zavex::platform::HWND parentWindow = nullptr;
};

// Set while the mouse rests on a button; one flag for both, so a button
// painted while the mouse rests on the other shows its hover face too.
extern std::uint32_t hoverFlag;
