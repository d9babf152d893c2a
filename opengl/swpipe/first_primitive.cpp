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

// The wrapper's part before its draw: the buffers are prepared, unless
// another wrapper is drawing its primitive (a face handing its edges or
// corners on): that wrapper's preparation stands, and the entries stay as
// it left them. True for the outer wrapper, which alone re-arms the others.
bool Arm(GLContext* c) {
    if (Picked(c).drawing) return false;
    PrepareBuffers(c);
    return true;
}

}  // namespace

void swPointValidateFirst(GLContext* context, const SwVertex* a) {
    const bool outer = Arm(context);
    const SwPointProc picked = Picked(context).point;
    if (outer) EntriesToWrappers(context);
    if (!picked) return;
    context->sw.pointProc = picked;
    Picked(context).drawing = 1;
    picked(context, a);
    if (outer) Picked(context).drawing = 0;
}

void swLineValidateFirst(GLContext* context, const SwVertex* a, const SwVertex* b) {
    const bool outer = Arm(context);
    const SwLineProc picked = Picked(context).line;
    if (outer) EntriesToWrappers(context);
    if (!picked) return;
    context->sw.lineProc = picked;
    Picked(context).drawing = 1;
    picked(context, a, b);
    if (outer) Picked(context).drawing = 0;
}

void swTriangleValidateFirst(GLContext* context, const SwVertex* a, const SwVertex* b, const SwVertex* c) {
    const bool outer = Arm(context);
    const SwTriangleProc picked = Picked(context).triangle;
    if (outer) EntriesToWrappers(context);
    if (!picked) return;
    context->sw.triangleProc = picked;
    Picked(context).drawing = 1;
    picked(context, a, b, c);
    if (outer) Picked(context).drawing = 0;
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
