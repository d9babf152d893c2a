// Drawable records: one per DC that got a pixel format, found by window (or
// by DC when window-less), reference-counted, with the DrawablePrivate that
// contexts and back ends see embedded in it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "opengl/shell/adapter.h"
#include "opengl/shell/device.h"
#include "opengl/shell/rqm_host.h"
#include "platform/core/types.h"

struct GLContext;
struct PixelFormatDescriptor;
struct RenderingContextRecord;
struct DrawableRecord;

// What a context and a drawable know of a pixel format.
struct PixelFormatRecord {
    uint8_t rgbaMode, colorIndexMode, doubleBuffer, stereo;
    uint8_t haveAccum, haveDepth, haveStencil, swapCopy;
    int32_t redBits, greenBits, blueBits, alphaBits;
    uint32_t redMask, greenMask, blueMask, alphaMask;
    int32_t colorBits, colorBits2;
    int32_t accumRedBits, accumGreenBits, accumBlueBits, accumAlphaBits;
    int32_t depthBits, stencilBits;
    int32_t auxBuffers;
    int32_t layerCounts;
    int32_t bufferOpsMode;
    uint8_t layerCountsByte;
};
static_assert(sizeof(PixelFormatRecord) == 88);
static_assert(offsetof(PixelFormatRecord, redBits) == 8);
static_assert(offsetof(PixelFormatRecord, layerCounts) == 76);
static_assert(offsetof(PixelFormatRecord, layerCountsByte) == 84);

// DC kinds.
constexpr int32_t kDcWindow = 0;
constexpr int32_t kDcPbuffer = 1;
constexpr int32_t kDcMemory = 2;
constexpr int32_t kDcOther = 3;

// initFlags bits of the drawable's device opening.
constexpr uint32_t kDrawableAdapterDescribed = 0x1;
constexpr uint32_t kDrawableDeviceOpen = 0x4;
constexpr uint32_t kDrawableDisplayNamed = 0x8;
constexpr uint32_t kDrawableHeapOpen = 0x10;
constexpr uint32_t kDrawableRqmAttached = 0x20;
constexpr uint32_t kDrawableAllReady = 0x3D;

struct DrawablePrivate;

// One buffer of a drawable: where its pixels are and the operations on its storage.
struct DrawableBuffer {
    int32_t width, height;
    int32_t bitsPerPixel;
    uint8_t* address;   // the window's pixel (0,0)
    uint8_t* address2;  // the start of the storage
    int32_t sizeBytes;
    int32_t bytesPerPixel;
    int32_t log2BytesPerPixel;
    int32_t pitchPixels;
    int32_t unused;
    int32_t pitchBytes;
    uintptr_t memoryHandle;  // block id, or a host buffer's raw allocation; 0 without storage
    // Storage for the buffer's role (`mask`: 1 colour, 4 back, 16 accumulation,
    // 32 depth, 64 stencil, 0 resolve): 0 none, 1 video memory, 16 host memory.
    int32_t (*allocate)(DrawableBuffer* buffer, int32_t x, int32_t y, int32_t width, int32_t height,
                        DrawablePrivate* drawable, uint32_t mask);
    void (*beginAccess)(DrawableBuffer* buffer, DrawablePrivate* drawable);
    void (*endAccess)(DrawableBuffer* buffer, DrawablePrivate* drawable);
    bool (*isLost)(DrawableBuffer* buffer, DrawablePrivate* drawable);
    // Fills (x, y, width, height), relative to the drawable, with `value`
    // through the current context; absent when the storage has no such fill.
    void (*fill)(DrawableBuffer* buffer, DrawablePrivate* drawable, uint32_t value, int32_t x, int32_t y,
                 int32_t width, int32_t height);
    bool (*free)(DrawableBuffer* buffer, DrawablePrivate* drawable);
    // The kind's own init, and the one that takes over when video memory is refused.
    void (*reinit)(DrawableBuffer* buffer, DrawablePrivate* drawable, int32_t bits);
    void (*fallbackInit)(DrawableBuffer* buffer, DrawablePrivate* drawable, int32_t bits);
    DrawableBuffer* pairedWith;  // depth and stencil sharing one 32-bit surface
    uint8_t videoBacked;
    uint8_t present;  // the last describe of the surface succeeded
    uint8_t layoutOptionA;
    int32_t tiling;
    int32_t baseTiling;
    uint32_t gpuOffset;
    uint8_t ownStorage;
    uint32_t textureDirtyUnits;
    uint32_t baseGpuOffset;
    int32_t levelOffset;
    uint8_t layoutOptionB;
    int32_t msState;
    // Allocation-reply words 10, 13, 15, 16, 18, 19 and 21, kept for the back ends.
    uint32_t replyWords[7];
    int32_t alignedHeight;
    uint8_t directAccess;  // CPU copies need no block-access bracket
    int32_t surfaceKind;
    uint8_t screenFormat;
    // What the software rasteriser reads beside the storage: a depth
    // buffer's bits (16, 24 with the stencil byte on top, 32) and the low
    // bits it drops from a 32-bit depth; the mask a fill keeps to (all ones
    // except during a masked fill); set while no other window can overlap
    // the buffer.
    int32_t depthBits;
    int32_t depthShift;
    uint32_t fillMask;
    uint8_t unclipped;
};

