// Escape records between the OpenGL driver and the display driver: the private
// service escape (kernel queue service 0x6000xx, display service 0x4000xx and
// the display-layer functions the display driver passes on), the OpenGL
// command escape and the window-tracking escape. Every record here crosses
// from user mode into the display driver, so sizes and offsets are fixed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "include/rqm_records.h"

// ---------------------------------------------------------------------------
// Escape numbers (ExtEscape's second argument).
constexpr int kEscOpenGLCommand = 0x1100;  // sub-commands 0x10012-0x10017
constexpr int kEscDriverName = 0x1101;     // registration name of the OpenGL driver
constexpr int kEscTrackWindow = 0x1102;    // {window}: register a window for clipping
constexpr int kEscPrivate = 0x7306;        // EscapeHeader + payload

// Escapes the display driver answers beyond the OpenGL driver's.
constexpr uint32_t kEscQuerySupport = 8;         // the system's QUERYESCSUPPORT: {code}
constexpr uint32_t kEscPower = 4000;             // {power state 1-4}
constexpr uint32_t kEscBufferAddress = 0x40001;  // only whether an output was given
constexpr uint32_t kEscUnloadImage = 0xD0000;    // the external Direct3D/DirectDraw image
constexpr uint32_t kEscBindImage = 0xD0001;

// The queue server's older escape numbers: the same calls as the private
// escape's queue functions, without the escape header.
constexpr uint32_t kQsEscVersionCheck = 0xF000;
constexpr uint32_t kQsEscAllocBuffer = 0xF001;
constexpr uint32_t kQsEscFreeBuffer = 0xF002;
constexpr uint32_t kQsEscGetCaps = 0xF003;
constexpr uint32_t kQsEscCreateContext = 0xF004;
constexpr uint32_t kQsEscSubmitBuffer = 0xF005;
constexpr uint32_t kQsEscPoll = 0xF006;
constexpr uint32_t kQsEscDestroyContext = 0xF007;
constexpr uint32_t kQsEscNoOperation = 0xF008;
constexpr uint32_t kQsEscFlushQueues = 0xF009;
constexpr uint32_t kQsEscDetachWindow = 0xF00A;
constexpr uint32_t kQsEscAttachWindow = 0xF00B;
constexpr uint32_t kQsEscFirst = kQsEscVersionCheck;
constexpr uint32_t kQsEscLast = kQsEscAttachWindow;

// ---------------------------------------------------------------------------
// Private escape header.
struct EscapeHeader {  // first 16 bytes of every private escape
    uint32_t size;     // 16; for the record services the size of the record that follows
    uint32_t function;
    uint32_t index;    // controller index (0x120002), else 0
    uint32_t flag;     // overwritten by the display driver with its view index
};
static_assert(sizeof(EscapeHeader) == 16);
static_assert(offsetof(EscapeHeader, function) == 4);
static_assert(offsetof(EscapeHeader, index) == 8);
static_assert(offsetof(EscapeHeader, flag) == 12);

// Function families of the private escape, by the code's high half.
constexpr uint32_t kEscFamilyMask = 0xFFFF0000;
constexpr uint32_t kQsFamily = 0x600000;  // the queue server (RqmEscape)
constexpr uint32_t kDsFamily = 0x400000;  // the display driver's own services

