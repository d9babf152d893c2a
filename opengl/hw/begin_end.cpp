#include "opengl/hw/begin_end.h"

#include "opengl/core/draw_arrays.h"
#include "opengl/core/errors.h"
#include "opengl/dispatch/cell.h"
#include "opengl/shell/glcontext.h"

void hwBegin(GLenum mode) {
    GLContext* c = gcCurrentContext();
    if (c->beginState == kBeginInside) return gcSetError(GL_INVALID_OPERATION);
    if (mode > GL_POLYGON) return gcSetError(GL_INVALID_ENUM);
    if (c->beginState == kBeginNeedsValidation) {
        if (c->backend.validateState) c->backend.validateState(c);
    }
    c->beginState = kBeginInside;
}

void hwEnd() {
    GLContext* c = gcCurrentContext();
    if (c->beginState != kBeginInside) return gcSetError(GL_INVALID_OPERATION);
    c->beginState = kBeginOutsideValid;
}

void hwFillBeginEndDispatch(DispatchTable& table) {
    table.cells[kSlot_Begin] = dispCell(&hwBegin);
    table.cells[kSlot_End] = dispCell(&hwEnd);
}
