// BackendProcs: the operations every chip generation fills and the hub
// defaults a context starts with. The words come in runs whose order the
// rest of the driver relies on: packed geometry (9), hub procedures (22),
// back-end operations (21 and 89), vertex-program hooks (17); the
// state-group procedures (32) are ValidationState::groupValidateProcs and
// reserveRingSpace (1) follows them in the GLContext. An empty word means
// the generation has no such operation: callers of optional words test
// them first.
#pragma once

#include <cstddef>
#include <cstdint>

#include "include/gl_dispatch.h"
#include "opengl/core/transform.h"
#include "opengl/shell/blockcopy.h"
#include "opengl/textures/pixel_state.h"
#include "opengl/textures/texel_format.h"
#include "platform/core/types.h"

struct DrawableBuffer;
struct DrawablePrivate;
struct GLContext;
struct HwBox;
struct PackedBlockHeader;
struct ListGeometryBuffer;
struct SwVertexBatch;
struct TexObject;
struct EnvRecord;
struct PixelXferDesc;

using BackendProc = void (*)(GLContext* context);
using BackendBoolProc = bool (*)(GLContext* context);
// A packed record drawn whole, or primitives first .. first + count - 1 of it.
using PackedDrawProc = void (*)(GLContext* context, const PackedBlockHeader* header);
using PackedRangeProc = void (*)(GLContext* context, const PackedBlockHeader* header, uint32_t first,
                                 uint32_t count);
// Makes room for command words and vertex-ring words; the GPU address of the
// ring cursor, or 0 when no room could be had.
using RingReserveProc = uint32_t (*)(GLContext* context, uint32_t commandWords, uint32_t ringWords);

struct BackendProcs {
    // Run 1: packed geometry.
    bool (*packedBuild)(GLContext* context, ListGeometryBuffer* geometry);
    PackedDrawProc packedDraw;
    PackedRangeProc packedDrawRange;
    PackedDrawProc packedDrawIndexed;
    PackedRangeProc packedDrawIndexedRange;
    PackedDrawProc packedReplay;
    PackedRangeProc packedReplayRange;
    PackedDrawProc packedReplayIndexed;
    PackedRangeProc packedReplayIndexedRange;

    // Run 2: hub procedures.
    BackendProc flushToFront;    // flush: submit, then synchronise a front draw buffer
    BackendProc finishIfNeeded;  // flush unless nothing was written since the last one
    void (*errorHook)(GLContext* context, GLenum error);
    BackendProc finish;
    BackendProc reservedHub[3];
    BackendProc validateState;
    BackendProc pickPointProcs;
    BackendProc pickLineProcs;
    BackendProc pickTriangleProcs;
    BackendProc pickBitmapProc;
    BackendProc validatePixelState;
    BackendProc pickBufferProcs;
    BackendProc pickFramebufferAccessProcs;
    BackendProc pickSpanProcs;
    BackendProc pickVertexTransformProcs;  // after a combined matrix changed type
    BackendProc pickArrayProcs;
    BackendProc pickVertexProcs;
    MatrixPickProc pickMatrixProcs;  // by CPU
    MatrixPickProc pickInverseProcs;
    BackendProc pickDepthTestProc;

    // Run 3: back-end operations.
    BackendProc setupContext;
    void (*loseCurrent)(GLContext* context, bool keepCommands);
    BackendProc rendererString;
    BackendProc destroyContext;
    BackendBoolProc preValidateState;  // the dirty-state walk repeats while it answers true
    BackendProc emitDirtyState;
    uint32_t (*pickVertexPath)(GLContext* context);
    uint64_t (*pickVertexEmitter)(GLContext* context);
    BackendProc emitFullState;
    BackendProc flushRenderCaches;
    BackendProc preFlushHook;
    TexUploadProc uploadTextureImage;
    // The smallest width and height (texels) a level takes in a resident copy.
    void (*computeTexturePitch)(TexObject* texture, TexLevel* level0, uint32_t* minWidth, uint32_t* minHeight);
    // Bytes of the object's whole resident copy.
    uint32_t (*computeTextureLevelOffset)(GLContext* context, TexObject* texture);
    void (*updateObjectBuffer)(GLContext* context, uint32_t buffer, uint32_t offset, uint32_t size,
                               const void* data);
    BackendProc validateHook;
    BackendProc emitStateAfterFlush;
    BackendProc validateTail;
    void (*setLineStippleMode)(GLContext* context, uint32_t primitive);
    void (*resetPatchList)(GLContext* context, uint32_t value);
    void (*applyWindowPatches)(GLContext* context, uint32_t pass, uint32_t a, uint32_t b);

