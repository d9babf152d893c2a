/*
 * Maps registers, video memory, AGP memory and buffers for the kernel or a client process, locks
 * pages, and undoes both. A handler reads its arguments as 32-bit words, picks the chip or AGP
 * owner that serves the request, calls the video port, AGP interface or memory manager, and copies
 * its answer out with the byte count. Two static maps carry state between requests: one ties an
 * AGP view to its process, the other a lock handle to its buffer. An undo request must hand back
 * the address, view or handle that the earlier request returned.
 */
#include "miniport/core/mappings.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "miniport/core/pools.h"

namespace hlxqm {

namespace {

constexpr uint32_t kOk = 0, k87 = ERROR_INVALID_PARAMETER, k122 = ERROR_INSUFFICIENT_BUFFER;
// A partial success of reportRun: the result record is valid, and its nextPage says where the next
// request should begin.
constexpr uint32_t kMoreData = 234;
constexpr uint32_t kPage = 4096;
constexpr uint32_t kNotDualChip = 55;
// The pseudo-handle a process uses for itself, -1 in 32 bits.
constexpr HANDLE kCurrentProcess = 0xFFFFFFFFu;
constexpr FeatureBit kDisableBorealisAgpOnPrimary{3, 0x100};

// Reads the i-th 32-bit word of the input with no length check. The size rule in the IOCTL table
// has to cover the highest index a handler uses: in(p, 3) needs 16 bytes. memcpy makes the
// buffer's alignment irrelevant.
uint32_t in(const VIDEO_REQUEST_PACKET* p, uint32_t i) {
    uint32_t v = 0;
    std::memcpy(&v, static_cast<const uint8_t*>(p->InputBuffer) + 4 * i, 4);
    return v;
}

// Copies the answer out and sets the information count to the same number of bytes. Callers build
// the words in a local array first, so arguments are already read if input and output share a
// buffer.
void reply(VIDEO_REQUEST_PACKET* p, const uint32_t* words, uint32_t count) {
    std::memcpy(p->OutputBuffer, words, 4 * count);
    p->StatusBlock->Information = 4 * count;
}

// Process handle 0 means the kernel to the video port; a request that names
// no process means the caller's own, never the kernel's mappings.
HANDLE processWord(uint32_t w) { return w ? w : kCurrentProcess; }

bool dualChip(const HwDeviceExtension* e) {
    return (e->f.adapterFlags & af::kDualChip) && !HasAny(e, ff::DisableBorealis);
}
// The second chip serves clients when the primary keeps AGP to itself.
bool secondChipServes(const HwDeviceExtension* e) { return dualChip(e) && HasAny(e, kDisableBorealisAgpOnPrimary); }
// The register range clients get. MapRegistersIoctl picks the opposite one, so on a dual chip the
// two requests together reach both chips.
const PhysRange& clientRegisters(const HwDeviceExtension* e) {
    return secondChipServes(e) ? e->f.registers2 : e->f.registers;
}

// Maps a register range for the kernel, or into a process when `process` is set.
uint32_t mapRange(HwDeviceExtension* e, const PhysRange& r, HANDLE process, uint32_t* address, uint32_t* inIo) {
    *address = 0;
    // An absent range counts as success with address 0. inIo is not written on this path, so
    // callers must initialise it.
    if (r.length == 0) return kOk;
    PHYSICAL_ADDRESS pa{};
    pa.QuadPart = static_cast<LONGLONG>(r.start);
    ULONG length = r.length, io = r.io ? VIDEO_MEMORY_SPACE_IO : VIDEO_MEMORY_SPACE_MEMORY;
    PVOID va = nullptr;
    if (process) {
        io |= VIDEO_MEMORY_SPACE_USER_MODE;
        // For a user-mode mapping the video port takes the process handle from the same variable
        // in which it returns the address.
        va = Ulong32ToPtr(process);
    }
    VP_STATUS st = VideoPortMapMemory(e, pa, &length, &io, &va);
    if (st != 0) return static_cast<uint32_t>(st);
    *address = PtrToUlong32(va);
    // Read after the call, because the video port may change the address space it was given.
    if (inIo) *inIo = io & VIDEO_MEMORY_SPACE_IO;
    return kOk;
}

uint32_t answerRanges(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p, const PhysRange& r) {
    uint32_t address = 0, inIo = 0;
    uint32_t st = mapRange(e, r, 0, &address, &inIo);
    if (st != kOk) return st;
    // Six words make the 24 bytes that the table demands of the output; only the last two carry
    // data.
    uint32_t out[6] = {0, 0, 0, 0, inIo, address};
    reply(p, out, 6);
    return kOk;
}

// The instance whose AGP reservation serves this one; null when neither has one.
HwDeviceExtension* agpOwner(HwDeviceExtension* e) {
    // Accepts null, so the partner can be tested without a check of its own.
    auto ready = [](HwDeviceExtension* x) {
        return x && (x->f.adapterFlags & af::kAgpEnabledByBios) && x->f.agp.haveInterface && x->f.agp.physicalContext;
    };
    if (ready(e)) return e;
    return ready(e->f.partner) ? e->f.partner : nullptr;
}

// Callers divide by this value, so a granularity of 0 must not get through.
uint32_t granule(const HwDeviceExtension* e) { return e->f.granularity ? e->f.granularity : kGranularity; }

// Adds up the block sizes of the AGP pool's list, starting with its head. Without a descriptor the
// sum is 0, and then the callers' range check lets only offset 0 pass.
uint32_t agpPoolBytes(const HwDeviceExtension* e) {
    uint64_t sum = 0;
    const kvl::GartBlock* r = e->f.descriptor ? &e->f.descriptor->pools[kvl::kPoolAgp] : nullptr;
    // The guard ends the walk after 1024 blocks, so a list that loops back on itself can't hang
    // the request.
    for (int guard = 0; r && guard < 1024; ++guard) {
        sum += r->size;
        r = r->next ? Ulong32ToPtr<const kvl::GartBlock>(r->next) : nullptr;
    }
    // Clamped, not cut: two blocks of 0x80000000 bytes would otherwise come out as 0.
    return sum > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(sum);
}

// Maps non-paged kernel memory into the calling process; 0 when it cannot be.
uint32_t mapNonPagedToUser(uint32_t kernelAddress, uint32_t size) {
    PMDL mdl = IoAllocateMdl(Ulong32ToPtr(kernelAddress), size, FALSE, FALSE, nullptr);
    if (mdl == nullptr) return 0;
    // Fills in the page list without locking anything, which holds only for memory that is never
    // paged out.
    MmBuildMdlForNonPagedPool(mdl);
    PVOID user = MmMapLockedPagesSpecifyCache(mdl, UserMode, MmCached, nullptr, FALSE, 16);
    IoFreeMdl(mdl);
    return PtrToUlong32(user);
}

void unmapFromUser(uint32_t userAddress, uint32_t size) {
    if (!MmIsAddressValid(Ulong32ToPtr(userAddress))) return;
    PMDL mdl = IoAllocateMdl(Ulong32ToPtr(userAddress), size, FALSE, FALSE, nullptr);
    if (mdl == nullptr) return;
    MmUnmapLockedPages(Ulong32ToPtr(userAddress), mdl);
    IoFreeMdl(mdl);
}

// The process id behind a process handle; 0 when it names none.
uint32_t processIdOf(HANDLE process) {
    // The pseudo-handle is answered directly, without a query.
    if (process == kCurrentProcess) return PsGetCurrentProcessId();
    PROCESS_BASIC_INFORMATION info{};
    if (ZwQueryInformationProcess(process, ProcessBasicInformation, &info, sizeof(info), nullptr) != STATUS_SUCCESS)
        return 0;
    return info.UniqueProcessId;
}

// AGP views handed to clients, by view address: the process each was made
// for. Only that process may give its view back.
std::map<uint32_t, uint32_t>& clientViews() {
    static std::map<uint32_t, uint32_t> views;
    return views;
}

// Locks a buffer of the calling process with modify access: by hand on
// Windows 2000, else through the video port. The lock's handle, or null.
PMDL lockPages(const HwDeviceExtension* e, uint32_t address, uint32_t size) {
    // unlockPages makes the same version test. The two must agree, because a lock has to be
    // released by the method that took it.
    if (Driver().osVersion != kOs2000)
        return static_cast<PMDL>(VideoPortLockBuffer(const_cast<HwDeviceExtension*>(e), Ulong32ToPtr(address), size,
                                                     IoModifyAccess));
    PMDL mdl = IoAllocateMdl(Ulong32ToPtr(address), size, FALSE, FALSE, nullptr);
    if (mdl && !MmProbeAndLockPages(mdl, UserMode, IoModifyAccess)) {
        IoFreeMdl(mdl);
        return nullptr;
    }
    return mdl;
}

void unlockPages(HwDeviceExtension* e, PMDL mdl) {
    if (Driver().osVersion != kOs2000) {
        VideoPortUnlockBuffer(e, mdl);
        return;
    }
    // The MDL holds the list of locked pages, so it must be unlocked before it is freed.
    MmUnlockPages(mdl);
    IoFreeMdl(mdl);
}

uint32_t physicalOf(uint32_t address) { return static_cast<uint32_t>(MmGetPhysicalAddress(Ulong32ToPtr(address)).QuadPart); }

// The number of 4 KiB steps a buffer's page list has: one per step below
// its offset in the first page plus its size.
uint32_t listEntries(uint32_t address, uint32_t size) {
    // A buffer at 0x1FF0 of 0x20 bytes has offset 0xFF0 and crosses into a second page: (4080 + 32
    // + 4095) / 4096 = 2. The sum is 64-bit because a size near 4 GiB would wrap. A size of 0 can
    // still give 1, so callers test for it themselves.
    return static_cast<uint32_t>((uint64_t{address % kPage} + size + kPage - 1) / kPage);
}

// A list of `count` words the caller named must be memory the kernel can
// write, all of it: the same probe the buffer itself passes (kernel mode,
// modify access), over the list's whole extent. Its two ends alone prove
// nothing of the pages between them, nor of a list that runs past 4 GiB.
bool listWritable(uint32_t list, uint32_t count) {
    const uint64_t bytes = 4 * uint64_t{count};
    // A list may end exactly at 4 GiB: 1024 words at 0xFFFFF000 pass, 1025 do not.
    if (!list || !count || uint64_t{list} + bytes > 0x100000000ull) return false;
    PMDL mdl = IoAllocateMdl(Ulong32ToPtr(list), static_cast<ULONG>(bytes), FALSE, FALSE, nullptr);
    if (!mdl) return false;
    const bool writable = MmProbeAndLockPages(mdl, KernelMode, IoModifyAccess);
    // The lock is only the test, so it is undone at once.
    if (writable) MmUnlockPages(mdl);
    IoFreeMdl(mdl);
    return writable;
}

// The lock handles LOCK_PAGES_PHYSICAL gave out, with the buffer each locks.
struct PageLock {
    // Kept as the caller gave them, not page-aligned; the page count and first-page offset are
    // worked out from them on each request.
    uint32_t address, size;
};
std::map<uint32_t, PageLock>& pageLocks() {
    static std::map<uint32_t, PageLock> locks;
    return locks;
}

// Mode 1: the longest physically contiguous run from the first page index.
uint32_t reportRun(const PageLock& l, uint32_t first, kvl::PageLockResult* r) {
    const uint32_t pages = listEntries(l.address, l.size), offset = l.address % kPage;
    // Also guarantees that the buffer has at least one page to report.
    if (first >= pages) return k87;
    // Page 0 starts at the buffer; the others at their page boundary.
    auto pageBase = [&](uint32_t i) { return l.address - offset + i * kPage; };
    auto pageStart = [&](uint32_t i) { return i == 0 ? l.address : pageBase(i); };
    // The part of page i that belongs to the buffer. For 0x1200 bytes at 0x1F00 the three pages
    // give 0x100, 0x1000 and 0x100. The end is 64-bit because the last page may finish at 4 GiB.
    auto pageBytes = [&](uint32_t i) {
        const uint64_t end = std::min<uint64_t>(uint64_t{pageBase(i)} + kPage, uint64_t{l.address} + l.size);
        return static_cast<uint32_t>(end - pageStart(i));
    };
    r->address = physicalOf(pageStart(first));
    r->bytes = pageBytes(first);
    uint32_t i = first + 1;
    // Compares page boundaries, not the buffer's start, which may lie inside page 0. If page 2 in
    // the example above is not adjacent, a request for page 0 reports 0x1100 bytes, nextPage 2 and
    // kMoreData.
    for (; i < pages && physicalOf(pageBase(i)) == physicalOf(pageBase(i - 1)) + kPage; ++i) r->bytes += pageBytes(i);
    r->nextPage = i;
    r->mode = kvl::kPageLockContiguous;
    return i < pages ? kMoreData : kOk;
}

// Mode 2: every page into the GART's top window from the given entry.
uint32_t enterGart(HwDeviceExtension* e, const PageLock& l, const kvl::PageLockRequest& q, kvl::PageLockResult* r) {
    GartState& g = e->f.gart;
    const uint32_t pages = listEntries(l.address, l.size);
    // The index is tested first so that the subtraction can't wrap. With topPages 16 and index 12,
    // four pages fit and five are refused.
    if (!g.table || q.gartIndex > g.topPages || pages > g.topPages - q.gartIndex) return k87;
    auto* entries = reinterpret_cast<uint32_t*>(g.table) + g.usablePages + q.gartIndex;
    for (uint32_t i = 0; i < pages; ++i) entries[i] = physicalOf(l.address - l.address % kPage + i * kPage);
    // Comes after the loop, so one flush covers all the new entries.
    FlushGart(e);
    r->nextPage = pages;
    // Entries map whole pages, so the offset in the first page is added back to reach the buffer's
    // first byte.
    r->address = q.base + l.address % kPage;
    r->bytes = l.size;
    r->mode = kvl::kPageLockGart;
    return kOk;
}

}  // namespace

uint32_t QueryPublicAccessRangesIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p) {
    return answerRanges(e, p, clientRegisters(e));
}

