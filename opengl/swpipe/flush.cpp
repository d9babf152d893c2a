#include "opengl/swpipe/flush.h"

#include "opengl/core/errors.h"
#include "opengl/shell/glcontext.h"

void gcFlush() {
    GLContext* c = gcStateContext();
    if (!c) return;
    // The first make-current installs the flush; a context that was never
    // current has nothing queued.
    if (c->backend.flushToFront) c->backend.flushToFront(c);
}
