/*
 * Sizes a context's memory, finds the back-end record inside it and runs the first initialisation
 * stage. The record shares the context's allocation, starting at the next 64-byte boundary after
 * the generic part. Initialisation clears that record, then installs the procedures needed before
 * the first make-current, among them gen1SetupContext, which fills in the rest.
 */
#include "opengl/gen1/gen1.h"

#include <cstring>

#include "opengl/core/errors.h"
#include "opengl/gen1/draw_batch.h"
#include "opengl/gen1/gen1_state.h"
#include "opengl/gen1/patch_list.h"
#include "opengl/gen1/tcl_state.h"
#include "opengl/gen1/tex_storage.h"
#include "opengl/hw/backend.h"
#include "opengl/hw/dma_buffer.h"
#include "opengl/shell/glcontext.h"
#include "opengl/textures/textures.h"

namespace {

// The back-end part of a Gen1/Gen2 context that follows the generic record.
constexpr size_t kGen1BackendBytes = 16384;
constexpr size_t kGen1TextureHwBytes = 540;
// Growing Gen1Backend past the reserved bytes stops the build instead of overrunning the context's
// allocation.
static_assert(sizeof(Gen1Backend) <= kGen1BackendBytes);

// The record itself lies inside the context's block, so only the separately allocated patch list
// is freed here.
void gen1DestroyContext(GLContext* context) { gen1FreePatchList(context); }

}  // namespace

Gen1Backend* gen1Backend(GLContext* context) {
    return reinterpret_cast<Gen1Backend*>(reinterpret_cast<uint8_t*>(context) + kGen1BackendOffset(sizeof(GLContext)));
}

// A generic record of 1000 bytes puts the back end at 1024, for 17408 bytes in total.
size_t gen1ContextSize() { return kGen1BackendOffset(sizeof(GLContext)) + kGen1BackendBytes; }
size_t gen1TextureHwStateSize() { return kGen1TextureHwBytes; }

bool gen1InitContext(GLContext* context) {
    // This must come first: the stream words and patch list pointers set below live in this record
    // and would be wiped.
    std::memset(gen1Backend(context), 0, sizeof(Gen1Backend));
    gen1InitStreamWords(context);
    hwSetGenerationLimits(context, 3, false);
    gen1InitCpuPaths(context);
    context->limits.line.setAliasedMax(63.0f);
    BackendProcs& b = context->backend;
    b.validateTextures = &texValidateBoundTextures;
    b.setupContext = &gen1SetupContext;
    b.rendererString = &gen1RendererString;
    b.loseCurrent = nullptr;
    b.emitTclState = &gen1EmitTclState;
    b.acquireDmaBuffer = &gen1AcquireDmaBuffer;
    b.retireDmaBuffer = &gen1RetireDmaBuffer;
    b.releaseDmaBuffer = &hwReleaseDmaBuffer;
    b.beginDeferredStreamHook = &gen1BeginDeferredPatches;
    b.beginDeferredStreamHook2 = nullptr;
    b.endDeferredStreamHook = &gen1EndDeferredPatches;
    b.deferredStreamAppended = &gen1DeferredPatchesAppended;
    b.resetPatchList = &gen1ResetPatchListProc;
    b.applyWindowPatches = &gen1ApplyWindowPatchesProc;
    b.destroyContext = &gen1DestroyContext;
    gen1InstallTextureProcs(context);
    gen1ResetTclState(context);
    gen1TuneChipVariant(context);
    // Until the first make-current's set-up, no group has a procedure.
    for (ValidateProc& proc : context->validation.groupValidateProcs) proc = nullptr;
    if (!gen1AllocatePatchList(context)) return false;
    for (BackendProc& word : b.reservedHub) word = nullptr;
    return true;
}
