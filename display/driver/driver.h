// The display driver's frame: the PDEV (the per-device record every hook
// receives), the driver-wide values, and the frame's internal entry points.
#pragma once

#include <cstddef>
#include <cstdint>

#include "display/driver/overlay.h"
#include "display/rqm/rqm.h"
#include "display/rqm/start.h"
#include "include/ddi.h"
#include "include/hal_image.h"
#include "include/kvl_ioctl.h"
#include "platform/engine/engine.h"

namespace hlxq {

constexpr uint32_t kPdevSize = 2968;  // the stamp DrvEscape checks, and the allocation size
constexpr uint32_t kPdevTag = 0x100;
constexpr uint32_t kPaletteTag = 8;
constexpr uint32_t kBuildNumber = 1020;

// flStatus bits the frame owns.
constexpr uint32_t kStatusSurfaceEnabled = 0x1;
constexpr uint32_t kStatusClientMode = 0x4;
constexpr uint32_t kStatusDisplayWide = 0x8;  // the display-state refresh: 3D assist, whole view
constexpr uint32_t kStatusDirectDraw = 0x200;  // the external image's DirectDraw side is on
constexpr uint32_t kStatusAgp = 0x20;  // AGP is not switched off
constexpr uint32_t kStatus3dAssist = 0x40;
constexpr uint32_t kStatusOpenGL = 0x2000000;  // OpenGL on; the OpenGL commands switch it
constexpr uint32_t kStatusModeSet = 0x2000;    // the hardware mode is set
constexpr uint32_t kStatusViewPartial = 0x80;  // a controller shows less than the desktop

// flCaps bits the frame reads or sets: the miniport's switches that turn a
// feature off.
constexpr uint32_t kCapsDisableDrvBitBlt = 0x1;
constexpr uint32_t kCapsNoHostTransfers = 0x100;  // host sources and downloads go to the engine
constexpr uint32_t kCapsDisableEngine = 0x40001EFF;  // every drawing entry, DMA copies included
constexpr uint32_t kCapsDisableDma = 0x40000;
constexpr uint32_t kCapsDisableAgp = 0x100000;
// 0x400000 and 0x800000 also mark the device-bitmap placement variant (the
// heap query found no AGP heap); 0x8000000 is also set when pointer set-up
// fails, so the engine draws the pointer.
constexpr uint32_t kCapsDisableAgpDfb = 0x400000;
constexpr uint32_t kCapsDisableAgpTexture = 0x800000;
constexpr uint32_t kCapsDisableMmx = 0x2000000;
constexpr uint32_t kCapsNoDeviceBitmaps = 0x4000000;
constexpr uint32_t kCapsDisableCursor = 0x8000000;
constexpr uint32_t kCapsNoRotation = 0x10000000;  // DisablePortrait
constexpr uint32_t kCapsDisableTiling = 0x20000000;
constexpr uint32_t kCapsDisableDmaCopy = 0x40000000;  // also: no scratch buffer
// flCaps2.
constexpr uint32_t kCaps2DisableDeriveSurface = 0x1000;  // DisableDrvDeriveSurface
constexpr uint32_t kCaps2DisableColorCursor = 0x40000000;
constexpr uint32_t kCaps2DisableAlphaCursor = 0x80000000;
// flCaps4.
constexpr uint32_t kCaps4DisableOpenGL = 0x1000;
constexpr uint32_t kCaps4DisablePortraitRender = 0x10000;
constexpr uint32_t kCaps4DisableHwRotation = 0x200000;
constexpr uint32_t kCaps4DisableFakeDualViewNotify = 0x2000000;

// flStartFailures: the surface enable's requests to the miniport that failed
// without stopping it.
constexpr uint32_t kStartFailedAvMemory = 0x1;   // IOCTL_KVL_SET_AV_MEMORY_STATE
constexpr uint32_t kStartFailedClientWord = 0x2; // IOCTL_KVL_SET_CLIENT_WORD

// gflCpuFeatures bits (`ulDetectCpu`).
constexpr uint32_t kCpuNoCpuid = 0x1;
constexpr uint32_t kCpuUnknown = 0x2;  // the query failed, or a vendor not listed
constexpr uint32_t kCpuTsc = 0x4;
constexpr uint32_t kCpuMmx = 0x10;
constexpr uint32_t kCpuAmdExtensions = 0x20;
constexpr uint32_t kCpuSse = 0x40;
constexpr uint32_t kCpuIntel = 0x100;
constexpr uint32_t kCpuSseUsable = 0x1000;  // SSE, and the OS saves its state
constexpr uint32_t kCpuAmd = 0x10000;
constexpr uint32_t kCpuCyrix = 0x1000000;

// ulAdapterFlags bits, as the miniport reports them.
constexpr uint32_t kAdapterFeatureSetA = 0x1000;
constexpr uint32_t kAdapterPaired = 0x20000;        // paired with a second instance
constexpr uint32_t kAdapterSecondFunction = 0x80000;  // the second head is a second PCI function
constexpr uint32_t kAdapterTwoControllers = 0x200000;

// A queue descriptor: the PDEV's handle on one RQM queue.
struct QueueDescriptor {
    void* pdev;             // back-pointer
    rqm::RqmQueue* queue;
    uint32_t ringAddress;   // from the device set-up
    uint32_t registerBase;  // the register block's address
    uint32_t ringDwords;    // the ring's size, copied once the start placed it
    uint32_t reserveLimit;  // the most one packet may take: an eighth of the ring
    void* owner;            // zero, or the PDEV using the queue
};

// The record of a driver-managed surface (the engine's dhsurf): the primary,
// a device bitmap, or a derived surface. Flags in offscreen.h.
struct DeviceSurface {
    uint32_t flags;
    int32_t cx, cy;
    void* pdev;
    void* storage;  // an OffscreenBlock (flag 0x1), else the locked DIB's SURFOBJ
};

struct OffscreenBlock;

// A CPU routine of the host transfers: fills the destination rectangle
// (left, top, right, bottom) of `dst`, reading `src` from (sx, sy); `xlate`
// is the colour translation where the routine has one.
using CopyRoutine = void (*)(uint8_t* dst, const uint8_t* src, int32_t dstPitch, int32_t srcPitch, int32_t sx,
                             int32_t sy, int32_t left, int32_t top, int32_t right, int32_t bottom,
                             const uint32_t* xlate);

// The per-PDEV copy routines, by the device's bytes per pixel.
struct CopyTable {
    CopyRoutine pfnXlate8Large;      // 8-bit indices to device pixels
    CopyRoutine pfnCopyNative;       // same-format copy
    CopyRoutine pfnXlate8Small;      // 8-bit indices, small rectangles
    CopyRoutine pfnCopyNativePlain;  // same-format copy without the vector form
    CopyRoutine pfnToMono;           // device pixels to 1 bpp
    CopyRoutine pfnXlate4;           // 4-bit indices to device pixels
};

struct LockOwnerRecord;
struct LockAreaRecord;
struct SwapClientRecord;

// A client notification slot (notify.h); free while its mask is 0. The
// buffers are the client's addresses.
struct ClientNotifySlot {
    uint32_t mask;
    uint32_t context;
    uint32_t callback;  // also the slot's identity
    uint32_t bufferA;   // description of the first controller (96 bytes or more)
    uint32_t bufferB;   // of the second, optional
    uint32_t buffer2000;
    uint32_t buffer4000;
    uint32_t buffer20000;
};
constexpr uint32_t kNotifySlots = 16;

struct PDEV;
struct PackState;
struct LineState;
// The stroke and line routines chosen per board when the surface is enabled
// (a refusing routine where the board or state forbids the 2D engine).
struct PathSlots {
    BOOL (*polyline)(PDEV* pdev, const OffscreenBlock* block, PATHOBJ* ppo, const RECTL& clip, uint8_t rop3,
                     uint32_t colour);
    BOOL (*circle)(PDEV* pdev, const OffscreenBlock* block, const RECTL& clip, const RECTL& box, uint8_t rop3,
                   uint32_t diameter, uint32_t colour);
    bool (*packPoints)(PDEV* pdev, PackState* s);
    bool (*packPointsRotated)(PDEV* pdev, PackState* s);
    BOOL (*line)(PDEV* pdev, const LineState* s, const RECTL& clip, uint8_t rop3, uint32_t colour);
    bool (*linePoints)(PDEV* pdev, const LineState* s, uint32_t* out);
    bool (*linePointsRotated)(PDEV* pdev, const LineState* s, uint32_t* out);
};

// The blend, gradient and stretch routines the surface enable picks by chip
// family (alpha.h, gradient.h, stretch.h); null where a family has none.
struct GradientVertices;
using GradientRequest = hal::GradientRequest;
struct PeripherySlots {
    void (*pfnBlendEnd)(PDEV* pdev);
    uint32_t cBlendRectDwords;
    void (*pfnBlendEndHal)(PDEV* pdev);
    bool (*pfnGradientSetup)(PDEV* pdev, const OffscreenBlock* block, const TRIVERTEX& U, const TRIVERTEX& L,
                             uint32_t mode, GradientVertices* out);
    void (*pfnGradientDraw)(PDEV* pdev, const OffscreenBlock* block, const GradientVertices& v, uint32_t budget,
                            const RECTL* rects, uint32_t count, uint32_t mode, uint32_t kind);
    void (*pfnGradientFinish)(PDEV* pdev);
    bool (*pfnGradientSetupC)(PDEV* pdev, const OffscreenBlock* block, const TRIVERTEX& U, const TRIVERTEX& L,
                              uint32_t mode, GradientRequest* out);
    bool (*pfnGradientDrawC)(PDEV* pdev, GradientRequest* request, const RECTL* rects, uint32_t count);
    void (*pfnGradientFinishC)(PDEV* pdev);
    uint32_t cGradientRectDwords;
    bool (*pfnStretchSetup)(PDEV* pdev, const OffscreenBlock* src, const OffscreenBlock* dst, const RECTL& s,
                            const RECTL& d);
    void (*pfnStretchDraw)(PDEV* pdev, const OffscreenBlock* src, const OffscreenBlock* dst, const RECTL& s,
                           const RECTL& d, uint32_t budget, const RECTL* rects, uint32_t count);
    void (*pfnStretchFinish)(PDEV* pdev);
    uint32_t cStretchRectDwords;
};

struct PDEV {
    uint32_t cjSize;  // 2968
    uint32_t flStatus;
    uint32_t flCaps;
    uint32_t flCaps2;
    QueueDescriptor* pQueue[2];
    QueueDescriptor queueRecord[2];
    uint32_t ulQueueConstant;  // 500
    uint32_t ulBltControl;
    uint32_t flCaps3;
    uint32_t flCaps4;
    HANDLE hDriver;
    uint32_t ulAdapterCaps;
    // From the MiniportInfo handshake.
    uint32_t ulMemoryConfig;  // the miniport's memory configuration flags
    uint32_t ulAdapterFlags;
    uint32_t ulDualView;
    uint32_t iInstance;
    uint32_t ulFamily;
    uint32_t ulRevision;
    uint32_t usDeviceId;
    uint32_t ulMemWidth;
    uint32_t ulMemoryType;
    uint32_t ulApertureAlign;
    HDEV hdev;
    // Mode fields.
    uint32_t iBitmapFormat;
    uint32_t cBytesPerPixel;
    uint32_t ulFrequency;
    HENGPALETTE hpalDefault;
    uint32_t* pPal;  // 256 entries at 8 bpp, else null
    uint32_t flRed, flGreen, flBlue;
    int32_t xOrigin, yOrigin;
    uint32_t cxScreen, cyScreen;
    uint32_t cxSurface, cySurface;  // the primary's allocation size, taken at surface enable
    RECT rclView[2];
    RECT rclView2[2];
    uint32_t flHooks;
    uint32_t ulPitchMask;
    uint32_t ulOffsetMask;
    uint32_t flControllers;
    uint32_t WmOptions[7];
    uintptr_t RotationTable[14];
    // RQM handles.
    rqm::RqmAdapter* adapter;
    rqm::RqmDevice* device;
    rqm::RqmQueue* rqmQueues[2];
    uint32_t ClientState[14];
    kvl::SharedStateRecord* pShared;
    uint32_t* pInstanceWord;
    HANDLE ownerWord;  // hDriver again: owner of the PDEV's own blocks
    uint32_t cClients1, cClients2, cClients4;
    void* rqmClient;  // the memory client the surface enable made (its creator word)
    uint32_t ulBusFlags;
    uint32_t heapRecord[52];  // the memory manager's heap description at surface enable
    uint32_t ulBridgeCount;
    uint32_t memorySizes[4];
    uint32_t firstHeap[4];  // the first heap's size and base, each kept twice
    int64_t perfFrequency;
    uint32_t ulCopyGuard;  // the copy-hazard record is valid (rclLastCopy)
    uint32_t formatTables;  // set for the families with format-code procedures
    uint32_t sharedSlot;    // slot of the shared record that names this PDEV
    // The primary surface.
    DeviceSurface* primary;
    HSURF hsurfPrimary;
    uint32_t headNumber;
    // Lock owners (one per client thread) and lock areas (one per client
    // process); their slots number the ids the clients hold.
    uint32_t cOwners, cOwnerSlots;
    LockOwnerRecord** apOwners;
    uint32_t cLockAreas, cLockAreaSlots;
    LockAreaRecord** apLockAreas;
    // Swap clients and the shadow surface over the sole client's second page.
    uint32_t cSwapClients;
    uint32_t ulShadowHeap, ulShadowHandle;
    uint32_t ulShadowOffset;
    SURFOBJ* psoSwapShadow;
    SwapClientRecord* pSwapClients;
    // The external image's primary-surface count, while an image is bound.
    volatile uint32_t* pulPrimarySurfaceCount;
    uint32_t ulColorMask;  // the primary's pixel bits, beside ulBltControl
    // Client-facing settings state.
    uint32_t OverlayTvState[6];
    uint32_t ulBusMode;
    uint32_t ulSavedTiling;
    uint32_t CursorSave[2][4];
    // Off-screen blocks: the bitmap heap (and the second heap, not made yet),
    // the listed blocks, the primary's first allocation reply.
    uint32_t hBitmapHeap, hSecondHeap;
    uint32_t bitmapHeapRecord[8];
    OffscreenBlock* pBlockList;
    uint32_t primaryReply[36];
    uint32_t cTexTiled;
    uint32_t ulTilingState;     // the primary's tiling is on (not switched on yet)
    uint32_t ulPrimaryPitchPixels;
    // The host-transfer scratch buffer (a reserved area of the RQM start).
    uint32_t ulScratchSize;
    uint8_t* pvScratch;
    uint32_t ulScratchGpu, ulScratchOffset;
    // Engine bitmaps over the scratch buffer: psoScratch holds its bits,
    // psoScratchDev is a driver-managed surface whose storage is psoScratch.
    HSURF hsurfScratch, hsurfScratchDev;
    SURFOBJ* psoScratch;
    SURFOBJ* psoScratchDev;
    CopyTable copy;
    // Requests of the start that failed without stopping it (kStartFailed*).
    uint32_t flStartFailures;
    // The engine bitmaps that drawing falls back on, pointed at video memory
    // before each use.
    HSURF hsurfPuntTrg, hsurfPuntSrc;
    SURFOBJ* psoPuntTrg;
    SURFOBJ* psoPuntSrc;
    uint32_t ulPanScale;
    // The target of the last same-surface device copy, while ulCopyGuard is set.
    RECTL rclLastCopy;
    // Requests of the blocks an engine fallback brackets for CPU access; a
    // record is free while its block word is 0.
    rqm::RqmAccessRequest BlockAccess[3];
    PathSlots pathSlots;
    // The display base register as the mode set left it: the primary page,
    // which a swap client's page flips move the display away from.
    uint32_t ulPrimaryDisplayOffset;
    // Each controller's scanout address as panning last set it.
    uint32_t ulScanout[2];
    // Each controller's own scanout base while the external image's
    // DirectDraw side shows its pages (flStatus kStatusDirectDraw without
    // kStatusDisplayWide): panning moves the view over that base, not over
    // the primary. Zero until that side is built.
    uint32_t ulScanoutBase[2];
    // A rotated primary's buffers, made with it: the scratch area; the
    // rotation shadow, a logical-layout buffer an engine fallback draws its
    // target in (a video block, or system memory described by the
    // pseudo-block below); and a second system buffer of the shadow's size
    // for a rotated source.
    uint8_t* pvRotScratch;
    OffscreenBlock* pRotShadow;
    uint8_t* pvRotShadowSystem;  // the shadow's memory when it is not a video block
    uint8_t* pvRotSource;
    uint32_t ulRotPitch, ulRotHeight;  // the system buffers' rows
    // The pointer shape turned with the desktop: a 64 x 64 AND plane, XOR
    // plane and 32-bpp colour image.
    uint8_t* pvPointerAnd;
    uint8_t* pvPointerXor;
    uint8_t* pvPointerColour;
    alignas(8) uint8_t rotShadowPseudo[128];
    ClientNotifySlot NotifySlots[kNotifySlots];
    PeripherySlots periphery;
    // The external Direct3D/DirectDraw image: the binding record, the
    // image's per-device context and the word it keeps here through the
    // service table (its primary-surface count is pulPrimarySurfaceCount).
    void* pHalBinding;
    void* pvHalContext;
    uint32_t ulVpeWord;
    // The primary's GPU offset per controller while DirectDraw is on: the
    // pair the controller descriptions report, and the second pair.
    uint32_t ulDdPrimary[2];
    uint32_t ulDdPrimary2[2];
    // The client overlay.
    ClientOverlay overlay;
};
static_assert(sizeof(PDEV) <= kPdevSize);

// Driver-wide values (one set for all PDEVs).
struct DriverGlobals {
    uint32_t driverLevel;  // 0x510 (XP engine) or 0x500
    void* floatSave;
    uint32_t floatSaveBytes;
    uint32_t pdevCount;
    uint32_t cpuFeatures;
    uint32_t cr[4];  // CR0, CR2, CR3, CR4 as probed
    bool bannerSecured;
    uint32_t surfaceCount;
};
DriverGlobals& Globals();

// The one door to the miniport: 0 on success, else a Win32 status.
uint32_t Ioctl(HANDLE device, uint32_t code, void* in, uint32_t inSize, void* out, uint32_t outSize,
               uint32_t* returned = nullptr);

// Binds the RQM library's system services to the engine.
void BindRqmServices();

// Device queries at PDEV creation.
bool bHandshakeMiniport(HANDLE hDriver, PDEV* pdev, kvl::MiniportInfo* infoOut = nullptr);
bool bQueryWmOptions(PDEV* pdev);
bool bQueryFeatureFlags(HANDLE hDriver, uint32_t words[5]);
bool bInitDeviceCaps(PDEV* pdev);
bool vQueryMemorySizes(PDEV* pdev);
uint32_t ulDetectCpu();

// The mode: validates it and fills GDIINFO, DEVINFO and the PDEV's mode fields.
bool bInitMemory(PDEV* pdev, GDIINFO* gdi, DEVINFO* devInfo, DEVMODEW* dm);
bool vInitRoutineTables(HANDLE hDriver, uintptr_t table[14], uint32_t bytesPerPixel);
// The miniport's mode list (freed with RqmFreeMem, tag 0x800): entries the
// desktop cannot run, or whose primary would not fit local memory, carry
// depth 0. The number of entries, or 0 on failure.
uint32_t ulBuildModeList(HANDLE hDriver, kvl::ModeRecord** list, uint32_t* entrySize);

// Palette.
bool bInitPalette(PDEV* pdev, DEVINFO* devInfo);
void vDeletePalette(PDEV* pdev);
constexpr uint32_t kStaticColours[20] = {0x000000, 0x000080, 0x008000, 0x008080, 0x800000, 0x800080, 0x808000,
                                         0xC0C0C0, 0xC0DCC0, 0xF0CAA6, 0xF0FBFF, 0xA4A0A0, 0x808080, 0x0000FF,
                                         0x00FF00, 0x00FFFF, 0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF};

// Private client services, functions 0x400000-0x40FFFF of the private escape.
uint32_t ulDisplayServiceEscape(PDEV* pdev, uint32_t function, uint32_t inSize, void* in, uint32_t outSize,
                                void* out);

// The words of the RQM start record that follow from the PDEV's state: the
// three queue-placement bits and the engine bitmap format.
void vFillPlacementWords(const PDEV* pdev, rqm::RqmSurfaceRecord* s);

// The miniport's answers the RQM start record needs (the dual-view word, the
// multimedia reservation, the bus flags); each query that fails leaves its
// default. The bus flags are kept in the PDEV as the miniport gave them.
void vQueryStartValues(PDEV* pdev, rqm::RqmSurfaceRecord* s);
// The queue records, and the shared record's ring words, follow the rings
// the start placed (base and size).
void vCopyRingWords(PDEV* pdev);
// The memory and queue capabilities once the queues are started, from the
// heap description and the start's 208-byte reply (`areas`).
void vReadHeapCaps(PDEV* pdev, const uint32_t areas[52]);

// The primary surface's format code: 8 bpp 2, 16 bpp 3 (5:5:5) or 4 (5:6:5),
// 24 bpp 5, 32 bpp 6; -1 for any other format.
uint32_t ulPrimaryFormatCode(const PDEV* pdev);

// The second function of a two-function board, or a board whose dual-view
// notification is not switched off, fakes the dual-view state change.
inline bool bFakesDualViewNotify(const PDEV* pdev) {
    return (pdev->ulAdapterFlags & kAdapterSecondFunction) || !(pdev->flCaps4 & kCaps4DisableFakeDualViewNotify);
}

// The instance flag the dispatcher writes into header word 3.
uint32_t InstanceFlag(const PDEV* pdev);
// The register block of queue 0 or 1 once the device set-up mapped queue 0's;
// null before.
volatile uint32_t* QueueRegisters(const PDEV* pdev, int queue);
// The PDEV of a SURFOBJ when it carries the stamp, else null.
PDEV* PdevOf(SURFOBJ* so);

}  // namespace hlxq

