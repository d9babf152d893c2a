// The flush of the host vertex batch: what a vertex entry point runs when a
// group is full inside a primitive, the drawing steps glEnd shares with it,
// and the carry-over by mode that keeps a connected primitive connected
// across a flush.
#pragma once

#include "opengl/swpipe/sw_vertex.h"

struct GLContext;

// Flushes a full group inside an open primitive and keeps what the mode
// needs for the next one.
void swFlushBatch(GLContext* context);
// Draws the group: trivial rejection on the clip AND, the deferred stages
// and the user-plane rejection, the back end's array hook, then the
// sequential clipped or unclipped per-primitive proc of the mode.
void swDrawGroup(GLContext* context, SwVertexBatch* batch);
// Empties the group: no vertex, an empty clip OR and an all-ones clip AND.
void swResetGroup(SwVertexBatch* batch);
// True while a vertex program or vertex shader is enabled: the groups then
// take their clip positions and codes from the program.
bool swVertexProgramOn(const GLContext* context);
// Draws a group the program has run over: trivial rejection on the clip
// AND, the back end's array hook, then the sequential clipped or unclipped
// per-primitive proc. No deferred stage runs: the program gave every vertex
// its results, and its window position when the state needs one.
void swDrawProgramGroup(GLContext* context, SwVertexBatch* batch);

// The carry-over procs by mode.
extern const SwBatchProc swCarryOverTable[kSwModeCount];
void swCarryNone(GLContext* context, SwVertexBatch* batch);
void swCarryLast(GLContext* context, SwVertexBatch* batch);
void swCarryFirstAndLast(GLContext* context, SwVertexBatch* batch);
void swCarryLastTwo(GLContext* context, SwVertexBatch* batch);
