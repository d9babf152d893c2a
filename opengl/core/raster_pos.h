// The raster position: one vertex kept in the context that glRasterPos runs
// through the per-vertex machinery (transform, clip test, window mapping,
// texture coordinates, lighting) so the pixel commands find it complete, and
// that glWindowPos writes directly in window coordinates.
#pragma once

#include <cstdint>

#include "opengl/swpipe/sw_vertex.h"

struct GLContext;

// Clip code of one vertex (also ORed into its flags); bits of 0x0FFF2000 mean
// outside the view volume or an enabled user clip plane.
using SwClipTestProc = uint32_t (*)(GLContext* context, SwVertex* vertex);
using SwVertexProc = void (*)(GLContext* context, SwVertex* vertex);
using SwLightVertexProc = void (*)(GLContext* context, SwVertex* vertex, uint32_t mask);
using RasterPosProc = void (*)(GLContext* context, const float* v);

constexpr uint32_t kRasterClipOutside = 0x0FFF2000;
// Flags word of the raster vertex by component count 2, 3, 4.
constexpr uint32_t kRasterFlags2 = 0x4020, kRasterFlags3 = 0x8020, kRasterFlags4 = 0xC020;

struct RasterState {
    SwVertex vertex;  // the raster vertex; gl.raster mirrors window, colour and validity
    // Software-pipeline words, by component class (2, 3, 4 components).
    SwClipTestProc clipTest[3];
    SwVertexProc windowCoords;
    SwVertexProc texCoordProcs[8];         // 0 when the unit needs none
    SwLightVertexProc lightVertex[3];      // 0 while lighting is off
    SwLightVertexProc lightingProc;        // the lighting procedure in force
    SwLightVertexProc lightingProcOneSided;
    uint32_t vertexProcessingMask;
};

// Raster-vertex defaults (context-state initialisation): valid at the window
// origin, clip w 1.
void gcInitRasterState(GLContext* context);

// The raster-position procedures (installed at first make-current).
void gcRasterPosProc2(GLContext* context, const float* v);
void gcRasterPosProc3(GLContext* context, const float* v);
void gcRasterPosProc4(GLContext* context, const float* v);
// The window-position procedures glWindowPos calls.
void gcWindowPosProc2(GLContext* context, const float* v);
void gcWindowPosProc3(GLContext* context, const float* v);

// GL_CURRENT_RASTER_POSITION: window x, y (in drawable coordinates), z and
// the clip-coordinate w.
void gcCurrentRasterPosition(const GLContext* context, float out[4]);