// Kernel queue-service function codes.
constexpr uint32_t kQsSupportQuery = 0x600001;
constexpr uint32_t kQsInterfaceQuery = 0x600002;
constexpr uint32_t kQsVersionCheck = 0x600300;
constexpr uint32_t kQsAllocBuffer = 0x600301;
constexpr uint32_t kQsFreeBuffer = 0x600302;
constexpr uint32_t kQsSubmitBuffer = 0x600303;
constexpr uint32_t kQsWaitTimestamp = 0x600304;
constexpr uint32_t kQsWaitTimestamp2 = 0x600305;
constexpr uint32_t kQsWaitTimestamp1 = 0x600306;
constexpr uint32_t kQsGetCaps = 0x600307;
constexpr uint32_t kQsCreateContext = 0x600308;
constexpr uint32_t kQsDestroyContext = 0x600309;
constexpr uint32_t kQsNoOperation = 0x60030A;
constexpr uint32_t kQsFlushQueues = 0x60030B;
constexpr uint32_t kQsAttachWindow = 0x60030C;
constexpr uint32_t kQsDetachWindow = 0x60030D;
constexpr uint32_t kQsQueryContext = 0x60030E;
constexpr uint32_t kQsQueryTimestamps = 0x60030F;
constexpr uint32_t kQsWaitSettings = 0x600310;
constexpr uint32_t kQsClientAreasFn = 0x6003F0;
constexpr uint32_t kQsClipStateFn = 0x6003F2;
// Memory functions: heaps, blocks, pools and locked user memory.
constexpr uint32_t kQsMemCreateHeap = 0x600400;
constexpr uint32_t kQsMemDestroyHeap = 0x600401;
constexpr uint32_t kQsMemAllocBlock = 0x600402;
constexpr uint32_t kQsMemFreeBlock = 0x600403;
constexpr uint32_t kQsMemQueryBlock = 0x600404;
constexpr uint32_t kQsMemBlockRequest405 = 0x600405;
constexpr uint32_t kQsMemBlockRequest406 = 0x600406;
constexpr uint32_t kQsMemBeginBlockAccess = 0x600407;
constexpr uint32_t kQsMemEndBlockAccess = 0x600408;
constexpr uint32_t kQsMemQueryHeaps = 0x600409;
constexpr uint32_t kQsMemNoOperation = 0x60040A;
constexpr uint32_t kQsMemLockUserMemory = 0x60040B;
constexpr uint32_t kQsMemUnlockUserMemory = 0x60040C;
constexpr uint32_t kQsMemBlockRequest40D = 0x60040D;
// Block allocation request (0x600402) flag bits; bits 0-3 pool code, 4-7
// usage, 8-15 category.
constexpr uint32_t kBlkReqPlaceBottom = 1u << 16;
constexpr uint32_t kBlkReqPlaceTop = 1u << 17;
constexpr uint32_t kBlkReqNoProcessMapping = 1u << 23;
constexpr uint32_t kBlkReqCoarseAlignment = 1u << 26;  // base 4096, pitch 256; local keeps its direction
constexpr uint32_t kBlkReqInSlot = 1u << 27;           // slot n of local memory
constexpr uint32_t kBlkReqReleaseRegisterAtEnd = 1u << 28;
constexpr uint32_t kBlkReqFixedAddress = 1u << 29;     // at the given GPU address
constexpr uint32_t kBlkReqBindRegister = 1u << 31;
constexpr uint32_t kQsMemoryFirst = kQsMemCreateHeap;
constexpr uint32_t kQsMemoryLast = kQsMemBlockRequest40D;

// The one interface version this driver speaks, and the service's major version.
constexpr uint32_t kQsInterfaceVersion = 0x11001;
constexpr uint32_t kQsServiceMajor = 1;

// Statuses of the queue and memory functions as the driver sees them, after
// undoing the display driver's XOR with kQsResultXor.
constexpr uint32_t kQsResultXor = 0x7FFFFFFF;
constexpr uint32_t kQsOk = 0;
constexpr uint32_t kQsStaleDc = 0x7FFFFFFF;       // ExtEscape returned 0
constexpr uint32_t kQsBadRecord = 0x1000;         // null record/handle, wrong table size word
// The queue server's raw answers; the escape sends r XOR 0x7FFFFFFF unless a function is marked raw.
constexpr uint32_t kQsInvalid = 1;
constexpr uint32_t kQsWindowChanged = 3;
constexpr uint32_t kQsUnsupported = 4;
constexpr uint32_t kQsContextFailed = 0x70;
constexpr uint32_t kQsSlotsFull = 0xA0;
constexpr uint32_t kQsOutOfMemory = 0x100;
constexpr uint32_t kQsBufferUnknown = 0x400;
constexpr uint32_t kQsMisaligned = 0x20000;
constexpr uint32_t kQsQueue1Disabled = 0x2000000;
constexpr uint32_t kQsBadSize = 0x800;
constexpr uint32_t kQsVersionTooOld = 0x40;
constexpr uint32_t kQsVersionTooNew = 0x30;
constexpr uint32_t kQsCreateVersionFailed = 0x20;
constexpr uint32_t kQsNotRunning = 0x10;
constexpr uint32_t kQsMemBadInput = 0x68;
constexpr uint32_t kQsMemBadOutput = 0x69;
constexpr uint32_t kQsUnknownMemOp = 108;
constexpr uint32_t kQsNoContext = 128;
constexpr uint32_t kQsUnavailable = 0x40000;
constexpr uint32_t kQsWindowUnknown = 0x400000;

// allocBuffer / freeBuffer / submitBuffer request and reply.
struct QsRequest {
    uint32_t size;           // 64
    uint32_t flags;
    uint32_t context;
    uint32_t buffer;
    uint32_t newBuffer;      // allocBuffer reply
    uint32_t bytes;
    uint32_t stampLow;       // allocBuffer: last completed; submitBuffer: this submission
    uint32_t stampHigh;
    uint32_t address;        // the buffer in the process (below 4 GiB)
    uint32_t gpuAddress;     // with flag 0x8000: prologue length
    uint32_t clipWords[2];
    uint32_t reserved12[2];
    uint32_t fastSwapState;  // out: primary-surface count; the client sends 0
    uint32_t reserved15;
};
static_assert(sizeof(QsRequest) == 64);
static_assert(offsetof(QsRequest, context) == 8);
static_assert(offsetof(QsRequest, bytes) == 20);
static_assert(offsetof(QsRequest, stampLow) == 24);
static_assert(offsetof(QsRequest, address) == 32);
static_assert(offsetof(QsRequest, gpuAddress) == 36);
static_assert(offsetof(QsRequest, clipWords) == 40);
static_assert(offsetof(QsRequest, fastSwapState) == 56);