// A buffer as the generation's copy operations see it.
struct SurfaceDesc {
    uint32_t gpuOffset;
    int32_t width, height;
    int32_t pitchBytes, pitchPixels;
    int32_t surfaceKind;
    int32_t tiling;
    RECT rect;  // the area to copy
    uint32_t writeMask;
    uint8_t screenRelative;
    uint8_t isFront;
    uint8_t useWriteMask;
    uint8_t* address;
    int32_t bufferWords[3];
    uint32_t glFormat, glType;
};

// The argument of `copyRect`, `blitRect` and `blitRectAlt`; each answers true
// when the copy was submitted and stores its submit stamp in `stampSlot`.
struct CopyRequest {
    SurfaceDesc* source;
    SurfaceDesc* destination;
    uint32_t flags;  // 2: wait for the vertical retrace
    uint64_t* stampSlot;
};
using CopyRectProc = bool (*)(DrawablePrivate* drawable, CopyRequest* request);

// The part of a drawable that contexts and back ends see.
constexpr int kBackEndTuningValues = 10;

struct DrawablePrivate {
    PixelFormatRecord* modes;
    int32_t bufferWidth, bufferHeight, bufferX, bufferY;
    uint8_t flipY;
    int32_t videoMemoryMask;
    DrawableBuffer *front, *frontPrimary, *frontSecondary;
    DrawableBuffer *color, *back, *accum, *depth, *stencil, *resolve;
    DrawableBuffer *colorFaces, *backFaces, *accumFaces, *depthFaces, *stencilFaces;
    DrawableBuffer* overlayBuffers;
    int32_t clipCount;
    RECT* clipRects;
    void* (*allocZeroed)(size_t size);
    void* (*allocArray)(size_t count, size_t size);
    void* (*realloc)(void* block, size_t size);
    void (*free)(void* block);
    bool (*validateForContext)(DrawablePrivate* drawable);
    void (*queryGeometry)(DrawablePrivate* drawable, POINT* origin, uint32_t* width, uint32_t* height);
    // Adds a swap-hint rectangle (left, bottom, width, height); false when out of memory.
    bool (*addSwapHintRect)(DrawablePrivate* drawable, int32_t x, int32_t y, int32_t width, int32_t height);
    // The clip-list refresh, installed by the presentation code.
    void (*drawableHook)(DrawablePrivate* drawable);
    void (*lock)(GLContext* context);
    void (*unlock)(GLContext* context);
    DrawableRecord* owner;
    uint8_t geometryValid;
    uint8_t flipEnabled, fastSwap, flipProgrammed, flipNext, flipped, flipReprogram;
    // Set once a context that draws on the host (fast paths off) takes the
    // drawable: the host rasteriser writes colour rows linearly, so colour
    // storage of the drawable's own must be laid out linearly too, or the
    // swap's copy reads the frame through a tiled layout.
    uint8_t hostDrawn;
    uint8_t deviceReady;
    uint8_t isPbuffer, renderTexture, mipmapped, cubeMap;
    int32_t currentFace;
    int32_t swapInterval;
    uint32_t initFlags;
    char displayDeviceName[32];
    AdapterDescription adapter;
    DeviceRecord device;
    // Per-drawable options.
    int32_t swapOffA;
    int32_t allowFlip;
    int32_t waitVSync;
    int32_t offscreenFront;
    int32_t privateBackBuffer;
    int32_t privateDepthBuffer;
    int32_t maxPendingSwaps;
    int32_t skipSwap;
    int32_t throttleSleepMs;
    int32_t swapOffB;
    int32_t fsaaMode;
    // The multisample tuning values read with a multisampled mode: two
    // guard widths for colour buffers, two for depth buffers, the depth
    // sample multiplier, the colour layout and three more.
    int32_t multisampleTuning[9];
    // Whether the vertex ring may first try the alternate memory kind: the
    // first set and not (the second set and the third clear). No path sets them yet.
    uint8_t dmaPlacement[3];
    int32_t swapCount;
    uint64_t swapStamps[16];
    int32_t swapReadIndex, swapWriteIndex;
    uint8_t swapThrottled;
    uint8_t flipPending;
    float maxScaledSize;
    float coordLimit;
    // Supersampling: `scale` points at the (x, y) factor pair in use;
    // `supersampled` is set when a factor exceeds 1.
    const float* scale;
    uint8_t supersampled;
    // Set when a depth range of (1, 1) may redirect commands to the side buffer.
    uint8_t deferredStreamSwitch;
    // Told the effective scissor box (left, bottom, width, height).
    void (*setClipBound)(DrawablePrivate* drawable, int32_t x, int32_t y, int32_t width, int32_t height);
    uint8_t resizing;
    uint8_t offscreenColorAllocated;
    // Generation operations and constants, filled by the generation's filler.
    CopyRectProc copyRect, blitRect, blitRectAlt;
    // Writes a copy between two described surfaces (their `rect`s) at
    // `cursor`; answers the cursor after it.
    uint32_t* (*blitEmitter)(DrawablePrivate* drawable, uint32_t* cursor, const SurfaceDesc* source,
                             const SurfaceDesc* destination);
    CopyRectProc depthCopyRect;
    // A blit of the drawable's own surfaces over `rect` (window coordinates),
    // run before a depth region is copied; and the CPU address of pixel
    // (x, y) of a tiled buffer. Either may be absent.
    void (*surfaceBlit)(DrawablePrivate* drawable, const RECT* rect);
    uint8_t* (*pixelAddress)(DrawablePrivate* drawable, const DrawableBuffer* buffer, int32_t x, int32_t y);
    void (*destroyHookA)(DrawablePrivate* drawable);
    void (*destroyHookB)(DrawablePrivate* drawable);
    // Writes the flip register words at `block`; answers the end of what it wrote.
    uint32_t* (*swapRegisterProc)(DrawablePrivate* drawable, uint32_t* block);
    void (*generationProc)(DrawablePrivate* drawable, DrawableBuffer* buffer);
    int32_t chipSwapConstant;
    uint32_t gen3DisplayValue;
    // Page flip: a display-driver value refreshed on flips, the two
    // controllers' swap-control words, the back buffer's distance from the
    // frame buffer's base.
    uint32_t displayValue;
    uint32_t swapControl[2];
    int32_t flipOffsetDelta;
    uint8_t clearMarkA, clearMarkB;
    // What glClear asks of the drawable beyond its buffers: whether the back
    // end clears its depth (kDrawableBackendClearsDepth) and stencil
    // (kDrawableBackendClearsStencil) buffers, whether the back buffer is
    // the one shown, and the swap mode with its companion byte (modes 3 and
    // 4 with the byte set let the swap take over a frame's colour clear).
    uint32_t clearFlags;
    uint8_t backIsFront;
    int32_t swapMode;
    uint8_t swapModeCompanion;
    // Tuning values only the chip back ends read, from the private key.
    int32_t backEndTuning[kBackEndTuningValues];
    // Set by a generation whose texture uploads are blits the chip runs: the
    // CPU never writes a resident texture, so taking its memory back needs
    // no wait for the GPU.
    uint8_t blitTextureUploads;
    // The command-queue client of a fourth-generation drawable, and the
    // stream its reserveDwords last gave out: start, write position and end,
    // the host block when the kernel had no command memory (whoever submits
    // or frees it clears the word), the kernel block's handle (0 for a host block).
    RqmHostCallbacks rqmHost;
    uint32_t* rqmStreamStart;
    uint32_t* rqmStreamWrite;
    uint32_t* rqmStreamEnd;
    void* rqmStreamHost;
    uint32_t rqmStreamHandle;
    // Supersampling levels the generation's filler offers: each level's x
    // and y factors for plain and for fast anti-aliasing, the scale a level
    // answers to, and the last level.
    float scaleTable[6][2];
    float fastScaleTable[6][2];
    int32_t levelThresholds[6];
    int32_t lastLevel;
};
constexpr uint32_t kDrawableBackendClearsDepth = 0x20;
constexpr uint32_t kDrawableBackendClearsStencil = 0x40;