    // Run 4: back-end operations. Pixels, clears and blits first.
    void (*copyBufferRect)(GLContext* context, void* drawable, void* surface, const int32_t* rectangle,
                           uint32_t value);
    void* (*clear)(GLContext* context, GLbitfield mask);
    void (*clearRect)(GLContext* context, GLbitfield mask);
    // The pixel-rectangle fast paths, each true when it did the work: a
    // clipped framebuffer copy whose chain has no stage, and a read into
    // client memory with the glReadPixels arguments.
    bool (*copyPixels)(GLContext* context, PixelXferDesc* descriptor);
    bool (*readPixelsToClient)(GLContext* context, GLint x, GLint y, GLsizei width, GLsizei height, GLenum format,
                               GLenum type, void* data, uint32_t flag);
    // Offered the stageless copy the copyPixels word refused (the request
    // is its PixelXferDesc), and the rectangle mover it may hand one to.
    bool (*readPixels)(GLContext* context, const void* request);
    void (*readPixelsRect)(GLContext* context, void* surface, void* destination, GLsizei width, GLsizei height);
    bool (*emitBlit)(GLContext* context, const void* request);
    bool (*emitBlitAlt)(GLContext* context, void* work, const void* request);
    // The generation's bitmap workers (empty: the hub's generic pair) and
    // the block emitter the direct bitmap path hands its blocks to.
    PixBitmapRecordProc bitmapRecordProc;
    PixBitmapProc bitmapProc;
    PixBitmapBlockProc drawBitmapHw;
    uint32_t (*validateTextureUnit)(GLContext* context, uint32_t unit);
    // The swap-entry addresses glFinish caches are GLContext's
    // swapBuffersAddress and swapLayerBuffersAddress; these two words stay.
    uintptr_t reservedData[2];
    // Texture operations.
    void (*setMinFilter)(GLContext* context, TexObject* texture, GLenum filter);
    void (*setMagFilter)(GLContext* context, TexObject* texture, GLenum filter);
    void (*setWrapS)(TexObject* texture, GLenum mode);
    void (*setWrapT)(TexObject* texture, GLenum mode);
    void (*setWrapR)(TexObject* texture, GLenum mode);
    void (*setBorderColor)(GLContext* context, TexObject* texture);
    void (*setLodBias)(GLContext* context, EnvRecord* record);
    void (*resetTextureParameters)(GLContext* context, TexObject* texture);
    void (*bindTextureStorage)(GLContext* context, TexObject* texture, uint32_t level);
    void (*setLevelFormat)(GLContext* context, uint32_t level);
    void (*setLevelRange)(TexObject* texture);
    // The format fields of the base image: its log2 width and height.
    void (*setTextureFormatFields)(TexObject* texture, uint32_t log2Width, uint32_t log2Height);
    void (*setFaceFormat)(TexObject* texture, uint32_t face);
    void (*setTextureFlags)(TexObject* texture, uint32_t flags);
    void (*copyTextureHwState)(TexObject* texture, const TexObject* other);
    void (*mapTextureLevel)(GLContext* context, uint32_t level, uint32_t value);
    void (*unmapTextureLevel)(GLContext* context, uint32_t level, uint32_t value);
    void (*arrayPointerHook)(GLContext* context, const void* pointer, uint32_t arrayBit);
    BackendProc depthFastPathHook;
    void (*fillRect)(GLContext* context, int32_t x, int32_t y, int32_t width, int32_t height);
    void (*prepareTextureLevels)(GLContext* context, TexObject* texture);
    // Framebuffer-to-texture blits of the copies (the prepared transfer,
    // the level, its offsets, the window rectangle); true when done.
    bool (*texImageFast)(GLContext* context, TexObject* texture, PixelXferDesc* descriptor, uint32_t level,
                         int32_t xoffset, int32_t yoffset, int32_t x, int32_t y, int32_t width, int32_t height);
    bool (*texSubImageFast)(GLContext* context, TexObject* texture, PixelXferDesc* descriptor, uint32_t level,
                            int32_t xoffset, int32_t yoffset, int32_t zoffset, int32_t x, int32_t y, int32_t width,
                            int32_t height);
    bool (*copyTextureImage)(GLContext* context, TexObject* texture, uint32_t level);
    BackendBoolProc validateTextures;
    // Surfaces, queries, dispatch and buffers.
    void* (*pixelAddress)(GLContext* context, const void* surface, int32_t x, int32_t y);
    void* (*screenPixelAddress)(GLContext* context, const void* surface, int32_t x, int32_t y);
    void* (*screenPixelAddress2)(GLContext* context, const void* surface, int32_t x, int32_t y);
    void* (*drawPixelAddress)(GLContext* context, const void* surface, int32_t x, int32_t y);
    BackendProc spanHookA;
    BackendProc spanHookB;
    BackendProc spanHookC;
    void (*arrayDrawHook)(GLContext* context, SwVertexBatch* batch);
    BackendProc beginDeferredStreamHook;
    uint32_t (*occlusionTestResult)(GLContext* context);
    BackendBoolProc beginOcclusionTest;  // keeps occlusionTestOpen set until end
    BackendProc endOcclusionTest;
    BackendProc collectOcclusionTest;
    BackendProc freeOcclusionResources;
    void (*beginOcclusionQuery)(GLContext* context, void* query);
    void (*endOcclusionQuery)(GLContext* context, void* query);
    bool (*occlusionQueryReady)(void* query);
    uint32_t (*occlusionQueryResult)(void* query);
    void (*freeOcclusionQuery)(GLContext* context, void* query);
    // Brings the current colour, normal, texture coordinates and fog
    // coordinate up to date from what the immediate-mode entries wrote.
    BackendProc syncCurrentAttributes;
    void (*regionVisibilityHook)(GLContext* context, uint32_t visible);
    BackendProc installDispatch;
    // Rewrites the back-end table's glColor cells by its colour-form word
    // and, with `install` set, makes that table current.
    void (*installDispatchExtensions)(GLContext* context, uint32_t install);
    BackendProc installArrayProcs;
    BackendProc releaseBackendResources;
    BackendProc acquireDmaBuffer;
    BackendProc retireDmaBuffer;
    BackendProc releaseDmaBuffer;
    BackendProc beginDeferredStreamHook2;
    BackendProc endDeferredStreamHook;
    BackendProc emitTclState;
    BackendProc installVertexProcs;
    BackendProc gatherHook;
    // Nonzero when the state must leave the generation's hardware path.
    uint32_t (*checkHardwarePath)(GLContext* context);
    BackendProc reservedWordA;
    BackendProc abortOpenPrimitive;
    void (*flushHookB)(GLContext* context, uint32_t* cursor);
    void (*rebaseIndicesUbyte)(void* destination, const void* source, uint32_t count, uint32_t base);
    BackendProc reservedWordB;
    void (*rebaseIndicesUshort)(void* destination, const void* source, uint32_t count, uint32_t base);
    BackendProc reservedWordC;
    void (*rebaseIndicesUint)(void* destination, const void* source, uint32_t count, uint32_t base);
    BackendProc reservedWordD;
    BackendProc installImmediateCache;
    void (*cacheResolve)(GLContext* context, uint32_t kind);
    BackendProc vsInputMapHook;
    BackendProc vsUploadProgramHook;
    BackendProc vsUploadConstantsHook;
    BlockCopyProc blockCopy;  // copyMemory: chosen by CPU at the first make-current