// QsRequest flag bits.
constexpr uint32_t kQsReqKeepBuffer = 0x1;
constexpr uint32_t kQsReqReleaseAfterNewStamp = 0x4;
constexpr uint32_t kQsReqReleaseAfterStampA = 0x8;  // the pair-A timestamp at stampLow
// Cleared when handing a buffer back.
constexpr uint32_t kQsReqReturnMask = kQsReqReleaseAfterNewStamp | kQsReqReleaseAfterStampA;
constexpr uint32_t kQsReqShrinkWhenShort = 0x10;    // allocate: the largest free block when memory is short
constexpr uint32_t kQsReqTrimBeforeRelease = 0x20;  // release: cut the buffer to `bytes` first
constexpr uint32_t kQsReqPrologue = 0x8000;  // gpuAddress holds a prologue the queue may skip
constexpr uint32_t kQsReqQueue0 = 0x200;
constexpr uint32_t kQsReqQueue1 = 0x400;
constexpr uint32_t kQsReqQueueMask = kQsReqQueue0 | kQsReqQueue1;
constexpr uint32_t kQsReqSecondPool = 0x2000;       // allocate from the adapter's second command-buffer pool
constexpr uint32_t kQsReqWaitRetire = 0x10000;
constexpr uint32_t kQsReqReleaseAfterStampB = 0x20000;  // the pair-B timestamp at stampLow
constexpr uint32_t kQsReqFrontBuffer = 0x40000;
constexpr uint32_t kQsReqUsesWindow = 0x200000;           // a changed window refuses the submission
constexpr uint32_t kQsReqAcceptsWindowChange = 0x400000;  // ... unless the client has taken the change in
// Flags 0x40, 0x80 and 0x100 ask for services this server does not give: a
// submission or lock grant carrying any of them is answered "unsupported".
constexpr uint32_t kQsReqUnserved = 0x1C0;

// getCaps reply.
struct QsCaps {
    uint32_t size;            // 48
    uint32_t flags;
    uint32_t word2;
    uint32_t word3;
    uint32_t deviceIdentity;  // adapter's PCI device id
    uint32_t chipRevision;
    uint32_t word6;
    uint32_t word7;
    uint32_t word8;           // bit 0: further capability
    uint32_t ringKind;        // word 9: 0x98000128 / 0x98000256 select the direct ring
    uint32_t word10;
    uint32_t word11;
};
static_assert(sizeof(QsCaps) == 48);
static_assert(offsetof(QsCaps, flags) == 4);
static_assert(offsetof(QsCaps, deviceIdentity) == 16);
static_assert(offsetof(QsCaps, word8) == 32);
static_assert(offsetof(QsCaps, ringKind) == 36);

// QsCaps flag bits the driver reads.
constexpr uint32_t kCapSleepNotNeeded = 0x2;
constexpr uint32_t kCapDualChip = 0x400;
constexpr uint32_t kCapSecondQueue = 0x20000;
constexpr uint32_t kCapFrontSubmit = 0x80000;
constexpr uint32_t kCapHeap = 0x200000;
constexpr uint32_t kCapAllSubmitsFlag = 0x1000000;
constexpr uint32_t kCapAttachA = 0x2000000;
constexpr uint32_t kCapAttachB = 0x8000000;
constexpr uint32_t kCapRetraceSyncedCopy = 0x10000000;  // a copy swap may wait for the retrace
constexpr uint32_t kCapClientBlit = 0x20000000;  // the chip may write locked client memory
constexpr uint32_t kCapWaitRetire = 0x80000000;

// attachWindow / queryContext record.
struct QsWindowRecord {
    uint32_t size;     // 32
    uint32_t flags;    // attach: 0x100000 | drawable bits; query: 0x8000
    uint32_t context;
    uint32_t window;
    uint32_t reserved4[2];
    uint32_t queryWindow;  // queryContext reply: the context's window
    uint32_t reserved7;
};
static_assert(sizeof(QsWindowRecord) == 32);
static_assert(offsetof(QsWindowRecord, window) == 12);
static_assert(offsetof(QsWindowRecord, queryWindow) == 24);

constexpr uint32_t kQsAttachAlways = 0x100000;
constexpr uint32_t kQsQueryWindow = 0x8000;

// One shared buffer slot of QsClientAreas.
struct QsSlot {
    uint32_t ownerWordAddress;
    uint32_t stampAddress;
    uint32_t buffer;
    uint32_t address;
    uint32_t bytes;
    uint32_t gpuAddress;
    uint32_t reserved[2];
};
static_assert(sizeof(QsSlot) == 32);

