#include "opengl/hw/backend.h"

#include <algorithm>

#include "opengl/core/draw_arrays.h"
#include "opengl/core/enables.h"
#include "opengl/core/errors.h"
#include "opengl/core/matrix_stack.h"
#include "opengl/shell/glcontext.h"

namespace {

bool Dirty(const ValidationState& v, uint32_t group) {
    const GroupBit gb = gcGroupBit(group);
    const uint32_t word = gb.word == 1 ? v.dirtyGroups : gb.word == 2 ? v.dirtyGroups2 : 0;
    return (word & gb.bit) != 0;
}

// combined = projection x modelview for every unit in use, typed and with
// procedures picked. Each unit is typed from its own modelview, so the unit
// GL_MODELVIEWi selects is switched for the duration.
void RecomputeCombined(GLContext* c) {
    TransformState& x = c->transform;
    const MatrixStackEntry* projection = x.projectionStack.top;
    const uint32_t units = std::min(x.activeVertexUnits, gcVertexUnitLimit(c));
    const uint32_t saved = x.currentVertexUnit;
    for (uint32_t i = 0; i < units; ++i) {
        MatrixStackEntry* top = x.modelviewStacks[i].top;
        if (!top) continue;
        gcMatrixMultiply(&top->combined, &top->matrix, &projection->matrix);
        gcPickMatrix(c, &top->matrix);
        x.currentVertexUnit = i;
        gcUpdateCombinedMatrix(c, &top->combined);
    }
    x.currentVertexUnit = saved;
}

void PickTextureMatrices(GLContext* c, uint32_t bits) {
    for (uint32_t u = 0; u < kMatrixTextureUnits && u < c->limits.maxTextureUnits; ++u) {
        MatrixStackEntry* top = c->transform.textureStacks[u].top;
        if ((bits & (1u << u)) && top) gcPickMatrix(c, &top->matrix);
    }
}

void BindArrays(GLContext* c) {
    const ValidationState& v = c->validation;
    if ((v.dirtyGroups & kDirtyGeneral) || Dirty(v, VALIDATE_LIGHTING)) {
        // The picker ends by running the binder itself.
        if (c->backend.pickArrayProcs) return c->backend.pickArrayProcs(c);
    }
    if (Dirty(v, VALIDATE_ARRAYS)) {
        if (c->gl.enables & kEnableVertexBlend) gcBindArraySourcesBlend(c);
        else gcBindArraySources(c);
    } else if (v.transformDirty & kTransformDirtyModelview) {
        gcArrayFlagsFixup(c);
    }
}

}  // namespace

void hwValidateState(GLContext* context) {
    ValidationState& v = context->validation;
    v.pendingEmitGroups |= v.dirtyGroups;
    v.pendingEmitGroups2 |= v.dirtyGroups2;
    // Re-read the count after every proc: a proc may queue further groups
    // that belong to this same pass.
    for (uint32_t i = 0; i < v.pendingValidationCount && i < 32; ++i) v.pendingValidation[i](context);
    if (context->transform.projectionStack.top) {
        if (v.transformDirty & (kTransformDirtyModelview | kTransformDirtyProjection)) RecomputeCombined(context);
        PickTextureMatrices(context, v.transformDirty & 0xFFFF);
    }
    BindArrays(context);
    gcClearValidation(context);
    context->gl.rasterOpsChanged = 0;
}

void hwResetPatchListNone(GLContext*, uint32_t) {}
void hwApplyWindowPatchesNone(GLContext*, uint32_t, uint32_t, uint32_t) {}