    // Run 5: vertex-program hooks (hub: empty procedures).
    BackendProc vertexProgramHooks[17];

    // Words kept beside the runs.
    bool (*viewportChanged)(GLContext* context, uint32_t argument);
    bool (*scissorChanged)(GLContext* context, uint32_t argument);
    NormalizeProc normalizeVector;
    BackendProc computeScissorBox;
    void (*rasterPosProc2)(GLContext* context, const float* v);
    void (*rasterPosProc3)(GLContext* context, const float* v);
    void (*rasterPosProc4)(GLContext* context, const float* v);
    BackendProc packPolygonStipple;
    BackendProc swapHook;
    // Clears colour, depth and stencil of the mask together; absent where
    // the generation has no such clear.
    void* (*combinedClear)(GLContext* context, GLbitfield mask);
    BackendProc flushHookA;
    // Told the drawable rectangle (rows counted from the top) that depth
    // values are about to be copied from into a texture.
    void (*depthRegionHook)(GLContext* context, int32_t x, int32_t y, int32_t width, int32_t height);
    // The bounding-box test of the processor: 0 inside, 1 outside one
    // plane, 2 straddling.
    uint32_t (*testBoundingBox)(const GLContext* context, const HwBox* box);
    // Texture words beside the runs: after a level was set up, before each
    // level's upload into a new resident copy, a cube map's layout, and a
    // mipmap chain the back end rebuilds itself (true when it did).
    void (*textureLevelAllocated)(GLContext* context, TexObject* texture, uint32_t level);
    void (*placeTextureLevel)(TexObject* texture, uint32_t level);
    void (*mapCubeTextureLevels)(TexObject* texture, uint8_t* cpuBase, uint32_t gpuBase);
    bool (*generateMipmaps)(GLContext* context, TexObject* texture, int32_t baseLevel);
    // Words the constructor points at the empty procedure.
    uintptr_t (*emptyWords[8])(uintptr_t argument);
    // Lays out and uploads a 3D texture in a new resident copy.
    void (*mapTexture3DLevels)(TexObject* texture, uint8_t* cpuBase, uint32_t gpuBase);
    // Fills the rectangle of one of the drawable's buffers with `value`.
    void (*fillBuffer)(GLContext* context, DrawableBuffer* buffer, DrawablePrivate* drawable, const RECT* rect,
                       uint32_t value);
    // The buffers the chip draws into itself (front 1, back 4, depth 0x20,
    // stencil 0x40), compared with the drawing-buffers word; null: none.
    uint32_t (*hardwareBufferSet)(GLContext* context);
    // Draws a client image at the raster position with the glDrawPixels
    // arguments (`packed`: tightly packed whatever the unpack modes say);
    // true when it did the work.
    bool (*drawPixelsFast)(GLContext* context, GLsizei width, GLsizei height, GLenum format, GLenum type,
                           const void* pixels, int32_t packed);
    // Told that the deferred stream's `words` words at `from` were appended
    // at `to` in the main stream (null: dropped), so that what the back end
    // logged about them follows them; null: it logs nothing about them.
    void (*deferredStreamAppended)(GLContext* context, const uint32_t* from, uint32_t words, uint32_t* to);
};