// Record service selector 0 (function 0x6003F0): registers the hardware-lock
// event and answers where the shared areas lie.
constexpr uint32_t kQsMaxSlots = 64;
struct QsClientAreas {
    uint32_t size;             // 2096
    uint32_t context;
    uint32_t lockEvent;        // in: "QSDRMLockEvent"; out unchanged
    uint32_t sharedControl;    // control record: hardware-lock word, ring positions
    uint32_t completedStamps;  // write-back record: first and second completed stamps
    uint32_t queueState;       // the client's register view
    uint32_t ringBase;
    uint32_t lockId;           // the client's hardware-lock id
    uint32_t slotCount;        // at most 64
    QsSlot slots[kQsMaxSlots];
    uint32_t reserved[3];
};
static_assert(sizeof(QsClientAreas) == 2096);
static_assert(offsetof(QsClientAreas, sharedControl) == 12);
static_assert(offsetof(QsClientAreas, queueState) == 20);
static_assert(offsetof(QsClientAreas, lockId) == 28);
static_assert(offsetof(QsClientAreas, slotCount) == 32);
static_assert(offsetof(QsClientAreas, slots) == 36);
using LockRegisterRequest = QsClientAreas;

// Record service selector 1 (function 0x6003F2).
struct QsClipRect {
    int32_t left, top, right, bottom;
};
static_assert(sizeof(QsClipRect) == 16);
static_assert(offsetof(QsClipRect, bottom) == 12);
struct QsClipState {
    uint32_t size;  // 1668
    uint32_t context;
    uint32_t flags;
    uint32_t ringSize;
    uint32_t ringAlignMask;
    int32_t clipCountA;
    QsClipRect clipRectsA[50];
    uint32_t reservedA[3];
    int32_t clipCountB;
    QsClipRect clipRectsB[50];
    uint32_t reservedB[3];
    uint32_t fastSwapState;
    uint32_t reserved[3];
};
static_assert(sizeof(QsClipState) == 1668);
static_assert(offsetof(QsClipState, clipRectsA) == 24);
static_assert(offsetof(QsClipState, clipCountB) == 836);
static_assert(offsetof(QsClipState, clipRectsB) == 840);
static_assert(offsetof(QsClipState, fastSwapState) == 1652);
using LockGrantRequest = QsClipState;

// Memory-service operations 1-14: function code, payload and reply sizes.
struct MemOpRow {
    uint32_t operation;
    uint32_t function;
    uint32_t payloadBytes;
    uint32_t replyBytes;
};
constexpr MemOpRow kMemOps[] = {
    {1, kQsMemCreateHeap, 32, 32},         {2, kQsMemDestroyHeap, 32, 0},
    {3, kQsMemAllocBlock, 80, 144},        {4, kQsMemFreeBlock, 48, 0},
    {5, kQsMemQueryBlock, 48, 144},        {6, kQsMemBlockRequest405, 48, 144},
    {7, kQsMemBlockRequest406, 48, 144},   {8, kQsMemBeginBlockAccess, 48, 0},
    {9, kQsMemEndBlockAccess, 48, 0},      {10, kQsMemQueryHeaps, 0, 208},
    {11, kQsMemNoOperation, 44, 40},       {12, kQsMemBlockRequest40D, 48, 0},
    {13, kQsMemLockUserMemory, 32, 32},    {14, kQsMemUnlockUserMemory, 32, 0},
};

// Memory operation 1 (open the heap) request and reply; operation 2 closes.
struct MemHeapRequest {
    uint32_t size;   // 32
    uint32_t flags;  // open: 0x222
    uint32_t heap;   // reply: the heap handle
    uint32_t reserved[5];
};
static_assert(sizeof(MemHeapRequest) == 32);
static_assert(offsetof(MemHeapRequest, heap) == 8);
constexpr uint32_t kMemHeapOpenFlags = 0x222;
// Heap create (operation 1) flag bits the display driver acts on. A create
// shares a heap of the same process and client whose flags agree in
// kMemHeapShareMask, unless it asks for a new one.
constexpr uint32_t kMemHeapCategoryMask = 0xF00;
constexpr uint32_t kMemHeapShareNoReference = 1u << 13;  // share without a reference; never create
constexpr uint32_t kMemHeapShareOnly = 1u << 15;         // never create
constexpr uint32_t kMemHeapAlwaysNew = 1u << 17;
constexpr uint32_t kMemHeapShareMask = 0x1FFF | 0x30000;
constexpr uint32_t kMemHeapOwnView = 1u << 20;  // reply: mapped into the creating process

// Memory operation 10 reply.
struct MemHeapInfo {
    uint32_t words[52];  // 0 size; the driver keeps words 35, 2 and 5
};
static_assert(sizeof(MemHeapInfo) == 208);

// Memory-service answers of the block functions (after the XOR).
constexpr uint32_t kQsMemFailed = 1;
constexpr uint32_t kQsMemNoHeap = 101;   // no such heap for the caller
constexpr uint32_t kQsMemNoBlock = 103;  // no such block in the named heap
constexpr uint32_t kQsMemNoFreeSurface = 10;   // no surface of the kind asked for
constexpr uint32_t kQsMemNoAgpSurface = 11;
constexpr uint32_t kQsMemTileType1Missing = 14;
constexpr uint32_t kQsMemTileType2Missing = 15;
constexpr uint32_t kQsMemTileType4Missing = 18;
constexpr uint32_t kQsMemNoPrimaryBlock = 200;
constexpr uint32_t kQsMemBlockMoved = 202;
constexpr uint32_t kQsMemBlockLost = 205;
constexpr uint32_t kQsMemBusy = 256;

