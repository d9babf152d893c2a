#include "opengl/gen1/gen1.h"

#include <cstring>

#include "opengl/core/errors.h"
#include "opengl/gen1/gen1_state.h"
#include "opengl/gen1/patch_list.h"
#include "opengl/hw/backend.h"
#include "opengl/shell/glcontext.h"
#include "opengl/textures/textures.h"

namespace {

// The back-end part of a Gen1/Gen2 context that follows the generic record.
constexpr size_t kGen1BackendBytes = 16384;
constexpr size_t kGen1TextureHwBytes = 540;
static_assert(sizeof(Gen1Backend) <= kGen1BackendBytes);

// Gen1 derives its depth and viewport state while it emits; validation only
// has to note that the groups were seen.
void gen1ValidateDepth(GLContext* context) { context->validation.pendingEmitGroups2 |= 0x1; }
void gen1ValidateViewport(GLContext* context) { context->validation.pendingEmitGroups |= 0x400; }

void gen1DestroyContext(GLContext* context) { gen1FreePatchList(context); }

}  // namespace

Gen1Backend* gen1Backend(GLContext* context) {
    return reinterpret_cast<Gen1Backend*>(reinterpret_cast<uint8_t*>(context) + kGen1BackendOffset(sizeof(GLContext)));
}

size_t gen1ContextSize() { return kGen1BackendOffset(sizeof(GLContext)) + kGen1BackendBytes; }
size_t gen1TextureHwStateSize() { return kGen1TextureHwBytes; }

bool gen1InitContext(GLContext* context) {
    std::memset(gen1Backend(context), 0, sizeof(Gen1Backend));
    hwSetGenerationLimits(context, 3, false);
    context->limits.line.setAliasedMax(63.0f);
    context->backend.validateTextures = &texValidateBoundTextures;
    ValidateProc* procs = context->validation.groupValidateProcs;
    for (uint32_t g = 0; g < 32; ++g) procs[g] = nullptr;
    procs[VALIDATE_DEPTH] = &gen1ValidateDepth;
    procs[VALIDATE_VIEWPORT] = &gen1ValidateViewport;
    context->backend.resetPatchList = &gen1ResetPatchListProc;
    context->backend.applyWindowPatches = &gen1ApplyWindowPatchesProc;
    context->backend.destroyContext = &gen1DestroyContext;
    return gen1AllocatePatchList(context);
}

void gen1InitChipFeatures(GLContext* context) {
    // Gen1 writes colours straight into the command stream; nothing to catch up.
    context->backend.syncCurrentAttributes = nullptr;
}
