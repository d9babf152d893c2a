// The boundary between the display driver and the external Direct3D/
// DirectDraw image: the entry names the driver resolves, the service table it
// hands over, the two command-queue interfaces the image asks for, the DMA
// request and the DirectDraw records the DirectDraw hooks take.
//
// Tables of entries hold native code pointers, one slot per 32-bit word of
// the original layout: the byte offsets and size words count that layout, so
// slot i is the entry at byte offset 4 x i.
#pragma once

#include <cstddef>
#include <cstdint>

#include "include/ddi.h"

namespace hal {

// Image names by chip-family group, and the image every group falls back on.
constexpr const char16_t* kImageGroup1 = u"kvl3d1ag.dll";  // families 5, 6, 7, 22, 23, 24, 42, 43
constexpr const char16_t* kImageGroup2 = u"kvl3d2ag.dll";  // families 8, 47, 48
constexpr const char16_t* kImageGroup3 = u"kvl3d3ag.dll";  // family 44
constexpr const char16_t* kImageFallback = u"kvl3duag.dll";

// The 20 entries the binding record keeps, in its order (after
// bDD4DISPInitDD, which is resolved first), and the image's variables and
// driver-wide entries.
constexpr const char* kInitDD = "bDD4DISPInitDD";
constexpr const char* kSetDriverCalls = "vD3dHslSetDriverCalls";
constexpr const char* kSetDriverCallsEx = "bD3dHslSetDriverCallsEx";
constexpr const char* kSharedMemCalloc = "pDdHslSharedMemCalloc";
constexpr const char* kSharedMemFree = "bDdHslSharedMemFree";
constexpr const char* kPrimarySurfaceCount = "g_ulPrimarySurfaceCount";

// The service table (144 bytes, size word 140, zero before it is built).
constexpr uint32_t kServiceTableSlots = 36;
constexpr uint32_t kServiceTableSizeWord = 140;
constexpr uint32_t kServiceTableVersion = 4;  // handed to bD3dHslSetDriverCallsEx
struct HalServiceTable {
    uintptr_t slot[kServiceTableSlots];
};
static_assert(sizeof(HalServiceTable) == kServiceTableSlots * sizeof(uintptr_t));
enum HalSlot : uint32_t {
    kSlotSize = 0,
    kSlotGetHalContext = 1,
    kSlotHalEscape = 2,
    kSlotGetQueueInterfaceA = 5,
    kSlotGetQueueInterfaceB = 6,
    kSlotEngAllocMem = 7,
    kSlotEngFreeMem = 8,
    kSlotEngDebugPrint = 9,
    kSlotPrimaryAddress = 10,
    kSlotStub2 = 11,
    kSlotStub8 = 12,
    kSlotStub3 = 13,
    kSlotHalStatus = 14,
    kSlotHalAlloc = 15,
    kSlotHalFree = 16,
    kSlotHalDriver = 17,
    kSlotGetVpeWord = 18,
    kSlotSetVpeWord = 19,
    kSlotPrimaryAddress2 = 20,
    kSlotDrvEscape = 21,
    kSlotPoolDeviceAddress = 22,
    kSlotGetQueueInterfaceA1 = 23,
    kSlotFirstBlockFunction = 24,  // RqmCreateHeap ... RqmQueryHeaps, eleven slots
    kSlotStub0 = 35,
};
constexpr uint32_t kBlockFunctionSlots = 11;

// Entry types of the service table the image calls.
using GetHalContextFn = void* (*)(void* pdev);
using HalEscapeFn = uint32_t (*)(void* pdev, uint32_t escape, uint32_t inSize, void* in, uint32_t outSize, void* out);
using GetQueueInterfaceAFn = uint32_t (*)(void* record, uint32_t version);
using GetQueueInterfaceBFn = uint32_t (*)(void* pdev, void* record, uint32_t version);
using PrimaryAddressFn = void* (*)(void* pdev);
using HalStatusFn = uint32_t (*)(void* pdev);
using HalAllocFn = void* (*)(void* pdev, uint32_t bytes);
using HalFreeFn = int32_t (*)(void* pdev, void* memory);
using HalDriverFn = uint32_t (*)(void* pdev);
using GetVpeWordFn = uint32_t (*)(void* pdev);
using SetVpeWordFn = void (*)(void* pdev, uint32_t value);
using Stub0Fn = uint32_t (*)();
// The device (GPU) address behind a pointer into the PDEV's pools; 0 when
// none holds it.
using PoolDeviceAddressFn = uint32_t (*)(void* pdev, const void* pointer);
// A block function of the memory manager: the request record in, the reply out;
// the answer is the memory manager's plain code.
using BlockFunctionFn = uint32_t (*)(void* pdev, uint32_t inSize, void* in, uint32_t outSize, void* out);

// Queue interface A (64 bytes) and its A1 variant; entries by byte offset.
constexpr uint32_t kQueueInterfaceABytes = 64;
constexpr uint32_t kQueueInterfaceAVersion = 0x11001;
struct QueueInterfaceA {
    uintptr_t slot[kQueueInterfaceABytes / 4];  // slot 0: the record's size
};
// Queue interface B (80 bytes): slot 0 the size, slot 1 the caller's flags
// (8 or 0x10 ask for kernel contexts); the driver answers 9 or 5 there.
constexpr uint32_t kQueueInterfaceBBytes = 80;
struct QueueInterfaceB {
    uintptr_t slot[kQueueInterfaceBBytes / 4];
};
constexpr uint32_t kQueueBKernelContexts = 0x8 | 0x10;
constexpr uint32_t kQueueBAnswerKernel = 9;
constexpr uint32_t kQueueBAnswerClient = 5;

// Answers of the interface requests.
constexpr uint32_t kQueueBadRecord = 0x1000;
constexpr uint32_t kQueueVersionOld = 0x40;
constexpr uint32_t kQueueVersionNew = 0x30;
constexpr uint32_t kQueueBadSizeB = 0x20000;

// Slots of the two interfaces, by the queue function they reach. A's entries
// take the request (and find the device through its context); B's take the
// PDEV first.
enum QueueEntry : uint32_t {
    kQueueAllocBuffer,
    kQueueFreeBuffer,
    kQueueStub0,
    kQueueGetCaps,
    kQueueCreateContext,
    kQueueAttachWindow,
    kQueueSubmitBuffer,
    kQueueFlushQueues,
    kQueueWaitTimestamp,
    kQueueDestroyContext,
    kQueueDetachWindow,
    kQueueWaitTimestamp2,
    kQueueWaitTimestamp1,
    kQueueQueryContext,
    kQueueEntries,
};
constexpr uint32_t kQueueAFirstSlot = 1;  // byte offset 4
constexpr uint32_t kQueueBFirstSlot = 2;  // byte offset 8
constexpr uint32_t kQueueBMemoryService = 16;    // byte offset 64
constexpr uint32_t kQueueBQueryTimestamps = 17;  // 68
constexpr uint32_t kQueueBDmaService = 18;       // 72

// A queue entry: the request record (and its reply, in place), its size.
using QueueEntryAFn = uint32_t (*)(void* request, uint32_t bytes);
using QueueEntryBFn = uint32_t (*)(void* pdev, void* request, uint32_t bytes);
// The memory-service entry of B: index 1-14 selects the memory function.
using MemoryServiceFn = uint32_t (*)(void* pdev, uint32_t index, uint32_t inSize, void* in, uint32_t outSize,
                                     void* out);
// The DMA service of B: kind 0 submit, 1 wait idle, 2 wait for a sequence number.
using DmaServiceFn = uint32_t (*)(void* pdev, uint32_t kind, void* request);

// The image's entries the driver calls.
using InitDDFn = int32_t (*)(void* pdev, void* device, uint32_t hDriver, void** context, void* halInfo,
                          uint32_t* fourCCCount, uint32_t* fourCC);
using EnableDDFn = int32_t (*)(void* pdev, void* context);
using SetDDCallBacksFn = void (*)(void* pdev, void* context, void* callbacks, void* surfaceCallbacks);
using ContextCallFn = void (*)(void* pdev, void* context);
// The image's answer names the surface's block: the address of the 48-byte
// block query (the memory manager's {48, -, heap, block}), or null.
using DeriveSurfaceFn = const void* (*)(void* context, void* directDraw, void* surface);
using QueryDeviceObjectFn = void* (*)(void* pdev, uint32_t kind);
using VpeAccessFn = uint32_t (*)(uint32_t vpeWord, uint32_t inSize, void* in, uint32_t outSize, void* out);
using UpdatePdevFn = void (*)(void* object, void* pdev, void* context);
using ResetDxObjFn = void (*)(void* oldContext, void* newContext);
using Gdi3DFn = uint32_t (*)(void* context, void* request);
using SetDriverCallsFn = void (*)(const uintptr_t* tableFromOffset4);
using SetDriverCallsExFn = int32_t (*)(uint32_t version, const HalServiceTable* table);

// ---------------------------------------------------------------------------
// The 2D work the driver hands the image on the chip family whose 3D engine
// only the image drives: a blend and a gradient over blocks the request
// names by GPU address. Clip rectangles and vertices are 32-bit addresses.
struct BlendRequest {
    uint32_t size;  // 112
    uint32_t srcOffset;
    uint32_t srcMacro, srcMicro;
    RECTL srcRect;
    uint32_t srcPitchPixels, srcHeight, srcFormat;  // texture format code
    uint32_t dstOffset;
    uint32_t dstMacro, dstMicro;
    RECTL dstRect;
    uint32_t dstPitchPixels, dstHeight, dstFormat;
    uint32_t perPixel;
    uint32_t constantAlpha;
    uint32_t rectCount;
    uint32_t rects;
    uint32_t one;  // 1
    uint32_t reserved[2];
};
static_assert(sizeof(BlendRequest) == 112);
static_assert(offsetof(BlendRequest, srcRect) == 16);
static_assert(offsetof(BlendRequest, srcFormat) == 40);
static_assert(offsetof(BlendRequest, dstOffset) == 44);
static_assert(offsetof(BlendRequest, dstRect) == 56);
static_assert(offsetof(BlendRequest, perPixel) == 84);
static_assert(offsetof(BlendRequest, rects) == 96);
static_assert(offsetof(BlendRequest, one) == 100);

// The gradient: `vertices` holds the two corners (upper-left, lower-right)
// of the rectangle modes or the three vertices of a triangle.
struct GradientRequest {
    uint32_t size;  // 48
    uint32_t gpuOffset;
    uint32_t macroTiled, microTiled;
    uint32_t pitchPixels, height;
    uint32_t formatCode;  // the block's surface format code
    uint32_t mode;        // GRADIENT_FILL_RECT_H, _RECT_V, _TRIANGLE
    uint32_t rectCount;
    uint32_t rects;
    uint32_t one;  // 1
    uint32_t vertices;
};
static_assert(sizeof(GradientRequest) == 48);
static_assert(offsetof(GradientRequest, formatCode) == 24);
static_assert(offsetof(GradientRequest, rects) == 36);
static_assert(offsetof(GradientRequest, vertices) == 44);

// ---------------------------------------------------------------------------
// The DMA command ring's request from the image (88 bytes).
struct DmaRequest {
    uint32_t size;            // 88
    uint32_t submitFlags;     // QsRequest flags of the indirect buffers
    uint32_t flags;           // bit 0: submit the indirect buffers before the commands
    uint32_t commandBytes[2];
    uint32_t bufferBytes[2];  // indirect buffers 1 and 2
    uint32_t recordBytes[2];  // bytes buffer records 1 and 2 must hold
    uint32_t unused36;
    uint32_t submitStamp[2];  // out: submit timestamp of the last indirect buffer
    uint32_t sequence[2];     // out: sequence number after the last command array
    uint32_t context;
    uint32_t bufferRecord[2];  // {block, pool region} records the commands reference
    uint32_t bufferHandle[2];
    uint32_t commands[2];      // CPU addresses of the command arrays
    uint32_t unused84;
};
static_assert(sizeof(DmaRequest) == 88);
static_assert(offsetof(DmaRequest, commandBytes) == 12);
static_assert(offsetof(DmaRequest, bufferBytes) == 20);
static_assert(offsetof(DmaRequest, recordBytes) == 28);
static_assert(offsetof(DmaRequest, submitStamp) == 40);
static_assert(offsetof(DmaRequest, sequence) == 48);
static_assert(offsetof(DmaRequest, context) == 56);
static_assert(offsetof(DmaRequest, bufferRecord) == 60);
static_assert(offsetof(DmaRequest, bufferHandle) == 68);
static_assert(offsetof(DmaRequest, commands) == 76);
constexpr uint32_t kDmaSubmitBuffersFirst = 0x1;

// The wait for a sequence number (kind 2), 64 bytes.
struct DmaWaitRequest {
    uint32_t size;  // 64
    uint32_t flags;  // 0x10000: wait
    uint32_t nonZero;
    uint32_t unused[3];
    uint32_t sequence[2];
    uint32_t unused32[8];
};
static_assert(sizeof(DmaWaitRequest) == 64);
static_assert(offsetof(DmaWaitRequest, sequence) == 24);

// DMA service answers.
constexpr uint32_t kDmaBadCall = 0x1000;
constexpr uint32_t kDmaNotRunning = 0x40000;
constexpr uint32_t kDmaNotYet = 0x10000;
constexpr uint32_t kDmaBufferMissing = 1;

}  // namespace hal

