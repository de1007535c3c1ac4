// How long the X server takes to shape a window of the viewer's size with a
// detailed outline, two ways: the rectangles sent in request-sized pieces
// (one set, then unions), and a one-bit pixmap they are painted into (what
// the viewer does). The outline is a checkerboard of ROWS rows, the most
// rectangles a mask of that many rows can make.
//
// usage: shape_bench [ROWS] [TURNS]   (on an X server: DISPLAY, or Xvfb)
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr int kWidth = 517, kHeight = 288; // the viewer's skin and mask

std::vector<XRectangle> checkerboard(int rows) {
    std::vector<XRectangle> r;
    for (int y = 0; y < rows; ++y)
        for (int x = y & 1; x < kWidth; x += 2) r.push_back({short(x), short(y), 1, 1});
    return r;
}

void shapeInPieces(Display* d, Window w, std::vector<XRectangle>& rects) {
    // A request holds its header (4 words) and two words a rectangle.
    const std::size_t piece = std::size_t(XMaxRequestSize(d) - 4) / 2;
    for (std::size_t at = 0; at < rects.size(); at += piece) {
        const int n = int(std::min(piece, rects.size() - at));
        XShapeCombineRectangles(d, w, ShapeBounding, 0, 0, rects.data() + at, n,
                                at == 0 ? ShapeSet : ShapeUnion, YXBanded);
    }
}

void shapeByPixmap(Display* d, Window w, std::vector<XRectangle>& rects) {
    Pixmap p = XCreatePixmap(d, w, kWidth, kHeight, 1);
    GC gc = XCreateGC(d, p, 0, nullptr);
    XSetForeground(d, gc, 0);
    XFillRectangle(d, p, gc, 0, 0, kWidth, kHeight);
    XSetForeground(d, gc, 1);
    XFillRectangles(d, p, gc, rects.data(), int(rects.size()));
    XShapeCombineMask(d, w, ShapeBounding, 0, 0, p, ShapeSet);
    XFreeGC(d, gc);
    XFreePixmap(d, p);
}

} // namespace

int main(int argc, char** argv) {
    const int rows = argc > 1 ? std::clamp(std::atoi(argv[1]), 1, kHeight) : kHeight;
    const int turns = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        std::fprintf(stderr, "shape_bench: no X display\n");
        return 1;
    }
    Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, kWidth, kHeight, 0, 0, 0);
    XMapWindow(d, w);
    XSync(d, False);
    std::vector<XRectangle> rects = checkerboard(rows);
    using Clock = std::chrono::steady_clock;
    auto time = [&](void (*shape)(Display*, Window, std::vector<XRectangle>&)) {
        const Clock::time_point start = Clock::now();
        for (int t = 0; t < turns; ++t) {
            shape(d, w, rects);
            XSync(d, False);
        }
        return std::chrono::duration<double, std::milli>(Clock::now() - start).count() / turns;
    };
    const double pieces = time(shapeInPieces), pixmap = time(shapeByPixmap);
    std::printf("%d rows, %zu rectangles: in pieces %.1f ms, by pixmap %.1f ms a shaping\n", rows,
                rects.size(), pieces, pixmap);
    XCloseDisplay(d);
    return 0;
}
