// The external Direct3D/DirectDraw image: the driver loads it by chip family,
// resolves its entries, hands it the service table through which it calls
// back (engine memory, DrvEscape, PDEV words, the memory manager's block
// functions and two command-queue interfaces), and forwards the DirectDraw
// hooks into it.
#include "display/driver/hal_image.h"

#include <cstring>
#include <iterator>

#include "display/driver/notify.h"
#include "display/driver/offscreen.h"
#include "display/driver/rotation.h"
#include "display/rqm/client_api.h"
#include "display/rqm/dma_ring.h"
#include "display/rqm/pool.h"
#include "display/rqm/rqm_os.h"
#include "display/rqm/views.h"
#include "include/display_services.h"
#include "platform/core/lowmem.h"
#include "include/kvl_escape.h"

namespace hlxq {

namespace {

using hal::HalServiceTable;

// Driver-wide entries of the image, shared by every PDEV and cleared
// together by the last unload.
struct HalDriverWords {
    // Called only when the image has no setDriverCallsEx; it gets the service table from slot 1
    // on, without slot 0.
    uintptr_t setDriverCalls;
    uintptr_t setDriverCallsEx;
    uintptr_t sharedMemCalloc;
    uintptr_t sharedMemFree;
};
HalDriverWords gHalWords{};

// The PDEVs with a binding record: queue interface A's entries find their
// device through the context a request names, among these.
constexpr uint32_t kMaxBound = 8;
// A null element is a free place, and free places may lie between used ones. With all eight taken,
// rememberBound stores nothing.
PDEV* gBound[kMaxBound] = {};

void rememberBound(PDEV* pdev) {
    // The whole table is searched before a free place is taken: forgetBound leaves holes, so a
    // PDEV may sit behind one, and a single pass would enter it twice.
    for (PDEV*& p : gBound)
        if (p == pdev) return;
    for (PDEV*& p : gBound)
        if (!p) {
            p = pdev;
            return;
        }
}

void forgetBound(PDEV* pdev) {
    // Nothing is moved up to close the gap, so every reader of gBound has to skip null elements.
    for (PDEV*& p : gBound)
        if (p == pdev) p = nullptr;
}

// Accepts a null PDEV, so callers get one answer, nullptr, both for no PDEV and for a PDEV without
// a binding.
HalBinding* bindingOf(const PDEV* pdev) { return pdev ? static_cast<HalBinding*>(pdev->pHalBinding) : nullptr; }

// Null when there is no binding or when the image lacked the name, so the forwarders need one test
// for both. Fn is not checked against the entry: the caller must name the type that belongs to
// that HalEntry.
template <typename Fn>
Fn entryOf(const PDEV* pdev, HalEntry e) {
    HalBinding* b = bindingOf(pdev);
    return b ? reinterpret_cast<Fn>(b->entry[e]) : nullptr;
}

// The binding record's entries by name; the two zero words stay unnamed.
constexpr const char* kEntryNames[kHalEntries] = {
    hal::kInitDD,           "bDD4DISPEnableDD",        "vDD4DISPSetDDCallBacks", "vDD4DISPDisableDD",
    "vDD4DISPExitDD",       "pDD4DISPDeriveSurface",   nullptr,                  "vDdHslVideoMemoryAlloc",
    "bDdHslVideoMemoryFree", "pDdHslQueryDeviceObject", "bDdHslQueryCIInfo",     "bDdHslQueryRegistryValue",
    "dDdHslEscape",         "vDVDHSLUpdatePDEV",       "VPEAccessCallback",      "vDD4DISPResetDxObj",
    "vGDI3DStretchBlt",     "vGDI3DAlphaBlt",          "vGDI3DGradientFill",     "vGDI3DAATextOut",
    nullptr,
};

// Images by chip family; every group falls back on the common image.
struct ImageRow {
    uint32_t family;
    const char16_t* name;
};
// bLoadHalImage stops at the first row of the family; each family has one row, so the order is
// free. A family with no row loads nothing, not even the common image.
constexpr ImageRow kImages[] = {
    {5, hal::kImageGroup1},  {6, hal::kImageGroup1},  {7, hal::kImageGroup1},  {22, hal::kImageGroup1},
    {23, hal::kImageGroup1}, {24, hal::kImageGroup1}, {42, hal::kImageGroup1}, {43, hal::kImageGroup1},
    {8, hal::kImageGroup2},  {47, hal::kImageGroup2}, {48, hal::kImageGroup2}, {44, hal::kImageGroup3},
};

// The surface's storage is read as an OffscreenBlock only when kDsVideo is set; callers must be
// ready for nullptr otherwise.
OffscreenBlock* primaryBlock(const PDEV* pdev) {
    return pdev && pdev->primary && (pdev->primary->flags & kDsVideo)
               ? static_cast<OffscreenBlock*>(pdev->primary->storage)
               : nullptr;
}

// ---------------------------------------------------------------------------
// The service table's own entries.
PDEV* asPdev(void* p) { return static_cast<PDEV*>(p); }

void* getHalContext(void* pdev) { return pdev ? asPdev(pdev)->pvHalContext : nullptr; }

// DrvEscape finds its device through a surface, so a zeroed SURFOBJ on the stack carries the PDEV.
// Nothing but dhpdev is set in it. The loader uses this path too, to ask for the chip family.
uint32_t halEscape(void* pdev, uint32_t escape, uint32_t inSize, void* in, uint32_t outSize, void* out) {
    SURFOBJ so{};
    so.dhpdev = pdev;
    return DrvEscape(&so, escape, inSize, in, outSize, out);
}

void* primaryAddress(void* pdev) {
    OffscreenBlock* b = primaryBlock(asPdev(pdev));
    return b ? b->cpu : nullptr;
}

// Clears two words, so the caller reads zeros rather than whatever its buffer held.
void halStub2(uint32_t, uint32_t, uint32_t* out) {
    if (out) out[0] = out[1] = 0;
}

uint32_t halStub8(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, void* out) {
    if (out) std::memset(out, 0, 16);
    return 0;
}

void halStub3(uint32_t, uint32_t, uint32_t) {}

// A null PDEV answers with all bits set, not with 0, which would read as a status with no flag on.
uint32_t halStatus(void* pdev) { return pdev ? asPdev(pdev)->flStatus : 0xFFFFFFFF; }

// The block is allotted under the PDEV's ownerWord and kHalAllocTag; halFree passes the same pair,
// so the two must change together.
void* halAlloc(void* pdev, uint32_t bytes) {
    if (!pdev) return nullptr;
    return rqm::RqmAllocMem(nullptr, nullptr, &asPdev(pdev)->ownerWord, 1, bytes, kHalAllocTag);
}

BOOL halFree(void* pdev, void* memory) {
    if (!pdev || !memory) return FALSE;
    return rqm::RqmFreeMem(nullptr, nullptr, &asPdev(pdev)->ownerWord, memory, kHalAllocTag) ? TRUE : FALSE;
}

uint32_t halDriver(void* pdev) { return pdev ? asPdev(pdev)->hDriver : 0; }
uint32_t getVpeWord(void* pdev) { return pdev ? asPdev(pdev)->ulVpeWord : 0; }
// A value of 0 is ignored, so the word can be replaced through this entry but not cleared.
void setVpeWord(void* pdev, uint32_t value) {
    if (pdev && value) asPdev(pdev)->ulVpeWord = value;
}

// The engine's debug output takes a prefix and a line.
void halDebugPrint(const char* prefix, const char* line) {
    if (prefix) rqm::RqmDebugPrint(prefix);
    if (line) rqm::RqmDebugPrint(line);
}

uint32_t halStub0() { return 0; }

// The device address of memory the image holds in this PDEV's pools, so it
// can point the engine at it; every pool kind is searched.
uint32_t poolDeviceAddress(void* pdev, const void* pointer) {
    if (!pdev) return 0;
    return rqm::RqmPoolDeviceAddress(asPdev(pdev)->adapter, 0xFFFFFFFF, pointer);
}

// What the queue server answers, unXORed, for a function it does not know.
constexpr uint32_t kUnknownFunction = 2;

// The memory manager's answers cross the escape door XORed; the image sees
// the plain code.
uint32_t memoryCall(PDEV* pdev, uint32_t function, uint32_t inSize, void* in, uint32_t outSize, void* out) {
    // This answer is already plain and returns ahead of the XOR below, so the image can compare
    // both kinds of answer with the same codes.
    if (!pdev || !pdev->adapter) return hal::kQueueBadRecord;
    // A null buffer forces its size to 0, so the server is not told of bytes that have no memory
    // behind them.
    auto answer = static_cast<uint32_t>(
        rqm::RqmEscape(pdev->adapter, pdev->rqmClient, function, in ? inSize : 0, in, out ? outSize : 0, out));
    // XOR with the same constant a second time restores the code: (x ^ k) ^ k is x.
    return answer ^ kQsResultXor;
}

// The block functions, in the table's order from offset 96.
constexpr uint32_t kBlockFunctions[hal::kBlockFunctionSlots] = {
    kQsMemCreateHeap,      kQsMemDestroyHeap,     kQsMemAllocBlock,       kQsMemFreeBlock,
    kQsMemQueryBlock,      kQsMemBlockRequest405, kQsMemBlockRequest40D,  kQsMemBlockRequest406,
    kQsMemBeginBlockAccess, kQsMemEndBlockAccess, kQsMemQueryHeaps,
};

// The image calls a block function without naming it, so the index is fixed at compile time and
// each slot gets a function of its own.
template <uint32_t I>
uint32_t blockFunction(void* pdev, uint32_t inSize, void* in, uint32_t outSize, void* out) {
    return memoryCall(asPdev(pdev), kBlockFunctions[I], inSize, in, outSize, out);
}

template <uint32_t... I>
constexpr void fillBlockFunctions(uintptr_t* slots, std::integer_sequence<uint32_t, I...>) {
    ((slots[I] = reinterpret_cast<uintptr_t>(&blockFunction<I>)), ...);
}

// ---------------------------------------------------------------------------
// The queue interfaces. Each entry takes its request in place (the reply
// overwrites it) and answers the queue server's plain code.
struct QueueRow {
    uint32_t function;
    // Counted in 32-bit words from the start of the request: 2 means bytes 8 to 11.
    int32_t contextWord;  // where the request names its context; -1: it names none
};
// Indexed by hal::QueueEntry, so the rows must stay in the order of that enumeration.
constexpr QueueRow kQueueRows[hal::kQueueEntries] = {
    {kQsAllocBuffer, 2},   {kQsFreeBuffer, 2},    {0, -1},
    {kQsGetCaps, -1},      {kQsCreateContext, -1}, {kQsAttachWindow, 2},
    {kQsSubmitBuffer, 2},  {kQsFlushQueues, -1},  {kQsWaitTimestamp, 0},
    {kQsDestroyContext, 0}, {kQsDetachWindow, 0}, {kQsWaitTimestamp2, 0},
    {kQsWaitTimestamp1, 0}, {kQsQueryContext, 2},
};

// The same buffer and the same size serve as input and output; this is what makes the reply
// overwrite the request.
uint32_t queueCall(PDEV* pdev, hal::QueueEntry e, void* request, uint32_t bytes) {
    if (!pdev) return hal::kQueueBadRecord;
    return memoryCall(pdev, kQueueRows[e].function, bytes, request, bytes, request);
}

// A context is made for the image as a kernel context (kind 1) or as a
// context of the calling process (kind 0).
uint32_t createContext(PDEV* pdev, bool kernel, void* request, uint32_t bytes) {
    // Four bytes are the least a request may have, because the kernel path below writes the new
    // handle over its first word.
    if (!pdev || !pdev->adapter || !request || bytes < sizeof(uint32_t)) return hal::kQueueBadRecord;
    if (!kernel) return queueCall(pdev, hal::kQueueCreateContext, request, bytes);
    uint32_t handle = 0;
    // This calls the server directly rather than through memoryCall, so there is no XOR to undo in
    // the answer.
    uint32_t answer = rqm::RqmQsCreateContext(pdev->adapter, pdev->rqmClient, &handle, true);
    // The first word is overwritten whatever the answer was; the handle starts at 0, so no
    // uninitialised stack word can reach the caller.
    std::memcpy(request, &handle, sizeof(handle));
    return answer;
}

// A context's handle is its record's address cut to 32 bits, so the device's list is walked and
// the addresses compared. The handle itself is never dereferenced, so a stale or made-up value
// simply finds no match.
bool deviceHolds(const PDEV* pdev, uint32_t context) {
    rqm::RqmServer* s = pdev && pdev->adapter ? rqm::RqmQsServer(rqm::RqmQsDevice(pdev->adapter)) : nullptr;
    if (!s) return false;
    for (rqm::RqmContext* c = s->contexts; c; c = c->next)
        if (PtrToUlong32(c) == context) return true;
    return false;
}

// Interface A's entries name no device: the request's context does. A
// request without one goes to the first bound device.
PDEV* pdevOfRequest(hal::QueueEntry e, const void* request, uint32_t bytes) {
    int32_t word = kQueueRows[e].contextWord;
    uint32_t context = 0;
    // With the context in word 2 the request needs (2 + 1) * 4 = 12 bytes. A shorter or missing
    // request leaves the context at 0, which is then looked up like any other value.
    if (word >= 0 && request && bytes >= uint32_t(word + 1) * 4)
        std::memcpy(&context, static_cast<const uint8_t*>(request) + word * 4, sizeof(context));
    // For an entry that names no context the first non-null element wins; otherwise the PDEV whose
    // server lists the context does.
    for (PDEV* p : gBound)
        if (p && (word < 0 || deviceHolds(p, context))) return p;
    // entryA turns this into kQueueBadRecord.
    return nullptr;
}

// The image passes no entry number, so E is part of the function's type, as with blockFunction.
// Kernel makes a difference to the context-creating entry alone.
template <hal::QueueEntry E, bool Kernel = false>
uint32_t entryA(void* request, uint32_t bytes) {
    PDEV* pdev = pdevOfRequest(E, request, bytes);
    if (!pdev) return hal::kQueueBadRecord;
    if constexpr (E == hal::kQueueCreateContext) return createContext(pdev, Kernel, request, bytes);
    return queueCall(pdev, E, request, bytes);
}

// The caller names its device here, so no search through gBound is needed and the PDEV does not
// have to be in that table.
template <hal::QueueEntry E, bool Kernel = false>
uint32_t entryB(void* pdev, void* request, uint32_t bytes) {
    if constexpr (E == hal::kQueueCreateContext) return createContext(asPdev(pdev), Kernel, request, bytes);
    return queueCall(asPdev(pdev), E, request, bytes);
}

// This function has no row in kQueueRows, so it goes to memoryCall itself, with the request again
// serving as reply.
uint32_t queryTimestampsB(void* pdev, void* request, uint32_t bytes) {
    if (!pdev) return hal::kQueueBadRecord;
    return memoryCall(asPdev(pdev), kQsQueryTimestamps, bytes, request, bytes, request);
}

// Goes straight to the DMA service, so its answer is passed on without the XOR step; a missing
// device gets kDmaBadCall rather than a queue code.
uint32_t dmaServiceB(void* pdev, uint32_t kind, void* request) {
    if (!pdev) return hal::kDmaBadCall;
    return rqm::RqmDmaService(asPdev(pdev)->adapter, asPdev(pdev)->rqmClient, kind, request);
}

// Kernel is built into every function stored here, so the kind of context is settled when the
// record is filled, not at each call.
template <bool Kernel, size_t... I>
void fillQueueA(uintptr_t* slots, std::index_sequence<I...>) {
    ((slots[I] = reinterpret_cast<uintptr_t>(&entryA<hal::QueueEntry(I), Kernel>)), ...);
}
template <bool Kernel, size_t... I>
void fillQueueB(uintptr_t* slots, std::index_sequence<I...>) {
    ((slots[I] = reinterpret_cast<uintptr_t>(&entryB<hal::QueueEntry(I), Kernel>)), ...);
}

uint32_t queueInterfaceA(void* record, uint32_t version, bool kernel) {
    auto* a = static_cast<hal::QueueInterfaceA*>(record);
    // The caller writes the record's size into slot 0 beforehand. It is compared before anything
    // is stored, since the fill below would run past the end of a smaller record.
    if (!a || static_cast<uint32_t>(a->slot[0]) != hal::kQueueInterfaceABytes) return hal::kQueueBadRecord;
    // The version must match exactly; the two answers tell the caller on which side of it the
    // request lies.
    if (version < hal::kQueueInterfaceAVersion) return hal::kQueueVersionOld;
    if (version > hal::kQueueInterfaceAVersion) return hal::kQueueVersionNew;
    uintptr_t* s = &a->slot[hal::kQueueAFirstSlot];
    if (kernel)
        fillQueueA<true>(s, std::make_index_sequence<hal::kQueueEntries>());
    else
        fillQueueA<false>(s, std::make_index_sequence<hal::kQueueEntries>());
    // Has to follow the fill, so that the stub is the last value written to its slot.
    s[hal::kQueueStub0] = reinterpret_cast<uintptr_t>(&halStub0);
    return 0;
}

}  // namespace

// This variant and the next check and fill the same record; they differ only in whether its create
// entry makes process contexts, as here, or kernel contexts.
uint32_t ulGetQueueInterfaceA(void* record, uint32_t version) { return queueInterfaceA(record, version, false); }
uint32_t ulGetQueueInterfaceA1(void* record, uint32_t version) { return queueInterfaceA(record, version, true); }

uint32_t ulGetQueueInterfaceB(void*, void* record, uint32_t version) {
    auto* b = static_cast<hal::QueueInterfaceB*>(record);
    if (!b) return hal::kQueueBadRecord;
    if (static_cast<uint32_t>(b->slot[0]) != hal::kQueueInterfaceBBytes) return hal::kQueueBadSizeB;
    // Only the upper 16 bits count: 0x00010000 and 0x00010005 both pass, and every other upper
    // half gets the same answer.
    if ((version >> 16) != 1) return hal::kQueueVersionOld;
    // Slot 1 is flags on the way in and the answer on the way out, so the flag must be read before
    // the next line overwrites it.
    bool kernel = b->slot[1] & hal::kQueueBKernelContexts;
    b->slot[1] = kernel ? hal::kQueueBAnswerKernel : hal::kQueueBAnswerClient;
    uintptr_t* s = &b->slot[hal::kQueueBFirstSlot];
    if (kernel)
        fillQueueB<true>(s, std::make_index_sequence<hal::kQueueEntries>());
    else
        fillQueueB<false>(s, std::make_index_sequence<hal::kQueueEntries>());
    s[hal::kQueueStub0] = reinterpret_cast<uintptr_t>(&halStub0);
    // These three are indexed from the start of the record, not from s, and are not part of the
    // run of queue entries.
    b->slot[hal::kQueueBMemoryService] = reinterpret_cast<uintptr_t>(&ulHalMemoryService);
    b->slot[hal::kQueueBQueryTimestamps] = reinterpret_cast<uintptr_t>(&queryTimestampsB);
    b->slot[hal::kQueueBDmaService] = reinterpret_cast<uintptr_t>(&dmaServiceB);
    return 0;
}

// Memory functions by index; 0 outside the table.
uint32_t ulHalMemoryFunction(uint32_t index) {
    // Element 0 is 0, so index 0 is treated like one past the end. The order is not that of
    // kBlockFunctions: here 406 is at 7 and 40D at 12, there 40D is at 6 and 406 at 7, so an index
    // into one table is no use in the other.
    constexpr uint32_t kByIndex[15] = {
        0,
        kQsMemCreateHeap,          kQsMemDestroyHeap,   kQsMemAllocBlock,        kQsMemFreeBlock,
        kQsMemQueryBlock,          kQsMemBlockRequest405, kQsMemBlockRequest406, kQsMemBeginBlockAccess,
        kQsMemEndBlockAccess,      kQsMemQueryHeaps,    kQsMemNoOperation,       kQsMemBlockRequest40D,
        kQsMemLockUserMemory,      kQsMemUnlockUserMemory,
    };
    return index < std::size(kByIndex) ? kByIndex[index] : 0;
}

// An index outside the table calls nothing and answers what an unknown
// function answers.
uint32_t ulHalMemoryService(void* pdev, uint32_t index, uint32_t inSize, void* in, uint32_t outSize, void* out) {
    uint32_t function = ulHalMemoryFunction(index);
    if (!function) return kUnknownFunction;
    return memoryCall(asPdev(pdev), function, inSize, in, outSize, out);
}

void vBuildServiceTable(HalServiceTable* t) {
    *t = {};
    auto put = [t](uint32_t slot, auto fn) { t->slot[slot] = reinterpret_cast<uintptr_t>(fn); };
    t->slot[hal::kSlotSize] = hal::kServiceTableSizeWord;
    put(hal::kSlotGetHalContext, &getHalContext);
    put(hal::kSlotHalEscape, &halEscape);
    put(hal::kSlotGetQueueInterfaceA, &ulGetQueueInterfaceA);
    put(hal::kSlotGetQueueInterfaceB, &ulGetQueueInterfaceB);
    // Memory from this slot goes back through kSlotEngFreeMem, and memory from kSlotHalAlloc
    // through kSlotHalFree; the pairs must not be mixed.
    put(hal::kSlotEngAllocMem, &EngAllocMem);
    put(hal::kSlotEngFreeMem, &EngFreeMem);
    put(hal::kSlotEngDebugPrint, &halDebugPrint);
    put(hal::kSlotPrimaryAddress, &primaryAddress);
    put(hal::kSlotStub2, &halStub2);
    put(hal::kSlotStub8, &halStub8);
    put(hal::kSlotStub3, &halStub3);
    put(hal::kSlotHalStatus, &halStatus);
    put(hal::kSlotHalAlloc, &halAlloc);
    put(hal::kSlotHalFree, &halFree);
    put(hal::kSlotHalDriver, &halDriver);
    put(hal::kSlotGetVpeWord, &getVpeWord);
    put(hal::kSlotSetVpeWord, &setVpeWord);
    put(hal::kSlotPrimaryAddress2, &primaryAddress);
    put(hal::kSlotDrvEscape, &DrvEscape);
    put(hal::kSlotPoolDeviceAddress, &poolDeviceAddress);
    put(hal::kSlotGetQueueInterfaceA1, &ulGetQueueInterfaceA1);
    fillBlockFunctions(&t->slot[hal::kSlotFirstBlockFunction],
                       std::make_integer_sequence<uint32_t, hal::kBlockFunctionSlots>());
    put(hal::kSlotStub0, &halStub0);
}

// ---------------------------------------------------------------------------
// Loading and binding.

bool bLoadHalImage(HalBinding* b) {
    // A binding that already has an image keeps it, so a repeated bind does not load it again.
    if (b->hImage) return true;
    dsvc::AdapterDescription reply{};
    uint32_t request[4] = {sizeof(EscapeHeader), kDsBoardDescription, 0, 0};
    // The result of the escape is not looked at. The reply starts zeroed, so when nothing is
    // written to it the family stays 0, no row matches and the load answers false.
    halEscape(b->pdev, kEscPrivate, sizeof(request), request, sizeof(reply), &reply);
    for (const ImageRow& row : kImages) {
        if (row.family != reply.family) continue;
        b->hImage = EngLoadImage(row.name);
        // The common image is tried only after the family's own has failed to load; the break then
        // ends the search whether or not this worked.
        if (!b->hImage) b->hImage = EngLoadImage(hal::kImageFallback);
        break;
    }
    return b->hImage != 0;
}

namespace {

// The binding's entry addresses are left as they are and would point into the unloaded image, so
// the binding has to be dropped straight after, as vUnloadHalImage does.
void unloadImage(HalBinding* b) {
    if (b->hImage) EngUnloadImage(b->hImage);
    b->hImage = 0;
    gHalWords = {};
}

// The record is taken out of gBound and out of the PDEV before its memory is freed, so neither is
// left pointing at it. The surface count pointer goes too, because it points at a variable inside
// the image.
void freeBinding(PDEV* pdev) {
    HalBinding* b = bindingOf(pdev);
    if (!b) return;
    forgetBound(pdev);
    pdev->pHalBinding = nullptr;
    pdev->pulPrimarySurfaceCount = nullptr;
    rqm::RqmFreeMem(nullptr, nullptr, &pdev->ownerWord, b, kHalBindingTag);
}

uintptr_t find(HANDLE image, const char* name) {
    return reinterpret_cast<uintptr_t>(EngFindImageProcAddress(image, name));
}

}  // namespace

// Makes the binding if there is none, loads the image, hands it the service table and resolves its
// entries. True means the init entry exists and the table was delivered. After a false the binding
// may still be there, possibly with an image loaded, and bHalInitDD clears it away with
// vUnloadHalImage.
bool bBindHalImage(PDEV* pdev) {
    if (!pdev) return false;
    auto* b = bindingOf(pdev);
    if (!b) {
        b = static_cast<HalBinding*>(
            rqm::RqmAllocMem(nullptr, nullptr, &pdev->ownerWord, 1, sizeof(HalBinding), kHalBindingTag));
        if (!b) return false;
        std::memset(b, 0, sizeof(*b));
        b->cjSize = kHalBindingBytes;
        b->pdev = pdev;
        pdev->pHalBinding = b;
        rememberBound(pdev);
    }
    // The table is a local, so its address is good only during the hand-over call below.
    HalServiceTable table;
    vBuildServiceTable(&table);
    if (!bLoadHalImage(b)) return false;
    b->entry[kHalInitDD] = find(b->hImage, hal::kInitDD);
    gHalWords.setDriverCalls = find(b->hImage, hal::kSetDriverCalls);
    gHalWords.setDriverCallsEx = find(b->hImage, hal::kSetDriverCallsEx);
    // Points at a variable inside the image, hence valid only while the image is loaded; null when
    // the image does not export it.
    pdev->pulPrimarySurfaceCount =
        static_cast<volatile uint32_t*>(EngFindImageProcAddress(b->hImage, hal::kPrimarySurfaceCount));
    if (!b->entry[kHalInitDD]) return false;
    // The extended call is preferred because it takes a version and can refuse the table; the
    // plain one has no answer to test.
    if (gHalWords.setDriverCallsEx) {
        auto ex = reinterpret_cast<hal::SetDriverCallsExFn>(gHalWords.setDriverCallsEx);
        if (!ex(hal::kServiceTableVersion, &table)) {
            EngUnloadImage(b->hImage);
            // With the handle at 0 the caller's later vUnloadHalImage will not unload the image a
            // second time.
            b->hImage = 0;
            gHalWords.setDriverCalls = gHalWords.setDriverCallsEx = 0;
            b->entry[kHalInitDD] = 0;
            return false;
        }
    } else if (gHalWords.setDriverCalls) {
        reinterpret_cast<hal::SetDriverCallsFn>(gHalWords.setDriverCalls)(&table.slot[1]);
    } else {
        // An image with neither call cannot be given its way back into the driver, so the bind
        // fails. The image stays loaded until the caller unloads it.
        return false;
    }
    // Resolved only once the image has the service table. A name it lacks leaves 0, which the
    // forwarders take as an entry not offered; the two unnamed words become 0 as well.
    for (uint32_t e = kHalInitDD + 1; e < kHalEntries; ++e)
        b->entry[e] = kEntryNames[e] ? find(b->hImage, kEntryNames[e]) : 0;
    gHalWords.sharedMemCalloc = find(b->hImage, hal::kSharedMemCalloc);
    gHalWords.sharedMemFree = find(b->hImage, hal::kSharedMemFree);
    return true;
}

bool vUnloadHalImage(PDEV* pdev) {
    HalBinding* b = bindingOf(pdev);
    if (!b) return false;
    // The image goes first, because its handle is kept in the binding that the next call frees.
    unloadImage(b);
    freeBinding(pdev);
    return true;
}

uint32_t ulUnloadImageEscape(PDEV* pdev) {
    // The image is one for all PDEVs: while any of them has its DirectDraw
    // side on, unloading would pull the image from under it.
    for (PDEV* p : gBound)
        if (p && (p->flStatus & kStatusDirectDraw)) return 0;
    // Both calls run code inside the image, so they must come before the unload.
    vHalDisableDD(pdev, pdev->pvHalContext);
    vHalExitDD(pdev, pdev->pvHalContext);
    // The image's call-backs go with it.
    vClearNotifySlots(pdev);
    pdev->pvHalContext = nullptr;
    HalBinding* b = bindingOf(pdev);
    // Read now, because the unload frees the binding.
    bool loaded = b && b->hImage;
    vUnloadHalImage(pdev);
    return loaded ? 1 : 0;
}

// A failed bind is undone completely, which leaves the PDEV without a binding and turns the
// forwarders into no-ops. If the image's own init fails, the binding and the image stay.
bool bHalInitDD(PDEV* pdev, rqm::RqmDevice* device, HANDLE hDriver, void** context, DD_HALINFO* info,
                uint32_t* fourCCCount, uint32_t* fourCC) {
    if (!bBindHalImage(pdev)) {
        vUnloadHalImage(pdev);
        return false;
    }
    auto init = entryOf<hal::InitDDFn>(pdev, kHalInitDD);
    return init && init(pdev, device, hDriver, context, info, fourCCCount, fourCC);
}

// ---------------------------------------------------------------------------
// Forwarders.

bool bHalEnableDD(PDEV* pdev, void* context) {
    // A missing entry gives the same false as a refusal by the image; vHalResetAfter has to tell
    // the two apart for itself.
    auto f = entryOf<hal::EnableDDFn>(pdev, kHalEnableDD);
    return f && f(pdev, context);
}

void vHalSetDDCallBacks(PDEV* pdev, void* context, DD_CALLBACKS* callbacks, DD_SURFACECALLBACKS* surfaces) {
    if (auto f = entryOf<hal::SetDDCallBacksFn>(pdev, kHalSetDDCallBacks)) f(pdev, context, callbacks, surfaces);
}

void vHalDisableDD(PDEV* pdev, void* context) {
    if (auto f = entryOf<hal::ContextCallFn>(pdev, kHalDisableDD)) f(pdev, context);
}

void vHalExitDD(PDEV* pdev, void* context) {
    if (auto f = entryOf<hal::ContextCallFn>(pdev, kHalExitDD)) f(pdev, context);
}

// The image is given the PDEV's own context, which is read only after an entry was found, so a
// null PDEV is not dereferenced.
const void* pHalDeriveSurface(PDEV* pdev, void* directDraw, void* surface) {
    auto f = entryOf<hal::DeriveSurfaceFn>(pdev, kHalDeriveSurface);
    return f ? f(pdev->pvHalContext, directDraw, surface) : nullptr;
}

void* pHalQueryDeviceObject(PDEV* pdev, uint32_t kind) {
    auto f = entryOf<hal::QueryDeviceObjectFn>(pdev, kHalQueryDeviceObject);
    return f ? f(pdev, kind) : nullptr;
}

uint32_t ulHalVpeAccess(PDEV* pdev, uint32_t inSize, void* in, uint32_t outSize, void* out) {
    constexpr uint32_t kMissing = 5;
    auto f = entryOf<hal::VpeAccessFn>(pdev, kHalVpeAccess);
    // The image gets the PDEV's VPE word in place of the PDEV.
    return f ? f(pdev->ulVpeWord, inSize, in, outSize, out) : kMissing;
}

void vHalUpdatePdev(PDEV* pdev, void* object, void* context) {
    // The image takes the object first and the PDEV second, unlike this function's own parameters.
    if (auto f = entryOf<hal::UpdatePdevFn>(pdev, kHalUpdatePdev)) f(object, pdev, context);
}

void vHalResetDxObj(PDEV* oldPdev, PDEV* newPdev) {
    // The old PDEV's image entry does the work and gets both contexts, so newPdev must not be null
    // even though it is not tested.
    if (auto f = entryOf<hal::ResetDxObjFn>(oldPdev, kHalResetDxObj)) f(oldPdev->pvHalContext, newPdev->pvHalContext);
}

bool bHalDraws(const PDEV* pdev, HalEntry entry) {
    // An entry alone is not enough, since the drawing calls pass the context on. The order
    // matters: a found entry proves the PDEV is not null before it is read.
    return entryOf<hal::Gdi3DFn>(pdev, entry) && pdev->pvHalContext;
}

uint32_t ulHalAlphaBlt(PDEV* pdev, void* request) {
    auto f = entryOf<hal::Gdi3DFn>(pdev, kHalAlphaBlt);
    return f ? f(pdev->pvHalContext, request) : 0;
}

uint32_t ulHalGradientFill(PDEV* pdev, void* request) {
    auto f = entryOf<hal::Gdi3DFn>(pdev, kHalGradientFill);
    return f ? f(pdev->pvHalContext, request) : 0;
}

// ---------------------------------------------------------------------------
// The PDEV's lifecycle.

void vHalDisablePdev(PDEV* pdev) {
    // Exit needs both the loaded image and the context, so the unload and the clearing of the
    // context come after it.
    vHalExitDD(pdev, pdev->pvHalContext);
    vUnloadHalImage(pdev);
    pdev->pvHalContext = nullptr;
}

void vHalResetBefore(PDEV* oldPdev, PDEV* newPdev) {
    // The contexts are passed from old to new before either side is disabled.
    vHalResetDxObj(oldPdev, newPdev);
    vHalDisableDD(newPdev, newPdev->pvHalContext);
    vHalDisableDD(oldPdev, oldPdev->pvHalContext);
}

void vHalResetAfter(PDEV* oldPdev, PDEV* newPdev) {
    // Without an image on either side there is no DirectDraw side to carry
    // over; the missing entry's 0 must not switch DirectDraw off for good.
    if (!bindingOf(oldPdev) && !bindingOf(newPdev)) return;
    // Reached when at least one side has a binding, so a false here marks the new PDEV as refused
    // and takes its DirectDraw flags away.
    if (!bHalEnableDD(newPdev, newPdev->pvHalContext)) {
        newPdev->flCaps |= kCapsImageRefused;
        newPdev->flStatus &= ~(kStatusDirectDraw | kStatusDdImage);
    }
    // Without an old context there is nothing to carry over, so the object update is skipped.
    if (!oldPdev->pvHalContext) return;
    if (void* object = pHalQueryDeviceObject(newPdev, 1)) vHalUpdatePdev(newPdev, object, newPdev->pvHalContext);
}

// ---------------------------------------------------------------------------
// DirectDraw's map-memory call-back.

namespace {

constexpr uint32_t kHeapMapsItself = 0x1000;  // heap record word 1: the memory manager maps views itself
constexpr uint32_t kCapsRefuseOpenGLMapping = 1u << 27;

// The DWORD "Capabilities" of the device key; 0 when it cannot be read.
uint32_t readCapabilities(PDEV* pdev) {
    static constexpr char kName[] = "Capabilities";
    // One block holds the name with its terminator, 12 + 1 = 13 bytes, and the four value bytes
    // right behind it. The value thus starts at offset 13, which is not aligned, so it is copied
    // out with memcpy.
    auto* room = static_cast<uint8_t*>(EngAllocMem(FL_ZERO_MEMORY, sizeof(kName) + 4, kPdevTag));
    if (!room) return 0;
    std::memcpy(room, kName, sizeof(kName));
    kvl::RegistryRequest r{PtrToUlong32(room), PtrToUlong32(room + sizeof(kName)), 4};
    uint32_t value = 0;
    // Any other result leaves the value at 0, so a failed read acts like a key with no capability
    // bits.
    if (Ioctl(pdev->hDriver, kvl::IOCTL_KVL_READ_REGISTRY, &r, sizeof(r), &r, sizeof(r)) == 0)
        std::memcpy(&value, room + sizeof(kName), sizeof(value));
    EngFreeMem(room);
    return value;
}

bool containsOpenGL(const char* text) {
    // The text is searched in full, so a directory of that name in the path matches as well as the
    // file.
    return std::strstr(text, "opengl32") || std::strstr(text, "OPENGL32");
}

}  // namespace

// The walk reads the caller's own memory, which the caller may have spoilt:
// every record and path is probed before it is read, and a probe that fails
// (where the read would fault) ends the walk with FALSE, as does a list that
// never ends.
bool bCallerLoadsOpenGL() {
    LDR_DATA* data = PsGetCurrentProcessLoaderData();
    // The order of the tests matters: the field is read only after its memory was found committed.
    if (!data || !lowmem::IsCommitted(data, sizeof *data) || !data->initialized) return false;
    constexpr uint32_t kMaxChars = 266;
    constexpr uint32_t kMaxModules = 4096;
    uint32_t modules = 0;
    for (auto* e = Ulong32ToPtr<LDR_ENTRY>(data->first); e; e = Ulong32ToPtr<LDR_ENTRY>(e->next)) {
        // The count ends a list that loops back on itself: the 4097th entry gives up. The probe
        // comes before the first read of the entry, and covers the next pointer the loop reads
        // later.
        if (++modules > kMaxModules || !lowmem::IsCommitted(e, sizeof *e)) return false;
        auto* chars = Ulong32ToPtr<char16_t>(e->fullPath);
        if (!chars) continue;
        // The length is in bytes, two to a character: 520 gives 260 characters, while 600 gives
        // 300 and is cut to 266, the room in the narrow copy.
        const uint32_t n = e->length / 2 < kMaxChars ? e->length / 2 : kMaxChars;
        if (n && !lowmem::IsCommitted(chars, n * sizeof *chars)) return false;
        // Holds the caller's memory in place while it is copied, so each way on from here must
        // release it.
        HANDLE secure = EngSecureMem(chars, e->maximumLength);
        if (!secure) return false;
        char narrow[kMaxChars + 1] = {};
        // The low byte is enough for the ASCII names looked for. The array has one zeroed element
        // more than can be filled, which ends the string.
        for (uint32_t i = 0; i < n; ++i) narrow[i] = static_cast<char>(chars[i] & 0xFF);
        // Released before the search, which works on the driver's own copy.
        EngUnsecureMem(secure);
        if (containsOpenGL(narrow)) return true;
    }
    return false;
}

// The return value says only that the driver took the call; success or failure travels in ddRVal,
// which starts as DD_OK. Mapping and unmapping must take the same branch, chosen by the heap
// record, because the two kinds of view are undone by different services.
uint32_t ulDdMapMemory(DD_MAPMEMORYDATA* d) {
    if (!d || !d->lpDD) return DDHAL_DRIVER_HANDLED;
    auto* pdev = static_cast<PDEV*>(d->lpDD->dhpdev);
    d->ddRVal = DD_OK;
    if (pdev->heapRecord[1] & kHeapMapsItself) {
        if (d->bMap) {
            // The bit is tested first, so the caller's module list is walked only when the setting
            // asks for the refusal.
            if ((readCapabilities(pdev) & kCapsRefuseOpenGLMapping) && bCallerLoadsOpenGL()) {
                d->ddRVal = DD_E_FAIL;
                return DDHAL_DRIVER_HANDLED;
            }
            d->fpProcess = rqm::RqmMapLocalForProcess(pdev->rqmClient, pdev->adapter, nullptr, 0, 0, true);
            if (!d->fpProcess) d->ddRVal = DD_E_FAIL;
        } else {
            rqm::RqmUnmapLocalForProcess(pdev->rqmClient, pdev->adapter, d->fpProcess, 0xFFFFFFFF);
        }
        return DDHAL_DRIVER_HANDLED;
    }
    if (d->bMap) {
        // The process is in word 0 and the heap record's word 2 in word 2; the view's address
        // comes back in out[0].
        uint32_t in[4] = {d->hProcess, 0, pdev->heapRecord[2], 0};
        uint32_t out[3] = {};
        // A call that succeeds but returns address 0 is also treated as a failure, so fpProcess is
        // set only to a non-zero address.
        if (Ioctl(pdev->hDriver, kvl::IOCTL_VIDEO_SHARE_VIDEO_MEMORY, in, sizeof(in), out, sizeof(out)) != 0 ||
            !out[0]) {
            d->ddRVal = DD_E_FAIL;
            return DDHAL_DRIVER_HANDLED;
        }
        d->fpProcess = out[0];
    } else {
        // The view to drop goes in word 3. The result is not examined, so ddRVal stays DD_OK.
        uint32_t in[4] = {d->hProcess, 0, 0, d->fpProcess};
        Ioctl(pdev->hDriver, kvl::IOCTL_VIDEO_UNSHARE_VIDEO_MEMORY, in, sizeof(in), nullptr, 0);
    }
    return DDHAL_DRIVER_HANDLED;
}

}  // namespace hlxq