uint32_t MapRegistersIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p) {
    if (!dualChip(e)) return kNotDualChip;
    return answerRanges(e, p, HasAny(e, kDisableBorealisAgpOnPrimary) ? e->f.registers : e->f.registers2);
}

uint32_t MapRegistersToProcessIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p) {
    // The table sets no input rule for this code, so the handler checks for the process word
    // itself.
    if (p->InputBufferLength < 4) return k87;
    HANDLE process = processWord(in(p, 0));
    uint32_t address = 0;
    uint32_t st = mapRange(e, clientRegisters(e), process, &address, nullptr);
    if (st != kOk) return st;
    // Returns the handle actually used: a caller that sent 0 gets 0xFFFFFFFF. The two words are
    // laid out as UnmapRegistersFromProcessIoctl expects them.
    uint32_t out[2] = {process, address};
    reply(p, out, 2);
    return kOk;
}

uint32_t UnmapRegistersFromProcessIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p) {
    uint32_t address = in(p, 1);
    // Zero is what mapping an absent range returned, so there is nothing to undo.
    if (address == 0) return kOk;
    return static_cast<uint32_t>(VideoPortUnmapMemory(e, Ulong32ToPtr(address), processWord(in(p, 0))));
}

uint32_t ShareVideoMemoryIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p) {
    uint32_t offset = in(p, 1), size = in(p, 2);
    // Added in 64 bits: offset 0xFFFFF000 plus size 0x2000 would wrap to 0x1000 and pass.
    if (size == 0 || uint64_t{offset} + size > e->f.memorySize) return k87;
    const PhysRange& fb = secondChipServes(e) ? e->f.frameBuffer2 : e->f.frameBuffer;
    PHYSICAL_ADDRESS pa{};
    pa.QuadPart = static_cast<LONGLONG>(fb.start + offset);
    ULONG length = size;
    // VIDEO_MEMORY_SPACE_P6CACHE asks for write combining, unless the feature bit turns it off.
    ULONG io = VIDEO_MEMORY_SPACE_USER_MODE | (HasAny(e, ff::DisableVideoUSWC) ? 0 : VIDEO_MEMORY_SPACE_P6CACHE);
    PVOID va = Ulong32ToPtr(processWord(in(p, 0)));
    VP_STATUS st = VideoPortMapMemory(e, pa, &length, &io, &va);
    if (st != 0) return static_cast<uint32_t>(st);
    // length is the value after the call, which the video port may have changed from the requested
    // size.
    uint32_t out[3] = {offset, length, PtrToUlong32(va)};
    reply(p, out, 3);
    return kOk;
}

