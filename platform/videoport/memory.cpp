// Pools, DMA adapters, common buffers and the AGP services. All memory comes
// from the low arena; every block is counted under its tag so that tests see
// leaks, and any allocation can be made to fail.
#include <cstring>
#include <map>

#include "platform/core/lowmem.h"
#include "platform/core/shared_memory.h"
#include "platform/videoport/process_maps.h"
#include "platform/videoport/port_state.h"
#include "platform/board/command_processor.h"

namespace platform::vport {

namespace {

// Keeps three tables: pool blocks and common buffers by address, AGP reservations by pointer, and
// AGP views by mapped base. Pool and common-buffer calls go through allocate and release, which
// keep the block table and the per-tag counts in step. For AGP, a physical reservation creates the
// backing, a virtual reservation maps it, and a virtual commit opens its pages; AgpBusToCpu then
// translates bus addresses through the kernel's view. FreeAllBlocks empties all three tables,
// views before the reservations they point to.
struct Block {
    std::string tag;
    uint32_t length;
};
std::map<void*, Block>& blocks() {
    static auto* b = new std::map<void*, Block>();
    return *b;
}

void* allocate(size_t bytes, const std::string& tag) {
    // The failure check comes first because it numbers the request, so a zero-byte request also
    // uses up an allocation number.
    if (AllocationFails(bytes) || bytes == 0) return nullptr;
    // Shareable, so that a kernel buffer can be mapped into a process.
    void* p = shmem::Alloc(bytes, "vp:pool", kSystemPid);
    if (p == nullptr) return nullptr;
    blocks()[p] = {tag, static_cast<uint32_t>(bytes)};
    CountAllocation(tag, 1);
    return p;
}

// Only the exact start address of a live block matches; null, an inner pointer or a block already
// freed returns false and changes no count.
bool release(void* p) {
    auto it = blocks().find(p);
    if (it == blocks().end()) return false;
    // The tag lives in the map entry, so it must be counted down before the erase destroys it.
    CountAllocation(it->second.tag, -1);
    blocks().erase(it);
    shmem::Free(p);
    return true;
}

// Bus address of a common buffer: its own address, or (on request) one
// above 4 GiB that no 32-bit table can hold.
LONGLONG busAddress(void* p) {
    auto a = static_cast<LONGLONG>(reinterpret_cast<uintptr_t>(p));
    // With the setting on, a block at 0x10000 is reported as 0x100010000.
    return Settings().commonBufferAbove4G ? a + (LONGLONG{1} << 32) : a;
}

// ---- AGP: physical reservations live at a fixed bus window ----
// A reservation's pages are one shareable backing; every virtual reservation
// (the kernel's, or a process's) is a view of it, so a process sees what the
// kernel and the command processor see.
constexpr uint64_t kAgpBusBase = 0xE0000000;
// The miniport holds the raw pointer as its context, so the AGP calls look it up in agpPhysical
// before they dereference it.
struct AgpReservation {
    uint64_t physical;
    uint32_t pages;
    shmem::BackingRef backing;
    void* virtualBase;  // the kernel's view, which the command processor reads
};
// The view does not own res; agpReleasePhysical drops the views of a reservation before deleting
// it, which keeps this pointer valid.
struct AgpView {
    AgpReservation* res;
    uint32_t pid;
};
std::map<void*, AgpView>& agpVirtual() {
    static auto* m = new std::map<void*, AgpView>();
    return *m;
}
// Counts reservations made since the last FreeAllBlocks, not live ones; releasing one does not
// lower it.
uint32_t agpReservations = 0;
std::map<AgpReservation*, bool>& agpPhysical() {
    static auto* m = new std::map<AgpReservation*, bool>();
    return *m;
}

// Erases the entry, so the iterator is dead afterwards; loops must fetch the next one before
// calling.
void dropAgpView(std::map<void*, AgpView>::iterator it) {
    shmem::Free(it->first);
    // Without this, AgpBusToCpu would go on translating into address space that has just been
    // freed.
    if (it->second.res->virtualBase == it->first) it->second.res->virtualBase = nullptr;
    agpVirtual().erase(it);
    CountAllocation("agp-virtual", -1);
}

// A process's views end with it, before the arena takes its address space back.
void dropAgpViewsOf(uint32_t pid) {
    std::lock_guard<std::recursive_mutex> g(State().lock);
    for (auto it = agpVirtual().begin(); it != agpVirtual().end();) {
        auto next = std::next(it);
        if (it->second.pid == pid) dropAgpView(it);
        it = next;
    }
}

PHYSICAL_ADDRESS agpReservePhysical(PVOID, ULONG pages, VIDEO_PORT_CACHE_TYPE, PVOID* ctx) {
    PHYSICAL_ADDRESS r{};
    const PortSettings& cfg = Settings();
    // Widened before multiplying: 0x100000 pages are 4 GiB, which would wrap to 0 in 32 bits and
    // pass the limit.
    if (ctx == nullptr || pages == 0 || uint64_t{pages} * 4096 > cfg.agpAllocationLimit * 4) return r;
    shmem::BackingRef backing = shmem::NewBacking(size_t{pages} * 4096);
    if (!backing) return r;
    auto* res = new AgpReservation{kAgpBusBase, pages, std::move(backing), nullptr};
    // The first agpMisalignedReservations reservations are shifted: with a count of 1 and a shift
    // of 0x1000, the first starts at 0xE0001000 and the next at 0xE0000000.
    if (agpReservations++ < cfg.agpMisalignedReservations) res->physical += cfg.agpBaseMisalign;
    CountAllocation("agp", 1);
    agpPhysical()[res] = true;
    *ctx = res;
    r.QuadPart = static_cast<LONGLONG>(res->physical);
    return r;
}
void agpReleasePhysical(PVOID, PVOID ctx) {
    if (ctx == nullptr) return;
    auto* res = static_cast<AgpReservation*>(ctx);
    // The erase doubles as the validity check: an unknown or already released context removes
    // nothing, and res is never dereferenced.
    if (!agpPhysical().erase(res)) return;
    // Views go before the delete below, since dropAgpView reads and writes through res.
    for (auto it = agpVirtual().begin(); it != agpVirtual().end();) {
        auto next = std::next(it);
        if (it->second.res == res) dropAgpView(it);
        it = next;
    }
    CountAllocation("agp", -1);
    delete res;
}
// Changes no state, because the backing was created whole with the reservation; the result is just
// a range check. The sum is 64-bit so that offset 0xFFFFFFFF plus 2 pages cannot wrap to 1 and
// pass.
BOOLEAN agpCommitPhysical(PVOID, PVOID ctx, ULONG pages, ULONG offset) {
    auto* res = static_cast<AgpReservation*>(ctx);
    return res && agpPhysical().count(res) && uint64_t{offset} + pages <= res->pages;
}
// Freed physical pages read as zero when committed again.
void agpFreePhysical(PVOID, PVOID ctx, ULONG pages, ULONG offset) {
    auto* res = static_cast<AgpReservation*>(ctx);
    // A range reaching past the reservation is ignored whole, not trimmed.
    if (res && agpPhysical().count(res) && uint64_t{offset} + pages <= res->pages)
        shmem::DiscardBacking(res->backing, size_t{offset} * 4096, size_t{pages} * 4096);
}
// Process handle 0 is the kernel's own view; any other names the process
// that gets the view.
PVOID agpReserveVirtual(PVOID, HANDLE process, PVOID physicalCtx, PVOID* virtualCtx) {
    auto* res = static_cast<AgpReservation*>(physicalCtx);
    if (res == nullptr || virtualCtx == nullptr || !agpPhysical().count(res)) return nullptr;
    uint32_t pid = process == 0 ? kSystemPid : ProcessOfHandle(process);
    // A pid of 0 counts as a handle without a process, and the call ends before anything is
    // mapped.
    if (pid == 0) return nullptr;
    void* base = shmem::MapBacking(res->backing, 0, size_t{res->pages} * 4096, pid, "vp:agp");
    if (base == nullptr) return nullptr;
    // One registration lasts for the whole run, since the hook searches whatever views exist when
    // a process ends.
    static bool hooked = false;
    if (!hooked) {
        hooked = true;
        AddProcessExitHook(ExitOrder::Handles, dropAgpViewsOf);
    }
    // The first kernel view is the one AgpBusToCpu uses; further kernel views and process views
    // leave it alone.
    if (pid == kSystemPid && res->virtualBase == nullptr) res->virtualBase = base;
    agpVirtual()[base] = {res, pid};
    CountAllocation("agp-virtual", 1);
    *virtualCtx = base;
    return base;
}
void agpReleaseVirtual(PVOID, PVOID virtualCtx) {
    auto it = agpVirtual().find(virtualCtx);
    if (it != agpVirtual().end()) dropAgpView(it);
}
PVOID agpCommitVirtual(PVOID, PVOID virtualCtx, ULONG pages, ULONG offset) {
    auto it = agpVirtual().find(virtualCtx);
    if (it == agpVirtual().end() || pages == 0 || uint64_t{offset} + pages > it->second.res->pages) return nullptr;
    // The result is the first committed page, not the base of the view: offset 3 gives base +
    // 0x3000.
    auto* p = static_cast<uint8_t*>(virtualCtx) + size_t{offset} * 4096;
    return shmem::OpenPages(p, size_t{pages} * 4096) ? p : nullptr;
}
void agpFreeVirtual(PVOID, PVOID virtualCtx, ULONG pages, ULONG offset) {
    auto it = agpVirtual().find(virtualCtx);
    // Closes pages in this view only by address; the view stays registered, so agpCommitVirtual
    // can open them again.
    if (it != agpVirtual().end() && pages && uint64_t{offset} + pages <= it->second.res->pages)
        shmem::ClosePages(static_cast<uint8_t*>(virtualCtx) + size_t{offset} * 4096, size_t{pages} * 4096);
}
void agpNoop(PVOID) {}

}  // namespace

// Copies the bytes in memory order, so on a little-endian machine 0x64636261 becomes "abcd".
std::string TagText(uint32_t tag) {
    std::string s(4, ' ');
    std::memcpy(s.data(), &tag, 4);
    return s;
}

// Has a side effect: every call takes the next allocation number, so call it once per allocation.
// With failAllocationsAfter at 2, numbers 1 and 2 pass and 3 fails.
bool AllocationFails(size_t bytes) {
    Recording& r = Record();
    const PortSettings& cfg = Settings();
    uint32_t n = ++r.allocations;
    return n > cfg.failAllocationsAfter || cfg.failAllocationNumbers.count(n) != 0 ||
           cfg.failAllocationSizes.count(static_cast<uint32_t>(bytes)) != 0;
}

void CountAllocation(const std::string& tag, int delta) {
    auto& m = Record().liveAllocationsByTag;
    // A tag that returns to zero is removed, so the map lists only tags with an outstanding
    // balance.
    if ((m[tag] += delta) == 0) m.erase(tag);
}

// Sums blocks, not bytes; each AGP reservation and each view adds one as well.
int64_t LiveAllocations() {
    int64_t n = 0;
    for (auto& [tag, count] : Record().liveAllocationsByTag) n += count;
    return n;
}

void FreeAllBlocks() {
    // Restarts the misalignment count, so the next reservations are shifted again from the first.
    agpReservations = 0;
    // Reservations the miniport still holds when the port goes away.
    while (!agpVirtual().empty()) dropAgpView(agpVirtual().begin());
    while (!agpPhysical().empty()) agpReleasePhysical(nullptr, agpPhysical().begin()->first);
    for (auto it = blocks().begin(); it != blocks().end();) {
        void* p = it->first;
        // Step on before release erases the entry under the iterator.
        ++it;
        release(p);
    }
}

// The command processor's view of the AGP aperture: a bus address inside a
// reservation maps to its virtual pages, when those are committed.
void* AgpBusToCpu(uint64_t bus, uint32_t length) { return AgpBusToCpu(bus, length, nullptr); }

// The whole range must lie inside one reservation. For two pages at 0xE0000000, bus 0xE0001000
// with length 0x1000 ends exactly at the limit and gives virtualBase + 0x1000; one byte more gives
// nullptr.
void* AgpBusToCpu(uint64_t bus, uint32_t length, lowmem::CommittedCache* committed) {
    for (auto& [res, live] : agpPhysical()) {
        uint64_t bytes = uint64_t{res->pages} * 4096;
        if (!live || res->virtualBase == nullptr || bus < res->physical || bus + length > res->physical + bytes)
            continue;
        void* p = static_cast<uint8_t*>(res->virtualBase) + (bus - res->physical);
        // A caller's cache, when given, answers the commit check in place of the direct query.
        bool ok = committed ? committed->contains(p, length) : lowmem::IsCommitted(p, length);
        return ok ? p : nullptr;
    }
    return nullptr;
}

}  // namespace platform::vport