// The hooks (exported through the table DrvEnableDriver returns).
extern "C" {
void* DrvEnablePDEV(DEVMODEW* pdm, char16_t* logAddress, uint32_t cPat, uint32_t* phsurfPatterns, uint32_t cjCaps,
                    GDIINFO* pdevcaps, uint32_t cjDevInfo, DEVINFO* pdi, uint32_t hdev, char16_t* deviceName,
                    uint32_t hDriver);
void DrvCompletePDEV(void* dhpdev, uint32_t hdev);
void DrvDisablePDEV(void* dhpdev);
int32_t DrvResetPDEV(void* oldPdev, void* newPdev);
int32_t DrvAssertMode(void* dhpdev, int32_t enable);
uint32_t DrvGetModes(HANDLE hDriver, uint32_t cjSize, DEVMODEW* pdm);
void DrvSynchronizeSurface(SURFOBJ* pso, RECTL* prcl, uint32_t fl);
uint32_t DrvEnableSurface(void* dhpdev);
void DrvDisableSurface(void* dhpdev);
uint32_t DrvEscape(SURFOBJ* pso, uint32_t code, uint32_t cjIn, void* pvIn, uint32_t cjOut, void* pvOut);
uint32_t DrvCreateDeviceBitmap(void* dhpdev, SIZEL size, uint32_t format);
void DrvDeleteDeviceBitmap(void* dhsurf);
uint32_t DrvDeriveSurface(void* directDraw, void* surface);
}
