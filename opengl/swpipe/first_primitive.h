// The point, line and triangle entries of the software path start as
// wrappers: before the first primitive of a kind in a group the GPU must be
// idle, since the host rasteriser writes the same framebuffer the chip may
// still be drawing into. A wrapper finishes, draws through the picked proc
// and puts that proc in its own entry; the other kinds' entries go back to
// their wrappers.
#pragma once

#include "opengl/swpipe/sw_vertex.h"

struct GLContext;

// The procs the pickers chose, kept behind the wrappers.
struct SwPickedPrimitiveProcs {
    SwPointProc point;
    SwLineProc line;
    SwTriangleProc triangle;
};

void swPointValidateFirst(GLContext* context, const SwVertex* a);
void swLineValidateFirst(GLContext* context, const SwVertex* a, const SwVertex* b);
void swTriangleValidateFirst(GLContext* context, const SwVertex* a, const SwVertex* b, const SwVertex* c);

// For the pickers: keeps the chosen proc and sets the entry to its wrapper.
void swSetPickedPointProc(GLContext* context, SwPointProc proc);
void swSetPickedLineProc(GLContext* context, SwLineProc proc);
void swSetPickedTriangleProc(GLContext* context, SwTriangleProc proc);
// For the per-primitive procs at the end of every group: all three entries
// back to their wrappers.
void swResetPrimitiveEntries(GLContext* context);