// Memory operations 3-9 and 12 (0x600402-0x600408, 0x60040D) use the
// display driver's records: rqm::RqmAllocRequest, rqm::RqmBlockOp,
// rqm::RqmAccessRequest and the reply rqm::RqmBlockDescription.
// Free (operation 4) modes in RqmBlockOp::flags: 4 now, 1 and 2 after the
// timestamp in word4 (low) and word5 (high).
constexpr uint32_t kMemFreeNow = 4;
constexpr uint32_t kMemFreeAfterStamp = 1;
constexpr uint32_t kMemFreeAfterStampB = 2;
// RqmBlockDescription::flags bits the driver reads.
constexpr uint32_t kMemBlockLocal = 0x1;
constexpr uint32_t kMemBlockAgp = 0x2;
constexpr uint32_t kMemBlockSurfaceRegister = 0x40000;

// Memory operations 13 and 14 (0x60040B, 0x60040C): lock and unlock client memory.
struct MemLockRequest {
    uint32_t size;  // 32
    uint32_t mode;  // lock: 2, 1 or 4; unlock: 4
    uint32_t heapHandle;
    uint32_t address;  // lock: the client address; unlock: the lock id
    uint32_t reserved0;
    uint32_t byteCount;
    uint32_t reserved[2];
};
static_assert(sizeof(MemLockRequest) == 32);
static_assert(offsetof(MemLockRequest, address) == 12);
static_assert(offsetof(MemLockRequest, byteCount) == 20);
struct MemLockReply {
    uint32_t size;  // 32
    uint32_t reserved0;
    uint32_t lockId;
    uint32_t gpuAddress;
    uint32_t limit;
    uint32_t reserved[3];
};
static_assert(sizeof(MemLockReply) == 32);
static_assert(offsetof(MemLockReply, lockId) == 8);
static_assert(offsetof(MemLockReply, limit) == 16);

// ---------------------------------------------------------------------------
// Display-service functions (plain results: 0 success). Value tables A and B
// are the register blocks of the first and the second command queue.
constexpr uint32_t kDsSupportQuery = 0x400001;
constexpr uint32_t kDsVersion = 0x400002;
constexpr uint32_t kDsReadValueA = 0x400100;
constexpr uint32_t kDsWriteValueA = 0x400101;
constexpr uint32_t kDsCpuDescription = 0x400102;
constexpr uint32_t kDsBoardDescription = 0x400103;
constexpr uint32_t kDsDisplayDescription = 0x400104;
constexpr uint32_t kDsCapabilityDescription = 0x400105;
constexpr uint32_t kDsReadValueB = 0x400106;
constexpr uint32_t kDsWriteValueB = 0x400107;
constexpr uint32_t kDsRegistryRead = 0x40010D;
constexpr uint32_t kDsRotationInfo = 0x40010E;
constexpr uint32_t kDsSetRotation = 0x40010F;
constexpr uint32_t kDsCheckRotation = 0x400110;
constexpr uint32_t kDsScanoutTiling = 0x400111;  // the full-screen client mode and its scan-out tiling
// Two codes inside the announced block that no service answers: the support
// query and the dispatcher both say "not served" for them.
constexpr uint32_t kDsUnservedAfterClientMode = 0x400112;
constexpr uint32_t kDsUnservedAfterEventTick = 0x400119;
constexpr uint32_t kDsQueryRotationTracking = 0x400113;
constexpr uint32_t kDsSetRotationTracking = 0x400114;
constexpr uint32_t kDsRegisterEvent = 0x400115;
constexpr uint32_t kDsRegistryWrite = 0x400116;
constexpr uint32_t kDsClientEventState = 0x400117;
constexpr uint32_t kDsClientEventTick = 0x400118;
constexpr uint32_t kDsGameGamma = 0x40011A;
constexpr uint32_t kDsDriverMessage = 0x40011B;
constexpr uint32_t kDsQueryOverlayTv = 0x40011C;
constexpr uint32_t kDsSetOverlayTv = 0x40011D;
constexpr uint32_t kDsCountClient = 0x40011E;
constexpr uint32_t kDsUncountClient = 0x40011F;
constexpr uint32_t kDsClientModeState = 0x400120;
constexpr uint32_t kDsBackBlock = 0x400121;
constexpr uint32_t kDsQueryBusCaps = 0x400122;
constexpr uint32_t kDsSetBusCaps = 0x400123;
constexpr uint32_t kDsAddNotifySlot = 0x400405;
constexpr uint32_t kDsRemoveNotifySlot = 0x400406;
constexpr uint32_t kDsOverlaySurfaces = 0x400500;  // allocate the client overlay
constexpr uint32_t kDsReleaseOverlay = 0x400501;
constexpr uint32_t kDsOverlayWindow = 0x400503;    // update the client overlay
constexpr uint32_t kDsBoardClass = 0x400600;
// Display-layer functions passed on to the miniport.
constexpr uint32_t kDlAdapterGetVersion = 0x110000;
constexpr uint32_t kDlControllerDisplays = 0x110003;
constexpr uint32_t kDlAdapterGetRegistryPath = 0x110004;
constexpr uint32_t kDlDeviceInformation = 0x110013;
constexpr uint32_t kDlControllerDisplayInfo = 0x120002;
// Functions the display driver answers, or acts on, before passing them on.
constexpr uint32_t kDlVslQueryReservation = 0xA8002;  // passed on with the header's flag word untouched
constexpr uint32_t kDlVslReservation = 0xA8003;
constexpr uint32_t kDlVpeAccess = 0x140016;
constexpr uint32_t kDlSecondCursorOff = 0x140018;
constexpr uint32_t kDlSecondCursorOn = 0x140019;
constexpr uint32_t kDlStatusVersion = 0x200000;
constexpr uint32_t kDlDisplayStatus = 0x200001;
constexpr uint32_t kDlBiosStatus = 0x200004;
constexpr uint32_t kDlStatusVersionValue = 0x10004;  // word 1 of the 0x200000 reply