// ---------------------------------------------------------------------------
// The DirectDraw records the engine hands DrvGetDirectDrawInfo and
// DrvEnableDirectDraw, with the fields the driver reads or writes. Addresses
// are 32-bit words (engine memory lies below 4 GiB); call-backs are native.
struct VIDEOMEMORYINFO {
    uint32_t pvPrimary;  // the primary's CPU address
    uint32_t fpPrimary;  // its GPU offset
    uint32_t dwFlags;
    uint32_t dwDisplayWidth;
    uint32_t dwDisplayHeight;
    int32_t lDisplayPitch;
    DDPIXELFORMAT ddpfDisplay;
    uint32_t dwOffscreenAlign;
    uint32_t dwOverlayAlign;
    uint32_t dwTextureAlign;
    uint32_t dwZBufferAlign;
    uint32_t dwAlphaAlign;
};
static_assert(offsetof(VIDEOMEMORYINFO, ddpfDisplay) == 24);
static_assert(sizeof(VIDEOMEMORYINFO) == 76);

struct DDCORECAPS {
    uint32_t dwSize;
    uint32_t dwCaps;
    uint32_t dwCaps2;
    uint32_t dwCKeyCaps;
    uint32_t dwFXCaps;
};
constexpr uint32_t DDCAPS_BLT = 0x40;
constexpr uint32_t DDCAPS_OVERLAY = 0x800;
constexpr uint32_t DDCAPS_3D = 0x1;
constexpr uint32_t kDdCapsCleared = 0x2000;  // cleared when the image refuses