uint32_t UnshareVideoMemoryIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p) {
    uint32_t address = in(p, 3);
    if (address == 0) return k87;
    return static_cast<uint32_t>(VideoPortUnmapMemory(e, Ulong32ToPtr(address), processWord(in(p, 0))));
}

uint32_t MapBufferToUserIoctl(HwDeviceExtension*, VIDEO_REQUEST_PACKET* p) {
    uint32_t size = in(p, 2);
    uint32_t user = mapNonPagedToUser(in(p, 3), size);
    if (user == 0) return k87;
    // These words have the order of input words 1 to 4 of UnlockUserPagesIoctl. The final 0 means
    // there is no AGP view, which sends that request to unmapFromUser.
    uint32_t out[4] = {in(p, 1), size, user, 0};
    reply(p, out, 4);
    return kOk;
}

uint32_t UnmapBufferFromUserIoctl(HwDeviceExtension*, VIDEO_REQUEST_PACKET* p) {
    unmapFromUser(in(p, 3), in(p, 2));
    return kOk;
}

uint32_t CommitAgpMemoryIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p) {
    HwDeviceExtension* o = agpOwner(e);
    if (o == nullptr) return ERROR_INVALID_FUNCTION;
    AgpState& a = o->f.agp;
    // Byte values become whole granules, rounded down. With a granule of 0x10000, offset 0x20000
    // and size 0x30000 give 3 pages starting at page 2.
    uint32_t g = granule(o), pages = in(p, 1) / g, at = in(p, 0) / g;
    // Physical pages come first, because the virtual commit maps pages that are already there.
    if (!a.iface.AgpCommitPhysical(a.iface.Context, a.physicalContext, pages, at)) return k87;
    if (a.virtualContext == nullptr || a.iface.AgpCommitVirtual(a.iface.Context, a.virtualContext, pages, at) == nullptr)
        return k87;
    return kOk;
}

