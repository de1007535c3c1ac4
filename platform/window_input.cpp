// Input of the window host: keys as virtual-key messages, the left button on
// the dialog and on its push buttons, dragging the window, the mouse capture.

#include "platform/window_host.h"

namespace zavex::platform::host {

namespace {

WPARAM virtualKey(SDL_Keycode key) {
    if (key >= 'a' && key <= 'z') return WPARAM(key - 'a' + 'A');
    if (key >= '0' && key <= '9') return WPARAM(key);
    switch (key) {
    case SDLK_BACKSPACE:
        return VK_BACK;
    case SDLK_TAB:
        return VK_TAB;
    case SDLK_RETURN:
        return VK_RETURN;
    case SDLK_PAUSE:
        return VK_PAUSE;
    case SDLK_ESCAPE:
        return VK_ESCAPE;
    case SDLK_SPACE:
        return VK_SPACE;
    case SDLK_PAGEUP:
        return VK_PRIOR;
    case SDLK_PAGEDOWN:
        return VK_NEXT;
    case SDLK_END:
        return VK_END;
    case SDLK_HOME:
        return VK_HOME;
    case SDLK_LEFT:
        return VK_LEFT;
    case SDLK_UP:
        return VK_UP;
    case SDLK_RIGHT:
        return VK_RIGHT;
    case SDLK_DOWN:
        return VK_DOWN;
    default:
        return 0;
    }
}

void followDrag() {
    int mx = 0, my = 0;
    Uint32 buttons = SDL_GetGlobalMouseState(&mx, &my);
    SDL_SetWindowPosition(current->dialog->sdl, current->dragWindowX + mx - current->dragMouseX,
                          current->dragWindowY + my - current->dragMouseY);
    if (!(buttons & SDL_BUTTON_LMASK)) {
        current->dragging = false;
        SDL_CaptureMouse(SDL_FALSE);
    }
}

} // namespace

void keyEvent(const SDL_KeyboardEvent& e) {
    WPARAM vk = virtualKey(e.keysym.sym);
    if (vk == 0) return;
    LPARAM flags = 1 | LPARAM(e.keysym.scancode & 0xFF) << 16;
    if (e.type == SDL_KEYUP) flags |= LPARAM(0xC0000000u);
    dispatch(e.type == SDL_KEYDOWN ? WM_KEYDOWN : WM_KEYUP, vk, flags);
}

// Moves from where the button went down, not from where the mouse is when
// the posted message arrives, so a busy loop does not lose the first stretch.
void startDrag() {
    if (!(SDL_GetGlobalMouseState(nullptr, nullptr) & SDL_BUTTON_LMASK)) return; // let go already
    current->dragging = true;
    SDL_CaptureMouse(SDL_TRUE);
    followDrag();
}

void releaseMouse() {
    if (current->dragging || current->capture) SDL_CaptureMouse(SDL_FALSE);
}

void mouseDown(const SDL_MouseButtonEvent& e) {
    if (e.button != SDL_BUTTON_LEFT) return;
    // The anchor of a drag that this press may start.
    SDL_GetWindowPosition(current->dialog->sdl, &current->dragWindowX, &current->dragWindowY);
    current->dragMouseX = current->dragWindowX + e.x;
    current->dragMouseY = current->dragWindowY + e.y;
    if (HostWindow* control = controlAt(e.x, e.y)) {
        current->capture = control;
        control->pressed = true;
        SDL_CaptureMouse(SDL_TRUE);
        present(*current->dialog, control->rect);
        return;
    }
    dispatch(WM_LBUTTONDOWN, MK_LBUTTON, makeLParam(e.x, e.y));
}

void mouseUp(const SDL_MouseButtonEvent& e) {
    if (e.button != SDL_BUTTON_LEFT) return;
    if (current->dragging) {
        followDrag();
        current->dragging = false;
        SDL_CaptureMouse(SDL_FALSE);
    }
    if (HostWindow* control = current->capture) {
        current->capture = nullptr;
        SDL_CaptureMouse(SDL_FALSE);
        bool inside = controlAt(e.x, e.y) == control;
        control->pressed = false;
        present(*current->dialog, control->rect);
        if (inside)
            dispatch(WM_COMMAND, makeWParam(std::uint16_t(control->id), BN_CLICKED),
                     LPARAM(control));
    }
}

void mouseMotion(const SDL_MouseMotionEvent& e) {
    if (current->dragging) followDrag();
    if (HostWindow* control = current->capture) {
        bool inside = controlAt(e.x, e.y) == control;
        if (inside != control->pressed) {
            control->pressed = inside;
            present(*current->dialog, control->rect);
        }
    }
}

} // namespace zavex::platform::host