using namespace platform::vport;

extern "C" PVOID VideoPortAllocatePool(PVOID, VP_POOL_TYPE type, SIZE_T bytes, ULONG tag) {
    // Recorded before allocating, so requests that fail are listed too.
    Record().poolRequests.push_back({"VideoPortAllocatePool", type, static_cast<uint32_t>(bytes), TagText(tag)});
    return allocate(bytes, TagText(tag));
}
extern "C" void VideoPortFreePool(PVOID, PVOID p) { release(p); }
extern "C" PVOID ExAllocatePoolWithTag(POOL_TYPE type, SIZE_T bytes, ULONG tag) {
    Record().poolRequests.push_back({"ExAllocatePoolWithTag", type, static_cast<uint32_t>(bytes), TagText(tag)});
    return allocate(bytes, TagText(tag));
}
extern "C" PVOID ExAllocatePool(POOL_TYPE type, SIZE_T bytes) {
    // There is no tag argument here, so the block is counted under "None".
    Record().poolRequests.push_back({"ExAllocatePool", type, static_cast<uint32_t>(bytes), "None"});
    return allocate(bytes, "None");
}
extern "C" void ExFreePool(PVOID p) { release(p); }

struct VP_DMA_ADAPTER {
    int id;
};
struct ADAPTER_OBJECT {
    int id;
};

