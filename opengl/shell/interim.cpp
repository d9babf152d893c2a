// The front-buffer bracket until the drawable buffers exist: no buffer
// needs preparing.
#include "opengl/shell/front_buffer.h"

void icdFrontBufferBeginAccess(DrawablePrivate*) {}
void icdFrontBufferEndAccess(DrawablePrivate*) {}
