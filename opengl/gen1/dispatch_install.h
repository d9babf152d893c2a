// The first generation's two drawing paths as entry points: the hardware
// entries the installer puts into the context's own table and the host
// entries the remover puts back; the choice of the hardware vertex
// procedures; and, on the host path, whether the chip still rasterises the
// host pipeline's primitives and with which procedures.
#pragma once

#include <cstdint>

#include "opengl/gen1/vertex_formats.h"

struct GLContext;

// The installDispatch word: the hardware entries, unless a render-path
// selection has just written the vertex-path entries itself.
void gen1InstallDispatch(GLContext* context);
// The installDispatchExtensions word: the 32 glColor entries of the
// colour-form word; with `install` the table is handed over too.
void gen1InstallDispatchExtensions(GLContext* context, uint32_t install);
// Puts the host path back: host entries, the hub's validation, the host
// pipeline's vertex pickers.
void gen1RemoveDispatch(GLContext* context);
// The pickVertexProcs word on the hardware path: gather, texture-coordinate
// generation, the batch rows, and glBegin, glEnd and the array draws.
void gen1PickHardwareVertexProcs(GLContext* context);
// The batch-format row key of the state.
Gen1FormatKey gen1CurrentFormatKey(const GLContext* context);
// A bound texture on `unit` the chip's rasteriser cannot sample as the
// state asks: the render-path test of every unit.
bool gen1TextureNeedsHostRaster(const GLContext* context, uint32_t unit);
// The pickVertexPath word: 1 when the host rasteriser must draw the host
// pipeline's primitives (useHostRaster), 0 when the chip can.
uint32_t gen1PickRenderPath(GLContext* context);
// The pickVertexEmitter word: the table set in the high half, the inline
// emitter index in the low.
uint64_t gen1PickVertexEmitter(GLContext* context);
// The point, line and triangle pickers of the host pipeline's primitives.
void gen1PickPointProcs(GLContext* context);
void gen1PickLineProcs(GLContext* context);
void gen1PickTriangleProcs(GLContext* context);
