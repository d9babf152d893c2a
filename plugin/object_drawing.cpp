// Object-space drawing slots. While hit testing they feed the software
// roads of hit_test.cpp; their OpenGL roads (lines, markers, triangles,
// meshes) are not drawn yet and answer as a window that draws nothing.
#include <algorithm>
#include <cstring>

#include "plugin/gfx_window.h"
#include "plugin/hit_test.h"

namespace {
bool HitTesting(const GfxWindow* w) { return (w->effectiveFlags & kFlagHitTest) != 0; }
}  // namespace

void GfxWindow::DrawPolyline(int32_t count, const Point3* points, const Point3*, int32_t closed,
                             const int32_t* edges) {
    if (HitTesting(this)) DrawShadedPolyline(count, points, nullptr, closed, edges);
}

void GfxWindow::DrawShadedPolyline(int32_t count, const Point3* points, const Point3*, int32_t closed,
                                   const int32_t* edges) {
    if (HitTesting(this)) HitTestPolyline(this, count, points, closed, edges);
}

void GfxWindow::StartSegments() {}

void GfxWindow::DrawSegment(const Point3* points, int32_t code) {
    if (HitTesting(this)) DrawPolyline(2, points, nullptr, 0, &code);
}

void GfxWindow::EndSegments() {}

void GfxWindow::StartMarkers() {}

void GfxWindow::DrawMarker(const Point3* at, int32_t type) {
    if (!at || !HitTesting(this)) return;
    IPoint3 q = {0, 0, 0};
    if (TransformToWindow(*at, &q) == 0) DrawWindowMarker(&q, type);
}

void GfxWindow::EndMarkers() {}

void GfxWindow::DrawText(const Point3*, const char*) {}

void GfxWindow::DrawPolygon(int32_t count, const Point3* points, const Point3*, const Point3*, int32_t) {
    if (HitTesting(this)) HitTestPolygon(this, count, points);
}

void GfxWindow::DrawTriangleStrip(int32_t, const Point3*, const Point3*, const Point3*, int32_t) {}

void GfxWindow::StartTriangles() {}

void GfxWindow::DrawTriangleColored(const Point3* points, const Point3*) {
    if (HitTesting(this)) DrawPlainPolygon(3, points, nullptr, nullptr, 1);
}

void GfxWindow::DrawTriangleTextured(const Point3* points, const Point3*, const Point3*, int32_t) {
    if (HitTesting(this)) DrawPlainPolygon(3, points, nullptr, nullptr, 1);
}

void GfxWindow::DrawTriangleShaded(const Point3* points, const Point3*, const Point3*) {
    if (HitTesting(this)) DrawPlainPolygon(3, points, nullptr, nullptr, 1);
}

void GfxWindow::DrawTriangleFull(const Point3* points, const Point3*, const Point3*, const Point3*, int32_t) {
    if (HitTesting(this)) DrawPlainPolygon(3, points, nullptr, nullptr, 1);
}

void GfxWindow::DrawWireTriangle(const Point3* points, const int32_t* edges) {
    if (HitTesting(this)) DrawPolyline(3, points, nullptr, 1, edges);
}

void GfxWindow::DrawWireTriangleShaded(const Point3* points, const Point3* normals, const int32_t* edges) {
    if (!HitTesting(this) || !points) return;
    // A closed polyline writes its first point behind the last: copies with room for it.
    Point3 pointCopy[4] = {points[0], points[1], points[2], points[0]};
    Point3 normalCopy[4] = {};
    if (normals) std::copy(normals, normals + 3, normalCopy);
    DrawShadedPolyline(3, pointCopy, normals ? normalCopy : nullptr, 1, edges);
}

void GfxWindow::DrawMeshArrays(int32_t, int32_t, TabHdr*, MeshDoneProc) {}

void GfxWindow::DrawWireMesh(int32_t, const Point3*, int32_t, const WireFace*, uint32_t, const BitArray*,
                             const BitArray*, int32_t, int32_t, MeshDoneProc) {}