// The first call fills slot 0, the second slot 1, and later calls return slot 0 again.
extern "C" VP_DMA_ADAPTER* VideoPortGetDmaAdapter(PVOID ext, VP_DEVICE_DESCRIPTION* description) {
    Device* d = DeviceOf(ext);
    if (d == nullptr || description == nullptr) return nullptr;
    static VP_DMA_ADAPTER adapters[16];
    for (auto*& slot : d->dma)
        if (slot == nullptr) {
            // Device 1, slot 1 takes entry 1 * 2 + 1 = 3; from device index 8 on, the entries wrap
            // round and are shared.
            slot = &adapters[(d->index * 2 + static_cast<uint32_t>(&slot - d->dma)) % 16];
            return slot;
        }
    return d->dma[0];
}

extern "C" PVOID VideoPortAllocateCommonBuffer(PVOID ext, VP_DMA_ADAPTER* adapter, ULONG length,
                                               PHYSICAL_ADDRESS* logicalAddress, BOOLEAN, PVOID) {
    if (DeviceOf(ext) == nullptr || adapter == nullptr || logicalAddress == nullptr) return nullptr;
    Record().poolRequests.push_back({"VideoPortAllocateCommonBuffer", 0, length, "common"});
    void* p = allocate(length, "common");
    // A failed allocation still writes the output, as bus address 0.
    logicalAddress->QuadPart = p ? busAddress(p) : 0;
    return p;
}

