/*
 * Keeps the GL error code, refuses calls made between glBegin and glEnd, marks state for later
 * validation and switches the context's dispatch table. Marks pile up in the context's validation
 * state until a validation pass clears them. The same beginState word holds both the inside-begin
 * mark and the needs-validation mark, so the two exclude each other.
 */
#include "opengl/core/errors.h"

#include "opengl/core/state_entry.h"

#include "opengl/dispatch/tables.h"
#include "opengl/shell/context_list.h"
#include "opengl/shell/glcontext.h"

bool gcRefuseInsideBegin(GLContext* context) {
    if (context->beginState != kBeginInside) return false;
    gcSetError(GL_INVALID_OPERATION);
    return true;
}

GLContext* gcStateContext() { return gcStateContextInline(); }

GroupBit gcGroupBit(uint32_t group) { return gcGroupBitInline(group); }

void gcSetError(GLenum code) {
    GLContext* context = gcCurrentContext();
    if (context && context->pendingError == 0) context->pendingError = code;
}

GLenum gcGetError() {
    GLContext* context = gcCurrentContext();
    if (!context) return 0;
    // Leaves an earlier pending code in place; the error recorded here is returned by the first
    // call after glEnd.
    if (context->beginState == kBeginInside) {
        gcSetError(GL_INVALID_OPERATION);
        return 0;
    }
    GLenum code = context->pendingError;
    context->pendingError = 0;
    return code;
}

void gcMarkGroup(GLContext* context, uint32_t group) { gcMarkGroupInline(context, group); }

void gcMarkGeneralChange(GLContext* context) {
    // Overwrites whatever beginState held, including kBeginInside.
    context->beginState = kBeginNeedsValidation;
    context->validation.dirtyGroups |= kDirtyGeneral;
    context->validation.stateChanged = 1;
}

void gcClearValidation(GLContext* context) {
    ValidationState& v = context->validation;
    // beginState is not reset here.
    v.pendingValidationCount = 0;
    v.dirtyGroups = 0;
    v.dirtyGroups2 = 0;
    v.transformDirty = 0;
    v.sub = SubDirtyWords{};
    v.stateChanged = 0;
}

void gcInstallDispatch(GLContext* context, const DispatchTable* table) {
    context->currentDispatch = table;
    auto* owner = static_cast<RenderingContextRecord*>(context->ws.owner);
    // The context's pointer is already updated, so an absent owner or callback skips just the
    // notification.
    if (owner && owner->setProcTable) owner->setProcTable(table);
}

const DispatchTable* gcCurrentDispatch() {
    GLContext* context = gcCurrentContext();
    return context ? context->currentDispatch : nullptr;
}

void gcInstallNoContextDispatch(GLContext* context) {
    if (context) context->currentDispatch = &dispNoContextTable;
}
