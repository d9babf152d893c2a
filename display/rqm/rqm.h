// Central records of the display driver's RQM library: the adapter record
// shared with the miniport, the memory pools and their range lists, the
// options, the device with its two queues, the memory state, clients, heaps,
// blocks and process views. Records that the GPU, the miniport or clients
// see with a fixed layout live in include/ (kvl_ioctl.h, rqm_records.h);
// everything here is the display driver's own kernel memory.
#pragma once

#include <cstddef>
#include <cstdint>

#include "include/kvl_ioctl.h"
#include "include/rqm_records.h"
#include "platform/core/types.h"

namespace rqm {

// ---------------------------------------------------------------------------
// Pool kinds and region flags.
constexpr uint32_t kPoolKinds = 5;
constexpr uint32_t kKindAgp = 0;
constexpr uint32_t kKindLocal = 1;
constexpr uint32_t kKindPciGart = 2;
constexpr uint32_t kKindContig = 3;
constexpr uint32_t kKindPageable = 4;

constexpr uint32_t kRegionRegistered = 1u << 31;
constexpr uint32_t kRegionSpecial = 1u << 30;
constexpr uint32_t kRegionIndirectPool = 1u << 29;
constexpr uint32_t kRegionGrown = 1u << 28;
constexpr uint32_t kRegionDerived = 1u << 27;
constexpr uint32_t kRegionDisabled = 1u << 26;
constexpr uint32_t kRegionEngineMemory = 1u << 25;
constexpr uint32_t kRegionPagedBlock = 1u << 24;
constexpr uint32_t kRegionSelector16 = 1u << 23;  // matched by request bit 16
constexpr uint32_t kRegionSelector17 = 1u << 22;  // request bit 17
constexpr uint32_t kRegionSplit = 1u << 21;
constexpr uint32_t kRegionSelector18 = 1u << 20;  // request bit 18
constexpr uint32_t kRegionPlaceholder = 1u << 5;

// Range flags.
constexpr uint32_t kRangeUncommitted = 1u << 2;
constexpr uint32_t kRangeCommitted = 1u << 3;
constexpr uint32_t kRangeKeptOnFree = kRangeUncommitted | kRangeCommitted;
constexpr uint32_t kRangeIdShift = 20;
constexpr uint32_t kRangeIdMask = 0xFFu << kRangeIdShift;

// RqmPoolAlloc flags.
constexpr uint32_t kAllocKindMask = 0x1F;
constexpr uint32_t kAllocSelectorMask = 0x70000;
constexpr uint32_t kAllocZero = 1u << 28;
constexpr uint32_t kAllocSubPool = 1u << 29;
constexpr uint32_t kAllocTop = 1u << 30;
constexpr uint32_t kAllocBottom = 1u << 31;

// Deferred-range conditions.
constexpr uint32_t kDeferFirstStamp = 1u << 16;   // pair A
constexpr uint32_t kDeferSecondStamp = 1u << 17;  // pair B

// A pool region: the miniport's record layout, for every kind.
using RqmRegion = kvl::GartBlock;

// One range of a region. A list header has the same layout and is the
// list's sentinel: next = first, prev = last, flags = (list << 16) | kind,
// size = total bytes, offset = 0xFFFFFFFF.
struct RqmRange {
    RqmRange* next;
    RqmRange* prev;
    uint32_t flags;
    uint32_t size;
    uint32_t offset;
};
constexpr uint32_t kSentinelOffset = 0xFFFFFFFF;

struct RqmAdapter;  // defined below
using RqmDeferCallback = void (*)(RqmAdapter* adapter, RqmRegion* region, RqmRange* range,
                                  HANDLE device, void* argument);

// A range waiting for a timestamp; starts with a copy of the range's words so
// it can sit on list 2 like any range.
struct RqmDeferredRange {
    RqmRange link;
    RqmRange* range;
    RqmDeferCallback callback;
    void* argument;
    uint32_t condition;
    uint32_t stampLow;
    uint32_t stampHigh;
};

constexpr int kListFree = 0;
constexpr int kListUsed = 1;
constexpr int kListDeferred = 2;

struct RqmRegionInfo {
    RqmRange lists[3];
    void* raw;          // kind-4 growth: the raw allocation
    uint32_t kind;
    uint32_t id;
    uint32_t parentId;
    uint32_t flags;
};

// A spare region item: a region record directly followed by its info.
struct RqmSpareItem {
    RqmRegion region;
    RqmRegionInfo info;
    RqmSpareItem* nextSpare;
};

struct RqmPoolParams {
    RqmRange* freeRanges;               // node pool 0
    RqmDeferredRange* freeDeferred;     // node pool 1
    RqmSpareItem* spares;
    uint32_t commitChunk;               // bytes
    uint32_t pageSize;
    uint32_t nextRegionId;
    uint32_t pageableGrowthOverride;    // non-zero while adapter creation grows kind 4
};

// ---------------------------------------------------------------------------
// Options (116-byte record; one DWORD field per option that is kept).
struct RqmOptions {
    uint32_t flags;
    uint32_t commitMultiplier;
    uint32_t initialSize[kPoolKinds];
    uint32_t growthSize[kPoolKinds];
    uint32_t commandBufferTotal;       // WmAgpPK3BufferSize (MB, then bytes after device set-up)
    uint32_t rptrWriteBackSize;
    uint32_t wptrDelay;
    uint32_t fetchReadLimit;
    uint32_t ringLocation;
    uint32_t indirectLocation;
    uint32_t ringSize;
    uint32_t indirectPoolSize;
    uint32_t tsTimeout;
    uint32_t tsPollingCount;
    uint32_t tsWaitRetryCount;
    uint32_t tsPollAheadCount;
    uint32_t tsPriorityBoost;
    uint32_t nbufs;
    uint32_t bufSize;
    uint32_t lockTimeout;
    uint32_t emuChipFamily;
};
static_assert(sizeof(RqmOptions) == 116);

// Option flag bits (the device's capability word starts as these).
constexpr uint32_t kOptDisableQSListsLocal = 1u << 0;
constexpr uint32_t kOptDisableQSListsNonlocal = 1u << 1;
constexpr uint32_t kOptDisableQSContext = 1u << 2;
constexpr uint32_t kOptDisableQSMultiTimestamp = 1u << 4;
constexpr uint32_t kOptDisableQSBorealis = 1u << 5;
constexpr uint32_t kOptDisableQSFreeUnusedMem = 1u << 6;
constexpr uint32_t kOptDisableQSIndirectSubmit = 1u << 7;
// Bit 8 has no option of its own (only DisableQSAll sets it): the server then
// refuses the unserved request flags and does not report capability 0x200.
constexpr uint32_t kOptRefuseUnservedFlags = 1u << 8;
constexpr uint32_t kOptDisableQSMCRedefine = 1u << 9;
constexpr uint32_t kOptDisableRptrWriteBack = 1u << 10;
constexpr uint32_t kOptDisableNoWaitSubmit = 1u << 11;
constexpr uint32_t kOptDisableAGPPK3 = 1u << 12;
constexpr uint32_t kOptDisableTimeStampWriteBack = 1u << 13;
constexpr uint32_t kOptDisableContiguousPk3 = 1u << 14;
constexpr uint32_t kOptDisableBitBltThrottleWriteBack = 1u << 15;
constexpr uint32_t kOptDisablePixelCachePurgeWriteBack = 1u << 16;
constexpr uint32_t kOptDisable3DScratch0WriteBack = 1u << 17;
constexpr uint32_t kOptDisable3DScratch1WriteBack = 1u << 18;
constexpr uint32_t kOptDisableGetScratchRegisters = 1u << 19;
constexpr uint32_t kOptDisableCpResync = 1u << 20;
constexpr uint32_t kOptDisableQSMultiClip = 1u << 21;
constexpr uint32_t kOptDisableQSSubtractiveClipping = 1u << 22;
constexpr uint32_t kOptDisableQSLockMemory = 1u << 23;
constexpr uint32_t kOptDisablePK3TSInterrupt = 1u << 24;
constexpr uint32_t kOptNoLockProtocol = 1u << 25;
constexpr uint32_t kCapSecondQueueLockless = 1u << 25;  // 0x2000000: no lock protocol
constexpr uint32_t kOptDisableQSEntirely = 1u << 31;

// ---------------------------------------------------------------------------
// Queues and the device.
struct RqmQueue {
    uint32_t* cursor;                 // next dword inside the open reservation
    uint32_t* ringBase;
    volatile uint32_t* registers;     // mapped register aperture (byte offsets)
    RqmQueueControl* control;
    int32_t uncommitted;
    uint32_t flags;
    int32_t freeDwords;
    uint32_t fetchWord;
    uint32_t alignMask;
    uint32_t* writeIndex;             // this queue's control offset 68
    uint32_t ringDwords;
    uint32_t* readIndex;              // this queue's control offset 64
    RqmWriteBack* writeBack;
    uint32_t reserved;
    void* lastContext;
    uint32_t watchedCount;
    uint32_t watchedIndexMask;
    uint32_t watchedIds[3];
    uint32_t watchedValues[3];
    uint32_t* lockWord;               // queue 0's control word 0
    // Storage of the control record and write-back area.
    RqmRange* controlRange;
    RqmRegion* controlRegion;
    RqmRange* writeBackRange;
    RqmRegion* writeBackRegion;
};
constexpr uint32_t kQueueRunning = 0x1;
constexpr uint32_t kQueueRegistersMapped = 0x2;

struct RqmSharedBufferEntry {
    uint32_t* owner;      // control offset 112 + 4i
    uint32_t* timestamp;  // control offset 368 + 8i (low, high)
};

struct RqmWaitParams {
    uint32_t event;       // engine event (0: none)
    uint32_t boost;
    uint32_t pollingCount;
    uint32_t pollAhead;
    uint32_t slices;
};

struct RqmDevice {
    RqmQueue* queues[2];
    uint32_t largeTileMemory;  // 1: the large tile-memory configuration (register 0x4018)
    RqmQueueControl* sharedControl;
    uint32_t caps;
    uint32_t state;
    uint32_t chipFamily;
    uint32_t deviceId;
    uint32_t revision;
    RqmAdapter* adapter;
    RqmSharedBufferEntry sharedBuffers[64];
    uint32_t sharedBufferCount;
    uint64_t timeout;
    uint32_t noTimeout;
    RqmWaitParams waitTemplate;
    RqmWaitParams waitParams;
    uint32_t boardMemoryCode;
    void* dmaRing;                    // the DMA command ring (RqmDmaRing), made on its first use
    // Queue placement (set by the queue start).
    uint32_t queueWords[4];
    RqmRegion* indirectRegion;
    uint32_t indirectRegionId;
    uint32_t setUp;
    uint32_t params[12];
    uint32_t ddiLevel;                // the engine's driver level (0x500 or 0x510)
    RqmRange* storageRange;
    RqmRegion* storageRegion;
    void* server;                     // the queue server's own state
};

// ---------------------------------------------------------------------------
// Process views (mapped regions of the pool kinds in one process).
struct RqmMapping {
    RqmMapping* next;
    uint32_t userAddress;
    uint32_t kernelBase;
    uint32_t replyWord;
    RqmRange* range;      // storage (null for the embedded first record)
    RqmRegion* region;
    uint32_t kind;
    uint32_t regionId;
    uint32_t offset;      // from the kind's first region (GPU addresses)
    uint32_t size;
    bool used;            // the embedded first record holds a mapping
};

struct RqmProcessView {
    RqmProcessView* next;
    uint32_t process;
    RqmRange* range;
    RqmRegion* region;
    uint32_t userAddress;     // 0xFFFFFFFF: any
    RqmMapping maps[4];       // kinds 0-3; the first record of each list
    uint32_t flags;           // bits 8-11 mapped kinds; 12 private; 2 removed; 3 added; 24-27 kinds
    uint32_t references;
    uint32_t mappedRegions;
};
constexpr uint32_t kViewPrivate = 1u << 12;
constexpr uint32_t kViewRegionsRemoved = 1u << 2;
constexpr uint32_t kViewRegionsAdded = 1u << 3;

// ---------------------------------------------------------------------------
// Heaps, clients and blocks.
struct RqmMemBlock;
struct RqmMemClient;
struct RqmUserLock;

struct RqmHeap {
    RqmRange* range;
    RqmRegion* region;
    RqmAdapter* adapter;
    RqmMemBlock* blocks;
    RqmHeap* next;
    RqmProcessView* view;
    void* savedBlocks;
    RqmUserLock* locks;
    uint32_t handle;
    uint32_t driverObj;       // engine driver object (0: none)
    uint32_t lockIdCounter;
    uint32_t ownerKey;
    uint32_t magic;
    uint32_t flags;
    uint32_t zero;
    uint32_t references;
    uint32_t process;  // the process that made the heap
};
constexpr uint32_t kHeapMagic = 0x0046534D;
constexpr uint32_t kHeapUsageMask = 0xF0;
constexpr uint32_t kHeapCategoryMask = 0xF00;
constexpr uint32_t kHeapNoDriverObj = 1u << 12;
constexpr uint32_t kHeapOpenNoRef = 1u << 13;
constexpr uint32_t kHeapGivenAddress = 1u << 14;
constexpr uint32_t kHeapOpenOnly = 1u << 15;
constexpr uint32_t kHeapLocalOnly = 1u << 16;
constexpr uint32_t kHeapAlwaysNew = 1u << 17;
constexpr uint32_t kHeapOwnView = 1u << 20;
constexpr uint32_t kHeapKeepBlocks = 1u << 21;
constexpr uint32_t kHeapKeepView = 1u << 22;
constexpr uint32_t kHeapNoDeleteObj = 1u << 23;
constexpr uint32_t kHeapCreateObj = 1u << 28;
constexpr uint32_t kHeapDeleteObj = 1u << 29;
constexpr uint32_t kHeapUnlocksWaiting = 1u << 30;
constexpr uint32_t kClientHeapFlags = 865;  // usage 0x60, category 0x300, bit 0

// A client's display surface (a category-10 block the second display path
// shows over the desktop with a colour key).
struct RqmDisplayBinding {
    RqmMemBlock* block;
    uint32_t flags;      // bit 0 registers programmed, bit 1 window programmed, bit 2 enabled
    uint32_t colourKey;
    uint32_t format[2];  // colour format code, twice
};

struct RqmMemClient {
    RqmMemClient* next;
    RqmRange* range;
    RqmRegion* region;
    void* surface;               // the caller's surface record of the primary block
    HANDLE* deviceHandles;       // points at devices[0]
    void* pdev;
    RqmAdapter* adapter;
    HANDLE devices[2];
    uint32_t hdev;
    void* handle;                // the creator's word: every RQM call names the client by it
    RqmMemBlock* primaryBlock;
    RqmMemBlock* cachedDisplayBlock;
    uint32_t flags;              // bit 0 active
    uint32_t key;                // display number 1 or 2
    uint32_t primaryDesc[4];     // 0, 0, width, height
    RqmHeap heap;                // the client's own heap
    void* displayBinding;
    RqmDisplayBinding surfaceBinding;
};
constexpr uint32_t kClientActive = 0x1;

struct RqmBlockSlab;
struct RqmMemBlock {
    void* cpu;
    RqmRange* range;
    RqmRegion* region;
    uint32_t clientAddress;
    void* tileReservations;
    RqmHeap* heap;
    RqmMemBlock* prev;
    RqmMemBlock* next;
    RqmBlockSlab* slab;
    RqmMemBlock* handle;
    uintptr_t aliasLink;         // alias: source handle; source: alias count
    uint32_t flags;
    uint8_t sharing;
    uint32_t size;
    uint32_t gpu;
    uint32_t bpp;
    uint32_t width;
    uint32_t height;
    uint32_t pitch;
    uint32_t alignedHeight;
    uint32_t baseAlignment;
    uint32_t registerMasks[2];
    uint16_t accessMode;
    uint16_t accessCount;
};
constexpr uint32_t kBlockMoved = 1u << 16;
constexpr uint32_t kBlockLost = 1u << 17;
constexpr uint32_t kBlockRegister = 1u << 18;
constexpr uint32_t kBlockPrimary = 1u << 21;
constexpr uint32_t kBlockPrimary16 = 1u << 22;
constexpr uint8_t kSharingKindMask = 0x0F;
constexpr uint8_t kSharingAlias = 1;
constexpr uint8_t kSharingSource = 2;
constexpr uint8_t kSharingCached = 0x40;
constexpr uint8_t kSharingDeferred = 0x80;

constexpr uint32_t kSlabBytes = 16384;
constexpr uint32_t kSlabRecords = 170;

// ---------------------------------------------------------------------------
// The memory side's state, built at the first surface enable.
struct RqmPageRange;
struct RqmMemState {
    void* tilePools;
    RqmHeap* heaps;
    void* windows;
    uint32_t keptNull;
    volatile uint32_t* registerWindows[2];
    RqmRange* range;
    RqmRegion* region;
    RqmMemClient* clients;
    RqmBlockSlab* slabs;
    RqmMemBlock* freeBlocks;
    uint32_t semaphore;               // engine semaphore
    RqmProcessView sharedView;
    uint32_t tilingClass;             // bit 31: memory side started
    uint32_t heapCount;
    uint32_t registerCount;
    uint32_t beyondCountMask;
    uint32_t nextHeapHandle;
    // Two surface-register sets: mask A (second binding class), mask B (CPU
    // access), and per register {info, lower bound, upper bound, 0}.
    struct RegisterSet {
        uint32_t maskA, maskB;
        uint32_t entries[8][4];
    } registerSets[2];
    RqmHeap ownHeap;
    uint32_t clearedAtStart;
    uint32_t pagePhysicalList;
    uint32_t pageAreaPresent;
    uint32_t pageAreaBase;
    uint32_t pageAreaPages;
    RqmPageRange* freePages;
    RqmPageRange* usedPages;
    uint32_t startBytes[3];           // local, AGP, PCI GART
    uint32_t surfaceEnables;
    uint32_t primarySize[3];          // indexed by key 1, 2
    uint32_t primaryCount;
    uint32_t parkedCount;
    uint32_t defaultAlignment;
    uint32_t localLow;
    uint32_t localHigh;
    uint32_t totalMappedRegions;
    uint32_t usage[3];
    RqmProcessView* views;            // the list; sharedView is kept first
    void* deletedWindows;             // tracked-window records waiting to be freed
};
constexpr uint32_t kMemStateStarted = 1u << 31;

// ---------------------------------------------------------------------------
// The adapter record: the miniport's pool descriptor; the display driver's
// words live in its tail as 32-bit addresses (all memory is below 4 GiB).
struct RqmAdapterWords {
    uint32_t memState;       // RqmMemState*
    uint32_t device;         // RqmDevice*
    uint32_t poolParams;     // RqmPoolParams*
    uint32_t options;        // RqmOptions*
    uint32_t deviceHandle;   // HANDLE for EngDeviceIoControl
    uint32_t committedAgp;   // bytes
    uint32_t poolParamsRaw;  // storage of the pool parameters
    uint32_t optionsRaw;
};
static_assert(sizeof(RqmAdapterWords) <= sizeof(kvl::RqmPoolDescriptor::displayDriverWords));

struct RqmAdapter : kvl::RqmPoolDescriptor {};
static_assert(sizeof(RqmAdapter) == sizeof(kvl::RqmPoolDescriptor));

inline RqmAdapterWords& Words(RqmAdapter* a) {
    return *reinterpret_cast<RqmAdapterWords*>(a->displayDriverWords);
}
inline RqmMemState* MemState(RqmAdapter* a) {
    return Ulong32ToPtr<RqmMemState>(Words(a).memState);
}
inline RqmDevice* Device(RqmAdapter* a) { return Ulong32ToPtr<RqmDevice>(Words(a).device); }
inline RqmPoolParams* PoolParams(RqmAdapter* a) {
    return Ulong32ToPtr<RqmPoolParams>(Words(a).poolParams);
}
inline RqmOptions* Options(RqmAdapter* a) { return Ulong32ToPtr<RqmOptions>(Words(a).options); }
inline HANDLE DeviceHandle(RqmAdapter* a) { return Words(a).deviceHandle; }
// The device a client's requests go to: its own, else the adapter's.
inline HANDLE ClientDevice(RqmAdapter* a, const RqmMemClient* c) { return c ? c->devices[0] : DeviceHandle(a); }

inline RqmRegionInfo* Info(const RqmRegion* r) { return Ulong32ToPtr<RqmRegionInfo>(r->reserved); }
inline RqmRegion* NextRegion(const RqmRegion* r) { return Ulong32ToPtr<RqmRegion>(r->next); }

}  // namespace rqm
