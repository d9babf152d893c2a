#include "opengl/hw/deferred_stream.h"

#include "opengl/shell/glcontext.h"

// No back end emits into the side buffer yet, so it stays empty: what is
// kept is the switching, which the depth-range code drives.
void hwBeginDeferredStream(GLContext* context) {
    context->deferredStreamBytes[0] = 1;
}

void hwEndDeferredStream(GLContext* context) {
    if (!context->deferredStreamBytes[0]) return;
    context->deferredStreamBytes[0] = 0;
    context->deferredStreamBytes[1] = 1;
}

void hwFlushDeferredStream(GLContext* context) {
    context->deferredStreamBytes[1] = 0;
}

void hwFinishDeferredStream(GLContext* context) {
    if (!context->deferredStreamBytes[0]) return;
    hwEndDeferredStream(context);
    hwFlushDeferredStream(context);
}

void hwFreeDeferredStream(GLContext* context) {
    if (context->deferredSideBuffer) context->ws.free(context->deferredSideBuffer);
    context->deferredSideBuffer = nullptr;
    context->deferredStreamBytes[0] = context->deferredStreamBytes[1] = 0;
}
