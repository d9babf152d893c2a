/*
 * Builds a GL context in one 64-byte-aligned block and takes it apart again. Creation fills in
 * host-side defaults, opens the device and its heap, detects the chip generation, applies the
 * options, and then runs that generation's hooks around the command-buffer set-up before the
 * generic state is made. Later steps read what earlier ones stored, so their order matters. A
 * creation step that fails goes through one cleanup path, which reads the opened flags in the
 * context to see what there is to undo. Small helpers size the block and the texture state for the
 * largest generation and read a display value.
 */
#include "opengl/shell/glcontext.h"

#include <algorithm>

#include "opengl/core/context_state.h"
#include "opengl/core/cpu_features.h"
#include "opengl/gen1/gen1.h"
#include "opengl/gen2/gen2.h"
#include "opengl/gen3/gen3.h"
#include "opengl/gen4/gen4.h"
#include "opengl/shell/adapter.h"
#include "opengl/shell/attach.h"
#include "opengl/shell/buffer_access.h"
#include "opengl/shell/buffer_regions.h"
#include "opengl/shell/context_list.h"
#include "opengl/shell/errorlog.h"
#include "opengl/shell/glcontext_build.h"
#include "opengl/shell/make_current.h"
#include "opengl/shell/video_memory.h"
#include "opengl/swpipe/pn_state.h"
#include "opengl/swpipe/swpipe.h"
#include "platform/core/win32.h"
#include "platform/kernel/sync.h"

namespace {

// `first` runs before the command-buffer state exists and may refuse the context; `second` runs
// after it and cannot fail. A null entry is skipped. Inits that return nothing are wrapped so that
// they report true.
struct GenerationInit {
    bool (*first)(GLContext* context);  // false: the context cannot be built
    void (*second)(GLContext* context);
};

// Key: generation 1-4 (index 0 is an unsupported device: no back end).
constexpr GenerationInit kGenerationInit[5] = {
    {nullptr, nullptr},
    {&gen1InitContext, &gen1InitChipFeatures},
    {[](GLContext* c) { return gen2InitContext(c), true; }, &gen2SetChipVariantFlags},
    {[](GLContext* c) { return gen3InitContext(c), true; }, nullptr},
    {[](GLContext* c) { return gen4InitContext(c), true; }, nullptr},
};

// Options can only take features away, never add one the processor lacks. Refusing SSE drops SSE2
// as well, since SSE2 builds on it, while refusing SSE2 alone leaves SSE in place. Needs the
// options already read.
void NarrowCpuFeatures(GLContext* context) {
    const ContextOptions& o = context->options;
    uint32_t& f = context->cpuFeatures;
    if (!o.cpuSse2Allowed) f &= ~kCpuSse2;
    if ((f & kCpuSse) && !o.cpuSseAllowed) f &= ~(kCpuSse | kCpuSse2);
    if (!o.cpu3DNowAllowed) f &= ~kCpu3DNow;
    if (!o.cpuMmxAllowed) f &= ~kCpuMmx;
}

// Called after both generation hooks, so anything they put in these words is overwritten here.
void StoreEmitterStartValues(GLContext* context) {
    context->emitterWords[0] = 1;
    for (int i = 1; i < 6; ++i) context->emitterWords[i] = 0;
    for (uint8_t& b : context->emitterBytes) b = 0;
    context->viewportCoordLimit = 4095.625f;
    context->renderEnable = 1;
    context->renderEnableLatched = 1;
}

// Releases, newest first, what a construction that failed had acquired.
GLContext* Abandon(GLContext* context) {
    // The back end goes first, while the heap and device it may use are still open. The flags and
    // this pointer are tested even when the device never opened, so the block must start out
    // zeroed.
    if (context->backend.destroyContext) context->backend.destroyContext(context);
    if (context->heapOpened) icdCloseDeviceHeap(&context->device);
    if (context->deviceOpened) icdCloseDevice(&context->device);
    // The address the allocator returned is freed, not the aligned `context` pointer, which may
    // lie up to 63 bytes further on.
    context->ws.free(context->allocationBase);
    return nullptr;
}

}  // namespace

// The block is allocated before the device is opened, when the generation is still unknown, so it
// must fit whichever one is found.
size_t icdContextLayoutSize() {
    return std::max({gen1ContextSize(), gen3ContextSize(), gen4ContextSize()});
}

bool icdQueryDisplayValue(DrawablePrivate* drawable, uint32_t id, uint32_t* value) {
    const bool firstTable = icdProcess().displayValueSecondMode != 0;
    // A drawable's own DC is only borrowed and is not released here. Without one, the screen's DC
    // stands in.
    if (drawable && drawable->owner && drawable->owner->dc)
        return icdEscReadDisplayValue(drawable->owner->dc, firstTable, id, value);
    HDC screen = GetDC(0);
    if (!screen) return false;
    const bool answered = icdEscReadDisplayValue(screen, firstTable, id, value);
    // Released whether or not the query succeeded, since each GetDC needs its ReleaseDC.
    ReleaseDC(0, screen);
    return answered;
}

