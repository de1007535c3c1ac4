// SPDX-License-Identifier: GPL-3.0-or-later
// The message box: a small window of our own with the text, an error mark
// and an OK button, run by a modal loop of its own.
//
// It lives in the program's own process and on its own connection to the
// display, so it goes when the program goes, however it ends; and a
// termination request (SIGTERM, or Ctrl-C's SIGINT, which SDL turns into a
// quit event) ends the box like its OK button and is then passed on, so the
// program ends too.

#include "platform/sdl/window_host.h"
#include "platform/text.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace zavex::platform {

namespace {

constexpr int kMargin = 16;
constexpr int kMarkSize = 32;
constexpr int kButtonWidth = 75, kButtonHeight = 23;
constexpr int kLineGap = 4;
constexpr int kMinimumWidth = 200;
const Colour kFace = makeColour(0xF0, 0xF0, 0xF0);

std::vector<std::string> splitLines(const char* text) {
    std::vector<std::string> lines(1);
    for (const char* p = text; *p; ++p) {
        if (*p == '\n')
            lines.emplace_back();
        else if (*p != '\r')
            lines.back() += *p;
    }
    return lines;
}

struct Box {
    SDL_Window* window = nullptr;
    Surface pixels;
    std::vector<std::string> lines;
    bool errorMark = false;
    Rect button;
    bool pressed = false;  // the mouse holds the button down over it
    bool tracking = false; // the left button went down on the OK button
};

// A red disc with a white cross, the window system's error mark.
void drawErrorMark(Surface& s, int left, int top) {
    const Colour red = makeColour(0xD0, 0x2C, 0x2C), edge = makeColour(0x80, 0x10, 0x10);
    const double c = (kMarkSize - 1) / 2.0, r = kMarkSize / 2.0;
    for (int y = 0; y < kMarkSize; ++y)
        for (int x = 0; x < kMarkSize; ++x) {
            double dx = x - c, dy = y - c, d2 = dx * dx + dy * dy;
            if (d2 > r * r) continue;
            Colour colour = d2 > (r - 1.5) * (r - 1.5) ? edge : red;
            // The cross: two bars 3 pixels wide across the middle half.
            bool bar = (std::abs(dx - dy) < 2.2 || std::abs(dx + dy) < 2.2) &&
                       std::abs(dx) < r / 2 && std::abs(dy) < r / 2;
            s.setPixel(left + x, top + y, bar ? kWhite : colour);
        }
}

void drawButton(Surface& s, const Rect& rect, bool pressed) {
    const Colour face = makeColour(0xE1, 0xE1, 0xE1), light = kWhite;
    const Colour shadow = makeColour(0xA0, 0xA0, 0xA0), dark = makeColour(0x40, 0x40, 0x40);
    DrawContext dc(&s);
    fillRect(dc, rect, dark);
    fillRect(dc, {rect.left, rect.top, rect.right - 1, rect.bottom - 1}, pressed ? shadow : light);
    fillRect(dc, {rect.left + 1, rect.top + 1, rect.right - 1, rect.bottom - 1},
             pressed ? light : shadow);
    fillRect(dc, {rect.left + 1, rect.top + 1, rect.right - 2, rect.bottom - 2}, face);
    dc.setBackgroundMode(BackgroundMode::Transparent);
    dc.setTextColour(kBlack);
    const int shift = pressed ? 1 : 0;
    const int tx = rect.left + (rect.width() - 2 * Font::kCellWidth) / 2 + shift;
    const int ty = rect.top + (rect.height() - Font::kCellHeight) / 2 + shift;
    drawText(dc, "OK", 2, {tx, ty, rect.right - 2, rect.bottom - 2}, DT_NOPREFIX);
}

void paint(Box& box) {
    Surface& s = box.pixels;
    DrawContext dc(&s);
    fillRect(dc, s.bounds(), kFace);
    int textLeft = kMargin;
    const int textHeight = int(box.lines.size()) * (Font::kCellHeight + kLineGap) - kLineGap;
    const int bodyHeight = std::max(textHeight, box.errorMark ? kMarkSize : 0);
    if (box.errorMark) {
        drawErrorMark(s, kMargin, kMargin);
        textLeft += kMarkSize + 12;
    }
    dc.setBackgroundMode(BackgroundMode::Transparent);
    dc.setTextColour(kBlack);
    int y = kMargin + (bodyHeight - textHeight) / 2;
    for (const std::string& line : box.lines) {
        drawText(dc, line.c_str(), int(line.size()),
                 {textLeft, y, s.width(), y + Font::kCellHeight}, DT_NOPREFIX);
        y += Font::kCellHeight + kLineGap;
    }
    drawButton(s, box.button, box.pressed);

    SDL_Surface* screen = sdl::SDL_GetWindowSurface(box.window);
    if (!screen) return;
    if (SDL_MUSTLOCK(screen)) sdl::SDL_LockSurface(screen);
    sdl::SDL_ConvertPixels(s.width(), s.height(), SDL_PIXELFORMAT_RGB888, s.colourRow(0),
                           s.width() * 4, screen->format->format, screen->pixels, screen->pitch);
    if (SDL_MUSTLOCK(screen)) sdl::SDL_UnlockSurface(screen);
    sdl::SDL_UpdateWindowSurface(box.window);
}

bool onButton(const Box& box, int x, int y) {
    const Rect& r = box.button;
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

enum class Outcome { Running, Answered, Quit };

Outcome handle(Box& box, const SDL_Event& e) {
    const Uint32 id = sdl::SDL_GetWindowID(box.window);
    switch (e.type) {
    case SDL_QUIT:
        return Outcome::Quit;
    case SDL_WINDOWEVENT:
        if (e.window.windowID != id) break;
        if (e.window.event == SDL_WINDOWEVENT_CLOSE) return Outcome::Answered;
        if (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SHOWN)
            paint(box);
        break;
    case SDL_KEYDOWN:
        if (e.key.windowID != id) break;
        switch (e.key.keysym.sym) {
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
        case SDLK_SPACE:
        case SDLK_ESCAPE:
            return Outcome::Answered;
        default:
            break;
        }
        break;
    case SDL_MOUSEBUTTONDOWN:
        if (e.button.windowID != id || e.button.button != SDL_BUTTON_LEFT) break;
        if (onButton(box, e.button.x, e.button.y)) {
            box.tracking = box.pressed = true;
            paint(box);
        }
        break;
    case SDL_MOUSEMOTION:
        if (e.motion.windowID != id || !box.tracking) break;
        if (onButton(box, e.motion.x, e.motion.y) != box.pressed) {
            box.pressed = !box.pressed;
            paint(box);
        }
        break;
    case SDL_MOUSEBUTTONUP:
        if (e.button.windowID != id || e.button.button != SDL_BUTTON_LEFT || !box.tracking) break;
        box.tracking = box.pressed = false;
        paint(box);
        if (onButton(box, e.button.x, e.button.y)) return Outcome::Answered;
        break;
    default:
        break;
    }
    return Outcome::Running;
}

} // namespace

int messageBox(HWND owner, const char* text, const char* caption, unsigned type) {
    (void)owner; // the box is centred on the screen, as the dialog is
    if (!sdl::initSubsystem(SDL_INIT_VIDEO)) return 0;
    // On SDL's off-screen drivers nobody could ever answer the box.
    const char* driver = sdl::SDL_GetCurrentVideoDriver();
    if (!driver || !std::strcmp(driver, "offscreen") || !std::strcmp(driver, "dummy")) {
        sdl::quitSubsystem(SDL_INIT_VIDEO);
        return 0;
    }

    Box box;
    box.lines = splitLines(text ? text : "");
    box.errorMark = (type & 0xF0) == MB_ICONERROR;
    std::size_t longest = 0;
    for (const std::string& line : box.lines) longest = std::max(longest, line.size());
    const int textWidth = int(longest) * Font::kCellWidth;
    const int textHeight = int(box.lines.size()) * (Font::kCellHeight + kLineGap) - kLineGap;
    const int bodyHeight = std::max(textHeight, box.errorMark ? kMarkSize : 0);
    const int width =
        std::max(kMinimumWidth, 2 * kMargin + textWidth + (box.errorMark ? kMarkSize + 12 : 0));
    const int height = kMargin + bodyHeight + kMargin + kButtonHeight + 12;
    box.button = {(width - kButtonWidth) / 2, height - 12 - kButtonHeight,
                  (width + kButtonWidth) / 2, height - 12};
    box.pixels = Surface::colour(width, height);
    box.window = sdl::SDL_CreateWindow(caption ? caption : "", SDL_WINDOWPOS_CENTERED,
                                       SDL_WINDOWPOS_CENTERED, width, height, SDL_WINDOW_HIDDEN);
    if (!box.window) {
        sdl::quitSubsystem(SDL_INIT_VIDEO);
        return 0;
    }
    sdl::SDL_ShowWindow(box.window);
    sdl::SDL_RaiseWindow(box.window);
    // Without a window manager nobody hands out the keyboard focus.
    if (!host::windowManagerRunning(box.window)) sdl::SDL_SetWindowInputFocus(box.window);
    paint(box);

    Outcome outcome = Outcome::Running;
    while (outcome == Outcome::Running) {
        SDL_Event e;
        if (host::waitEvent(box.window, e, 100)) outcome = handle(box, e);
    }
    sdl::SDL_DestroyWindow(box.window);
    if (outcome == Outcome::Quit) {
        // The request was for the program, not just the box.
        SDL_Event quit{};
        quit.type = SDL_QUIT;
        sdl::SDL_PushEvent(&quit);
    }
    sdl::quitSubsystem(SDL_INIT_VIDEO);
    return IDOK;
}

} // namespace zavex::platform
