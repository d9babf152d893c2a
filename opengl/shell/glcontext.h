// The GLContext: the per-context record every GL entry point works on. One
// block, aligned to 64 bytes, sized for the largest chip generation; groups in
// the order the context procedures, the generic state, the back end, the
// option words, the device and the command buffer need them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "include/gl_dispatch.h"
#include "opengl/core/dirty_words.h"
#include "opengl/core/draw_arrays.h"
#include "opengl/core/gl_state.h"
#include "opengl/core/matrix_stack.h"
#include "opengl/core/raster_pos.h"
#include "opengl/core/viewport.h"
#include "opengl/dispatch/dlist/list_store.h"
#include "opengl/gen1/vertex_formats.h"
#include "opengl/core/vertex_arrays.h"
#include "opengl/hw/backend.h"
#include "opengl/hw/deferred_stream.h"
#include "opengl/hw/dma_buffer.h"
#include "opengl/hw/gather.h"
#include "opengl/hw/texgen.h"
#include "opengl/hw/validate.h"
#include "opengl/hw/vertex_buffer.h"
#include "opengl/hw/vertex_state.h"
#include "opengl/programs/programs.h"
#include "opengl/shell/capture.h"
#include "opengl/shell/command_buffer.h"
#include "opengl/shell/device.h"
#include "opengl/shell/drawable.h"
#include "opengl/shell/memory.h"
#include "opengl/shell/options.h"
#include "opengl/swpipe/eval_maps.h"
#include "opengl/swpipe/raster_state.h"
#include "opengl/swpipe/first_primitive.h"
#include "opengl/swpipe/lighting.h"
#include "opengl/swpipe/pn_triangles.h"
#include "opengl/swpipe/sw_vertex.h"
#include "opengl/textures/image_procs.h"
#include "opengl/textures/pixel_state.h"
#include "opengl/textures/textures.h"
#include "platform/opengl32/gl_thread.h"

struct GLContext;
struct PowerTableCache;
struct RenderingContextRecord;
struct SharedHeapClient;

using ValidateProc = void (*)(GLContext* context);

// The context procedures the shell calls through the record.
struct ContextProcs {
    bool (*destroyProc)(GLContext* context);
    bool (*loseCurrentProc)(GLContext* context, bool keepCommands);
    bool (*makeCurrentProc)(GLContext* context);
    bool (*shareListsProc)(GLContext* context, GLContext* other);
    bool (*copyContextProc)(GLContext* destination, GLContext* source, uint32_t mask);
    void (*debugLabelProc)(GLContext* context, const char* label);
    bool (*revalidateProc)(GLContext* context);
    bool (*revalidateQuietProc)(GLContext* context);
};

// The line-width limits (smooth minimum, maximum and granularity; aliased
// minimum and maximum). Nothing is derived from them ahead of time: the
// line width's forms read them when they are asked for (gcLineWidthForms),
// so a setter needs to tell no one.
class LineLimits {
public:
    float widthMin() const { return widthMin_; }
    float widthMax() const { return widthMax_; }
    float granularity() const { return granularity_; }
    float aliasedMin() const { return aliasedMin_; }
    float aliasedMax() const { return aliasedMax_; }

    void setWidthMin(float v) { widthMin_ = v; }
    void setWidthMax(float v) { widthMax_ = v; }
    void setGranularity(float v) { granularity_ = v; }
    void setAliasedMin(float v) { aliasedMin_ = v; }
    void setAliasedMax(float v) { aliasedMax_ = v; }

private:
    float widthMin_, widthMax_, granularity_;
    float aliasedMin_, aliasedMax_;
};

