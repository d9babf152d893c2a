// The window's software transform: object space to clip space through the
// combined transform, clip codes, the edge-clipping step, and the two window
// mappings (A with y up, B with y down).
#pragma once

#include <cstdint>

#include "plugin/gfx_window.h"

// A Matrix3 as a 4 x 4 row-vector matrix (fourth column 0, 0, 0, 1).
void ExtendMatrix(const Matrix3& m, float out[16]);
// out = a x b for 4 x 4 row-vector matrices (out may not alias a or b).
void MultiplyMatrices(const float a[16], const float b[16], float out[16]);

// Rebuilds the combined transform (object transform x projection) when stale.
void RebuildCombined(GfxWindow* w);
// The clip-space image of an object point under the combined transform.
ClipPoint ToClipSpace(GfxWindow* w, const Point3& p);
// The planes a clip-space point lies strictly beyond.
uint32_t ClipCodesOf(const ClipPoint& c);
// Signed distance of a clip-space point from the plane of one clip code
// (positive inside).
float PlaneDistance(uint32_t code, const ClipPoint& c);
// The point where the edge p-q meets the plane of `code`; the callers pass
// edges whose ends lie on different sides.
void ClipEdge(uint32_t code, const ClipPoint& p, const ClipPoint& q, ClipPoint* out);
// Rounds to the nearest integer, ties to even; out-of-range values saturate.
int32_t RoundToWindow(double v);
// Window mappings A and B for the viewport at (x, y) of w x h pixels.
void SetViewportMappings(GfxWindow* win, int32_t x, int32_t y, int32_t w, int32_t h);
// A clip-space point through mapping A, in window pixels (y up), with the
// depth in window units.
IPoint3 MapToWindowA(const GfxWindow* w, const ClipPoint& c);
