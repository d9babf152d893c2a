/*
 * Carries the library's requests to the engine or the miniport through one swappable table of
 * function pointers. Each wrapper fetches the current table through RqmOs() at the moment of the
 * call, so the table should be bound before the first lock, event or block is made, and an object
 * has to go back through the table that made it. The IOCTL wrappers build a small fixed record and
 * pass it to RqmIoctl, which turns status 0 into 1 and other statuses into 0; two calls that need
 * the raw status go to the table directly. Event calls also depend on the driver level kept beside
 * the table.
 */
#include "display/rqm/rqm_os.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include "display/rqm/queue.h"
#include "include/display_services.h"
#include "include/kvl_escape.h"
#include "platform/core/debuglog.h"
#include "platform/core/lowmem.h"

namespace rqm {
namespace {

// Defaults until the frame binds the engine: platform memory and local
// semaphores; no miniport behind the door.
DWORD noDoor(HANDLE, DWORD, void*, DWORD, void*, DWORD, DWORD* returned) {
    if (returned) *returned = 0;
    return ERROR_NOT_SUPPORTED;
}
void* defaultAlloc(uint32_t, uint32_t size, uint32_t) { return lowmem::Alloc(size, "rqm"); }
void defaultFree(void* p) {
    if (p) lowmem::Free(p);
}
constexpr int kSemaphores = 16;
std::recursive_mutex g_semaphores[kSemaphores];
std::atomic<uint32_t> g_nextSemaphore{0};
// Handles run from 1 to 16 so that 0 can mean no semaphore. They are dealt out in turn: the 17th
// call has n = 16 and gets handle 1 again, sharing its mutex with the first holder. The mutexes
// are recursive, so one thread may take the same handle twice.
uint32_t defaultCreateSemaphore() {
    uint32_t n = g_nextSemaphore.fetch_add(1);
    return (n % kSemaphores) + 1;
}
void defaultAcquire(uint32_t s) {
    if (s) g_semaphores[s - 1].lock();
}
void defaultRelease(uint32_t s) {
    if (s) g_semaphores[s - 1].unlock();
}
uint32_t noDriverObj(void*, RqmDriverObjCallback, uint32_t) { return 0; }
BOOL noDelete(uint32_t) { return FALSE; }
BOOL noWait(uint32_t, const int64_t*) { return FALSE; }
int32_t noEscape(void*, uint32_t, uint32_t, void*, uint32_t, void*) { return 0; }
uint32_t noEvent() { return 0; }

// Positional, so the order must match RqmOsServices. noDelete fills both the driver-object and the
// event slot; the eight trailing nulls are the window entries, which callers must test before use.
constexpr RqmOsServices kDefaults = {noDoor,       defaultAlloc, defaultFree, defaultCreateSemaphore,
                                     defaultAcquire, defaultRelease, noDriverObj, noDelete,
                                     noWait,       noDelete,     noEscape,    noEvent,
                                     nullptr,      nullptr,      nullptr,     nullptr,
                                     nullptr,      nullptr,      nullptr,     nullptr};

std::atomic<const RqmOsServices*> g_services{&kDefaults};
// The default passes the 0x510 event gate, yet the default table still yields no events because
// noEvent answers 0.
std::atomic<uint32_t> g_ddiLevel{0x510};

}  // namespace

// The pointer is kept, not a copy, so the table must outlive its binding. The returned table is
// never null and can be passed back to undo the change.
const RqmOsServices* RqmSetOsServices(const RqmOsServices* services) {
    return g_services.exchange(services ? services : &kDefaults);
}
const RqmOsServices& RqmOs() { return *g_services.load(); }

void RqmSetDdiLevel(uint32_t level) { g_ddiLevel = level; }
uint32_t RqmDdiLevel() { return g_ddiLevel; }

bool RqmCreateLock(RqmMemState* state) {
    state->semaphore = RqmOs().createSemaphore();
    return state->semaphore != 0;
}
void RqmAcquireLock(RqmMemState* state) { RqmOs().acquireSemaphore(state->semaphore); }
void RqmReleaseLock(RqmMemState* state) { RqmOs().releaseSemaphore(state->semaphore); }

// The holder is 0 after any failure, which RqmWaitEvent takes as nothing to wait for.
uint32_t RqmCreateEvent(uint32_t* eventHolder) {
    *eventHolder = 0;
    if (RqmDdiLevel() < 0x510 || !RqmOs().createEvent) return 0;
    *eventHolder = RqmOs().createEvent();
    return *eventHolder != 0;
}

// 0 covers both an unsuccessful wait and no wait at all, so a caller that loops on it needs its
// own limit.
uint32_t RqmWaitEvent(uint32_t* eventHolder, int64_t timeout) {
    if (RqmDdiLevel() < 0x510 || !eventHolder || !*eventHolder) return 0;
    return RqmOs().waitEvent(*eventHolder, &timeout) ? 1 : 0;
}

uint32_t RqmDeleteEvent(uint32_t* eventHolder) {
    if (RqmDdiLevel() < 0x510 || !eventHolder) return 0;
    // The holder is cleared even if the engine refuses, so a later RqmWaitEvent returns at once.
    BOOL ok = RqmOs().deleteEvent(*eventHolder);
    *eventHolder = 0;
    return ok ? 1 : 0;
}

uint32_t RqmRegisterInterruptEvent(const HANDLE* device, const uint32_t* eventHolder, uint32_t boost) {
    if (RqmDdiLevel() < 0x510 || !eventHolder) return 0;
    // The first word is the record's own size in bytes: three words, 12.
    uint32_t record[3] = {12, *eventHolder, boost};
    return RqmIoctl(device, kvl::IOCTL_KVL_REGISTER_INTERRUPT_EVENT, record, 12, nullptr, 0);
}

uint32_t RqmCreateDriverObj(uint32_t* object, RqmDriverObjCallback callback, RqmMemClient* client,
                            void* userData) {
    // Only the active client's engine device may own per-process objects.
    if (!client || !(client->flags & kClientActive)) return 0;
    *object = RqmOs().createDriverObj(userData, callback, client->hdev);
    // A failed creation has already overwritten the holder with 0, whereas the inactive-client
    // exit leaves it as it was.
    return *object != 0;
}

// Kind 1 counts up and any other kind counts down. Usages other than the three listed send
// nothing, and the escape's result is dropped.
void RqmCountClient(uint32_t usage, uint32_t kind, void* pdev) {
    uint32_t counter;
    switch (usage) {
        case 0x10: counter = 1; break;
        case 0x20: counter = 2; break;
        case 0x30: counter = 4; break;
        default: return;
    }
    struct {
        EscapeHeader header;
        dsvc::ClientCountRequest payload;
    } in{{sizeof(EscapeHeader), kind == 1 ? kDsCountClient : kDsUncountClient, 0, 0},
         {sizeof(dsvc::ClientCountRequest), 1, counter, {}}};
    // Header and payload travel as one buffer, so padding or a changed record would shift what the
    // receiver reads.
    static_assert(sizeof(in) == 48);
    RqmOs().escape(pdev, kEscPrivate, sizeof(in), &in, 0, nullptr);
}

uint32_t RqmIoctl(const HANDLE* device, uint32_t code, void* in, uint32_t inSize, void* out, uint32_t outSize) {
    DWORD returned = 0;
    HANDLE h = device ? *device : 0;
    return RqmOs().deviceIoControl(h, code, in, inSize, out, outSize, &returned) == 0 ? 1 : 0;
}

uint32_t RqmFreePoolChain(const HANDLE* device) {
    return RqmIoctl(device, kvl::IOCTL_KVL_FREE_POOL_CHAIN, nullptr, 0, nullptr, 0);
}

uint32_t RqmQueryPoolDescriptor(const HANDLE* device, uint32_t* address) {
    *address = 0;
    return RqmIoctl(device, kvl::IOCTL_KVL_QUERY_POOL_DESCRIPTOR, nullptr, 0, address, 4);
}

uint32_t RqmMapRegisters(const HANDLE* device, uint32_t queueIndex) {
    // Cleared first, so word 5, the register address, reads 0 if the miniport succeeds without
    // filling it.
    uint32_t ranges[6] = {};
    uint32_t code = queueIndex == 0 ? kvl::IOCTL_VIDEO_QUERY_PUBLIC_ACCESS_RANGES : kvl::IOCTL_KVL_MAP_REGISTERS;
    if (!RqmIoctl(device, code, nullptr, 0, ranges, sizeof(ranges))) return 0;
    return ranges[5];
}

uint32_t RqmMapSecondQueueRegisters(const HANDLE* device, uint32_t queue0Registers, uint32_t* window) {
    *window = 0;
    uint32_t ranges[6] = {};
    DWORD returned = 0;
    HANDLE h = device ? *device : 0;
    // Bypasses RqmIoctl, which would flatten kNoSecondChip into an ordinary failure.
    DWORD status = RqmOs().deviceIoControl(h, kvl::IOCTL_KVL_MAP_REGISTERS, nullptr, 0, ranges, sizeof(ranges),
                                           &returned);
    if (status == 0) {
        *window = ranges[5];
        return ranges[5] != 0;
    }
    if (status != kNoSecondChip || queue0Registers == 0) return 0;
    uint32_t bank = queue0Registers + kSecondFetcherWindow;
    if (RqmReadRegister(Ulong32ToPtr<volatile uint32_t>(bank), kRingControlRegister) != 0xFFFFFFFFu) *window = bank;
    // Still 1 when the probe read all ones; callers must check the window as well as the result.
    return 1;
}

uint32_t RqmProgramGart(const HANDLE* device) {
    return RqmIoctl(device, kvl::IOCTL_KVL_PROGRAM_GART, nullptr, 0, nullptr, 0);
}

void RqmDebugPrint(const char* line) { OutputDebugStringA(line); }

uint32_t RqmPowerUpChip(const HANDLE* device) {
    return RqmIoctl(device, kvl::IOCTL_KVL_POWER_UP_CHIP, nullptr, 0, nullptr, 0);
}

uint32_t RqmQueryApertures(const HANDLE* device, uint32_t out[4]) {
    std::memset(out, 0, 16);
    return RqmIoctl(device, kvl::IOCTL_KVL_QUERY_APERTURES, nullptr, 0, out, 16);
}

// With a device handle the block comes from the miniport, otherwise from the engine.
// RqmFreePagedBlock repeats the same test, so a block must be freed with the device state it was
// allocated under.
void* RqmAllocPagedBlock(const HANDLE* device, uint32_t size, bool zero) {
    if (size == 0) return nullptr;
    void* p = nullptr;
    if (device && *device) {
        uint32_t address = 0;
        if (!RqmIoctl(device, kvl::IOCTL_KVL_ALLOCATE_PAGED_BLOCK, &size, 4, &address, 4)) return nullptr;
        p = Ulong32ToPtr(address);
    } else {
        p = RqmOs().allocMem(zero ? 1 : 0, size, kTagDard);
    }
    // Needed for the miniport path, whose request carries only the size.
    if (p && zero) std::memset(p, 0, size);
    return p;
}

uint32_t RqmFreePagedBlock(const HANDLE* device, void* address) {
    if (!address) return 1;
    if (device && *device) {
        uint32_t a = PtrToUlong32(address);
        return RqmIoctl(device, kvl::IOCTL_KVL_FREE_PAGED_BLOCK, &a, 4, nullptr, 0);
    }
    RqmOs().freeMem(address);
    return 1;
}

namespace {
// Steps of a user mapping below the permanently committed prefix are the
// miniport's own and never sent.
uint32_t agpSteps(RqmAdapter* adapter, const HANDLE* device, uint32_t code, uint32_t poolOffset,
                  uint32_t size) {
    RqmPoolParams* pp = PoolParams(adapter);
    // A zero chunk would keep the loop below from advancing.
    if (!pp || pp->commitChunk == 0) return 0;
    uint64_t permanent = uint64_t(adapter->agpCommittedPages) * pp->pageSize;
    // Offsets are 64-bit so the end cannot wrap. With 0x10000 chunks and a permanent prefix of
    // 0x20000, offset 0x10000 and size 0x28000 skip the first step and send 0x20000 and 0x30000;
    // the last is a full chunk, reaching past the end at 0x38000.
    for (uint64_t o = poolOffset; o < uint64_t(poolOffset) + size; o += pp->commitChunk) {
        if (o < permanent) continue;
        uint32_t in[2] = {uint32_t(o), pp->commitChunk};
        // Stops at the first refusal; steps already sent stay in effect.
        if (!RqmIoctl(device, code, in, 8, nullptr, 0)) return 0;
    }
    return 1;
}
}  // namespace

uint32_t RqmMapUserMemory(RqmAdapter* adapter, const HANDLE* device, uint32_t poolOffset, uint32_t size,
                          uint32_t reply[4]) {
    if (!agpSteps(adapter, device, kvl::IOCTL_KVL_COMMIT_AGP_MEMORY, poolOffset, size)) return 0;
    // Filled only after every step succeeded. Word 2 is not written.
    if (reply) {
        const RqmRegion& agp = adapter->pools[kKindAgp];
        reply[0] = agp.chipAddressLow + poolOffset;
        reply[1] = 0;
        reply[3] = agp.virtualAddress + poolOffset;
    }
    return 1;
}

uint32_t RqmUnmapUserMemory(RqmAdapter* adapter, const HANDLE* device, uint32_t poolOffset, uint32_t size) {
    return agpSteps(adapter, device, kvl::IOCTL_KVL_DECOMMIT_AGP_MEMORY, poolOffset, size);
}

uint32_t RqmAllocGartBlock(const HANDLE* device, uint32_t size, uint32_t address, RqmRegion* out) {
    uint32_t in[2] = {size, address};
    RqmRegion reply{};
    // The reserved word holds the address of the region's RqmRegionInfo, which Info() reads, so
    // the miniport's reply must not replace it. Staging the reply locally also leaves the caller's
    // region untouched on failure.
    uint32_t keep = out->reserved;
    // Address 0xFFFFFFFF means no fixed address: only the 4-byte size is sent.
    if (!RqmIoctl(device, kvl::IOCTL_KVL_ALLOCATE_GART_BLOCK, in, address == 0xFFFFFFFF ? 4 : 8, &reply,
                  sizeof(reply)))
        return 0;
    *out = reply;
    out->reserved = keep;
    return 1;
}

uint32_t RqmFreeGartBlock(const HANDLE* device, RqmRegion* region) {
    RqmRegion copy = *region;
    return RqmIoctl(device, kvl::IOCTL_KVL_FREE_GART_BLOCK, &copy, sizeof(copy), nullptr, 0);
}

uint32_t RqmQueryProcessId(const HANDLE* device, uint32_t record[3]) {
    // One buffer serves as request and reply, so the caller's words may be overwritten.
    return RqmIoctl(device, kvl::IOCTL_KVL_QUERY_PROCESS_ID, record, 12, record, 12);
}

uint32_t RqmReadChipRegister(const HANDLE* device, uint32_t byteOffset) {
    uint32_t in[4] = {1, byteOffset, 0, 0};
    uint32_t value = 0;
    // A failed read returns 0, the same as a register that holds 0.
    if (!RqmIoctl(device, kvl::IOCTL_KVL_ACCESS_CHIP_REGISTER, in, 16, &value, 4)) return 0;
    return value;
}

uint32_t RqmQueryOption(const HANDLE* device, uint32_t index, kvl::RqmOptionRecord* out) {
    std::memset(out, 0, sizeof(*out));
    return RqmIoctl(device, kvl::IOCTL_KVL_QUERY_RQM_OPTION, &index, 4, out, sizeof(*out));
}

uint32_t RqmQueryClockDividers(const HANDLE* device, uint32_t word, uint32_t out[8]) {
    std::memset(out, 0, 32);
    return RqmIoctl(device, kvl::IOCTL_KVL_QUERY_CLOCK_DIVIDERS, &word, 4, out, 32);
}

uint32_t RqmRestoreClockDividers(const HANDLE* device, uint32_t word) {
    return RqmIoctl(device, kvl::IOCTL_KVL_RESTORE_CLOCK_DIVIDERS, &word, 4, nullptr, 0);
}

uint32_t RqmControllerCommand(const HANDLE* device, const uint32_t words[3]) {
    uint32_t in[3] = {words[0], words[1], words[2]};
    return RqmIoctl(device, kvl::IOCTL_KVL_VSL_CONTROLLER_COMMAND, in, sizeof(in), nullptr, 0);
}

// The sense is opposite to the other wrappers: nonzero means failure.
uint32_t RqmClearControllerState(const HANDLE* device) {
    DWORD returned = 0;
    return RqmOs().deviceIoControl(device ? *device : 0, kvl::IOCTL_KVL_VSL_CLEAR_CONTROLLER_STATE, nullptr, 0,
                                   nullptr, 0, &returned);
}

}  // namespace rqm