// Limits the constructor defaults and the generations raise.
struct ContextLimits {
    uint32_t maxLights;
    uint32_t maxClipPlanes;
    uint32_t maxViewportWidth, maxViewportHeight;
    int32_t windowBiasX, windowBiasY;
    float framebufferColorRange[4];
    float depthMax;
    uint32_t maxTextureSize, maxTextureSize2;
    uint32_t maxTextureLevels;
    uint32_t maxVertexUnits;
    uint32_t maxTextureUnits;
    float pointSizeMin, pointSizeMax, pointSizeGranularity;
    LineLimits line;
    float aliasedPointMin, aliasedPointMax;
    uint32_t maxEvalOrder;
    uint32_t maxPixelMapTable;
    uint32_t maxAttribStackDepth, maxClientAttribStackDepth;
    uint32_t maxNameStackDepth;
    uint32_t maxModelviewStackDepth, maxProjectionStackDepth, maxTextureStackDepth;
    uint32_t subPixelBits;
    uint32_t maxPnTriangleLevel;  // PN-triangle tessellation level limit
    uint32_t pixelCounterBits;    // width of the occlusion-query pixel counter
    uint8_t floatTexturesSupported;
    // Texture limits beyond the 1D/2D size and the level count.
    uint32_t maxTextureSize3D, maxCubeMapSize, maxRectangleSize;
    uint32_t maxAnisotropy;
    float maxLodBias;
    uint32_t maxBumpUnits;
    uint8_t textureBgraPreferred;  // 32-bit texels stored blue first
    uint8_t s3tcSupported;         // the chip samples DXT1/3/5 blocks
    VertexProgramLimits vertexProgram;
};

// Words of the validation machinery (see opengl/core/errors.h).
struct ValidationState {
    uint8_t stateChanged;
    uint32_t dirtyGroups;
    uint32_t dirtyGroups2;
    uint32_t pendingValidationCount;
    ValidateProc pendingValidation[32];
    ValidateProc groupValidateProcs[32];
    uint32_t pendingEmitGroups, pendingEmitGroups2, pendingEmitGroups3;
    uint32_t transformDirty;
    SubDirtyWords sub;
};

// Allocations of the generic state (made by gcCreateContextState).
struct GenericStateBlocks {
    void* lightRecords;
    void* derivedLightsRaw;
    void* derivedLights;
    void** attribStack;
    void** clientAttribStack;
    uint32_t* nameStack;
    void* spanColors[4];  // colours, secondary colours, a saved copy, the stored colours blending reads
    uint32_t* spanMask;
    void* pixelScratch[3];
    PowerTableCache* powerTableCache;  // shared specular and spot exponent tables
};

// setupState bits.
constexpr uint32_t kSetupMadeCurrent = 0x1;
constexpr uint32_t kSetupBuffersReady = 0x2;
// No path sets it yet: while set, a first make-current keeps the context's
// generic state, strings and viewport instead of initialising them. Every
// make-current clears it with kSetupBuffersChanged.
constexpr uint32_t kSetupKeepState = 0x4;
constexpr uint32_t kSetupBuffersChanged = 0x8;