uint32_t DecommitAgpMemoryIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p) {
    HwDeviceExtension* o = agpOwner(e);
    if (o == nullptr) return ERROR_INVALID_FUNCTION;
    AgpState& a = o->f.agp;
    if (a.virtualContext == nullptr) return k87;
    uint32_t g = granule(o), pages = in(p, 1) / g, at = in(p, 0) / g;
    // The reverse of the commit order: the mapping goes before the pages behind it.
    a.iface.AgpFreeVirtual(a.iface.Context, a.virtualContext, pages, at);
    if (a.physicalContext == nullptr) return k87;
    a.iface.AgpFreePhysical(a.iface.Context, a.physicalContext, pages, at);
    return kOk;
}

uint32_t LockUserPagesIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p) {
    HwDeviceExtension* o = agpOwner(e);
    if (o == nullptr) return ERROR_INVALID_FUNCTION;
    AgpState& a = o->f.agp;
    uint32_t offset = in(p, 1), size = in(p, 2), g = granule(o);
    if (offset > agpPoolBytes(o)) return k87;
    // Counts granules from the one holding the offset. With a granule of 0x10000, offset 0x1F000
    // and size 0x2000 touch two, starting at granule 1.
    uint32_t pages = static_cast<uint32_t>((uint64_t{offset % g} + size + g - 1) / g);
    void* view = nullptr;
    void* base = a.iface.AgpReserveVirtual(a.iface.Context, processWord(in(p, 0)), a.physicalContext, &view);
    if (base && PtrToUlong32(base) <= 0x70000000u && pages) {
        auto* committed = static_cast<uint8_t*>(a.iface.AgpCommitVirtual(a.iface.Context, view, pages, offset / g));
        if (committed) {
            clientViews()[PtrToUlong32(view)] = processIdOf(processWord(in(p, 0)));
            // The commit starts at a granule boundary, so the remainder of the offset is added to
            // the address.
            uint32_t out[4] = {offset, size, PtrToUlong32(committed) + offset % g, PtrToUlong32(view)};
            reply(p, out, 4);
            return kOk;
        }
    }
    // A view that was reserved but not used must be given back before the fallback, which maps the
    // kernel address in word 3 instead.
    if (view) a.iface.AgpReleaseVirtual(a.iface.Context, view);
    return MapBufferToUserIoctl(e, p);
}