// Display and BIOS status (0x200001, 0x200004) reply, 20 bytes.
struct DisplayStatusReply {
    uint32_t size;     // 20
    uint32_t summary;  // 0x10 status event seen, 0x2, 0x20, 0x4
    uint32_t sense;    // bits 16-19 of the control register, as bits 0-3
    uint32_t source;   // 0x1, 0x2, 0x4: which status bits were seen
    uint32_t lines;    // bits 0-3 of the control register
};
static_assert(sizeof(DisplayStatusReply) == 20);
static_assert(offsetof(DisplayStatusReply, source) == 12);

constexpr uint32_t kDsReplyBadSize = 4;  // "output size not accepted"

// 0x400103 reply.
struct BoardDescriptionReply {
    uint32_t size;        // 64
    uint32_t flags;       // bit 0: board code known
    uint32_t pciIds;      // vendor << 16 | device
    uint32_t familyCode;
    uint32_t boardValue;
    uint32_t videoMemorySize;
    uint32_t memoryType;  // 256: DDR
    uint32_t boardValue2;
    uint32_t reserved[8];
};
static_assert(sizeof(BoardDescriptionReply) == 64);
static_assert(offsetof(BoardDescriptionReply, boardValue) == 16);
static_assert(offsetof(BoardDescriptionReply, memoryType) == 24);

// 0x400104 reply: 96 bytes accepted; the driver first offers 192.
struct DisplayDescriptionReply {
    uint32_t size;        // 96
    uint32_t flags;       // 0x40: display count valid
    uint32_t reserved2[5];
    uint32_t frameBufferBase;
    uint32_t primaryInfo;
    uint32_t reserved9;
    uint32_t screenWidth;
    uint32_t screenHeight;
    uint32_t bytesPerPixel;
    uint32_t displayCount;
    uint32_t reserved14;
    uint32_t scanoutFlags;  // byte 60: tiled scan-out support
    uint32_t reserved16[8];
};
static_assert(sizeof(DisplayDescriptionReply) == 96);
static_assert(offsetof(DisplayDescriptionReply, frameBufferBase) == 28);
static_assert(offsetof(DisplayDescriptionReply, screenWidth) == 40);
static_assert(offsetof(DisplayDescriptionReply, scanoutFlags) == 60);
constexpr uint32_t kDisplayDescriptionLongBytes = 192;
constexpr uint32_t kScanoutMacroTiled = 0x2;
constexpr uint32_t kScanoutMicroTiled = 0x10;

// 0x400105 reply.
struct CapabilityDescriptionReply {
    uint32_t size;   // 88
    uint32_t flags;  // bit 0: valid
    uint32_t miniportCaps;
    uint32_t reserved[19];
};
static_assert(sizeof(CapabilityDescriptionReply) == 88);

// 0x120002 reply (controller index in the header's index word).
struct ControllerDisplayInfoReply {
    uint32_t size;  // 76
    uint32_t reserved1;
    uint32_t width;
    uint32_t height;
    uint32_t reserved4[6];
    uint32_t state;  // word 10: non-zero while the controller drives a display
    uint32_t reserved11[8];
};
static_assert(sizeof(ControllerDisplayInfoReply) == 76);
static_assert(offsetof(ControllerDisplayInfoReply, state) == 40);

// 0x110013 reply.
struct DeviceInformationReply {
    uint32_t size;  // 80
    uint32_t reserved1;
    uint32_t boardValueB;  // word 2
    uint32_t reserved3[7];
    uint32_t boardValueA;  // word 10
    uint32_t reserved11[9];
};
static_assert(sizeof(DeviceInformationReply) == 80);
static_assert(offsetof(DeviceInformationReply, boardValueA) == 40);

// 0x110003 reply.
struct ControllerDisplaysReply {
    uint32_t size;  // 12
    uint32_t displayMask;
    uint32_t unassignedDisplays;
};
static_assert(sizeof(ControllerDisplaysReply) == 12);

