// The vertex-program executor as the host vertex pipeline reaches it: the
// run of the current vertex program or vertex shader over a group of the
// vertex batch, the sizing of the vertices' side storage for the program's
// outputs, and the copy of the program's further current inputs into a
// vertex. The executor is the program front ends' and is not built yet:
// the shipped driver answers for it with "not available"
// (programs/interim.cpp).
#pragma once

#include "opengl/swpipe/sw_vertex.h"

struct GLContext;

// Runs the current program over the group's unprocessed vertices (first
// unprocessed, unprocessed count). Each vertex gets its clip position and
// the results the program outputs, its flags word the frustum codes, 0x20
// and the data-valid bits of what the program wrote, and its window
// position when the context's VertexNeeds word has 0x80; the codes are ORed
// into the batch's clip OR and ANDed into its clip AND.
// Without an executor no program output exists: the group's clip AND takes
// every clip bit, so nothing of it is drawn.
void swRunVertexProgramBatch(GLContext* context, SwVertexBatch* batch);
// Gives every vertex slot of the batch side storage of the size the current
// program's outputs need (words and bytes recorded in the vertex); the
// batch owns and frees it. Without an executor nothing is needed.
void swPrepareProgramVertices(GLContext* context);
// Copies the program's further current inputs into the vertex's side
// storage; the programmable attribute copiers call it last. Without an
// executor there are none.
void progSwLoadVertexInputs(GLContext* context, SwVertex* vertex);

// The BackendProcs vertex-program hook the host path's programmable picker
// calls first: fetches the bound program's state for the host run.
constexpr uint32_t kVertexProgramFetchBoundState = 8;