size_t icdTextureHwStateSize() {
    return std::max({gen1TextureHwStateSize(), gen3AuxRecordSize(), gen4AuxRecordSize()});
}

// Runs before the generation is known, so the values are a common base that later steps may
// change. Fields not written here, such as `maxTextureUnits` and `pixelCounterBits`, keep what the
// block held.
void icdStoreLimitDefaults(GLContext* context) {
    ContextLimits& l = context->limits;
    l.maxLights = 8;
    l.maxClipPlanes = 6;
    l.maxViewportWidth = l.maxViewportHeight = 2048;
    l.windowBiasX = l.windowBiasY = 6144;
    for (float& c : l.framebufferColorRange) c = 1.0f;
    l.depthMax = 1.0f;
    l.maxTextureSize = l.maxTextureSize2 = 2048;
    // Follows from the 2048 size: halving 2048 down to 1 gives 11 further levels, 12 in all.
    l.maxTextureLevels = 12;
    l.maxTextureSize3D = l.maxCubeMapSize = l.maxRectangleSize = 2048;
    l.maxAnisotropy = 16;
    l.maxLodBias = 16.0f;
    l.maxVertexUnits = 4;
    l.pointSizeMin = 1.0f;
    l.pointSizeMax = 64.0f;
    l.pointSizeGranularity = 0.125f;
    // Equal bounds leave smooth lines the single width 1, while aliased lines below may go up to
    // 64.
    l.line.setWidthMin(1.0f);
    l.line.setWidthMax(1.0f);
    l.line.setGranularity(0.125f);
    l.aliasedPointMin = 1.0f;
    l.aliasedPointMax = 64.0f;
    l.line.setAliasedMin(1.0f);
    l.line.setAliasedMax(64.0f);
    l.maxEvalOrder = 30;
    l.maxPixelMapTable = 65536;
    l.maxAttribStackDepth = l.maxClientAttribStackDepth = 16;
    l.maxNameStackDepth = 128;
    l.maxModelviewStackDepth = 32;
    l.maxProjectionStackDepth = 10;
    l.maxTextureStackDepth = 10;
    // Vertex positions are snapped to 1/16 pixel on every generation.
    l.subPixelBits = 4;
    l.maxPnTriangleLevel = 7;
    progStoreVertexProgramLimits(&l.vertexProgram);
}

