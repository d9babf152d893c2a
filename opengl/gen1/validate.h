// The first generation's validation pass while its hardware dispatch is
// installed, the test that sends the state to the host path, and the
// derivations the pass runs on every change of arrays, texture coordinates
// and transform-and-lighting outputs.
#pragma once

#include <cstdint>

struct GLContext;

// The validateState word on the hardware path: repeats until a pass ends
// without asking for another; every dirty word is 0 at its end.
void gen1ValidateState(GLContext* context);
// 1 when the state must go to the host path (and hostPathReason set), 0
// when the chip can draw it. Also computes unfilledSameBothSides and
// widePoints.
uint32_t gen1CheckHardwarePath(GLContext* context);
// The array path's active attribute list and its vertex-format word.
GLContext* gen1DeriveArraySources(GLContext* context);
// Per-unit texture-coordinate sources, then their outputs.
void gen1DeriveTexCoordSources(GLContext* context);
// The per-unit words of the matrix emitters from the sources.
void gen1DeriveTexCoordOutputs(GLContext* context, uint32_t* unitSources);
// The T&L output control words (registers 0x895 and 0x896).
void gen1DeriveTclOutputs(GLContext* context);
// noLightingInputs, unfilledPolygons, unfilledSameBothSides, widePoints.
void gen1DeriveDrawFlags(GLContext* context);
// Whether every raster-flag bit the state needs is one the chip's
// rasteriser supports.
bool gen1RasterFlagsSupported(const GLContext* context);
// Whether the ring the draws would hand the chip lies in host memory.
bool gen1RingIsLocal(const GLContext* context);
