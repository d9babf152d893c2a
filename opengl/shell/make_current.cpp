/*
 * Binds a rendering context to its drawable and unbinds it again, and supplies the finish, flush
 * and drawable-change procedures that the context's backend table points to. icdMakeCurrent sets
 * up the command buffer, resets the dispatch tables, attaches the drawable's buffers and then
 * either builds the initial GL state or revalidates the existing one. The bits in setupState
 * decide which of these steps run, and they are updated only near the end of a successful bind.
 * icdLoseCurrent submits pending work before it detaches the drawable and gives up the command
 * buffer. The finish procedures share one sequence: drain the deferred stream, submit, present an
 * offscreen front, wait, then read the drawable's memory.
 */
#include "opengl/shell/make_current.h"

#include <cstdio>
#include <cstring>

#include "opengl/core/context_state.h"
#include "opengl/core/vertex_arrays.h"
#include "opengl/core/cpu_features.h"
#include "opengl/core/errors.h"
#include "opengl/core/hub_defaults.h"
#include "opengl/core/viewport.h"
#include "opengl/dispatch/tables.h"
#include "opengl/gen3/gen3.h"
#include "opengl/shell/buffer_access.h"
#include "opengl/hw/accum.h"
#include "opengl/hw/deferred_stream.h"
#include "opengl/hw/hub_color.h"
#include "opengl/hw/hub_defaults.h"
#include "opengl/shell/attach.h"
#include "opengl/shell/context_list.h"
#include "opengl/shell/errorlog.h"
#include "opengl/shell/glcontext.h"
#include "opengl/shell/drawable_buffers.h"
#include "opengl/shell/geometry.h"
#include "opengl/shell/presentation.h"
#include "opengl/textures/drawable_attach.h"
#include "opengl/textures/image_store.h"
#include "opengl/textures/textures.h"
#include "platform/core/win32.h"
#include "platform/kernel/version.h"

namespace {

// The depth full scale of a format without a depth buffer.
constexpr uint32_t kNoDepthFullScale = 0x7FFFFF80u;

// The order matters: the hardware defaults go in first and the shell's procedures replace some of
// them. finishProc and swapFinishProc are copied last, so they hold whatever the backend table
// ends up with after gcInstallHubDefaults.
void InstallHubDefaults(GLContext* context) {
    BackendProcs& b = context->backend;
    hwInstallHubDefaults(context);
    if (context->options.fastPathsOff) {
        // With fast paths off, all three entries just present an offscreen front; none of them
        // submits commands or waits.
        b.finish = b.flushToFront = b.finishIfNeeded = &icdFinishFrontOnly;
    } else {
        b.finish = &icdFinish;
        b.flushToFront = &icdFlushToFront;
        b.finishIfNeeded = &icdFinishIfNeeded;
    }
    b.viewportChanged = &icdDrawableChanged;
    b.scissorChanged = &icdDrawableChangedAlt;
    b.blockCopy = icdSelectBlockCopy(context->cpuFeatures);
    gcInstallHubDefaults(context);
    context->finishProc = b.finish;
    context->swapFinishProc = b.finishIfNeeded;
}

// Gives the viewport and scissor the drawable's size on the first bind. Without a drawable or a
// geometry query both become 0 by 0. The calls go through the context's own immediate table, so
// the usual entry points do the work even while a display list is being compiled.
void SetFirstViewport(GLContext* context) {
    POINT origin{};
    uint32_t width = 0, height = 0;
    if (context->drawable && context->drawable->queryGeometry)
        context->drawable->queryGeometry(context->drawable, &origin, &width, &height);
    auto viewport = reinterpret_cast<Gl11Proc_Viewport>(context->immediateTable.cells[kSlot_Viewport]);
    auto scissor = reinterpret_cast<Gl11Proc_Scissor>(context->immediateTable.cells[kSlot_Scissor]);
    viewport(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height));
    scissor(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height));
}

// A device that cannot map AGP memory for the chip never gets any asked of
// it: without the first capability no video-memory or object-buffer
// allocation may use it, without the second (AGP texturing) nothing at all.
void ApplyAgpCapabilities(GLContext* context, const AdapterDescription& adapter) {
    ContextOptions& o = context->options;
    // These lines only take permissions away. With extraCapB but not extraCapA, textures may still
    // use AGP memory while video-memory and buffer allocations may not.
    if (!adapter.extraCapA || !adapter.extraCapB) o.videoMemAgpAllowed = o.bufferAgpAllowed = 0;
    if (!adapter.extraCapB) o.textureAgpAllowed = 0;
}