struct DrawableRecord {
    DrawableRecord* newerLink;
    DrawableRecord* olderLink;
    RenderingContextRecord* boundContexts;
    HDC dc;
    HWND window;
    POINT origin;
    RECT windowRect;
    uint32_t width, height;
    int32_t pixelFormat;
    // glAddSwapHintRectWIN rectangles: a 32-byte header {32, 1, count, count x 16, bound}, then RECTs.
    uint32_t* swapHintRegion;
    int32_t swapHintCapacity;
    RECT clipBound;
    int32_t clipBoundSet;
    DrawablePrivate priv;
    uint8_t hasFocus;
    uint8_t destroyed;
    int32_t dcKind;
    int32_t refCount;
    int32_t cursorHideCount;
    uint32_t* overlayPalette;     // count word + 256 entries
    PixelFormatRecord* overlayExtra;
    uint8_t hasOverlay;
    uint8_t overlaySwap;
    int32_t displayConfigSerial;
    HANDLE fastSwapMutex;
    // Presentation procedures (the active form and the two it chooses from).
    bool (*freeBuffersProc)(DrawablePrivate* drawable);
    bool (*swapProc)(DrawableRecord* record, uint64_t* stampSlot);
    bool (*presentFrontProc)(DrawableRecord* record);
    void (*repaintFrontProc)(DrawableRecord* record);
    bool (*swapBlitProc)(DrawableRecord* record, uint64_t* stampSlot);
    bool (*swapCopyProc)(DrawableRecord* record, uint64_t* stampSlot);
    bool (*presentFrontBlitProc)(DrawableRecord* record);
    bool (*presentFrontCopyProc)(DrawableRecord* record);
    void (*repaintFrontBlitProc)(DrawableRecord* record);
    void (*repaintFrontCopyProc)(DrawableRecord* record);
    uint8_t fullScreen;
    uint8_t sizeChanged, moved;
    uint8_t needsFlipReset;
    uint32_t screenWidth, screenHeight;  // display mode; both monitors' extent for a spanning window
    int32_t monitorMask;                 // 0x1 primary monitor, 0x2 secondary
    RECT primaryPart, secondaryPart;
};