uint32_t UnlockUserPagesIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p) {
    HwDeviceExtension* o = agpOwner(e);
    if (o == nullptr) return ERROR_INVALID_FUNCTION;
    AgpState& a = o->f.agp;
    void* view = Ulong32ToPtr(in(p, 4));
    if (view == nullptr) return UnmapBufferFromUserIoctl(e, p);
    // Only a view handed out here, and only to the calling process, is released:
    // never the kernel's own, never another client's.
    uint32_t offset = in(p, 1), size = in(p, 2), g = granule(o);
    auto owner = clientViews().find(PtrToUlong32(view));
    if (view == a.virtualContext || owner == clientViews().end() || owner->second != PsGetCurrentProcessId() ||
        offset > agpPoolBytes(o))
        return k87;
    // Removed before the release, so a second request with the same view finds no entry and
    // answers 87.
    clientViews().erase(owner);
    // The same formula as in LockUserPagesIoctl: the caller must repeat its offset and size for
    // the same pages to be freed.
    uint32_t pages = static_cast<uint32_t>((uint64_t{offset % g} + size + g - 1) / g);
    a.iface.AgpFreeVirtual(a.iface.Context, view, pages, offset / g);
    a.iface.AgpReleaseVirtual(a.iface.Context, view);
    return kOk;
}

