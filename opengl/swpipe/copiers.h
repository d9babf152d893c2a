// What every vertex the host path stores takes of the current attributes:
// only what the state in force reads. The copier is picked with the vertex
// procs and kept in the batch.
#pragma once

#include <cstdint>

#include "opengl/swpipe/sw_vertex.h"

struct GLContext;

// The fixed copiers by index: normal 1, fog coordinate 2, colour 4 (or 8
// with the secondary colour), unit 0's coordinates 12 (24 with unit 1's).
// Entry 0 copies nothing.
constexpr uint32_t kSwCopierCount = 36;
SwCopierProc swAttributeCopier(uint32_t index);
// The fixed entry, then every unit of the batch's list (marking a q other
// than 1 in the batch's projective bytes).
void swCopyAttributesUnits(GLContext* context, SwVertex* vertex);
// The fixed entry, then the vertex-unit weights.
void swCopyAttributesBlend(GLContext* context, SwVertex* vertex);
// Only the weights and the second stream's position and normal.
void swCopyVertexWeights(GLContext* context, SwVertex* vertex);
void swCopyAttributesUnitsBlend(GLContext* context, SwVertex* vertex);
// The programmable path's copiers: the fixed entry (with the weights in the
// second form), every listed unit, then the program's capture hook.
void swCopyAttributesProgram(GLContext* context, SwVertex* vertex);
void swCopyAttributesProgramWeights(GLContext* context, SwVertex* vertex);

// Sets the batch's copier, copier index and unit list for the current state.
void swPickAttributeCopier(GLContext* context, SwVertexBatch* batch);

// The texture units the host path carries per vertex: the limit, at most
// the vertex's eight coordinate sets.
uint32_t swTextureUnitCount(const GLContext* context);
// Mask of the units whose texture resolved at the last validation: a unit
// with a target on but no complete texture samples nothing, so its
// coordinates are neither copied nor transformed.
uint32_t swUnitsInUse(const GLContext* context);

// The chip generation of the context's drawable (the context's own without one).
uint32_t swGeneration(const GLContext* context);
