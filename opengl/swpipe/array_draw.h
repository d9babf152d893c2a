// The host path's array draws: the range transform that gives the fetched
// vertices their clip positions and frustum codes, and the render procs
// that finish the run through the deferred stages and hand it to the
// per-primitive procs (sequential or indexed) of its mode.
#pragma once

#include "opengl/swpipe/sw_vertex.h"

struct GLContext;

// Clip position, SizeCode, the clip flag and frustum codes of each fetched
// vertex, the batch's clip OR and AND (an array draw starts from an empty
// group), through the batch's range-transform table for the array's
// position size (the x87 forms before any picker ran).
void swClipTransformRange(GLContext* context, SwVertexBatch* batch);
// Clip codes of the user planes come with the deferred stages.
void swUserClipRangeLater(GLContext* context, SwVertexBatch* batch);
// The render procs by mode, for the batch's run and for an index list.
extern const SwBatchProc swRenderArrayProcs[kSwModeCount];
extern const SwIndexedProc swRenderIndexedProcs[kSwModeCount];