// Every word is one native procedure pointer: a run of n words spans n - 1
// words from its first to its last, and each run starts where the last ended.
#define HLX_RUN_WORDS(first, last) \
    ((offsetof(BackendProcs, last) - offsetof(BackendProcs, first)) / sizeof(void*) + 1)
static_assert(HLX_RUN_WORDS(packedBuild, packedReplayIndexedRange) == 9);
static_assert(HLX_RUN_WORDS(flushToFront, pickDepthTestProc) == 22);
static_assert(HLX_RUN_WORDS(setupContext, applyWindowPatches) == 21);
static_assert(HLX_RUN_WORDS(copyBufferRect, blockCopy) == 89);
static_assert(sizeof(BackendProcs::vertexProgramHooks) / sizeof(void*) == 17);
static_assert(offsetof(BackendProcs, flushToFront) == offsetof(BackendProcs, packedReplayIndexedRange) + sizeof(void*));
static_assert(offsetof(BackendProcs, setupContext) == offsetof(BackendProcs, pickDepthTestProc) + sizeof(void*));
static_assert(offsetof(BackendProcs, copyBufferRect) == offsetof(BackendProcs, applyWindowPatches) + sizeof(void*));
static_assert(offsetof(BackendProcs, vertexProgramHooks) == offsetof(BackendProcs, blockCopy) + sizeof(void*));
// Order inside the runs where callers name a neighbour.
static_assert(offsetof(BackendProcs, finishIfNeeded) == offsetof(BackendProcs, flushToFront) + sizeof(void*));
static_assert(offsetof(BackendProcs, finish) == offsetof(BackendProcs, flushToFront) + 3 * sizeof(void*));
static_assert(offsetof(BackendProcs, validateState) == offsetof(BackendProcs, finish) + 4 * sizeof(void*));
static_assert(offsetof(BackendProcs, checkHardwarePath) == offsetof(BackendProcs, gatherHook) + sizeof(void*));
#undef HLX_RUN_WORDS

// The hub's validation pass: turns the dirty words into derived state, asks
// the back end whether the chip can draw the state itself, and runs the
// pending validation procs (the list may grow while it runs).
void hwValidateState(GLContext* context);
// The limits every chip generation shares; they differ only in their texture
// units and whether textures may hold floats.
void hwSetGenerationLimits(GLContext* context, uint32_t textureUnits, bool floatTextures);
// The patch-list operations of a back end with no patches to apply.
void hwResetPatchListNone(GLContext* context, uint32_t value);
void hwApplyWindowPatchesNone(GLContext* context, uint32_t pass, uint32_t a, uint32_t b);
