#include "opengl/hw/begin_end.h"

#include "opengl/core/draw_arrays.h"
#include "opengl/core/errors.h"
#include "opengl/dispatch/cell.h"
#include "opengl/shell/glcontext.h"

void hwBegin(GLenum mode) {
    GLContext* c = gcCurrentContext();
    if (c->beginState == kBeginInside) return gcSetError(kGlInvalidOperation);
    if (mode > kGlPolygonMode) return gcSetError(kGlInvalidEnum);
    if (c->beginState == kBeginNeedsValidation) {
        if (c->backend.validateState) c->backend.validateState(c);
    }
    c->beginState = kBeginInside;
}

void hwEnd() {
    GLContext* c = gcCurrentContext();
    if (c->beginState != kBeginInside) return gcSetError(kGlInvalidOperation);
    c->beginState = kBeginOutsideValid;
}

void hwFillBeginEndDispatch(DispatchTable& table) {
    table.cells[kSlot_Begin] = dispCell(&hwBegin);
    table.cells[kSlot_End] = dispCell(&hwEnd);
}