// GL_FRONT_AND_BACK is tested for drawing only, because glReadBuffer does not accept it.
bool DrawsOrReadsFront(const GLContext* context) {
    return context->drawBuffer == GL_FRONT || context->drawBuffer == GL_FRONT_AND_BACK ||
           context->readBuffer == GL_FRONT;
}

// The context keeps the drawable's front while it draws or reads the front
// buffer, once that buffer has storage.
void RefreshFrontBuffer(GLContext* context) {
    DrawablePrivate* d = context->drawable;
    // The test order keeps storage from being requested for a context that uses the back buffer
    // alone. If the storage cannot be had, frontBuffer keeps its previous value.
    if (d && DrawsOrReadsFront(context) && icdEnsureDrawableBuffers(d) != 0) context->frontBuffer = d->front;
}

// Storage smaller than this is not probed: the second read lies 64 bytes on.
constexpr int32_t kProbeBytes = 65;

// Touches the drawable's colour memory so a CPU that caches it sees the GPU's writes.
void ProbeDrawable(const GLContext* context, bool both) {
    const DrawablePrivate* d = context->drawable;
    if (!d) return;
    // The primary front is preferred when it is mapped, otherwise the back buffer is read. The
    // pointer is volatile so that the compiler keeps reads whose values are thrown away.
    const DrawableBuffer* b = d->frontPrimary && d->frontPrimary->address ? d->frontPrimary : d->back;
    if (!b || !b->address || b->sizeBytes < kProbeBytes) return;
    const volatile uint8_t* p = b->address2 ? b->address2 : b->address;
    (void)p[0];
    if (both) (void)p[64];
}

}  // namespace

