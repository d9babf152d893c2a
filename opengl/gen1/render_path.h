// What the first generation's render-path selection offers the back-end
// base: the hand-over of an open primitive to the host vertex pipeline.
#pragma once

struct GLContext;

// Moves the buffered vertices of the open primitive to the host pipeline and
// puts the generic glBegin into the back-end table's glBegin cell, so the
// rest of the primitive (and the next glBegin) goes the host's way.
void hwMoveVerticesToSoftwarePipeline(GLContext* context);
