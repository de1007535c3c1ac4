// SPDX-License-Identifier: GPL-3.0-or-later
// Named shapes of a skin recipe: rounded polygons, circles, open lines and
// lettering, handed to cairo as paths. The window's outline is one of them,
// so the picture and the mask are drawn from the same geometry.
#pragma once

#include <cairo.h>

#include <string>
#include <vector>

struct Vertex {
    double x = 0, y = 0;
    double radius = 0; // corner rounding; 0 keeps the corner sharp
};

struct Contour {
    enum class Kind { kPolygon, kPolyline, kCircle } kind = Kind::kPolygon;
    std::vector<Vertex> points; // for a circle: one point, its radius the circle's
};

struct Shape {
    std::vector<Contour> contours;
};

// A closed rectangle with all four corners rounded by `radius`.
Contour roundedRect(double x, double y, double w, double h, double radius);

// The lettering of `text` as open strokes, the cap height `size` tall, its
// top left corner at (x, y). Letters outside the few the recipes need are
// refused through `missing` (set to the first one).
std::vector<Contour> lettering(double x, double y, double size, const std::string& text,
                               char& missing);

// The width the lettering of `text` takes at `size`, without its last gap.
double letteringWidth(double size, const std::string& text);

// Appends `shape` to the current path of `cr` (user space), each polygon
// corner rounded by its radius, shortened where two corners would overlap.
void appendShape(cairo_t* cr, const Shape& shape);