struct GLContext {
    // 1. Window-system procedures copied from the creator's table.
    WindowSystemProcs ws;
    // 2. Context procedures.
    ContextProcs procs;
    // 3. Make-current set-up word.
    uint32_t setupState;
    // 4. Generic GL state.
    uint32_t textureHwStateSize;
    uint32_t beginState;
    uint32_t pendingError;
    PixelFormatRecord formatRecord;
    const char* vendorString;
    char* rendererString;  // 128 bytes
    char* versionString;   // 128 bytes
    char extensionString[2048];
    char wglExtensionString[1024];
    ContextLimits limits;
    uint32_t cpuFeatures;
    GenericStateBlocks blocks;
    float windowBiasXf, windowBiasYf;
    float windowEpsilon;
    GLenum drawBuffer, readBuffer;
    GLenum readBufferMode;  // as last given to glReadBuffer
    int32_t viewport[4];
    GcState gl;
    ClientArrayState arrays;
    TransformState transform;    // matrix stacks and mode
    ViewportState view;          // viewport transform, depth range, scissor, clip planes
    RasterState rasterState;     // the raster vertex and its pipeline words
    GcDrawState draw;
    SwPipeState sw;
    EvalState eval;              // evaluator maps and grids
    PnTessState pnTess;          // PN-triangle levels and cached grid tables
    uint32_t pnDirtyBits;        // PnDirtyBits: level 1, point mode 2, normal mode 4
    PnEvalState pnEval;          // PN evaluation rows: the regular row and the patch scratch
    PnTessScratch pnScratch;     // the host tessellator's sample vertices and triples
    SwLightState swLight;              // derived lighting records and procs
    SwPickedPrimitiveProcs swPicked;   // behind the first-primitive wrappers
    ProgramState programs;
    TextureState textures;
    PixelImageProcs imageProcs;
    PixelTransferState pixelTransfer;
    PixelDerivedState pixelDerived;
    PixelRectProcs pixelProcs;
    // Chosen by the bitmap-proc pick; the back end's pair from the first make-current.
    PixBitmapProc bitmapProc;
    PixBitmapRecordProc bitmapRecordProc;
    SharedHeapClient* heapClient;  // shared by the contexts that share texture objects
    struct NameSpace* bufferNameSpace;  // object buffers (type 1 names)
    uint32_t bufferLocalBytes;          // local video memory held by the context's buffers
    uint32_t mappedBufferCount;
    uint8_t bufferMemoryLost;
    uint8_t keepBufferShadows;          // buffers keep a host copy of their contents
    struct TimestampTable* timestamps;  // the handles glNewTimestampKVL gave out; null until the first
    struct NameSpace* queryNameSpace;   // occlusion queries (type 2 names); null until the first glGen
    GLuint activeQueryName;
    uint8_t alphaWriteMask;
    uint8_t alphaUnwritten;
    uint32_t finishedForSwap;
    uintptr_t swapBuffersAddress;
    uintptr_t swapLayerBuffersAddress;
    void (*finishProc)(GLContext* context);
    void (*swapFinishProc)(GLContext* context);
    // 5. Back end and hub procedures.
    BackendProcs backend;
    HwVertexState hwVertex;
    HwValidation hwValidation;
    HwVertexBuffer vertexBuffer;
    HwTexGenState texGen;
    HwGatherState gatherState;
    HwImmediateWords immediate;
    DmaBufferRecord dma;
    HwBatchResults hwBatch;  // what the last batch-format procedure laid out
    // 6. Drawable side.
    HDC readDC;
    DrawableRecord* readDrawable;
    uint32_t readWidth, readHeight;
    DrawablePrivate* drawable;
    uint8_t layerContext;
    // 7. Validation and dispatch.
    ValidationState validation;
    // The last BackendProcs word: it follows the state-group procedures.
    RingReserveProc reserveRingSpace;
    const DispatchTable* currentDispatch;
    const DispatchTable* backendDispatch;
    DispatchTable immediateTable;
    DispatchTable compileTable;
    // The display-list state (opengl/dispatch/dlist/list_store.h): the list
    // being compiled (null when none) and where its next record goes, its
    // mode, the list base, the executor's nesting depth and packed-draw work,
    // the name space, the packed-draw scratch array, the call cache, whether
    // list geometry may lie in video memory, and the packed-draw staging block.
    struct DisplayList* compilingList;
    uint32_t* listCursor;
    GLenum listMode;
    GLuint listBase;
    uint32_t listDepth;
    uint32_t listDrawWork;
    struct ListNamespace* listNamespace;
    uint32_t* listScratch;
    uint32_t listScratchCapacity;
    ListCallCache listCallCache;
    uint8_t videoGeometryInUse;
    // Set while the walk passes over a compiled array draw that was refused
    // inside glBegin/glEnd, through its closing glEnd record.
    uint8_t listSkipDraw;
    struct VideoAllocation* listStagingBlock;
    // Where a region-test record lets the list walk resume (null: in place).
    const uint8_t* listWalkFrom;
    // The list optimizer's limits for this context.
    ListOptimizerParams listOptimizer;
    // 8. Option words.
    ContextOptions options;
    // 9. The context's connection to the kernel service.
    DeviceRecord device;
    uint8_t deviceOpened;
    uint8_t heapOpened;
    // 10. Chip generation (1-4, 0 = unsupported) and the block's own address.
    uint32_t generation;
    void* allocationBase;
    uint8_t destroying;
    // 11. Registry paths of the display device.
    ContextKeyPaths keyPaths;
    // 12. Command buffer and the words the flush shares with the emitters.
    CommandBuffer cb;
    uint32_t freeSpace;
    uint32_t windowAttached;
    uint8_t renderEnable, renderEnableLatched;
    uint8_t fullStateFlag;
    uint8_t blockFresh;
    uint8_t uploadSinceBlock;
    uint8_t finishPending;
    uint8_t drawsBothBuffers;
    uint8_t occlusionTestOpen;
    // The HP occlusion-test result, kept until glGet reads it.
    uint32_t occlusionTestResult;
    // Emitter start values (meaning belongs to the back end).
    uint32_t emitterWords[6];
    uint8_t emitterBytes[4];
    float viewportCoordLimit;
    uint8_t deferredStreamBytes[2];
    void* deferredSideBuffer;  // as allocated; the stream starts at its 32-byte boundary
    DeferredStreamWords deferredStream;
    // 13. The software rasteriser's derived state, spans and buffer records.
    SwRasterState swr;
    // 14. Make-current and drawable upkeep: the front buffer while the
    // context draws or reads it; whether the biased viewport lies inside the
    // drawable; set when the drawable's video memory was lost and rebuilt.
    DrawableBuffer* frontBuffer;
    // The drawable's size when the buffer records last followed it: a
    // flipped drawable's raster position moves by the change of height.
    int32_t drawableWidth, drawableHeight;
    // Told the drawable's size at every validation of the buffer records,
    // whether or not it changed; empty unless a back end sets it.
    void (*drawableSizeProc)(GLContext* context, int32_t width, int32_t height);
    uint8_t viewportInside;
    uint8_t buffersLost;
    // The buffer-access bracket words: nesting of begun accesses, and the
    // procedures the brackets call (enter, leave, label).
    uint8_t accessNesting;
    bool (*enterNesting)(GLContext* context);
    bool (*leaveNesting)(GLContext* context);
    void (*debugLabel)(GLContext* context, const char* label);
    // 15. Video memory the context sub-allocates (kept per context until
    // contexts share display lists), and its disc-coverage texture.
    struct VideoSuperblock* superblocks;
    struct DiscTexture* discTexture;
    // 16. Buffer-access brackets: the buffers a full bracket covers, the
    // draw buffer's colour bits, the buffers whose begin and end ran since
    // the masks were cleared, and what runs after a buffer's access began.
    int32_t accessMask, drawAccessMask;
    int32_t accessBegun, accessEnded;
    void (*afterAccessProc)(GLContext* context);
    // The bracket of the buffers named by its bits, and the bracket pair in
    // force for the colour buffers: what code outside the shell opens and
    // closes buffers through, so that a back end can stand in its own.
    void (*beginBuffersProc)(GLContext* context, uint32_t bits);
    void (*endBuffersProc)(GLContext* context, uint32_t bits);
    void (*beginAccessProc)(GLContext* context);
    void (*endAccessProc)(GLContext* context);
    // 17. The command-queue client of a fourth-generation context.
    RqmHostCallbacks rqmHost;
    // 18. Immediate-mode capture control.
    CaptureState quill;
    // 19. GL_KTX_buffer_region: the context's regions, newest first, and the
    // last handle given out (handles are this context's tokens).
    struct BufferRegion* bufferRegions;
    GLuint lastBufferRegion;
};

// The calling thread's current GLContext (the no-context record when none is
// bound); null before the driver stored one. Inline: every entry point reads
// it, and the word is one load from the thread pointer.
inline GLContext* gcCurrentContext() { return static_cast<GLContext*>(platform::GlThreadContext()); }