// Leaves an empty string on each failure path, so the caller can use the result unchecked.
// outBytes must be at least 1.
void icdDriverFileVersion(char* out, size_t outBytes) {
    out[0] = '\0';
    char path[MAX_PATH] = {};
    if (!GetModuleFileNameA(icdProcess().module, path, sizeof path)) return;
    DWORD size = GetFileVersionInfoSizeA(path, nullptr);
    if (!size) return;
    void* block = icdAllocZeroed(size);
    if (!block) return;
    if (GetFileVersionInfoA(path, 0, size, block)) {
        void* value = nullptr;
        UINT length = 0;
        // The driver's own translation first; files stamped with another
        // code page still carry the same FileVersion text.
        if (!VerQueryValueA(block, "\\StringFileInfo\\040904e4\\FileVersion", &value, &length)) {
            WORD* translation = nullptr;
            UINT tlen = 0;
            // A translation entry is two 16-bit words, language and code page, hence the minimum
            // of 4 bytes. The words 0x0409 and 0x04b0 give the key
            // \StringFileInfo\040904b0\FileVersion.
            if (VerQueryValueA(block, "\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation), &tlen) &&
                tlen >= 4) {
                char key[64];
                std::snprintf(key, sizeof key, "\\StringFileInfo\\%04x%04x\\FileVersion", translation[0],
                              translation[1]);
                if (!VerQueryValueA(block, key, &value, &length)) value = nullptr;
            } else {
                value = nullptr;
            }
        }
        if (value) {
            // value points into block, so the text has to be copied out before block is freed.
            std::snprintf(out, outBytes, "%s", static_cast<const char*>(value));
            size_t n = std::strlen(out);
            while (n && out[n - 1] == ' ') out[--n] = '\0';
        }
    }
    icdFree(block);
}

void icdBuildVersionString(uint32_t featureFlags, const char* fileVersion, char* out, size_t outBytes) {
    // 0x200 wins when both bits are set; with neither, the minor version is 3.
    char minor = (featureFlags & 0x200) ? '1' : (featureFlags & 0x400) ? '2' : '3';
    char build[5] = "0000";
    if (fileVersion && *fileVersion) {
        const char* dot = std::strrchr(fileVersion, '.');
        const char* last = dot ? dot + 1 : fileVersion;
        size_t n = std::strlen(last);
        if (n > 4) n = 4;
        std::memcpy(build + 4 - n, last, n);
    }
    std::snprintf(out, outBytes, "1.%c.%s", minor, build);
}

bool icdMakeCurrent(GLContext* context) {
    // The host path's vertex entries write into the batch's first 72 slots
    // without looking: a context that could not get them is refused.
    if (!context->sw.batch.vertices) {
        icdLogError("Mem: vertex batch: Malloc failed");
        return false;
    }
    context->drawable = static_cast<DrawablePrivate*>(context->ws.drawablePrivateOf(context));
    // The command buffer comes before the context is published as current, so a failure here
    // leaves the current context unchanged.
    if (!icdSetupCommandBuffer(context)) return false;
    icdSetCurrentContext(context);

    // The tables are copied into the context, so later changes to its cells do not touch the
    // shared ones. Rebinding also drops earlier per-context changes, and currentDispatch points at
    // the immediate table again even if a list is open.
    context->immediateTable = dispGenericTable;
    context->compileTable = dispCompileTable;
    context->currentDispatch = &context->immediateTable;
    context->backendDispatch = &context->immediateTable;

    context->beginState = kBeginNeedsValidation;
    gcMarkGroup(context, VALIDATE_DEPTH);
    context->validation.stateChanged = 1;

    if (PixelFormatRecord* modes = context->drawable ? context->drawable->modes : nullptr) {
        // A context that already has a layer count marks the drawable's record with 1. Otherwise
        // the context takes over the drawable's whole format, including the haveAccum and
        // haveDepth fields tested below, so this must come before the buffer setup.
        if (context->formatRecord.layerCounts >= 1) {
            modes->layerCounts = 1;
        } else {
            modes->layerCounts = 0;
            context->formatRecord = *modes;
        }
    }
    // kSetupBuffersReady is set only at the end of this function, so a bind that fails earlier is
    // treated as a first setup again next time.
    const bool firstSetup = !(context->setupState & kSetupBuffersReady);
    const bool buffersToSetUp = firstSetup || (context->setupState & kSetupBuffersChanged);
    if (buffersToSetUp) {
        gen3InvalidateAllState(context);
        // The colour, depth and stencil records are built again for the
        // format in force when the attach below binds them.
        context->swr.ready = 0;
        if (context->formatRecord.haveAccum) hwInitAccumBuffer(&context->swr.accum.head, context);
        context->enterNesting = &icdEnterNesting;
        context->leaveNesting = &icdLeaveNesting;
        context->afterAccessProc = &icdEmitStateAfterFlushHook;
        context->debugLabel = &icdDebugLabel;
    }
    swAttachDrawable(context);
    // The attach has just built the depth record; without a depth buffer it
    // keeps no full scale of its own.
    if (buffersToSetUp && !context->formatRecord.haveDepth) context->swr.depth.fullScale = kNoDepthFullScale;
    // A drawable whose buffers are being replaced takes no context until they are.
    if (context->drawable && context->drawable->resizing) return false;
    if (context->drawable) ApplyAgpCapabilities(context, context->drawable->adapter);
    if (context->backend.setupContext) context->backend.setupContext(context);
    if (firstSetup) {
        InstallHubDefaults(context);
        context->immediateTable.lockFlag = 4;
    }
    // The own table was rebuilt from the generic one above: its colour
    // cells take the form that goes with the colour proc in force again.
    hwPickColorEntries(context);
    // The depth range's window scale follows the depth buffer, which may
    // have changed with the drawable (and may restart the deferred stream).
    gcReapplyDepthRange(context);
    // Initial GL state is built only when neither bit is set. A first bind with kSetupKeepState
    // takes the other branch, which keeps the state and only fits it to the drawable.
    if (!(context->setupState & (kSetupBuffersReady | kSetupKeepState))) {
        gcInitContextState(context);
        gcInitArrayState(context);
        context->vendorString = kVendorString;
        if (context->backend.rendererString) context->backend.rendererString(context);
        char fileVersion[64];
        icdDriverFileVersion(fileVersion, sizeof fileVersion);
        if (context->versionString)
            icdBuildVersionString(icdProcess().featureFlags, fileVersion, context->versionString, 128);
        RefreshFrontBuffer(context);
        SetFirstViewport(context);
    } else {
        if (context->drawable && context->drawable->validateForContext)
            context->drawable->validateForContext(context->drawable);
        if (context->backend.viewportChanged) context->backend.viewportChanged(context, 0);
        if (context->backend.scissorChanged) context->backend.scissorChanged(context, 0);
        RefreshFrontBuffer(context);
    }
    // kSetupMadeCurrent is set just below and not cleared here, so later binds do not scale the
    // stored colours a second time.
    if (!(context->setupState & kSetupMadeCurrent)) gcRescaleStateColors(context);
    if (context->backend.validateState) context->backend.validateState(context);
    // The table reset above selected immediate mode; a display list still being compiled needs its
    // compile table back.
    if (context->compilingList) gcInstallDispatch(context, &context->compileTable);
    // The keep and changed bits are one-time requests and are used up here, while the ready and
    // made-current bits stay for the next bind.
    context->setupState = (context->setupState & ~(kSetupKeepState | kSetupBuffersChanged)) | kSetupMadeCurrent |
                          kSetupBuffersReady;
    if (context->freeSpace != 0 && context->backend.emitFullState) {
        context->backend.emitFullState(context);
    } else {
        icdFlushCommandBuffer(context);
    }
    return true;
}

bool icdLoseCurrent(GLContext* context, bool keepCommands) {
    // A context between glBegin and glEnd cannot be released; nothing has been changed yet when
    // this returns.
    if (context->beginState == kBeginInside) return false;
    if (!keepCommands) {
        // The backend hook and the cache flush come before the submit, so that commands they add
        // go out with it and while the drawable is still attached. keepCommands skips all three.
        if (context->backend.loseCurrent) context->backend.loseCurrent(context, keepCommands);
        if (context->backend.flushRenderCaches) context->backend.flushRenderCaches(context);
        icdFlushCommandBuffer(context);
    }
    if (context->windowAttached == 1) {
        icdServiceNotify(&context->device);
        context->windowAttached = 0;
    }
    swDetachDrawable(context);
    // The no-context table is installed while the context is still current. The command buffer
    // goes last, after the steps that might still need it.
    gcInstallDispatch(context, &dispNoContextTable);
    icdSetCurrentContext(nullptr);
    icdReleaseCommandBuffer(context);
    return true;
}

bool icdShareLists(GLContext* context, GLContext* other) {
    // Display lists first, then textures with the texture-memory client;
    // objects have no shared name space yet.
    if (!dlShareNamespace(context, other)) return false;
    texShareNamespace(context, other);
    texShareHeapRecord(context, other);
    return true;
}

// Stops before touching viewport or access masks if the drawable's buffers cannot be validated.
// Unlike icdDrawableChanged, it does not call the drawable's own validateForContext first, and it
// clears the access masks.
bool icdRevalidateContext(GLContext* context) {
    if (!pixValidateDrawableBuffers(context)) return false;
    gcUpdateViewportTransform(context);
    icdUpdateViewportInside(context);
    icdClearAccessMasks(context);
    return true;
}

// Returns false even when the revalidation succeeded, so the result says nothing about success.
bool icdRevalidateContextQuiet(GLContext* context) {
    icdRevalidateContext(context);
    return false;
}

void icdUpdateViewportInside(GLContext* context) {
    int32_t width = 0, height = 0;
    gcDrawableSize(context, &width, &height);
    const int32_t bx = context->limits.windowBiasX, by = context->limits.windowBiasY;
    const int32_t* r = context->view.viewportRect;
    // The viewport rectangle carries the window bias, so the window's edges are shifted by it too.
    // With a bias of 100 and a width of 640, x may run from 100 to 740 inclusive; a right edge of
    // 741 counts as outside.
    const uint8_t inside = r[0] >= bx && r[1] >= by && r[2] <= bx + width && r[3] <= by + height;
    // An unchanged answer returns early, so repeated calls do not force a validation.
    if (inside == context->viewportInside) return;
    context->viewportInside = inside;
    const uint32_t was = context->beginState;
    context->beginState = kBeginNeedsValidation;
    context->validation.dirtyGroups |= kDirtyGeneral;
    context->validation.stateChanged = 1;
    // Inside glBegin/glEnd the change takes effect before the next vertex.
    if (was == kBeginInside) {
        if (context->backend.validateState) context->backend.validateState(context);
        // Validation ran with kBeginNeedsValidation in place; the open primitive is marked as
        // inside again so that glEnd still finds it.
        context->beginState = kBeginInside;
    }
}

// Returns whether access was already nested: the first call gives false and raises the count to 1,
// the second gives true.
bool icdEnterNesting(GLContext* context) { return context->accessNesting++ != 0; }

bool icdLeaveNesting(GLContext* context) {
    if (context->accessNesting == 0) return false;
    // True means an outer level remains. Going from 2 to 1 gives true and from 1 to 0 gives false;
    // the test above keeps the count from wrapping below 0.
    return context->accessNesting-- != 1;
}

void icdEmitStateAfterFlushHook(GLContext* context) {
    if (context->backend.emitStateAfterFlush) context->backend.emitStateAfterFlush(context);
}

void icdDebugLabel(GLContext*, const char*) {}

// Passes the table to the callback kept in the context's owner record. Without an owner or a
// callback nothing happens, and the caller is not told.
void icdSetProcTable(GLContext* context, const DispatchTable* table) {
    auto* owner = static_cast<RenderingContextRecord*>(context->ws.owner);
    if (owner && owner->setProcTable) owner->setProcTable(table);
}

// The drawable brings itself up to date first, since the buffer check and the viewport test that
// follow depend on its size. False means the buffers could not be validated and the viewport was
// left alone.
bool icdDrawableChanged(GLContext* context, uint32_t argument) {
    (void)argument;
    if (context->drawable && context->drawable->validateForContext)
        context->drawable->validateForContext(context->drawable);
    if (!pixValidateDrawableBuffers(context)) return false;
    gcUpdateViewportTransform(context);
    icdUpdateViewportInside(context);
    return true;
}

bool icdDrawableChangedAlt(GLContext* context, uint32_t argument) { return icdDrawableChanged(context, argument); }

void icdFinishFrontOnly(GLContext* context) {
    if (context->drawBuffer != GL_FRONT && context->drawBuffer != GL_FRONT_AND_BACK) return;
    // The lock is held across the present and released on return. Contexts that draw only to the
    // back buffer never take it.
    IcdDriverLock lock;
    icdPresentOffscreenFront(context->drawable);
}

void icdWaitAndProbeDrawable(GLContext* context) {
    // The wait has to come first: a read made before the GPU is done could cache old contents.
    icdWaitForLastSubmit(context);
    if (!context->destroying) ProbeDrawable(context, true);
}

namespace {

// The deferred stream is closed and flushed first so that its commands are part of the submit. The
// wait follows the present, and the memory is read last, once the submitted work is complete. A
// context being destroyed skips that read.
void FinishWith(GLContext* context, bool probeBoth) {
    hwEndDeferredStream(context);
    hwFlushDeferredStream(context);
    if (context->backend.flushRenderCaches) context->backend.flushRenderCaches(context);
    // The changed block size applies to this one flush; the normal size must be restored before
    // more commands are recorded.
    context->cb.blockBytes = 16384;
    icdFlushCommandBuffer(context);
    context->cb.blockBytes = kCommandBlockBytes;
    icdFinishFrontOnly(context);
    icdWaitForLastSubmit(context);
    if (!context->destroying) ProbeDrawable(context, probeBoth);
}

}  // namespace

void icdFinish(GLContext* context) { FinishWith(context, true); }

// Skips the whole sequence only if a finish is pending, nothing was recorded since the last flush,
// and the drawable has flipNext set. Otherwise it does the work of icdFinish, but reads one byte
// of the drawable instead of two.
void icdFinishIfNeeded(GLContext* context) {
    if (context->finishPending && context->cb.cursor == context->cb.lastFlushed && context->drawable &&
        context->drawable->flipNext)
        return;
    FinishWith(context, false);
}

// Submits and presents like a finish but does not wait for the GPU or read the drawable. The swap
// hook runs before the submit, so commands it records are included.
void icdFlushToFront(GLContext* context) {
    hwEndDeferredStream(context);
    hwFlushDeferredStream(context);
    if (context->backend.swapHook) context->backend.swapHook(context);
    icdFlushCommandBuffer(context);
    icdFinishFrontOnly(context);
}
