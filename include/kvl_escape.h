// Escape records between the OpenGL driver and the display driver: the private
// service escape (kernel queue service 0x6000xx, display service 0x4000xx and
// the display-layer functions the display driver passes on), the OpenGL
// command escape and the window-tracking escape. Every record here crosses
// from user mode into the display driver, so sizes and offsets are fixed.
#pragma once

#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------------------
// Escape numbers (ExtEscape's second argument).
constexpr int kEscOpenGLCommand = 0x1100;  // sub-commands 0x10012-0x10017
constexpr int kEscDriverName = 0x1101;     // registration name of the OpenGL driver
constexpr int kEscTrackWindow = 0x1102;    // {window}: register a window for clipping
constexpr int kEscPrivate = 0x7306;        // EscapeHeader + payload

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
constexpr uint32_t kQsFlushQueues = 0x60030B;
constexpr uint32_t kQsAttachWindow = 0x60030C;
constexpr uint32_t kQsDetachWindow = 0x60030D;
constexpr uint32_t kQsQueryContext = 0x60030E;
constexpr uint32_t kQsClientAreasFn = 0x6003F0;
constexpr uint32_t kQsClipStateFn = 0x6003F2;
constexpr uint32_t kQsMemoryFirst = 0x600400;
constexpr uint32_t kQsMemoryLast = 0x60040D;

// The one interface version this driver speaks, and the service's major version.
constexpr uint32_t kQsInterfaceVersion = 0x11001;
constexpr uint32_t kQsServiceMajor = 1;

// Statuses of the queue and memory functions as the driver sees them, after
// undoing the display driver's XOR with kQsResultXor.
constexpr uint32_t kQsResultXor = 0x7FFFFFFF;
constexpr uint32_t kQsOk = 0;
constexpr uint32_t kQsStaleDc = 0x7FFFFFFF;       // ExtEscape returned 0
constexpr uint32_t kQsBadRecord = 0x1000;         // null record/handle, wrong table size word
constexpr uint32_t kQsBadSize = 0x800;
constexpr uint32_t kQsVersionTooOld = 0x40;
constexpr uint32_t kQsVersionTooNew = 0x30;
constexpr uint32_t kQsCreateVersionFailed = 0x20;
constexpr uint32_t kQsNotRunning = 0x10;
constexpr uint32_t kQsMemBadInput = 0x68;
constexpr uint32_t kQsMemBadOutput = 0x69;
constexpr uint32_t kQsUnknownMemOp = 108;
constexpr uint32_t kQsNoContext = 128;
constexpr uint32_t kQsNotFound = 1;
constexpr uint32_t kQsBusy = 256;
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

// QsRequest flag bits the driver sets or clears.
constexpr uint32_t kQsReqKeepBuffer = 0x1;
constexpr uint32_t kQsReqReturnMask = 0x4 | 0x8;  // cleared when handing a buffer back
constexpr uint32_t kQsReqWaitRetire = 0x10000;
constexpr uint32_t kQsReqFrontBuffer = 0x40000;
constexpr uint32_t kQsReqAllSubmits = 0x200000;
constexpr uint32_t kQsReqRevalidateRetry = 0x400000;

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
constexpr uint32_t kCapBit28 = 0x10000000;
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
    {1, 0x600400, 32, 32},  {2, 0x600401, 32, 0},   {3, 0x600402, 80, 144},
    {4, 0x600403, 48, 0},   {5, 0x600404, 48, 144}, {6, 0x600405, 48, 144},
    {7, 0x600406, 48, 144}, {8, 0x600407, 48, 0},   {9, 0x600408, 48, 0},
    {10, 0x600409, 0, 208}, {11, 0x60040A, 44, 40}, {12, 0x60040D, 48, 0},
    {13, 0x60040B, 32, 32}, {14, 0x60040C, 32, 0},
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

// Memory operation 10 reply.
struct MemHeapInfo {
    uint32_t words[52];  // 0 size; the driver keeps words 35, 2 and 5
};
static_assert(sizeof(MemHeapInfo) == 208);

// ---------------------------------------------------------------------------
// Display-service functions (plain results: 0 success).
constexpr uint32_t kDsReadValueA = 0x400100;
constexpr uint32_t kDsBoardDescription = 0x400103;
constexpr uint32_t kDsDisplayDescription = 0x400104;
constexpr uint32_t kDsCapabilityDescription = 0x400105;
constexpr uint32_t kDsReadValueB = 0x400106;
constexpr uint32_t kDsScanoutTiling = 0x400111;
constexpr uint32_t kDsOverlaySurfaces = 0x400500;
constexpr uint32_t kDsReleaseOverlay = 0x400501;
constexpr uint32_t kDsOverlayWindow = 0x400503;
// Display-layer functions passed on to the miniport.
constexpr uint32_t kDlAdapterGetVersion = 0x110000;
constexpr uint32_t kDlControllerDisplays = 0x110003;
constexpr uint32_t kDlAdapterGetRegistryPath = 0x110004;
constexpr uint32_t kDlDeviceInformation = 0x110013;
constexpr uint32_t kDlControllerDisplayInfo = 0x120002;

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
// OpenGL command escape 0x1100: every request starts with this header.
// ExtEscape answers non-zero on success.
struct OpenGLCommandHeader {
    uint32_t command;  // 0x10012-0x10017
    uint32_t args[3];  // sent as 0
};
static_assert(sizeof(OpenGLCommandHeader) == 16);

constexpr uint32_t kGlCmdLayerPalette = 0x10012;
constexpr uint32_t kGlCmdFastSwap = 0x10014;
constexpr uint32_t kGlCmdPixelTransfer = 0x10015;
constexpr uint32_t kGlCmdLockRegistration = 0x10016;
constexpr uint32_t kGlCmdDesktopFormat = 0x10017;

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
    uint32_t operation;
    uint32_t firstArgument;
    uint32_t value;
    uint32_t secondArgument;
    uint32_t state;  // reply: drawables registered in all processes
};
static_assert(sizeof(FastSwapRequest) == 36);
static_assert(offsetof(FastSwapRequest, state) == 32);

// 0x10017: desktop format class, 20 bytes in and out.
struct DesktopFormatRequest {
    OpenGLCommandHeader header;
    uint32_t formatClass;  // reply: 1 8-bit, 2 555, 3 565, 4 24-bit, 5 32-bit
};
static_assert(sizeof(DesktopFormatRequest) == 20);

// 0x10015: pixel readback, 52 bytes, no reply.
struct PixelTransferRequest {
    OpenGLCommandHeader header;
    uint32_t words[9];
};
static_assert(sizeof(PixelTransferRequest) == 52);

// 0x10012: layer palette, exactly 1056 bytes, no reply.
struct LayerPaletteRequest {
    OpenGLCommandHeader header;
    uint32_t window;
    uint32_t layerPlane;
    uint32_t entryCount;
    uint32_t realize;
    uint32_t entries[256];
};
static_assert(sizeof(LayerPaletteRequest) == 1056);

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
constexpr uint32_t kQsWindowOverlay = 0x8000000;       // attachWindow flags: the drawable has an overlay
