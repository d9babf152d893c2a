// The point, line and triangle entries of the software path start as
// wrappers: before the first primitive of a kind in a group the GPU must be
// idle, since the host rasteriser writes the same framebuffer the chip may
// still be drawing into. A wrapper finishes, draws through the picked proc
// and puts that proc in its own entry; the other kinds' entries go back to
// their wrappers.
//
// A primitive may hand parts of itself to another kind's entry: a face in
// polygon mode GL_LINE or GL_POINT draws its edges or corners through the
// line or point entry. Those parts belong to the face being drawn, whose
// wrapper has just prepared the buffers, so a wrapper reached inside
// another wrapper's draw neither prepares again nor puts the outer kind
// back behind its wrapper. Otherwise a face and its first edge would each
// re-arm the other, and every face of a group would finish the GPU (and
// present the front buffer) twice.
#pragma once

#include "opengl/swpipe/sw_vertex.h"

struct GLContext;

// The procs the pickers chose, kept behind the wrappers.
struct SwPickedPrimitiveProcs {
    SwPointProc point;
    SwLineProc line;
    SwTriangleProc triangle;
    // Nonzero while a wrapper draws its primitive through the picked proc.
    uint8_t drawing;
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