// 0x400100 / 0x400106 payload and reply.
struct DisplayValueRecord {
    uint32_t size;  // 12
    uint32_t index;
    uint32_t value;
};
static_assert(sizeof(DisplayValueRecord) == 12);

// 0x400111 payload.
struct ScanoutTilingRecord {
    uint32_t size;  // 8
    uint32_t value;  // bit 0 on/off, 0x80000000 macro, 0x40000000 micro
};
static_assert(sizeof(ScanoutTilingRecord) == 8);

// 0x110000 reply: version 0x00010007 is the one the driver accepts.
struct AdapterVersionReply {
    uint32_t size;  // 8
    uint32_t version;
};
static_assert(sizeof(AdapterVersionReply) == 8);
constexpr uint32_t kAdapterVersionAccepted = 0x00010007;

// 0x110004 reply: the device key relative to HKEY_LOCAL_MACHINE.
struct RegistryPathReply {
    uint32_t size;  // 1288
    char path[1284];
};
static_assert(sizeof(RegistryPathReply) == 1288);
static_assert(offsetof(RegistryPathReply, path) == 4);

// ---------------------------------------------------------------------------
// Escape 0x1101 reply: the OpenGL driver's registration, at least 532 bytes out.
struct DriverNameReply {
    uint32_t version;        // 2
    uint32_t driverVersion;  // 1
    char16_t name[261];      // zero-terminated
    uint16_t reserved;
};
static_assert(sizeof(DriverNameReply) == 532);
static_assert(offsetof(DriverNameReply, name) == 8);

// ---------------------------------------------------------------------------
// OpenGL command escape 0x1100: every request starts with this header.
// ExtEscape answers non-zero on success.
struct OpenGLCommandHeader {
    uint32_t command;  // 0x10012-0x10017
    uint32_t args[3];  // sent as 0
};
static_assert(sizeof(OpenGLCommandHeader) == 16);

constexpr uint32_t kGlCmdHeapQuery = 0x10000;      // out: word 2 of the pool description
constexpr uint32_t kGlCmdSurfaceQuery = 0x10001;   // not served
constexpr uint32_t kGlCmdReadRegister = 0x10002;
constexpr uint32_t kGlCmdWriteRegister = 0x10003;
constexpr uint32_t kGlCmdOpenGLOff = 0x10004;
constexpr uint32_t kGlCmdOpenGLOn = 0x10005;
constexpr uint32_t kGlCmdColorTable = 0x10011;
constexpr uint32_t kGlCmdLayerPalette = 0x10012;
constexpr uint32_t kGlCmdFastSwap = 0x10014;
constexpr uint32_t kGlCmdPixelTransfer = 0x10015;
constexpr uint32_t kGlCmdLockRegistration = 0x10016;
constexpr uint32_t kGlCmdDesktopFormat = 0x10017;

// 0x10002 and 0x10003: one chip register by dword index, at least 28 bytes in.
struct RegisterAccessRequest {
    OpenGLCommandHeader header;
    uint32_t size;   // at least 12
    uint32_t index;  // dword index into the register aperture
    uint32_t value;  // 0x10003: the value to write
};
static_assert(sizeof(RegisterAccessRequest) == 28);
static_assert(offsetof(RegisterAccessRequest, size) == 16);
static_assert(offsetof(RegisterAccessRequest, index) == 20);
static_assert(offsetof(RegisterAccessRequest, value) == 24);

// 0x10002 reply, at least 12 bytes out.
struct RegisterAccessReply {
    uint32_t size;  // 12
    uint32_t index;
    uint32_t value;
};
static_assert(sizeof(RegisterAccessReply) == 12);

// 0x10016: lock registration, 32 bytes in and out.
struct LockRegistrationRequest {
    OpenGLCommandHeader header;
    uint32_t operation;    // 0 map record, 1 unmap, 2 thread id, 3 drop thread id
    uint32_t lockEvent;    // op 2: the process's lock event
    uint32_t handle;       // op 0 reply: registration; op 1: it; op 2 reply / op 3: owner id
    uint32_t lockAddress;  // op 0: address of the DriverLock record
};
static_assert(sizeof(LockRegistrationRequest) == 32);
static_assert(offsetof(LockRegistrationRequest, operation) == 16);
static_assert(offsetof(LockRegistrationRequest, lockEvent) == 20);
static_assert(offsetof(LockRegistrationRequest, handle) == 24);
static_assert(offsetof(LockRegistrationRequest, lockAddress) == 28);

enum LockRegistrationOp : uint32_t {
    kLockOpMapRecord = 0,
    kLockOpUnmapRecord = 1,
    kLockOpThreadId = 2,
    kLockOpReleaseThreadId = 3,
};