uint32_t QueryProcessIdIoctl(HwDeviceExtension*, VIDEO_REQUEST_PACKET* p) {
    // Handle 0 is not replaced by the caller's own process here; it goes to the query as it is.
    uint32_t process = in(p, 0), id = processIdOf(process);
    uint32_t out[3] = {process, id, in(p, 2)};
    reply(p, out, 3);
    return kOk;
}

uint32_t MapVideoMemoryIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p) {
    PHYSICAL_ADDRESS pa{};
    pa.QuadPart = static_cast<LONGLONG>(e->f.frameBuffer.start);
    ULONG length = e->f.memorySize;
    ULONG io = VIDEO_MEMORY_SPACE_MEMORY | (HasAny(e, ff::DisableVideoUSWC) ? 0 : VIDEO_MEMORY_SPACE_P6CACHE);
    PVOID va = Ulong32ToPtr(in(p, 0));
    VP_STATUS st = VideoPortMapMemory(e, pa, &length, &io, &va);
    if (st != 0) return static_cast<uint32_t>(st);
    // The same address and size fill both pairs, because all of video memory is mapped as the
    // frame buffer.
    uint32_t out[4] = {PtrToUlong32(va), e->f.memorySize, PtrToUlong32(va), e->f.memorySize};
    reply(p, out, 4);
    return kOk;
}

uint32_t UnmapVideoMemoryIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p) {
    return static_cast<uint32_t>(VideoPortUnmapMemory(e, Ulong32ToPtr(in(p, 0)), 0));
}

uint32_t FreePublicAccessRangesIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p) {
    // Up to two addresses; a zero word is skipped.
    for (uint32_t i = 0; i < 2; ++i)
        if (uint32_t address = in(p, i)) VideoPortUnmapMemory(e, Ulong32ToPtr(address), 0);
    return kOk;
}

