// Marker shapes and host-coordinate slots. The marker outlines are window
// polylines, so while hit testing they are tested like any other line.
#include "plugin/window_lines.h"

#include <algorithm>
#include <cstdint>
#include <new>

// Builds marker outlines around a point, held to the viewport edges, and turns host points, whose
// y runs down, into window points for the window's drawing methods. Marker shapes go out through
// DrawWindowPolyline. Host lists are first converted into a scratch buffer that the window owns
// and this function enlarges. Growing it discards the old points and frees the old array, so a
// pointer into the scratch lasts only until the next growth. On failure the old buffer stays in
// place and the draw is dropped.
bool EnsureScratch(GfxWindow* w, int32_t count) {
    if (count <= w->scratch.capacity) return true;
    if (count < 0) return false;
    auto* grown = new (std::nothrow) IPoint3[static_cast<size_t>(count)];
    if (!grown) return false;
    delete[] w->scratch.points;
    w->scratch.points = grown;
    w->scratch.capacity = count;
    return true;
}

// Takes the same parameters as DrawWindowPolylineUnlessColored but draws nothing; its one effect
// is the context switch.
void MakeCurrentOnly(GfxWindow* w, int32_t, const IPoint3*, const Point3*, int32_t, const int32_t*) {
    MakeCurrent(w);
}

// A list with colours is not drawn here, though the window still becomes current.
void DrawWindowPolylineUnlessColored(GfxWindow* w, int32_t count, const IPoint3* points, const Point3* colors,
                                     int32_t closed, const int32_t* edges) {
    MakeCurrent(w);
    if (!colors) DrawWindowPolylineGL(w, count, points, colors, closed, edges);
}

namespace {

// The viewport's edges, used as inclusive limits for marker points.
struct Edges {
    int32_t l, t, r, b;
};

// Marker arithmetic saturates: a host point near the ends of the int range
// gives a clamped outline, never a wrapped one.
int32_t S(int32_t v, int32_t d) {
    return static_cast<int32_t>(std::clamp<int64_t>(int64_t{v} + d, INT32_MIN, INT32_MAX));
}
// The sum is formed in 64 bits, so two large coordinates cannot overflow. The half is cut toward
// zero: 10 and 7 give 8.
int32_t Mid(int32_t a, int32_t b) { return static_cast<int32_t>((int64_t{a} + b) / 2); }
// Host y (down from the viewport top) to window y (up from the bottom).
int32_t FlipY(int32_t bottom, int32_t y) {
    return static_cast<int32_t>(std::clamp<int64_t>(int64_t{bottom} - y, INT32_MIN, INT32_MAX));
}

// The point list lives until the call returns, so DrawWindowPolyline gets a pointer that is valid
// just for the call.
void Shape(GfxWindow* w, std::initializer_list<IPoint3> points, int32_t closed) {
    w->DrawWindowPolyline(static_cast<int32_t>(points.size()), points.begin(), nullptr, closed, nullptr);
}

// h is half the side: at x = 100 with h = 3 the box runs from 97 to 103. If the viewport starts at
// 98, the left side moves there, so a cut box still has a closed outline.
void Box(GfxWindow* w, const Edges& v, int32_t x, int32_t y, int32_t z, int32_t h) {
    const int32_t l = std::max(S(x, -h), v.l), r = std::min(S(x, h), v.r);
    const int32_t t = std::max(S(y, -h), v.t), b = std::min(S(y, h), v.b);
    Shape(w, {{r, t, z}, {l, t, z}, {l, b, z}, {r, b, z}}, 1);
}

void Plus(GfxWindow* w, const Edges& v, int32_t x, int32_t y, int32_t z) {
    Shape(w, {{std::max(S(x, -3), v.l), y, z}, {std::min(S(x, 3), v.r), y, z}}, 0);
    Shape(w, {{x, std::max(S(y, -3), v.t), z}, {x, std::min(S(y, 3), v.b), z}}, 0);
}

void Cross(GfxWindow* w, const Edges& v, int32_t x, int32_t y, int32_t z) {
    // An arm end outside the viewport falls back to the centre.
    auto end = [&](int32_t ex, int32_t ey) {
        const bool outside = ex < v.l || ex > v.r || ey < v.t || ey > v.b;
        return outside ? IPoint3{x, y, z} : IPoint3{ex, ey, z};
    };
    // Limiting x and y separately would bend a diagonal arm, so an end is kept whole or dropped to
    // the centre.
    Shape(w, {end(S(x, -3), S(y, -3)), end(S(x, 3), S(y, 3))}, 0);
    Shape(w, {end(S(x, 3), S(y, -3)), end(S(x, -3), S(y, 3))}, 0);
}

// An eight-point outline. With x = 100 and r = 4 the outer points are 96 and 104. The diagonal
// ones start at the midpoints 98 and 102 and move one pixel outwards to 97 and 103, which rounds
// the shape.
void Circle(GfxWindow* w, const Edges& v, int32_t x, int32_t y, int32_t z, int32_t r) {
    const int32_t xl = std::max(S(x, -r), v.l), xr = std::min(S(x, r), v.r);
    const int32_t yt = std::max(S(y, -r), v.t), yb = std::min(S(y, r), v.b);
    const int32_t xa = std::max(S(Mid(x, xl), -1), v.l), xb = std::min(S(Mid(x, xr), 1), v.r);
    const int32_t ya = std::max(S(Mid(y, yt), -1), v.t), yc = std::min(S(Mid(y, yb), 1), v.b);
    Shape(w, {{xl, y, z}, {xa, yc, z}, {x, yb, z}, {xb, yc, z}, {xr, y, z}, {xb, ya, z}, {x, yt, z}, {xa, ya, z}}, 1);
}

void Triangle(GfxWindow* w, const Edges& v, int32_t x, int32_t y, int32_t z, int32_t s) {
    // The base lies one pixel further from the centre than the tip: for y = 50 and s = 4 it is at
    // 45 and the tip at 54, which is upwards in window coordinates.
    const int32_t base = std::max(S(y, -s - 1), v.t);
    Shape(w, {{std::max(S(x, -s), v.l), base, z}, {std::min(S(x, s), v.r), base, z}, {x, std::min(S(y, s), v.b), z}},
          1);
}

void Diamond(GfxWindow* w, const Edges& v, int32_t x, int32_t y, int32_t z, int32_t s) {
    Shape(w,
          {{std::max(S(x, -s), v.l), y, z}, {x, std::min(S(y, s), v.b), z}, {std::min(S(x, s), v.r), y, z},
           {x, std::max(S(y, -s), v.t), z}},
          1);
}

// Three short horizontal lines, one above the other. At a viewport edge two of them fall on the
// same row.
void Dot(GfxWindow* w, const Edges& v, int32_t x, int32_t y, int32_t z) {
    for (int32_t row : {std::max(S(y, -1), v.t), y, std::min(S(y, 1), v.b)})
        Shape(w, {{std::min(S(x, 1), v.r), row, z}, {std::max(S(x, -1), v.l), row, z}}, 0);
}

}  // namespace

