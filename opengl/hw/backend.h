// BackendProcs: the operations every chip generation fills and the hub
// defaults installed at a context's first make-current. Each operation is
// called only when its word is set, except resetPatchList and
// applyWindowPatches, which every back end installs.
#pragma once

#include <cstdint>

#include "opengl/shell/blockcopy.h"

struct GLContext;

using BackendProc = void (*)(GLContext* context);
using BackendBoolProc = bool (*)(GLContext* context);

struct BackendProcs {
    BackendProc validateState;
    BackendProc setupContext;
    void (*loseCurrent)(GLContext* context, bool keepCommands);
    BackendProc flushRenderCaches;
    BackendProc rendererString;
    BackendProc destroyContext;
    BackendProc releaseBackendResources;
    BackendProc freeOcclusionResources;
    BackendProc emitFullState;
    BackendProc swapHook;
    BackendProc emitStateAfterFlush;
    void (*flushHookB)(GLContext* context, uint32_t* cursor);
    BackendProc flushHookA;
    BackendProc collectOcclusionTest;
    BackendProc primitiveHook;
    void (*applyWindowPatches)(GLContext* context, uint32_t pass, uint32_t a, uint32_t b);
    void (*resetPatchList)(GLContext* context, uint32_t value);
    BackendProc acquireDmaBuffer;
    BackendProc retireDmaBuffer;
    BackendProc releaseDmaBuffer;
    // Hub procedures.
    BackendProc finish;
    BackendProc flushToFront;
    BackendProc finishIfNeeded;
    bool (*viewportChanged)(GLContext* context, uint32_t argument);
    bool (*scissorChanged)(GLContext* context, uint32_t argument);
    BlockCopyProc blockCopy;
    // Words the constructor points at the empty procedure.
    uintptr_t (*emptyWords[8])(uintptr_t argument);
};

// The hub's validation pass: runs the pending validation procs (the list may
// grow while it runs) and clears the dirty words.
void hwValidateState(GLContext* context);
// The patch-list operations of a back end with no patches to apply.
void hwResetPatchListNone(GLContext* context, uint32_t value);
void hwApplyWindowPatchesNone(GLContext* context, uint32_t pass, uint32_t a, uint32_t b);