struct DD_HALINFO {
    uint32_t dwSize;
    VIDEOMEMORYINFO vmiData;
    DDCORECAPS ddCaps;
    uint32_t dwFlags;
};
static_assert(offsetof(DD_HALINFO, vmiData) == 4);
static_assert(offsetof(DD_HALINFO, ddCaps) == 80);

// The engine's DirectDraw object of a device.
struct DD_DIRECTDRAW_GLOBAL {
    void* dhpdev;
};

// A DirectDraw surface as DrvDeriveSurface receives it. The image made the
// surface: the two reserved words are its own (the heap and the handle of
// the block behind the surface, 0 when it has none).
struct DD_SURFACE_GLOBAL {
    uint32_t fpVidMem;  // GPU address
    int32_t lPitch;
    uint32_t wWidth, wHeight;
    DDPIXELFORMAT ddpfSurface;
    uint32_t dwReserved1, dwReserved2;
};
struct DD_SURFACE_LOCAL {
    DD_SURFACE_GLOBAL* lpGbl;
    uint32_t dwFlags;
    uint32_t ddsCaps;
};
constexpr uint32_t DDSCAPS_PRIMARYSURFACE = 0x200;

// DrvEnableDirectDraw's call-backs: the image fills its own, the driver adds
// MapMemory.
struct DD_MAPMEMORYDATA;
using PDD_MAPMEMORY = uint32_t (*)(DD_MAPMEMORYDATA* data);
struct DD_CALLBACKS {
    uint32_t dwSize;
    uint32_t dwFlags;
    uintptr_t imageCallbacks[8];  // the image's own call-backs
    PDD_MAPMEMORY MapMemory;
};
constexpr uint32_t DDHAL_CB32_MAPMEMORY = 0x80000000;
struct DD_SURFACECALLBACKS {
    uint32_t dwSize;
    uint32_t dwFlags;
    uintptr_t imageCallbacks[12];
};
struct DD_PALETTECALLBACKS {
    uint32_t dwSize;
    uint32_t dwFlags;
    uintptr_t imageCallbacks[2];
};

struct DD_MAPMEMORYDATA {
    DD_DIRECTDRAW_GLOBAL* lpDD;
    int32_t bMap;
    uint32_t hProcess;
    uint32_t fpProcess;  // out (map) or in (unmap): the view's address in the process
    int32_t ddRVal;
};
constexpr uint32_t DDHAL_DRIVER_HANDLED = 1;
constexpr int32_t DD_OK = 0;
constexpr int32_t DD_E_FAIL = static_cast<int32_t>(0x80004005);
