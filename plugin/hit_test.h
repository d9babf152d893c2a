// Hit testing: while render flag 0x1000 is on, primitives are transformed
// and clipped in software, mapped to window pixels and tested against the
// host's hit region instead of being drawn.
#pragma once

#include <cstdint>

#include "plugin/gfx_window.h"

// Triangulates the fence polygon given as `count` indices into the region's
// points, appending to the window's fence triangles.
void TriangulateFence(GfxWindow* w, const HitRegion* region, const int32_t* indices, int32_t count);
// Whether (x, y) lies in one of the window's fence triangles.
bool PointInFence(const GfxWindow* w, const HitRegion* region, int32_t x, int32_t y);
// Whether (x, y) lies in the triangle, edges included; works on copies.
bool PointInTriangle(IPoint2 p0, IPoint2 p1, IPoint2 p2, int32_t x, int32_t y);
// Whether the segment meets an edge of the window's fence.
bool SegmentCrossesFence(const GfxWindow* w, const HitRegion* region, int32_t xa, int32_t ya, int32_t xb,
                         int32_t yb);

// The drawing procedures while hit testing.
void ResetHitState(GfxWindow* w, const RECT* rect, int32_t withBackground);
void HitPolyline(GfxWindow* w, int32_t count, const IPoint3* points, const Point3* colors, int32_t closed,
                 const int32_t* edges);
void HitPolygon(GfxWindow* w, int32_t count, const IPoint3* points, const Point3* colors, const Point3* texCoords,
                int32_t units);
void HitStrip(GfxWindow* w, int32_t count, const IPoint3* points, const Point3* colors, const Point3* texCoords,
              int32_t units);

// The software roads that feed them: object-space polylines and polygons are
// clipped against the view volume, mapped with mapping A and handed to the
// window procedures.
void HitTestPolyline(GfxWindow* w, int32_t count, const Point3* points, int32_t closed, const int32_t* edges);
void HitTestPolygon(GfxWindow* w, int32_t count, const Point3* points);
