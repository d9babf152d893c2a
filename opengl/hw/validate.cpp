#include "opengl/hw/backend.h"

#include "opengl/core/errors.h"
#include "opengl/shell/glcontext.h"

void hwValidateState(GLContext* context) {
    ValidationState& v = context->validation;
    v.pendingEmitGroups |= v.dirtyGroups;
    v.pendingEmitGroups2 |= v.dirtyGroups2;
    // Re-read the count after every proc: a proc may queue further groups
    // that belong to this same pass.
    for (uint32_t i = 0; i < v.pendingValidationCount && i < 32; ++i) v.pendingValidation[i](context);
    gcClearValidation(context);
}

void hwResetPatchListNone(GLContext*, uint32_t) {}
void hwApplyWindowPatchesNone(GLContext*, uint32_t, uint32_t, uint32_t) {}
