// The per-vertex work a group of the batch gets in bulk when it is flushed:
// each stage walks the group's unprocessed vertices in one loop and sets its
// data-valid bit. The runner, chosen by the group's size mask, runs the
// stages the context's VertexNeeds word asks for.
#pragma once

#include "opengl/swpipe/sw_vertex.h"

struct GLContext;
struct SwInPrimitiveProcs;

// Runners by size mask (entry 1 two-, 2-3 three-, 4-7 four-component).
extern const SwBatchProc swDeferredStageTable[kSwSizeMaskCount];
extern const SwBatchProc swDeferredStageTablePn[kSwSizeMaskCount];
void swRunDeferredStagesXy(GLContext* context, SwVertexBatch* batch);
void swRunDeferredStagesXyz(GLContext* context, SwVertexBatch* batch);
void swRunDeferredStagesXyzw(GLContext* context, SwVertexBatch* batch);
void swRunDeferredStagesPnXy(GLContext* context, SwVertexBatch* batch);
void swRunDeferredStagesPnXyz(GLContext* context, SwVertexBatch* batch);
void swRunDeferredStagesPnXyzw(GLContext* context, SwVertexBatch* batch);

// The stages.
void swEyeTransform2(GLContext* context, SwVertexBatch* batch);
void swEyeTransform3(GLContext* context, SwVertexBatch* batch);
void swEyeTransform4(GLContext* context, SwVertexBatch* batch);
void swUserClipCodes(GLContext* context, SwVertexBatch* batch);
void swWindowCoords(GLContext* context, SwVertexBatch* batch);
void swWindowCoordsSse(GLContext* context, SwVertexBatch* batch);
void swTransformNormals(GLContext* context, SwVertexBatch* batch);
void swTransformNormalsNormalize(GLContext* context, SwVertexBatch* batch);
void swTransformNormalsRescale(GLContext* context, SwVertexBatch* batch);
void swFogLinearDepth(GLContext* context, SwVertexBatch* batch);
void swFogLinearCoord(GLContext* context, SwVertexBatch* batch);
void swFogExpDepth(GLContext* context, SwVertexBatch* batch);
void swFogExpCoord(GLContext* context, SwVertexBatch* batch);
void swFogExp2Depth(GLContext* context, SwVertexBatch* batch);
void swFogExp2Coord(GLContext* context, SwVertexBatch* batch);
void swGenTexCoords(GLContext* context, SwVertexBatch* batch);
void swGenTexCoordsProjective(GLContext* context, SwVertexBatch* batch);
void swLightFront(GLContext* context, SwVertexBatch* batch);

// Lights the vertices stored since the last call with the material in
// force, before glMaterial or a colour-material change inside glBegin/glEnd.
void swFinishPendingVertices(GLContext* context);
// The in-primitive record the vertex-proc pickers give the state core: its
// material procedure finishes the pending vertices.
extern const SwInPrimitiveProcs swInPrimitiveProcs;
