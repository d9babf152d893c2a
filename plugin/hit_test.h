// Hit testing: while render flag 0x1000 is on, primitives are transformed
// and clipped in software, mapped to window pixels and tested against the
// host's hit region instead of being drawn.
#pragma once

#include <cstdint>

#include "plugin/gfx_window.h"

// Whether (x, y) lies inside the window's fence by the even-odd rule, or on
// one of its edges. Visits only the edges that reach row y.
bool PointInFence(const GfxWindow* w, int32_t x, int32_t y);
// Whether the segment meets an edge of the window's fence.
bool SegmentCrossesFence(const GfxWindow* w, int32_t xa, int32_t ya, int32_t xb, int32_t yb);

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
