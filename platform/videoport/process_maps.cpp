/*
 * Gives simulated processes their own views of kernel memory and builds the memory descriptor
 * calls on top of them. Mapping checks the process, asks the shared memory layer for a second view
 * and notes it in one table keyed by user address. Unmapping or the end of the process takes the
 * entry out and frees the view. The table is guarded by the port's recursive lock. Physical
 * addresses are computed from the CPU address and the port settings, and the reverse conversion
 * has to undo the same steps.
 */
#include "platform/videoport/process_maps.h"

#include <map>
#include <new>

#include "platform/core/current.h"
#include "platform/core/lowmem.h"
#include "platform/core/lasterror.h"
#include "platform/core/shared_memory.h"
#include "platform/kernel/process.h"
#include "platform/board/board.h"
#include "platform/videoport/port_state.h"

namespace platform::vport {

namespace {

struct ProcessMap {
    uint32_t pid;
    bool registers;
    void* region;  // the view's region base (memory only)
};

// By user address; a register aperture can be "mapped" more than once.
std::multimap<uintptr_t, ProcessMap>& maps() {
    static auto* m = new std::multimap<uintptr_t, ProcessMap>();
    return *m;
}

void dropAllOf(uint32_t pid) {
    std::lock_guard<std::recursive_mutex> g(State().lock);
    for (auto it = maps().begin(); it != maps().end();) {
        // Erasing invalidates only the erased iterator, so the successor is fetched first.
        auto next = std::next(it);
        if (it->second.pid == pid) {
            // A register entry owns no view and its region stays null, so there is nothing to
            // free.
            if (!it->second.registers) shmem::Free(it->second.region);
            maps().erase(it);
        }
        it = next;
    }
}

// Takes a range as an aperture only when its first and last bytes decode to the same chip. The
// length must be at least 1 because the last byte is at length - 1; MapToProcess rejects 0
// beforehand.
bool isAperture(void* host, uint32_t length) {
    board::Board* owner = nullptr;
    uint32_t chip = 0, offset = 0, lastChip = 0, lastOffset = 0;
    auto* first = static_cast<volatile uint8_t*>(host);
    return board::DecodeRegisterAddress(first, &owner, &chip, &offset) &&
           board::DecodeRegisterAddress(first + (length - 1), &owner, &lastChip, &lastOffset) && chip == lastChip;
}

// The plain flag is enough because the one caller, MapToProcess, holds the port's lock here.
void hookProcessEnd() {
    static bool hooked = false;
    if (hooked) return;
    hooked = true;
    AddProcessExitHook(ExitOrder::Handles, dropAllOf);
}

}  // namespace

uint32_t ProcessOfHandle(HANDLE process) {
    if (process == 0) return 0;
    if (process == kCurrentProcessPseudoHandle) return CurrentPid();
    // The word may be a process id and not a handle, so a failed lookup must not disturb the
    // caller's last error.
    DWORD lastError = GetLastError();
    DWORD pid = GetProcessId(process);
    SetLastError(lastError);
    if (pid) return pid;
    // What is no handle is tried as a live process id; the system process cannot be named this
    // way.
    return process != kSystemPid && ProcessAlive(process) ? process : 0;
}

// Writes *user only on success. Memory gets a fresh view, while an aperture keeps its kernel
// address.
VP_STATUS MapToProcess(uint32_t pid, void* host, uint32_t length, void** user) {
    if (pid == 0 || host == nullptr || length == 0 || user == nullptr || !ProcessAlive(pid))
        return ERROR_INVALID_PARAMETER;
    std::lock_guard<std::recursive_mutex> g(State().lock);
    ProcessMap m{pid, isAperture(host, length), nullptr};
    void* at = host;
    if (!m.registers) {
        at = shmem::MapSecondView(host, length, pid, "vp:user", false);
        if (at == nullptr) return ERROR_INVALID_PARAMETER;
        // The view may start inside its region, so the region base is kept for the later free.
        shmem::RegionOf(at, &m.region, nullptr);
    }
    hookProcessEnd();
    maps().emplace(reinterpret_cast<uintptr_t>(at), m);
    *user = at;
    return 0;
}

// Ends one mapping per call: a process that mapped the same aperture twice has to unmap it twice.
VP_STATUS UnmapFromProcess(uint32_t pid, void* user) {
    std::lock_guard<std::recursive_mutex> g(State().lock);
    auto range = maps().equal_range(reinterpret_cast<uintptr_t>(user));
    for (auto it = range.first; it != range.second; ++it) {
        if (it->second.pid != pid) continue;
        if (!it->second.registers) shmem::Free(it->second.region);
        // The iterator is dead after the erase, so the loop must return here.
        maps().erase(it);
        return 0;
    }
    return ERROR_INVALID_PARAMETER;
}

size_t ProcessMapCount(uint32_t pid) {
    std::lock_guard<std::recursive_mutex> g(State().lock);
    size_t n = 0;
    for (auto& [address, m] : maps()) n += m.pid == pid;
    return n;
}

}  // namespace platform::vport