extern "C" void VideoPortReleaseCommonBuffer(PVOID, VP_DMA_ADAPTER*, ULONG, PHYSICAL_ADDRESS, PVOID virtualAddress, BOOLEAN) {
    // The virtual address alone identifies the block; adapter, length and bus address are not
    // consulted.
    release(virtualAddress);
}

extern "C" ADAPTER_OBJECT* HalGetAdapter(DEVICE_DESCRIPTION* description, ULONG* numberOfMapRegisters) {
    static ADAPTER_OBJECT adapter{1};
    if (description == nullptr) return nullptr;
    // A MaximumLength of 65536 gives 16 map registers.
    if (numberOfMapRegisters) *numberOfMapRegisters = description->MaximumLength / 4096;
    return &adapter;
}

extern "C" PVOID HalAllocateCommonBuffer(ADAPTER_OBJECT* adapter, ULONG length, PHYSICAL_ADDRESS* logicalAddress, BOOLEAN) {
    if (adapter == nullptr || logicalAddress == nullptr) return nullptr;
    Record().poolRequests.push_back({"HalAllocateCommonBuffer", 0, length, "common"});
    void* p = allocate(length, "common");
    logicalAddress->QuadPart = p ? busAddress(p) : 0;
    return p;
}

extern "C" void HalFreeCommonBuffer(ADAPTER_OBJECT*, ULONG, PHYSICAL_ADDRESS, PVOID virtualAddress, BOOLEAN) {
    release(virtualAddress);
}