// Fills a PixelFormatRecord from a descriptor (the record is cleared first).
void icdPixelFormatFromDescriptor(PixelFormatRecord* out, const PixelFormatDescriptor* pfd);

// Kind of a DC (0-3); for a window DC the window is stored in *window.
int32_t icdClassifyDC(HDC dc, HWND* window);

// The record of a window (or of a window-less DC); key -1 when only the window counts.
DrawableRecord* icdFindDrawable(HDC key, HWND window);
// Builds a record for the DC with the caller's PixelFormatRecord (copied);
// for a window or pbuffer DC the caller's record has its buffer-operations
// mode cleared and installs the buffer operations.
DrawableRecord* icdCreateDrawable(HDC dc, HWND window, PixelFormatRecord* format);
DrawableRecord* icdFindOrCreateDrawable(HDC dc, HWND window, PixelFormatRecord* format);
// Drops one reference (under the DriverLock); true when that destroyed the
// record, which first left page-flip mode and then the drawable list.
bool icdReleaseDrawable(DrawableRecord* record);
// The per-drawable options from the device's registry keys; runs again after a display change.
void icdReadDrawableOptions(HDC dc, DrawablePrivate* drawable, const PixelFormatRecord* format);
// Takes the DriverLock for the caller and runs the context's pending drawable events; the unlock releases it.
void icdLockDrawable(GLContext* context);
void icdUnlockDrawable(GLContext* context);
// Results of a buffer's `allocate`.
constexpr int32_t kBufferNoStorage = 0;
constexpr int32_t kBufferInVideoMemory = 1;
constexpr int32_t kBufferInHostMemory = 16;

// A buffer kept in host memory (32-byte aligned rows); its `allocate` answers kBufferInHostMemory.
void icdInitHostBuffer(DrawableBuffer* buffer, int32_t bits);
bool icdAllocHostBuffer(DrawableBuffer* buffer, int32_t width, int32_t height, DrawablePrivate* drawable);
bool icdFreeHostBuffer(DrawableBuffer* buffer, DrawablePrivate* drawable);
bool icdHostBufferLost(DrawableBuffer* buffer, DrawablePrivate* drawable);

// Builds the record's PixelFormatRecord and its GLContext; false on failure
// (nothing kept). The GLContext's destroy procedure undoes it.
bool icdCreateBackendContext(RenderingContextRecord* record);
bool icdDestroyBackendContext(RenderingContextRecord* record);
