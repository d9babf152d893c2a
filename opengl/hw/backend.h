// BackendProcs: the operations every chip generation fills and the hub
// defaults installed at a context's first make-current. Each operation is
// called only when its word is set, except resetPatchList and
// applyWindowPatches, which every back end installs.
#pragma once

#include <cstdint>

#include "opengl/core/transform.h"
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
    // Brings the current colour, normal, texture coordinates and fog coordinate
    // up to date from what the immediate-mode entries wrote into the stream.
    BackendProc syncCurrentAttributes;
    // Gen1 only: refills the back-end table's glColor cells by its colour-form
    // word and, with `install` set, makes that table current.
    void (*installDispatchExtensions)(GLContext* context, uint32_t install);
    // HP occlusion test: begin keeps occlusionTestOpen set until end.
    BackendBoolProc beginOcclusionTest;
    BackendProc endOcclusionTest;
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
    // Geometry procedures chosen at first make-current (by CPU where there
    // are forms).
    NormalizeProc normalizeVector;
    MatrixPickProc pickMatrixProcs;
    MatrixPickProc pickInverseProcs;
    BackendProc pickVertexTransformProcs;  // after a combined matrix changed type
    BackendProc pickArrayProcs;
    BackendProc computeScissorBox;
    void (*rasterPosProc2)(GLContext* context, const float* v);
    void (*rasterPosProc3)(GLContext* context, const float* v);
    void (*rasterPosProc4)(GLContext* context, const float* v);
    BackendProc packPolygonStipple;
    // Words the constructor points at the empty procedure.
    uintptr_t (*emptyWords[8])(uintptr_t argument);
};

// The hub's validation pass: runs the pending validation procs (the list may
// grow while it runs) and clears the dirty words.
void hwValidateState(GLContext* context);
// The limits every chip generation shares; they differ only in their texture
// units and whether textures may hold floats.
void hwSetGenerationLimits(GLContext* context, uint32_t textureUnits, bool floatTextures);
// The patch-list operations of a back end with no patches to apply.
void hwResetPatchListNone(GLContext* context, uint32_t value);
void hwApplyWindowPatchesNone(GLContext* context, uint32_t pass, uint32_t a, uint32_t b);
