// Line clipping of the host path: a segment with an end outside a clip
// plane is dropped when both ends lie outside one plane, else cut at the
// enabled user planes and then the frustum planes, with new ends from the
// context's clip vertex pool, projected, and handed to the context's line
// entry (whatever the render mode draws lines with).
#pragma once

#include "opengl/swpipe/sw_vertex.h"

struct GLContext;

// The line-segment procs, by shade model: both ends' colours, or the second
// end's (the provoking vertex) for both.
void swLineClipSmooth(GLContext* context, SwVertex* a, SwVertex* b);
void swLineClipFlat(GLContext* context, SwVertex* a, SwVertex* b);
// Clips the segment against the planes named in its ends' clip codes and
// draws what remains.
void swClipLine(GLContext* context, SwVertex* a, SwVertex* b);
