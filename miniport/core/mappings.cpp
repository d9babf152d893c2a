#include "miniport/core/mappings.h"

#include <cstring>
#include <map>

namespace hlxqm {

namespace {

constexpr uint32_t kOk = 0, k87 = ERROR_INVALID_PARAMETER;
constexpr uint32_t kNotDualChip = 55;
constexpr HANDLE kCurrentProcess = 0xFFFFFFFFu;
constexpr FeatureBit kDisableBorealisAgpOnPrimary{3, 0x100};

uint32_t in(const VIDEO_REQUEST_PACKET* p, uint32_t i) {
    uint32_t v = 0;
    std::memcpy(&v, static_cast<const uint8_t*>(p->InputBuffer) + 4 * i, 4);
    return v;
}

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
const PhysRange& clientRegisters(const HwDeviceExtension* e) {
    return secondChipServes(e) ? e->f.registers2 : e->f.registers;
}

// Maps a register range for the kernel, or into a process when `process` is set.
uint32_t mapRange(HwDeviceExtension* e, const PhysRange& r, HANDLE process, uint32_t* address, uint32_t* inIo) {
    *address = 0;
    if (r.length == 0) return kOk;
    PHYSICAL_ADDRESS pa{};
    pa.QuadPart = static_cast<LONGLONG>(r.start);
    ULONG length = r.length, io = r.io ? VIDEO_MEMORY_SPACE_IO : VIDEO_MEMORY_SPACE_MEMORY;
    PVOID va = nullptr;
    if (process) {
        io |= VIDEO_MEMORY_SPACE_USER_MODE;
        va = Ulong32ToPtr(process);
    }
    VP_STATUS st = VideoPortMapMemory(e, pa, &length, &io, &va);
    if (st != 0) return static_cast<uint32_t>(st);
    *address = PtrToUlong32(va);
    if (inIo) *inIo = io & VIDEO_MEMORY_SPACE_IO;
    return kOk;
}

uint32_t answerRanges(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p, const PhysRange& r) {
    uint32_t address = 0, inIo = 0;
    uint32_t st = mapRange(e, r, 0, &address, &inIo);
    if (st != kOk) return st;
    uint32_t out[6] = {0, 0, 0, 0, inIo, address};
    reply(p, out, 6);
    return kOk;
}

// The instance whose AGP reservation serves this one; null when neither has one.
HwDeviceExtension* agpOwner(HwDeviceExtension* e) {
    auto ready = [](HwDeviceExtension* x) {
        return x && (x->f.adapterFlags & af::kAgpEnabledByBios) && x->f.agp.haveInterface && x->f.agp.physicalContext;
    };
    if (ready(e)) return e;
    return ready(e->f.partner) ? e->f.partner : nullptr;
}

uint32_t granule(const HwDeviceExtension* e) { return e->f.granularity ? e->f.granularity : kGranularity; }

uint32_t agpPoolBytes(const HwDeviceExtension* e) {
    uint64_t sum = 0;
    const kvl::GartBlock* r = e->f.descriptor ? &e->f.descriptor->pools[kvl::kPoolAgp] : nullptr;
    for (int guard = 0; r && guard < 1024; ++guard) {
        sum += r->size;
        r = r->next ? Ulong32ToPtr<const kvl::GartBlock>(r->next) : nullptr;
    }
    return sum > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(sum);
}

// Maps non-paged kernel memory into the calling process; 0 when it cannot be.
uint32_t mapNonPagedToUser(uint32_t kernelAddress, uint32_t size) {
    PMDL mdl = IoAllocateMdl(Ulong32ToPtr(kernelAddress), size, FALSE, FALSE, nullptr);
    if (mdl == nullptr) return 0;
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

}  // namespace

uint32_t QueryPublicAccessRangesIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p) {
    return answerRanges(e, p, clientRegisters(e));
}

uint32_t MapRegistersIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p) {
    if (!dualChip(e)) return kNotDualChip;
    return answerRanges(e, p, HasAny(e, kDisableBorealisAgpOnPrimary) ? e->f.registers : e->f.registers2);
}

uint32_t MapRegistersToProcessIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p) {
    if (p->InputBufferLength < 4) return k87;
    HANDLE process = processWord(in(p, 0));
    uint32_t address = 0;
    uint32_t st = mapRange(e, clientRegisters(e), process, &address, nullptr);
    if (st != kOk) return st;
    uint32_t out[2] = {process, address};
    reply(p, out, 2);
    return kOk;
}

uint32_t UnmapRegistersFromProcessIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p) {
    uint32_t address = in(p, 1);
    if (address == 0) return kOk;
    return static_cast<uint32_t>(VideoPortUnmapMemory(e, Ulong32ToPtr(address), processWord(in(p, 0))));
}

uint32_t ShareVideoMemoryIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p) {
    uint32_t offset = in(p, 1), size = in(p, 2);
    if (size == 0 || uint64_t{offset} + size > e->f.memorySize) return k87;
    const PhysRange& fb = secondChipServes(e) ? e->f.frameBuffer2 : e->f.frameBuffer;
    PHYSICAL_ADDRESS pa{};
    pa.QuadPart = static_cast<LONGLONG>(fb.start + offset);
    ULONG length = size;
    ULONG io = VIDEO_MEMORY_SPACE_USER_MODE | (HasAny(e, ff::DisableVideoUSWC) ? 0 : VIDEO_MEMORY_SPACE_P6CACHE);
    PVOID va = Ulong32ToPtr(processWord(in(p, 0)));
    VP_STATUS st = VideoPortMapMemory(e, pa, &length, &io, &va);
    if (st != 0) return static_cast<uint32_t>(st);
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
    uint32_t g = granule(o), pages = in(p, 1) / g, at = in(p, 0) / g;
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
    uint32_t pages = static_cast<uint32_t>((uint64_t{offset % g} + size + g - 1) / g);
    void* view = nullptr;
    void* base = a.iface.AgpReserveVirtual(a.iface.Context, processWord(in(p, 0)), a.physicalContext, &view);
    if (base && PtrToUlong32(base) <= 0x70000000u && pages) {
        auto* committed = static_cast<uint8_t*>(a.iface.AgpCommitVirtual(a.iface.Context, view, pages, offset / g));
        if (committed) {
            clientViews()[PtrToUlong32(view)] = processIdOf(processWord(in(p, 0)));
            uint32_t out[4] = {offset, size, PtrToUlong32(committed) + offset % g, PtrToUlong32(view)};
            reply(p, out, 4);
            return kOk;
        }
    }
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
    clientViews().erase(owner);
    uint32_t pages = static_cast<uint32_t>((uint64_t{offset % g} + size + g - 1) / g);
    a.iface.AgpFreeVirtual(a.iface.Context, view, pages, offset / g);
    a.iface.AgpReleaseVirtual(a.iface.Context, view);
    return kOk;
}

uint32_t QueryProcessIdIoctl(HwDeviceExtension*, VIDEO_REQUEST_PACKET* p) {
    uint32_t process = in(p, 0), id = processIdOf(process);
    uint32_t out[3] = {process, id, in(p, 2)};
    reply(p, out, 3);
    return kOk;
}

}  // namespace hlxqm
