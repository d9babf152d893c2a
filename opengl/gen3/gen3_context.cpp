/*
 * Gives the third generation's context sizes, installs its back-end hooks and limits, and can mark
 * the whole state for validation again.
 */
#include "opengl/gen3/gen3.h"
#include "opengl/gen3/gen3_arrays.h"
#include "opengl/gen3/renderer_string.h"

#include "opengl/core/errors.h"
#include "opengl/hw/backend.h"
#include "opengl/shell/glcontext.h"
#include "opengl/textures/textures.h"

namespace {
constexpr size_t kGen3BackendBytes = 40960;
constexpr size_t kGen3AuxBytes = 512;
constexpr uint32_t kAllTransformsDirty = 0x3FFFF;
}  // namespace

size_t gen3ContextSize() { return sizeof(GLContext) + kGen3BackendBytes; }
size_t gen3AuxRecordSize() { return kGen3AuxBytes; }

void gen3InitContext(GLContext* context) {
    context->backend.setupContext = &gen3SetupContext;
    context->backend.rendererString = &gen3RendererString;
    hwSetGenerationLimits(context, 8, false);
    context->backend.validateTextures = &texValidateBoundTextures;
}

void gen3InvalidateAllState(GLContext* context) {
    ValidationState& v = context->validation;
    // The count is cleared before the loop marks the groups, so the pending list is rebuilt from
    // empty.
    v.pendingValidationCount = 0;
    v.dirtyGroups = kDirtyGeneral;
    v.dirtyGroups2 = 0;
    for (uint32_t group = 0; group < 32; ++group) gcMarkGroup(context, group);
    v.transformDirty = kAllTransformsDirty;
    context->pnDirtyBits = kPnDirtyAll;
    // Or-ed in rather than assigned, so bits set in this word during the marking loop are kept.
    v.dirtyGroups2 |= kDirtyFullRevalidate;
    // An entry that tests beginState, as glAccum does, now validates before it goes on.
    context->beginState = kBeginNeedsValidation;
}