uint32_t LockBufferIoctl(HwDeviceExtension*, VIDEO_REQUEST_PACKET* p) {
    const uint32_t address = in(p, 0), size = in(p, 1), list = in(p, 2);
    const uint32_t count = listEntries(address, size);
    // The list is tested before the buffer is locked, so a bad list is refused with nothing to
    // undo.
    if (!address || !size || !listWritable(list, count)) return k87;
    PMDL mdl = IoAllocateMdl(Ulong32ToPtr(address), size, FALSE, FALSE, nullptr);
    if (!mdl) return k87;
    const bool locked = MmProbeAndLockPages(mdl, KernelMode, IoModifyAccess);
    IoFreeMdl(mdl);
    if (!locked) return k87;
    // The caller places the list; nothing says it is word-aligned.
    auto* entries = Ulong32ToPtr<uint8_t>(list);
    for (uint32_t i = 0; i < count; ++i) {
        // Each step keeps the buffer's offset within the page. The last step may pass the buffer's
        // end, but it stays inside its last page.
        const uint32_t physical = physicalOf(address + i * kPage);
        std::memcpy(entries + 4 * size_t{i}, &physical, 4);
    }
    return kOk;
}

uint32_t UnlockBufferIoctl(HwDeviceExtension*, VIDEO_REQUEST_PACKET* p) {
    const uint32_t address = in(p, 0), size = in(p, 1), list = in(p, 2);
    const uint32_t count = listEntries(address, size);
    if (!address || !size || !listWritable(list, count)) return k87;
    if (PMDL mdl = IoAllocateMdl(Ulong32ToPtr(address), size, FALSE, FALSE, nullptr)) {
        MmUnlockPages(mdl);
        IoFreeMdl(mdl);
    }
    // Clears as many words as LockBufferIoctl filled for the same address and size, so no old
    // physical addresses remain.
    std::memset(Ulong32ToPtr(list), 0, 4 * size_t{count});
    return kOk;
}

// Every answer carries the result record; a refused request's has no lock.
uint32_t LockPagesPhysicalIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p) {
    kvl::PageLockRequest q{};
    std::memcpy(&q, p->InputBuffer, sizeof(q));
    kvl::PageLockResult r{};
    bool made = false;
    // Remains the answer when the lock is unknown or the mode has neither bit.
    uint32_t status = k87;
    // A zero lock asks for a new one; any other value continues with an earlier lock, as after
    // kMoreData.
    if (!q.lock) {
        PMDL mdl = q.size ? lockPages(e, q.address, q.size) : nullptr;
        q.lock = PtrToUlong32(mdl);
        if (mdl) pageLocks()[q.lock] = {q.address, q.size};
        made = mdl != nullptr;
        if (!mdl) status = k122;
    }
    auto it = pageLocks().find(q.lock);
    if (it != pageLocks().end()) {
        r.lock = q.lock;
        // Contiguous mode wins if both bits are set.
        if (q.mode & kvl::kPageLockContiguous) {
            status = reportRun(it->second, q.firstPage, &r);
        } else if (q.mode & kvl::kPageLockGart) {
            status = enterGart(e, it->second, q, &r);
        }
    }
    // kMoreData keeps the lock, since the caller needs it to ask for the next run.
    if (status != kOk && status != kMoreData) {
        // Only a lock made by this request is undone; a bad request on an earlier lock leaves that
        // lock in force.
        if (made) {
            unlockPages(e, Ulong32ToPtr<MDL>(q.lock));
            pageLocks().erase(q.lock);
        }
        r = {};
    }
    r.status = status;
    std::memcpy(p->OutputBuffer, &r, sizeof(r));
    p->StatusBlock->Information = sizeof(r);
    return status;
}

uint32_t UnlockPagesPhysicalIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p) {
    // Only handles found in the table are used as pointers; a second unlock of the same handle
    // answers 87.
    auto it = pageLocks().find(in(p, 0));
    if (it == pageLocks().end()) return k87;
    unlockPages(e, Ulong32ToPtr<MDL>(it->first));
    pageLocks().erase(it);
    return kOk;
}

}  // namespace hlxqm