// Returns null on a null argument or on any failed step, with nothing left for the caller to
// release. The window-system table's `owner` may be null; DC and window are then passed on as 0.
GLContext* icdCreateGLContext(const WindowSystemProcs* table, const PixelFormatRecord* format) {
    if (!table || !format) return nullptr;
    void* block = table->alloc(1, icdContextLayoutSize() + 64);
    if (!block) return nullptr;
    // Rounds up to a multiple of 64: a block at 0x1010 gives 0x1040. At most 63 bytes are skipped,
    // which the 64 extra bytes cover.
    auto aligned = (reinterpret_cast<uintptr_t>(block) + 63) & ~uintptr_t{63};
    auto* context = reinterpret_cast<GLContext*>(aligned);
    // Copied first, because cleanup frees the block through this copy.
    context->ws = *table;
    context->formatRecord = *format;
    context->allocationBase = block;
    context->textureHwStateSize = static_cast<uint32_t>(icdTextureHwStateSize());
    context->validation.pendingValidationCount = 0;

    gcDetectCpuFeatures(context);
    icdStoreLimitDefaults(context);
    swPnInitState(context);
    for (auto& word : context->backend.emptyWords) word = &gen4NullProc;
    // The vertex-program hooks start empty, never null: the program front
    // ends' host forms and a generation's own replace them.
    for (BackendProc& hook : context->backend.vertexProgramHooks) hook = &swNoOp1;
    context->procs.destroyProc = &icdDestroyGLContext;
    context->procs.loseCurrentProc = &icdLoseCurrent;
    context->procs.makeCurrentProc = &icdMakeCurrent;
    context->procs.shareListsProc = &icdShareLists;
    context->procs.revalidateProc = &icdRevalidateContext;
    context->procs.revalidateQuietProc = &icdRevalidateContextQuiet;
    context->procs.debugLabelProc = &icdDebugLabel;
    // A context that never meets the back end's buffer pick (host-only
    // drawing) still brackets its buffers through these.
    icdInstallBufferBrackets(context);

    auto* owner = static_cast<RenderingContextRecord*>(table->owner);
    HDC dc = owner ? owner->dc : 0;
    // The dual-chip option is read later, so the context's device is always
    // opened without dual-chip mode.
    if (icdOpenDevice(dc, context->options.dualChipAllowed != 0, &context->device) != 0) return Abandon(context);
    context->deviceOpened = 1;
    // A negative answer becomes 0, and so does anything above 4 below, which keeps the later index
    // into the five-entry hook table in range. Generation 0 has no hooks, yet its context is still
    // built.
    context->generation = static_cast<uint32_t>(std::max(0, icdDetectChipFamily(context->device.deviceIdentity)));
    if (context->generation > 4) context->generation = 0;
    // Must follow the limit defaults, which would put 2048 back.
    if (context->generation == 3) context->limits.maxViewportWidth = context->limits.maxViewportHeight = 4096;
    if (icdOpenDeviceHeap(&context->device) != 0) return Abandon(context);
    context->heapOpened = 1;

    AdapterDescription adapter{};
    // A failed adapter query is not fatal; the board defaults are just skipped.
    if (icdQueryAdapterInfo(dc, &adapter)) icdApplyBoardDefaults(&adapter);
    ContextOptionSource source{owner ? owner->window : 0, dc, &context->device, context->device.deviceIdentity};
    icdApplyContextOptions(source, &context->keyPaths, &context->options);
    NarrowCpuFeatures(context);
    icdClearBufferRegions(context);

    context->cb.blockBytes = kCommandBlockBytes;
    // With bit 0 of `ringMode` set, a block takes the size of the device's first slot. The count
    // is tested first because without slots there is no `slots[0]` to read.
    if ((context->options.ringMode & 1) && context->device.slotCount > 0)
        context->cb.blockBytes = context->device.slots[0].bytes;
    context->deferredStreamBytes[0] = context->deferredStreamBytes[1] = 0;
    context->deferredSideBuffer = nullptr;
    context->deferredStream = DeferredStreamWords{};
    context->cb.fromKernel = 1;
    context->cb.submitEnabled = 1;

    const GenerationInit& init = kGenerationInit[context->generation];
    if (init.first && !init.first(context)) return Abandon(context);
    // Bit 1 of `ringMode` is dropped when the device's areas are not registered, before the
    // command-buffer set-up below can act on it.
    if (!(context->device.areasRegistered & 1)) context->options.ringMode &= ~2;
    if (!icdInitCommandBufferState(context)) return Abandon(context);
    if (init.second) init.second(context);
    // Only hooks still null get the do-nothing form, so a back end's own choice survives and
    // callers need no null test.
    if (!context->backend.resetPatchList) context->backend.resetPatchList = &hwResetPatchListNone;
    if (!context->backend.applyWindowPatches) context->backend.applyWindowPatches = &hwApplyWindowPatchesNone;
    StoreEmitterStartValues(context);
    // Comes after the generation hooks, so limits they changed are already in place.
    if (!gcCreateContextState(context)) return Abandon(context);
    context->destroying = 0;
    context->layerContext = 0;
    return context;
}

// The context must not be null. Buffer regions and records go before `destroying` is set, so their
// release still sees a live context.
bool icdDestroyGLContext(GLContext* context) {
    icdFreeBufferRegions(context);
    swFreeBufferRecords(context);
    context->destroying = 1;
    if (context->options.hwVertexPathEnabled && context->backend.releaseBackendResources)
        context->backend.releaseBackendResources(context);
    if (context->backend.destroyContext) context->backend.destroyContext(context);
    swPnFreeLevelTables(context);
    // A context still attached to the capture lets go of its memory (in the
    // superblocks freed below) and of the segment.
    if (context->quill.quillMapping) icdQuillDetach(context);
    // Before the state goes: the superblocks' bookings need the heap client.
    if (context->deviceOpened) {
        icdReleaseDeferredList(context);
        icdFreeVideoMemoryList(&context->superblocks, context);
        icdFreeDiscTexture(context);
    }
    gcFreeContextState(context);
    // The command-queue client lives as long as its context.
    if (context->rqmHost.client) icdRqmRelease(&context->rqmHost);
    // Closed whenever it was opened, not only after a make-current: a context
    // that was never current still holds a service context and two DCs.
    if (context->deviceOpened) {
        // With no open heap the handle is cleared, so the device release below is not given a
        // stale one.
        if (!context->heapOpened) context->device.heapHandle = 0;
        icdReleaseContextDevice(&context->device, &context->windowAttached);
        context->deviceOpened = context->heapOpened = 0;
    }
    // Runs with the device already released and both opened flags cleared, so a back end's
    // procedure here cannot count on an open device.
    if (context->backend.freeOcclusionResources) context->backend.freeOcclusionResources(context);
    // The block holds the context itself, including this pointer and the free procedure, so
    // nothing may touch `context` afterwards.
    context->ws.free(context->allocationBase);
    return true;
}
