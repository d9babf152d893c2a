// The second generation's triangle procedure for faces that are both
// filled, which the first generation installs as well.
#pragma once

#include "opengl/swpipe/sw_vertex.h"

struct GLContext;

// Completes the three vertices for what the fill reads (under flat shading
// only the provoking vertex needs its colours), then hands the triangle to
// the fill-triangle proc; no face test.
void gen2PrepPrimitiveColors(GLContext* context, const SwVertex* a, const SwVertex* b, const SwVertex* c);