// 0x10014: fast-swap state, 36 bytes in and out.
struct FastSwapRequest {
    OpenGLCommandHeader header;
    uint32_t operation;       // FastSwapOp
    uint32_t firstArgument;   // set page: the page's block handle
    uint32_t value;           // set page: the page's heap handle
    uint32_t secondArgument;  // register, unregister: the drawable's window
    uint32_t state;           // reply: drawables registered in all processes
};
static_assert(sizeof(FastSwapRequest) == 36);
static_assert(offsetof(FastSwapRequest, operation) == 16);
static_assert(offsetof(FastSwapRequest, firstArgument) == 20);
static_assert(offsetof(FastSwapRequest, value) == 24);
static_assert(offsetof(FastSwapRequest, secondArgument) == 28);
static_assert(offsetof(FastSwapRequest, state) == 32);

enum FastSwapOp : uint32_t {
    kFastSwapRegister = 0,
    kFastSwapUnregister = 1,
    kFastSwapQuery = 2,
    kFastSwapSetPage = 3,  // the second page the desktop is mirrored onto
    kFastSwapClearPage = 4,
};

// 0x10017: desktop format class, 20 bytes in and out.
struct DesktopFormatRequest {
    OpenGLCommandHeader header;
    uint32_t formatClass;  // reply: 1 8-bit, 2 555, 3 565, 4 24-bit, 5 32-bit
};
static_assert(sizeof(DesktopFormatRequest) == 20);
static_assert(offsetof(DesktopFormatRequest, formatClass) == 16);

// 0x10015: pixel readback, 52 bytes, no reply.
struct PixelTransferRequest {
    OpenGLCommandHeader header;
    uint32_t x, y;              // the source rectangle's top left
    uint32_t width, height;
    uint32_t layout;            // bits 8-15 select the destination layout
    uint32_t destination;       // address in the calling process
    uint32_t destinationPitch;  // bytes
    uint32_t control;           // control word of the copy packet
    uint32_t pitchOffset;       // the source surface: offset / 1024 in bits 0-21, pitch / 64 in bits 22-29
};
static_assert(sizeof(PixelTransferRequest) == 52);
static_assert(offsetof(PixelTransferRequest, x) == 16);
static_assert(offsetof(PixelTransferRequest, layout) == 32);
static_assert(offsetof(PixelTransferRequest, destination) == 36);
static_assert(offsetof(PixelTransferRequest, pitchOffset) == 48);

constexpr uint32_t kColorTableEntries = 256;

// 0x10011: hardware colour table, exactly 1056 bytes, no reply.
struct ColorTableRequest {
    OpenGLCommandHeader header;
    uint32_t reserved4;
    uint32_t selector;  // 1: the only table
    int32_t start;
    int32_t count;      // entries start..count-1 are loaded
    uint32_t entries[kColorTableEntries];
};
static_assert(sizeof(ColorTableRequest) == 1056);
static_assert(offsetof(ColorTableRequest, selector) == 20);
static_assert(offsetof(ColorTableRequest, count) == 28);
static_assert(offsetof(ColorTableRequest, entries) == 32);

// 0x10012: layer palette, exactly 1056 bytes, no reply. The display driver
// loads it as colour table `layerPlane` from entry 0.
struct LayerPaletteRequest {
    OpenGLCommandHeader header;
    uint32_t window;
    uint32_t layerPlane;
    uint32_t entryCount;
    uint32_t realize;
    uint32_t entries[kColorTableEntries];
};
static_assert(sizeof(LayerPaletteRequest) == 1056);
static_assert(offsetof(LayerPaletteRequest, layerPlane) == 20);
static_assert(offsetof(LayerPaletteRequest, entryCount) == 24);
static_assert(offsetof(LayerPaletteRequest, entries) == 32);

// ---------------------------------------------------------------------------
// The OpenGL driver's process-wide lock record. It lies in the driver's own
// process memory (below 4 GiB) and its address is registered with the display
// driver (0x10016 operation 0), which clears lockWord and recursionCount when
// the process dies holding it.
struct DriverLockRecord {
    uint32_t lockWord;        // bit 31 held, bit 30 waiters, bits 0-29 owner id
    uint32_t reserved[15];    // keeps the count off the lock word's cache line
    uint32_t recursionCount;
};
static_assert(sizeof(DriverLockRecord) == 68);
static_assert(offsetof(DriverLockRecord, lockWord) == 0);
static_assert(offsetof(DriverLockRecord, recursionCount) == 64);

constexpr uint32_t kLockHeld = 0x80000000;
constexpr uint32_t kLockWaiters = 0x40000000;
constexpr uint32_t kLockOwnerMask = 0x3FFFFFFF;

// ---------------------------------------------------------------------------
// Request, answer and attach bits of the OpenGL driver's submission path.
constexpr uint32_t kQsReqWindowAttachedA = 0x1000000;  // a window is attached; the device's attachFlagA
constexpr uint32_t kQsReqWindowAttachedB = 0x2000000;  // likewise for attachFlagB
constexpr uint32_t kQsFrontBufferBusy = 0x800000;      // submitBuffer: retry with the front buffer accessed
constexpr uint32_t kQsReqSlotBatch = 0x1801;           // submitBuffer: the batch lies in a shared slot the client keeps
constexpr uint32_t kQsWindowOverlay = 0x8000000;       // attachWindow flags: the drawable has an overlay
