#include "opengl/swpipe/first_primitive.h"

#include "opengl/shell/drawable_callbacks.h"
#include "opengl/shell/glcontext.h"

namespace {

SwPickedPrimitiveProcs& Picked(GLContext* c) { return c->swPicked; }

// Pending hardware commands are submitted and complete before the host
// touches the buffers; a drawable in the hooked mode also learns that its
// front buffer is about to be written.
void PrepareBuffers(GLContext* c) {
    if (c->backend.finish) c->backend.finish(c);
    if (c->drawBuffer == GL_FRONT || c->drawBuffer == GL_FRONT_AND_BACK) icdResolveDrawable(c->drawable);
}

void EntriesToWrappers(GLContext* c) {
    SwPipeState& s = c->sw;
    s.pointProc = s.firstPointProc = &swPointValidateFirst;
    s.lineProc = s.firstLineProc = &swLineValidateFirst;
    s.triangleProc = s.firstTriangleProc = &swTriangleValidateFirst;
}

}  // namespace

void swPointValidateFirst(GLContext* context, const SwVertex* a) {
    PrepareBuffers(context);
    const SwPointProc picked = Picked(context).point;
    EntriesToWrappers(context);
    if (!picked) return;
    context->sw.pointProc = picked;
    picked(context, a);
}

void swLineValidateFirst(GLContext* context, const SwVertex* a, const SwVertex* b) {
    PrepareBuffers(context);
    const SwLineProc picked = Picked(context).line;
    EntriesToWrappers(context);
    if (!picked) return;
    context->sw.lineProc = picked;
    picked(context, a, b);
}

void swTriangleValidateFirst(GLContext* context, const SwVertex* a, const SwVertex* b, const SwVertex* c) {
    PrepareBuffers(context);
    const SwTriangleProc picked = Picked(context).triangle;
    EntriesToWrappers(context);
    if (!picked) return;
    context->sw.triangleProc = picked;
    picked(context, a, b, c);
}

void swSetPickedPointProc(GLContext* context, SwPointProc proc) {
    Picked(context).point = proc;
    context->sw.pointProc = context->sw.firstPointProc = &swPointValidateFirst;
}

void swSetPickedLineProc(GLContext* context, SwLineProc proc) {
    Picked(context).line = proc;
    context->sw.lineProc = context->sw.firstLineProc = &swLineValidateFirst;
}

void swSetPickedTriangleProc(GLContext* context, SwTriangleProc proc) {
    Picked(context).triangle = proc;
    context->sw.triangleProc = context->sw.firstTriangleProc = &swTriangleValidateFirst;
}

void swResetPrimitiveEntries(GLContext* context) { EntriesToWrappers(context); }