using namespace hlxq;

// ---------------------------------------------------------------------------
// The DirectDraw hooks.

extern "C" BOOL DrvGetDirectDrawInfo(void* dhpdev, DD_HALINFO* info, uint32_t* heapCount, void*,
                                     uint32_t* fourCCCount, uint32_t* fourCC) {
    auto* pdev = static_cast<PDEV*>(dhpdev);
    if (!pdev || (pdev->flCaps & kCapsDirectDrawOff)) return FALSE;
    // The driver offers no heap of its own at this point, even when info is null.
    if (heapCount) *heapCount = 0;
    OffscreenBlock* primary = primaryBlock(pdev);
    if (info) {
        VIDEOMEMORYINFO& v = info->vmiData;
        v.pvPrimary = primary ? PtrToUlong32(primary->cpu) : 0;
        v.fpPrimary = primary ? primary->gpu : 0;
        uint32_t code = static_cast<uint32_t>(pdev->RotationTable[kRotCode]);
        // For these two codes the size comes from the primary surface rather than from the screen
        // fields.
        if ((code == 1 || code == 3) && pdev->primary) {
            v.dwDisplayWidth = static_cast<uint32_t>(pdev->primary->cx);
            v.dwDisplayHeight = static_cast<uint32_t>(pdev->primary->cy);
            // Rounds the line up to a multiple of 256 bytes: 1200 pixels of 4 bytes are 4800, plus
            // 255 is 5055, and masking leaves 4864.
            v.lDisplayPitch = static_cast<int32_t>((v.dwDisplayWidth * pdev->cBytesPerPixel + 255) & ~255u);
        } else {
            v.dwDisplayWidth = pdev->cxScreen;
            v.dwDisplayHeight = pdev->cyScreen;
            v.lDisplayPitch = primary ? static_cast<int32_t>(primary->pitch) : 0;
        }
        DDPIXELFORMAT& pf = v.ddpfDisplay;
        pf.dwSize = sizeof(DDPIXELFORMAT);
        pf.dwFlags = pdev->cBytesPerPixel == 1 ? DDPF_RGB | DDPF_PALETTEINDEXED8 : DDPF_RGB;
        pf.dwRGBBitCount = 8 * pdev->cBytesPerPixel;
        pf.dwRBitMask = pdev->flRed;
        pf.dwGBitMask = pdev->flGreen;
        pf.dwBBitMask = pdev->flBlue;
        // The mask is one less than the alignment: a mask of 63 gives 64.
        v.dwOffscreenAlign = pdev->ulPitchMask + 1;
        v.dwTextureAlign = 32;
        v.dwZBufferAlign = 4096;
        if (!(pdev->flCaps & kCapsNoOverlay)) v.dwOverlayAlign = 16;
    }
    // The image is called after the driver has filled in its part of info, so it sees those
    // values.
    if (bHalInitDD(pdev, pdev->device, pdev->hDriver, &pdev->pvHalContext, info, fourCCCount, fourCC)) return TRUE;
    // DirectDraw is still reported as present when the image fails: the refusal is noted, some
    // capability bits are withdrawn, and the answer stays TRUE.
    pdev->flCaps |= kCapsImageRefused;
    if (info) info->ddCaps.dwCaps &= ~kDdCapsCleared;
    return TRUE;
}

