// Window-coordinate drawing: the procedures the render flags install for
// window polylines and text, the marker shapes, and the host-coordinate
// slots that turn y around before handing points on.
#pragma once

#include <cstdint>

#include "plugin/gfx_window.h"

// Grows the window's scratch to at least `count` points; false when it cannot.
bool EnsureScratch(GfxWindow* w, int32_t count);

// With the z-buffer flag, window polylines only make the context current.
void MakeCurrentOnly(GfxWindow* w, int32_t count, const IPoint3* points, const Point3* colors, int32_t closed,
                     const int32_t* edges);
void DrawWindowPolylineGL(GfxWindow* w, int32_t count, const IPoint3* points, const Point3* colors, int32_t closed,
                          const int32_t* edges);
void DrawWindowPolylineUnlessColored(GfxWindow* w, int32_t count, const IPoint3* points, const Point3* colors,
                                     int32_t closed, const int32_t* edges);
void DrawWindowTextGL(GfxWindow* w, const IPoint3* at, const char* text);
void ClearColorOnly(GfxWindow* w, const RECT* rect, int32_t withBackground);
void ClearColorAndDepth(GfxWindow* w, const RECT* rect, int32_t withBackground);