using namespace platform;
using namespace platform::vport;

struct MDL {
    void* address;
    ULONG length;
    // Set by a successful MmProbeAndLockPages and cleared by MmUnlockPages; while it is set a
    // second lock is refused.
    bool locked = false;
};

extern "C" PMDL IoAllocateMdl(PVOID virtualAddress, ULONG length, BOOLEAN, BOOLEAN, PVOID) {
    if (virtualAddress == nullptr || length == 0) return nullptr;
    // Below 4 GiB like every kernel record: a lock's MDL is its 32-bit handle.
    void* p = lowmem::Alloc(sizeof(MDL), "port:mdl", kSystemPid);
    // Built in place in low memory, so IoFreeMdl runs the destructor by hand and returns the block
    // to lowmem instead of using delete.
    return p ? new (p) MDL{virtualAddress, length} : nullptr;
}

extern "C" void IoFreeMdl(PMDL mdl) {
    if (!mdl) return;
    mdl->~MDL();
    lowmem::Free(mdl);
}

// Nothing to build: the record already holds the address and length that the other calls read.
extern "C" void MmBuildMdlForNonPagedPool(PMDL) {}

extern "C" PVOID MmGetMdlVirtualAddress(PMDL mdl) { return mdl ? mdl->address : nullptr; }

extern "C" ULONG MmGetMdlByteCount(PMDL mdl) { return mdl ? mdl->length : 0; }

extern "C" BOOLEAN MmProbeAndLockPages(PMDL mdl, KPROCESSOR_MODE accessMode, ULONG operation) {
    if (mdl == nullptr || mdl->locked) return FALSE;
    // A lock for writing or modifying needs pages that can be written.
    const auto need = operation == IoReadAccess ? lowmem::Access::Read : lowmem::Access::Write;
    // User mode requires pages that belong to the current process; kernel mode only requires
    // committed ones. A failed check leaves the MDL unlocked, so it can be tried again.
    const bool ok = accessMode == UserMode ? lowmem::IsOwnedBy(CurrentPid(), mdl->address, mdl->length, need)
                                           : lowmem::IsCommitted(mdl->address, mdl->length, need);
    mdl->locked = ok;
    return ok ? TRUE : FALSE;
}

extern "C" void MmUnlockPages(PMDL mdl) {
    if (mdl) mdl->locked = false;
}