extern "C" BOOL DrvEnableDirectDraw(void* dhpdev, DD_CALLBACKS* callbacks, DD_SURFACECALLBACKS* surfaces,
                                    DD_PALETTECALLBACKS*) {
    auto* pdev = static_cast<PDEV*>(dhpdev);
    if (!pdev || (pdev->flCaps & kCapsDirectDrawOff)) return FALSE;
    OffscreenBlock* primary = primaryBlock(pdev);
    uint32_t offset = primary ? primary->gpu : 0;
    // When bit 1 of the instance word is set, both elements of the primary offsets are filled;
    // otherwise only the first.
    bool second = pdev->pInstanceWord && (*pdev->pInstanceWord & 0x2);
    for (uint32_t c = 0; c < (second ? 2u : 1u); ++c) {
        // With a partial view the first offset is left as it was, while ulDdPrimary2 is set
        // regardless.
        if (!(pdev->flStatus & kStatusViewPartial)) pdev->ulDdPrimary[c] = offset;
        pdev->ulDdPrimary2[c] = offset;
    }
    // The image fills the tables first, so that the driver's own MapMemory, stored next, replaces
    // one the image may have put there.
    vHalSetDDCallBacks(pdev, pdev->pvHalContext, callbacks, surfaces);
    if (callbacks) {
        callbacks->dwFlags |= DDHAL_CB32_MAPMEMORY;
        callbacks->MapMemory = &ulDdMapMemory;
    }
    pdev->flStatus |= kStatusDirectDraw;
    bEvictDeviceBitmaps(pdev);
    pdev->flCaps3 |= kCaps3DdEvicted;
    pdev->flStatus &= ~kStatusDdPending;
    // The flag was clear on entry, so it is set here only if one of the calls above set it; the
    // image is then not enabled, yet the answer is TRUE.
    if (pdev->flCaps & kCapsDirectDrawOff) return TRUE;
    // On failure the DirectDraw flag set before the eviction is taken back, so status does not
    // claim a side that is off.
    if (!bHalEnableDD(pdev, pdev->pvHalContext)) {
        pdev->flCaps |= kCapsImageRefused;
        pdev->flStatus &= ~(kStatusDdImage | kStatusDirectDraw);
        return FALSE;
    }
    pdev->flStatus |= kStatusDdImage | kStatusDirectDraw;
    // Marks the primary's block for as long as DirectDraw is on; DrvDisableDirectDraw clears the
    // mark.
    if (primary) primary->flags |= kObDirectDrawPrimary;
    if (void* object = pHalQueryDeviceObject(pdev, 1)) vHalUpdatePdev(pdev, object, pdev->pvHalContext);
    return TRUE;
}

extern "C" void DrvDisableDirectDraw(void* dhpdev) {
    auto* pdev = static_cast<PDEV*>(dhpdev);
    if (!pdev) return;
    // Disable comes before exit, and the context is cleared only after both have used it. The
    // image stays loaded and bound.
    vHalDisableDD(pdev, pdev->pvHalContext);
    vHalExitDD(pdev, pdev->pvHalContext);
    pdev->pvHalContext = nullptr;
    pdev->flStatus &= ~(kStatusDdImage | kStatusDdPending | kStatusDirectDraw);
    if (OffscreenBlock* primary = primaryBlock(pdev)) primary->flags &= ~kObDirectDrawPrimary;
}
