// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/skingen/paths.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

namespace {

// Lettering: each letter is a few strokes on a grid four units wide and six
// high, straight segments only, so the name reads as cut metal rather than
// as a borrowed font, and needs no font files at build time.
struct Letter {
    char c;
    double width;        // in grid units
    const char* strokes; // "x,y x,y|x,y x,y": '|' starts a new stroke
};

constexpr Letter kLetters[] = {
    {'A', 4, "0,6 2,0 4,6|0.7,4 3.3,4"},
    {'C', 4, "4,0 1,0 0,1 0,5 1,6 4,6"},
    {'D', 4, "0,0 3,0 4,1 4,5 3,6 0,6 0,0"},
    {'E', 4, "4,0 0,0 0,6 4,6|0,3 3,3"},
    {'F', 4, "4,0 0,0 0,6|0,3 3,3"},
    {'H', 4, "0,0 0,6|4,0 4,6|0,3 4,3"},
    {'I', 0, "0,0 0,6"},
    {'L', 4, "0,0 0,6 4,6"},
    {'M', 5, "0,6 0,0 2.5,3.5 5,0 5,6"},
    {'N', 4, "0,6 0,0 4,6 4,0"},
    {'O', 4, "1,0 3,0 4,1 4,5 3,6 1,6 0,5 0,1 1,0"},
    {'P', 4, "0,6 0,0 3,0 4,1 4,2 3,3 0,3"},
    {'R', 4, "0,6 0,0 3,0 4,1 4,2 3,3 0,3|2,3 4,6"},
    {'S', 4, "4,0 1,0 0,1 0,2 1,3 3,3 4,4 4,5 3,6 0,6"},
    {'T', 4, "0,0 4,0|2,0 2,6"},
    {'U', 4, "0,0 0,5 1,6 3,6 4,5 4,0"},
    {'V', 4, "0,0 2,6 4,0"},
    {'W', 5, "0,0 1.2,6 2.5,2 3.8,6 5,0"},
    {'X', 4, "0,0 4,6|4,0 0,6"},
    {'Y', 4, "0,0 2,3 4,0|2,3 2,6"},
    {'Z', 4, "0,0 4,0 0,6 4,6"},
    {'-', 3, "0,3 3,3"},
    {'.', 0, "0,6 0,6"},
    {' ', 2, ""},
};

constexpr double kGap = 2; // grid units between letters

const Letter* findLetter(char c) {
    c = char(std::toupper(static_cast<unsigned char>(c)));
    for (const Letter& l : kLetters)
        if (l.c == c) return &l;
    return nullptr;
}

double dot(double ax, double ay, double bx, double by) {
    return ax * bx + ay * by;
}

// One rounded corner at v between the neighbours a and b: a line to where
// the arc starts, then the arc. Sharp when the radius is 0 or the edges run
// straight on.
void appendCorner(cairo_t* cr, const Vertex& a, const Vertex& v, const Vertex& b) {
    double ax = a.x - v.x, ay = a.y - v.y, bx = b.x - v.x, by = b.y - v.y;
    double la = std::hypot(ax, ay), lb = std::hypot(bx, by);
    if (v.radius <= 0 || la == 0 || lb == 0) {
        cairo_line_to(cr, v.x, v.y);
        return;
    }
    ax /= la, ay /= la, bx /= lb, by /= lb;
    double angle = std::acos(std::clamp(dot(ax, ay, bx, by), -1.0, 1.0));
    if (angle < 1e-6 || angle > M_PI - 1e-6) {
        cairo_line_to(cr, v.x, v.y);
        return;
    }
    double half = angle / 2;
    // Never let a corner take more than half of either edge.
    double cut = std::min(v.radius / std::tan(half), std::min(la, lb) / 2);
    double radius = cut * std::tan(half);
    double mx = ax + bx, my = ay + by, ml = std::hypot(mx, my);
    double reach = radius / std::sin(half);
    double cx = v.x + mx / ml * reach, cy = v.y + my / ml * reach;
    double start = std::atan2(v.y + ay * cut - cy, v.x + ax * cut - cx);
    double end = std::atan2(v.y + by * cut - cy, v.x + bx * cut - cx);
    // Turning clockwise on screen (y down) is a growing angle in cairo.
    double turn = (v.x - a.x) * (b.y - v.y) - (v.y - a.y) * (b.x - v.x);
    if (turn > 0)
        cairo_arc(cr, cx, cy, radius, start, end);
    else
        cairo_arc_negative(cr, cx, cy, radius, start, end);
}

} // namespace

Contour roundedRect(double x, double y, double w, double h, double radius) {
    Contour c;
    c.points = {{x, y, radius}, {x + w, y, radius}, {x + w, y + h, radius}, {x, y + h, radius}};
    return c;
}

double letteringWidth(double size, const std::string& text) {
    double unit = size / 6, width = 0;
    for (char c : text)
        if (const Letter* l = findLetter(c)) width += (l->width + kGap) * unit;
    return text.empty() ? 0 : width - kGap * unit;
}

std::vector<Contour> lettering(double x, double y, double size, const std::string& text,
                               char& missing) {
    std::vector<Contour> out;
    double unit = size / 6;
    missing = 0;
    for (char c : text) {
        const Letter* l = findLetter(c);
        if (!l) {
            missing = c;
            return {};
        }
        const char* p = l->strokes;
        Contour stroke;
        stroke.kind = Contour::Kind::kPolyline;
        while (*p) {
            if (*p == '|') {
                out.push_back(stroke);
                stroke.points.clear();
                ++p;
                continue;
            }
            if (*p == ' ') {
                ++p;
                continue;
            }
            char* next = nullptr;
            double gx = std::strtod(p, &next);
            double gy = std::strtod(next + 1, &next);
            stroke.points.push_back({x + gx * unit, y + gy * unit, 0});
            p = next;
        }
        if (!stroke.points.empty()) out.push_back(stroke);
        x += (l->width + kGap) * unit;
    }
    return out;
}

void appendShape(cairo_t* cr, const Shape& shape) {
    for (const Contour& c : shape.contours) {
        const auto& p = c.points;
        if (p.empty()) continue;
        cairo_new_sub_path(cr);
        switch (c.kind) {
        case Contour::Kind::kCircle:
            cairo_arc(cr, p[0].x, p[0].y, p[0].radius, 0, 2 * M_PI);
            cairo_close_path(cr);
            break;
        case Contour::Kind::kPolyline:
            cairo_move_to(cr, p[0].x, p[0].y);
            for (std::size_t i = 1; i < p.size(); ++i) cairo_line_to(cr, p[i].x, p[i].y);
            // A single point is a dot: give round caps something to draw.
            if (p.size() == 1) cairo_line_to(cr, p[0].x, p[0].y);
            break;
        case Contour::Kind::kPolygon:
            for (std::size_t i = 0; i < p.size(); ++i)
                appendCorner(cr, p[(i + p.size() - 1) % p.size()], p[i], p[(i + 1) % p.size()]);
            cairo_close_path(cr);
            break;
        }
    }
}