// With 4 KiB pages and the discontiguous setting, arena offset 0x1010 lies in page 1, gains a gap
// of 0x1000 and comes out at offset 0x2010. A page listed in pagesAbove4G has 4 GiB added as well.
extern "C" PHYSICAL_ADDRESS MmGetPhysicalAddress(PVOID address) {
    PHYSICAL_ADDRESS pa{};
    const auto a = static_cast<LONGLONG>(reinterpret_cast<uintptr_t>(address));
    // Page n of the arena moves n pages up: no two pages are neighbours.
    const LONGLONG gap = platform::vport::Settings().discontiguousPages
                             ? LONGLONG((reinterpret_cast<uintptr_t>(address) - lowmem::ArenaBase()) / lowmem::kPageSize)
                                   * LONGLONG(lowmem::kPageSize)
                             : 0;
    // The set is looked up by the CPU page address, before any gap is added.
    const uintptr_t page = reinterpret_cast<uintptr_t>(address) & ~uintptr_t{lowmem::kPageSize - 1};
    const LONGLONG high = platform::vport::Settings().pagesAbove4G.count(page) ? LONGLONG{1} << 32 : 0;
    pa.QuadPart = a + gap + high;
    return pa;
}

namespace platform::vport {
// The inverse of MmGetPhysicalAddress for committed memory below 4 GiB.
void* PhysicalToCpu(uint64_t physical, uint32_t length) {
    // The end may be exactly 4 GiB, since it is exclusive.
    if (physical == 0 || physical + length > (uint64_t{1} << 32)) return nullptr;
    uint64_t a = physical;
    if (Settings().discontiguousPages) {
        // Page n of the arena sits at arena + 2n pages: the odd pages are the gaps.
        const uint64_t base = lowmem::ArenaBase();
        const uint64_t page = lowmem::kPageSize;
        if (physical < base) return nullptr;
        const uint64_t off = physical - base;
        if ((off / page) % 2 != 0) return nullptr;
        // Halves the page number and keeps the offset in the page: with 4 KiB pages, offset 0x2010
        // goes back to 0x1010.
        a = base + off / (2 * page) * page + off % page;
        // The next CPU page is not the next physical page, so a run must stay within one page.
        if (a % page + length > page) return nullptr;
    }
    void* p = reinterpret_cast<void*>(static_cast<uintptr_t>(a));
    // Such a page is reported 4 GiB higher, so its low address does not name it.
    if (Settings().pagesAbove4G.count(a & ~uint64_t{lowmem::kPageSize - 1})) return nullptr;
    return lowmem::IsCommitted(p, length) ? p : nullptr;
}
}  // namespace platform::vport

extern "C" PVOID MmMapLockedPagesSpecifyCache(PMDL mdl, KPROCESSOR_MODE accessMode, MEMORY_CACHING_TYPE, PVOID, ULONG,
                                              ULONG) {
    if (mdl == nullptr) return nullptr;
    // The kernel uses the memory where it is; no table entry is made.
    if (accessMode == KernelMode) return mdl->address;
    // Only memory the port and the board share can have a second view.
    if (!shmem::IsShareable(mdl->address, mdl->length)) return nullptr;
    void* user = nullptr;
    return MapToProcess(CurrentPid(), mdl->address, mdl->length, &user) == 0 ? user : nullptr;
}

extern "C" void MmUnmapLockedPages(PVOID baseAddress, PMDL) { UnmapFromProcess(CurrentPid(), baseAddress); }

extern "C" HANDLE PsGetCurrentProcessId() { return CurrentPid(); }

extern "C" NTSTATUS ZwQueryInformationProcess(HANDLE process, ULONG infoClass, PVOID info, ULONG length,
                                              ULONG* returned) {
    if (infoClass != ProcessBasicInformation || info == nullptr || length < sizeof(PROCESS_BASIC_INFORMATION))
        return STATUS_UNSUCCESSFUL;
    // The same process words as the video port's own mapping calls take: a
    // handle, or the id the display driver's views carry.
    const uint32_t pid = ProcessOfHandle(process);
    if (pid == 0) return STATUS_INVALID_HANDLE;
    // Fields other than the process id are reported as zero.
    PROCESS_BASIC_INFORMATION b{};
    b.UniqueProcessId = pid;
    *static_cast<PROCESS_BASIC_INFORMATION*>(info) = b;
    if (returned) *returned = sizeof(b);
    return STATUS_SUCCESS;
}