void GfxWindow::DrawWindowMarker(const IPoint3* at, int32_t type) {
    if (!at) return;
    const Edges v = {viewportLeft, viewportTop, viewportRight, viewportBottom};
    const int32_t x = at->x, y = at->y, z = at->z;
    switch (type) {
    // A segment one pixel long, whose end is not held to the viewport.
    case 0: Shape(this, {{x, y, z}, {x, S(y, 1), z}}, 0); break;
    // Types that share a shape differ in the size passed last; a box, for example, has half-sides
    // of 3, 2 or 6. An unknown type draws nothing.
    case 1: Box(this, v, x, y, z, 3); break;
    case 9: Box(this, v, x, y, z, 2); break;
    case 5: Box(this, v, x, y, z, 6); break;
    case 2: Plus(this, v, x, y, z); break;
    case 3:
        Plus(this, v, x, y, z);
        Cross(this, v, x, y, z);
        break;
    case 4: Cross(this, v, x, y, z); break;
    case 6: Circle(this, v, x, y, z, 4); break;
    case 10: Circle(this, v, x, y, z, 3); break;
    case 7: Triangle(this, v, x, y, z, 4); break;
    case 11: Triangle(this, v, x, y, z, 2); break;
    case 8: Diamond(this, v, x, y, z, 4); break;
    case 12: Diamond(this, v, x, y, z, 2); break;
    case 13:
    case 14: Dot(this, v, x, y, z); break;
    default: break;
    }
}

void GfxWindow::DrawHostMarker(const IPoint3* at, int32_t type) {
    if (!at) return;
    // Only y changes: with the viewport bottom at 480, host y 10 becomes 470. The marker is then
    // built in window coordinates, so its shape is not flipped again.
    const IPoint3 flipped = {at->x, FlipY(viewportBottom, at->y), at->z};
    DrawWindowMarker(&flipped, type);
}

namespace {

// Host points to window points in the scratch; a closed list with codes has
// its first point written once more behind the last, so room for count + 1.
const IPoint3* HostToScratch(GfxWindow* w, int32_t count, const IPoint3* points) {
    // INT32_MAX is refused before count + 1 could overflow. Null tells the caller to draw nothing.
    if (!points || count <= 0 || count == INT32_MAX || !EnsureScratch(w, count + 1)) return nullptr;
    for (int32_t i = 0; i < count; ++i)
        w->scratch.points[i] = {points[i].x, FlipY(w->viewportBottom, points[i].y), points[i].z};
    return w->scratch.points;
}

}  // namespace

// Colours, edges and the closed flag pass through unchanged; only the points are converted.
void GfxWindow::DrawHostPolyline(int32_t count, const IPoint3* points, const Point3* colors, int32_t closed,
                                 const int32_t* edges) {
    if (const IPoint3* p = HostToScratch(this, count, points)) DrawWindowPolyline(count, p, colors, closed, edges);
}

void GfxWindow::DrawHostPolygon(int32_t count, const IPoint3* points, const Point3* colors, const Point3* texCoords,
                                int32_t units) {
    if (const IPoint3* p = HostToScratch(this, count, points)) DrawWindowPolygon(count, p, colors, texCoords, units);
}

// The position is converted as a list of one point, so a null position is refused by the same
// test.
void GfxWindow::DrawHostText(const IPoint3* at, const char* text) {
    if (const IPoint3* p = HostToScratch(this, 1, at)) DrawWindowText(p, text);
}
