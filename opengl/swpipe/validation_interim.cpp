// What the hub's validation pass asks of the pipeline, until the fog stage
// exists: nothing to derive and nothing to pick. Shipped and test builds
// alike, since no test watches these calls.
#include "opengl/swpipe/swpipe.h"

void swPickFogProcs(GLContext*) {}
