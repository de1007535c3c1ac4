// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/skin_button.h"

#include "common/small_map.h"
#include "platform/image.h"

#include <cstdint>

using namespace zavex::platform;

std::uint32_t hoverFlag = 0;

namespace {

// The subclass procedure has no pointer of its own: it finds its button by
// the window's handle. Entries live as long as their button.
SmallMap<std::uintptr_t, SkinButton*> buttonMap;

// One tracking request for both buttons, completed at the first message.
TRACKMOUSEEVENT trackRequest{sizeof(TRACKMOUSEEVENT), TME_HOVER | TME_LEAVE, nullptr, 0};
bool trackRequestReady = false;

constexpr std::uint32_t kOwnerDrawnStyle =
    WS_CHILD | WS_VISIBLE | BS_FLAT | BS_NOTIFY | BS_OWNERDRAW;

} // namespace

SkinButton::SkinButton() {
    hoverFlag = 0;
}

SkinButton::~SkinButton() {
    // The window is gone by now; a later dialog's control at the same
    // address must not find this button.
    SkinButton** entry = buttonMap.find(std::uintptr_t(buttonWindow));
    if (entry && *entry == this) buttonMap.erase(std::uintptr_t(buttonWindow));
}

bool SkinButton::attachControl(HWND dialog, int id) {
    if (!dialog) return false;
    buttonWindow = dialogItem(dialog, id);
    if (!buttonWindow) return false;
    // Also drops the tab stop: the focus comes to a button only by a press.
    setWindowLong(buttonWindow, GWL_STYLE, LONG_PTR(kOwnerDrawnStyle));
    parentWindow = dialog;
    SkinButton*& entry = buttonMap[std::uintptr_t(buttonWindow)];
    SkinButton* before = entry;
    entry = this;
    previousProc = reinterpret_cast<WNDPROC>(
        setWindowLong(buttonWindow, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(&subclassProc)));
    // A control attached before already runs subclassProc; calling that as
    // the procedure underneath would recurse for ever, so take over the one
    // the earlier button kept.
    if (previousProc == &subclassProc) previousProc = before ? before->previousProc : nullptr;
    faceDc = DrawContext();
    return previousProc != nullptr;
}

void SkinButton::setFaces(unsigned normal, unsigned pressed, unsigned hover) {
    if (!facesChosen) {
        normalId = normal;
        pressedId = pressed;
        hoverId = hover;
        facesChosen = 1;
    }
    if (facesLoaded) {
        normalFace = Surface();
        pressedFace = Surface();
        hoverFace = Surface();
    }
    normalFace = loadBitmap(normalId & 0xFFFF);
    pressedFace = loadBitmap(pressedId & 0xFFFF);
    hoverFace = loadBitmap(hoverId & 0xFFFF);
    setWindowPos(buttonWindow, 0, 0, normalFace.width(), normalFace.height(),
                 SWP_NOMOVE | SWP_NOZORDER);
    facesLoaded = 1;
}

void SkinButton::place(int x, int y) {
    moveWindow(buttonWindow, x, y, kSize, kSize);
}

void SkinButton::draw(DrawContext& dc, std::uint32_t state, const Rect& rect) {
    Surface* face = &normalFace;
    if (state == kNormal) {
        hoverFlag = 0;
    } else if (state == kPressed) {
        face = &pressedFace;
        hoverFlag = 0;
    } else if (state == kHover) {
        face = &hoverFace;
    }
    // A face that did not load draws whatever faceDc last held.
    Surface* previous = face->isNull() ? nullptr : faceDc.select(face);
    blit(dc, rect.left, rect.top, rect.width(), rect.height(), faceDc, 0, 0, SRCCOPY);
    if (!face->isNull()) faceDc.select(previous);
}

LRESULT SkinButton::subclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!trackRequestReady) {
        trackRequest.dwHoverTime = kHoverMilliseconds;
        trackRequest.hwndTrack = window;
        trackRequestReady = true;
    }
    SkinButton** entry = buttonMap.find(std::uintptr_t(window));
    if (!entry) return 0; // cannot happen: mapped before subclassing
    SkinButton& button = **entry;

    switch (message) {
    case WM_DRAWITEM: {
        auto* item = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
        if (item) {
            std::uint32_t state = (item->itemState & ODS_SELECTED) ? kPressed
                                  : hoverFlag                      ? kHover
                                                                   : kNormal;
            button.draw(*item->hDC, state, item->rcItem);
        }
        return 1;
    }
    case WM_GETDLGCODE:
        return DLGC_WANTALLKEYS;
    case WM_KEYDOWN:
    case WM_KEYUP:
        sendMessage(button.parentWindow, message, wParam, lParam);
        break;
    case WM_MOUSEMOVE:
        trackRequest.hwndTrack = window;
        trackMouseEvent(&trackRequest);
        break;
    case WM_MOUSEHOVER:
        hoverFlag = 1;
        redrawWindow(window, RDW_INVALIDATE | RDW_UPDATENOW);
        break;
    case WM_MOUSELEAVE:
        hoverFlag = 0;
        redrawWindow(window, RDW_INVALIDATE | RDW_UPDATENOW);
        break;
    default:
        break;
    }
    return callWindowProc(button.previousProc, window, message, wParam, lParam);
}
