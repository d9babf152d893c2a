#include "opengl/gen1/gen1.h"

#include "opengl/core/errors.h"
#include "opengl/hw/backend.h"
#include "opengl/shell/glcontext.h"
#include "opengl/textures/textures.h"

namespace {

// The back-end part of a Gen1/Gen2 context that follows the generic record.
constexpr size_t kGen1BackendBytes = 16384;
constexpr size_t kGen1TextureHwBytes = 256;

// Gen1 derives its depth and viewport state while it emits; validation only
// has to note that the groups were seen.
void gen1ValidateDepth(GLContext* context) { context->validation.pendingEmitGroups2 |= 0x1; }
void gen1ValidateViewport(GLContext* context) { context->validation.pendingEmitGroups |= 0x400; }

}  // namespace

size_t gen1ContextSize() { return sizeof(GLContext) + kGen1BackendBytes; }
size_t gen1TextureHwStateSize() { return kGen1TextureHwBytes; }

void gen1InitContext(GLContext* context) {
    hwSetGenerationLimits(context, 3, false);
    context->backend.validateTextures = &texValidateBoundTextures;
    ValidateProc* procs = context->validation.groupValidateProcs;
    for (uint32_t g = 0; g < 32; ++g) procs[g] = nullptr;
    procs[VALIDATE_DEPTH] = &gen1ValidateDepth;
    procs[VALIDATE_VIEWPORT] = &gen1ValidateViewport;
}

void gen1InitChipFeatures(GLContext* context) {
    // Gen1 writes colours straight into the command stream; nothing to catch up.
    context->backend.syncCurrentAttributes = nullptr;
}