extern "C" VP_STATUS VideoPortQueryServices(PVOID ext, ULONG servicesType, PVOID interface) {
    if (DeviceOf(ext) == nullptr || interface == nullptr || servicesType != VideoPortServicesAGP)
        return ERROR_INVALID_PARAMETER;
    auto* agp = static_cast<VIDEO_PORT_AGP_INTERFACE_2*>(interface);
    const PortSettings& cfg = Settings();
    // The caller must fill in Version and Size beforehand. A version above agpMaxVersion is
    // refused, not downgraded, and the structure is then left unwritten.
    bool v2 = agp->Version == 2 && agp->Size == 64 && cfg.agpMaxVersion >= 2;
    bool v1 = agp->Version == 1 && agp->Size == 56 && cfg.agpMaxVersion >= 1;
    if (!v1 && !v2) return ERROR_INVALID_PARAMETER;
    agp->Context = ext;
    agp->InterfaceReference = &agpNoop;
    agp->InterfaceDereference = &agpNoop;
    agp->AgpReservePhysical = &agpReservePhysical;
    agp->AgpReleasePhysical = &agpReleasePhysical;
    agp->AgpCommitPhysical = &agpCommitPhysical;
    agp->AgpFreePhysical = &agpFreePhysical;
    agp->AgpReserveVirtual = &agpReserveVirtual;
    agp->AgpReleaseVirtual = &agpReleaseVirtual;
    agp->AgpCommitVirtual = &agpCommitVirtual;
    agp->AgpFreeVirtual = &agpFreeVirtual;
    agp->AgpAllocationLimit = cfg.agpAllocationLimit;
    agp->AgpSetCommitVirtual = v2 ? &agpCommitVirtual : nullptr;
    return 0;
}

// The returned handle is the MDL itself, which VideoPortUnlockBuffer later unlocks and frees.
extern "C" PVOID VideoPortLockBuffer(PVOID, PVOID baseAddress, ULONG length, ULONG operation) {
    PMDL mdl = IoAllocateMdl(baseAddress, length, FALSE, FALSE, nullptr);
    if (mdl && !MmProbeAndLockPages(mdl, UserMode, operation)) {
        // A failed lock leaves nothing for the caller to release, so the MDL is freed here.
        IoFreeMdl(mdl);
        mdl = nullptr;
    }
    return mdl;
}

extern "C" void VideoPortUnlockBuffer(PVOID, PVOID mdl) {
    if (!mdl) return;
    MmUnlockPages(static_cast<PMDL>(mdl));
    IoFreeMdl(static_cast<PMDL>(mdl));
}
