// Access ranges, claims, mappings, the ROM image and register/port access.
// Register and port windows are reserved address space that is never
// committed: a miniport that touched them as plain memory would fault, so
// every access has to come through the accessors, which decode it to the board.
#include <algorithm>
#include <atomic>
#include <cstring>

#include "platform/core/lowmem.h"
#include "platform/videoport/board_link.h"
#include "platform/videoport/port_state.h"
#include "platform/videoport/process_maps.h"

namespace platform::vport {

namespace {

constexpr VP_STATUS kOk = 0;

// Finds the window that contains an address, not just one that starts there. The map is ordered by
// base, so the candidate is the last window starting at or below the address. A window at 0x10000
// of length 0x100 matches 0x100FF but not 0x10100.
const Window* windowAt(uintptr_t address) {
    auto& w = State().windows;
    auto it = w.upper_bound(address);
    // No window starts at or below the address, and stepping back from begin would be invalid.
    if (it == w.begin()) return nullptr;
    --it;
    if (address >= it->second.base && address < it->second.base + it->second.length) return &it->second;
    return nullptr;
}

// Reserves at least 4096 bytes, while the window record keeps the length asked for. An 8-byte port
// range therefore decodes only its first 8 addresses.
uintptr_t reserveWindow(uint32_t length) {
    void* p = lowmem::Reserve(std::max<uint32_t>(length, 4096), lowmem::RegionKind::Board, "vp:window", kSystemPid);
    return reinterpret_cast<uintptr_t>(p);
}

// Ranges are half open, and memory never collides with I/O space. Start 0x3B0 with length 0xC ends
// at 0x3BC, so it does not overlap a range starting there. The sums are done in 64 bits, so a
// range ending at 4 GiB does not wrap.
bool overlaps(const VIDEO_ACCESS_RANGE& a, const VIDEO_ACCESS_RANGE& b) {
    if (a.RangeInIoSpace != b.RangeInIoSpace) return false;
    uint64_t a0 = static_cast<uint64_t>(a.RangeStart.QuadPart), b0 = static_cast<uint64_t>(b.RangeStart.QuadPart);
    return a0 < b0 + b.RangeLength && b0 < a0 + a.RangeLength;
}

// Makes a kernel-side window: ports get reserved address space of their own, while memory and
// registers use the address the board link returns. *out is written only on success.
VP_STATUS mapRange(uint64_t physical, uint32_t length, uint32_t inIoSpace, void** out) {
    PortState& s = State();
    const PortSettings& cfg = Settings();
    // The settings can make a mapping at a chosen physical address fail.
    if (length == 0 || cfg.failMapsAt.count(physical)) return ERROR_INVALID_PARAMETER;
    Window w{};
    w.length = length;
    w.physical = physical;
    if (inIoSpace & VIDEO_MEMORY_SPACE_IO) {
        w.kind = WindowKind::Ports;
        w.base = reserveWindow(length);
        // Marks address space reserved here, which unmapRange and ReleaseAllMemory must release;
        // translated addresses are not theirs to release.
        w.owned = true;
    } else {
        if (physical == 0xC0000 && cfg.romWindowMapFails) return ERROR_INVALID_PARAMETER;
        bool registers = false;
        void* host = link::Translate(physical, length, &registers);
        if (host == nullptr) return ERROR_INVALID_PARAMETER;
        // The limit applies to memory only, and 0 turns it off. Requests up to 0x20000 bytes pass
        // even under a smaller limit: with a limit of 0x10000, 0x20000 is mapped and 0x20001 is
        // refused.
        if (!registers && cfg.frameBufferMapLimit && length > cfg.frameBufferMapLimit && length > 0x20000)
            return ERROR_INVALID_PARAMETER;
        w.kind = registers ? WindowKind::Registers : WindowKind::Memory;
        w.base = reinterpret_cast<uintptr_t>(host);
        w.owned = false;
    }
    if (w.base == 0) return ERROR_NOT_ENOUGH_MEMORY;
    // A memory window may be mapped more than once (the ROM through the
    // window and the image); keep the first record per address.
    s.windows.emplace(w.base, w);
    // Each successful call adds a record, even when the address already has a window. The address
    // is kept as 32 bits, which is how unmapRange compares it.
    Record().maps.push_back({physical, length, inIoSpace, static_cast<uint32_t>(w.base), true});
    *out = reinterpret_cast<void*>(w.base);
    return kOk;
}

// Accepts only the exact base of a window; an address inside one is an invalid parameter.
VP_STATUS unmapRange(void* address) {
    PortState& s = State();
    auto it = s.windows.find(reinterpret_cast<uintptr_t>(address));
    if (it == s.windows.end()) return ERROR_INVALID_PARAMETER;
    // Must come before the erase, which destroys the ownership flag.
    if (it->second.owned) lowmem::Release(address);
    s.windows.erase(it);
    for (auto& m : Record().maps)
        if (m.live && m.address == PtrToUlong32(address)) {
            // The record stays in the list as history and only stops being live. One unmap ends
            // one record, hence the break.
            m.live = false;
            break;
        }
    return kOk;
}

// A user-mode mapping goes into the process whose handle the caller put in
// *out (0 = the calling process); only memory and register ranges qualify.
VP_STATUS mapToUser(PHYSICAL_ADDRESS physical, uint32_t length, uint32_t inIoSpace, void** out) {
    if (length == 0 || (inIoSpace & VIDEO_MEMORY_SPACE_IO)) return ERROR_INVALID_PARAMETER;
    // *out carries the process handle in and the user address out, so it has to be read before
    // MapToProcess overwrites it.
    HANDLE process = PtrToUlong32(*out);
    // ProcessOfHandle answers 0 for a zero handle, so the calling process needs its own case. A
    // handle that names no process also gives 0 and is refused below.
    uint32_t pid = process ? ProcessOfHandle(process) : CurrentPid();
    bool registers = false;
    void* host = link::Translate(static_cast<uint64_t>(physical.QuadPart), length, &registers);
    if (pid == 0 || host == nullptr) return ERROR_INVALID_PARAMETER;
    return MapToProcess(pid, host, length, out);
}

}  // namespace

// Counts kernel-side mappings only; user views are not recorded here but counted by
// ProcessMapCount.
size_t LiveMaps() {
    size_t n = 0;
    for (auto& m : Record().maps) n += m.live;
    return n;
}

// Counts claimed ranges, not the devices holding them.
size_t LiveClaims() {
    size_t n = 0;
    for (auto& c : State().claims) n += c.second.size();
    return n;
}

// Drops the claims of one device and marks its interrupt and timer as off. Its mapped windows
// stay.
void ReleaseDeviceResources(Device* d) {
    PortState& s = State();
    s.claims.erase(std::remove_if(s.claims.begin(), s.claims.end(), [&](auto& c) { return c.first == d; }),
                   s.claims.end());
    d->interruptEnabled = false;
    d->timerRunning = false;
}

void ReleaseAllMemory() {
    PortState& s = State();
    // Owned address space is released while the map still holds its bases; clearing first would
    // lose them.
    for (auto& [base, w] : s.windows)
        if (w.owned) lowmem::Release(reinterpret_cast<void*>(base));
    s.windows.clear();
    FreeAllBlocks();
}

}  // namespace platform::vport

using namespace platform::vport;

// Checks the PCI ids of the device, then reports one access range for each of its base address
// registers.
extern "C" VP_STATUS VideoPortGetAccessRanges(PVOID ext, ULONG, PVOID, ULONG numAccessRanges,
                                              VIDEO_ACCESS_RANGE* accessRanges, PVOID vendorId, PVOID deviceId,
                                              ULONG* slot) {
    Device* d = DeviceOf(ext);
    if (d == nullptr) return ERROR_DEV_NOT_EXIST;
    uint16_t ids[2] = {};
    // The first four bytes of PCI configuration space are the vendor id followed by the device id.
    link::PciRead(d->info.bus, d->info.slot, 0, ids, 4);
    if (vendorId && *static_cast<USHORT*>(vendorId) != ids[0]) return ERROR_DEV_NOT_EXIST;
    // A device id of 0 matches every device; a vendor id of 0 gets no such treatment.
    if (deviceId && *static_cast<USHORT*>(deviceId) != 0 && *static_cast<USHORT*>(deviceId) != ids[1])
        return ERROR_DEV_NOT_EXIST;
    std::vector<link::Bar> bars = link::Bars(d->info.bus, d->info.slot);
    // Tested before the array pointer, so too small a count gives ERROR_MORE_DATA even with a null
    // array.
    if (numAccessRanges < bars.size()) return ERROR_MORE_DATA;
    if (accessRanges == nullptr) return ERROR_INVALID_PARAMETER;
    // Clears the whole array, so entries beyond the last base address register read as empty.
    for (size_t i = 0; i < numAccessRanges; ++i) accessRanges[i] = VIDEO_ACCESS_RANGE{};
    for (size_t i = 0; i < bars.size(); ++i) {
        accessRanges[i].RangeStart.QuadPart = static_cast<LONGLONG>(bars[i].physical);
        accessRanges[i].RangeLength = bars[i].length;
        accessRanges[i].RangeInIoSpace = bars[i].io;
        accessRanges[i].RangeVisible = 1;
    }
    if (slot) *slot = d->info.slot;
    return 0;
}

// Replaces the device's claims as a whole. All conflicts are checked before anything changes, so a
// refused call leaves the earlier claims in force.
extern "C" VP_STATUS VideoPortVerifyAccessRanges(PVOID ext, ULONG numAccessRanges, VIDEO_ACCESS_RANGE* ranges) {
    Device* d = DeviceOf(ext);
    if (d == nullptr) return ERROR_DEV_NOT_EXIST;
    PortState& s = State();
    // Claiming zero ranges is the way to give everything back.
    if (numAccessRanges == 0) {
        ReleaseDeviceResources(d);
        return 0;
    }
    if (ranges == nullptr) return ERROR_INVALID_PARAMETER;
    std::vector<VIDEO_ACCESS_RANGE> wanted(ranges, ranges + numAccessRanges);
    for (auto& [owner, held] : s.claims) {
        // A device never conflicts with its own earlier claims, which are about to be replaced.
        if (owner == d) continue;
        for (auto& h : held)
            for (auto& w : wanted)
                if (overlaps(h, w) && !(h.RangeShareable && w.RangeShareable)) return ERROR_INVALID_PARAMETER;
    }
    s.claims.erase(std::remove_if(s.claims.begin(), s.claims.end(), [&](auto& c) { return c.first == d; }),
                   s.claims.end());
    s.claims.emplace_back(d, wanted);
    std::vector<std::pair<uint64_t, uint32_t>> rec;
    for (auto& w : wanted) rec.emplace_back(static_cast<uint64_t>(w.RangeStart.QuadPart), w.RangeLength);
    // Keeps a start and length pair per range for each claim that succeeded.
    Record().claims.push_back(rec);
    return 0;
}

extern "C" VP_STATUS VideoPortMapMemory(PVOID ext, PHYSICAL_ADDRESS physicalAddress, ULONG* length,
                                        ULONG* inIoSpace, PVOID* virtualAddress) {
    if (DeviceOf(ext) == nullptr || length == nullptr || inIoSpace == nullptr || virtualAddress == nullptr)
        return ERROR_INVALID_PARAMETER;
    // The user-mode flag selects a view in a process; without it the window belongs to the kernel
    // side.
    if (*inIoSpace & VIDEO_MEMORY_SPACE_USER_MODE) return mapToUser(physicalAddress, *length, *inIoSpace, virtualAddress);
    return mapRange(static_cast<uint64_t>(physicalAddress.QuadPart), *length, *inIoSpace, virtualAddress);
}

extern "C" VP_STATUS VideoPortUnmapMemory(PVOID, PVOID virtualAddress, HANDLE processHandle) {
    // A zero handle means a kernel-side window, which is looked up in another table than process
    // views.
    if (processHandle == 0) return unmapRange(virtualAddress);
    uint32_t pid = ProcessOfHandle(processHandle);
    return pid ? UnmapFromProcess(pid, virtualAddress) : ERROR_INVALID_PARAMETER;
}

extern "C" PVOID VideoPortGetDeviceBase(PVOID ext, PHYSICAL_ADDRESS ioAddress, ULONG numberOfUchars, UCHAR inIoSpace) {
    if (DeviceOf(ext) == nullptr) return nullptr;
    void* out = nullptr;
    // Callers get no status here, so every failure becomes a null pointer.
    if (mapRange(static_cast<uint64_t>(ioAddress.QuadPart), numberOfUchars, inIoSpace, &out) != 0) return nullptr;
    return out;
}

extern "C" void VideoPortFreeDeviceBase(PVOID, PVOID mappedAddress) { unmapRange(mappedAddress); }

extern "C" PVOID VideoPortGetRomImage(PVOID ext, PVOID, ULONG offset, ULONG length) {
    Device* d = DeviceOf(ext);
    if (d == nullptr) return nullptr;
    PortState& s = State();
    // One image is shared by all devices. Every call with a valid extension frees the previous one
    // first, so a returned pointer lasts only until the next such call.
    static void* image = nullptr;
    if (image) {
        lowmem::Free(image);
        image = nullptr;
    }
    // A length of 0 thus serves as the request to free the image.
    if (length == 0) return nullptr;
    // Makes a set number of requests fail: with 2 left, the next two return null and the third
    // goes on.
    if (s.romFailuresLeft > 0) {
        --s.romFailuresLeft;
        return nullptr;
    }
    std::vector<uint8_t> rom = link::RomImage();
    if (rom.empty() || offset >= rom.size()) return nullptr;
    image = lowmem::Alloc(length, "vp:rom", platform::kSystemPid);
    if (image == nullptr) return nullptr;
    // Copies no more than the ROM still holds: from a 0x10000-byte ROM at offset 0xFF00, a request
    // for 0x200 bytes copies 0x100.
    std::memcpy(image, rom.data() + offset, std::min<size_t>(length, rom.size() - offset));
    return image;
}

// Records the ranges as a flat list of start and length, so start 0x3C0 with length 0x10 becomes
// the two entries 0x3C0, 0x10. A null array records an empty list.
extern "C" VP_STATUS VideoPortSetTrappedEmulatorPorts(PVOID, ULONG n, VIDEO_ACCESS_RANGE* ranges) {
    std::vector<uint32_t> ports;
    for (ULONG i = 0; ranges && i < n; ++i) {
        ports.push_back(static_cast<uint32_t>(ranges[i].RangeStart.QuadPart));
        ports.push_back(ranges[i].RangeLength);
    }
    Record().trappedPorts.push_back(ports);
    return 0;
}

namespace {

// Register apertures decode to the board; anything else is plain memory
// (the frame buffer, the ROM image).
void writeBytes(uintptr_t a, uint32_t value, uint32_t bytes) {
    if (link::WriteRegisterAt(a, value, bytes)) return;
    std::memcpy(reinterpret_cast<void*>(a), &value, bytes);
}

uint32_t readBytes(uintptr_t a, uint32_t bytes) {
    // Starts at zero so that a 1- or 2-byte copy leaves the upper bytes clear.
    uint32_t out = 0;
    if (link::ReadRegisterAt(a, bytes, &out)) return out;
    std::memcpy(&out, reinterpret_cast<const void*>(a), bytes);
    return out;
}

// Turns a window address back into a port number: with a window for physical 0x3C0, base + 5 is
// port 0x3C5. Addresses outside a port window clear *ok.
uint32_t portOf(uintptr_t a, bool* ok) {
    const Window* w = windowAt(a);
    *ok = w && w->kind == WindowKind::Ports;
    return *ok ? static_cast<uint32_t>(w->physical + (a - w->base)) : 0;
}

uint32_t readPort(uintptr_t a, uint32_t bytes) {
    bool ok = false;
    uint32_t port = portOf(a, &ok);
    // An address that is no port reads as all ones, which the narrower accessors cut to 0xFF or
    // 0xFFFF.
    return ok ? link::ReadPort(port, bytes) : 0xFFFFFFFFu;
}

void writePort(uintptr_t a, uint32_t value, uint32_t bytes) {
    bool ok = false;
    uint32_t port = portOf(a, &ok);
    // A write to an address that is no port is dropped silently.
    if (ok) link::WritePort(port, value, bytes);
}

uintptr_t addr(volatile const void* p) { return reinterpret_cast<uintptr_t>(p); }

}  // namespace

// The accessors from here on only fix the access width and narrow the result; the helpers above do
// the decoding.
extern "C" ULONG VideoPortReadRegisterUlong(volatile ULONG* a) { return readBytes(addr(a), 4); }
extern "C" void VideoPortWriteRegisterUlong(volatile ULONG* a, ULONG v) { writeBytes(addr(a), v, 4); }
extern "C" USHORT VideoPortReadRegisterUshort(volatile USHORT* a) { return static_cast<USHORT>(readBytes(addr(a), 2)); }
extern "C" void VideoPortWriteRegisterUshort(volatile USHORT* a, USHORT v) { writeBytes(addr(a), v, 2); }
extern "C" UCHAR VideoPortReadRegisterUchar(volatile UCHAR* a) { return static_cast<UCHAR>(readBytes(addr(a), 1)); }
extern "C" void VideoPortWriteRegisterUchar(volatile UCHAR* a, UCHAR v) { writeBytes(addr(a), v, 1); }
extern "C" UCHAR VideoPortReadPortUchar(volatile UCHAR* p) { return static_cast<UCHAR>(readPort(addr(p), 1)); }
extern "C" void VideoPortWritePortUchar(volatile UCHAR* p, UCHAR v) { writePort(addr(p), v, 1); }
extern "C" USHORT VideoPortReadPortUshort(volatile USHORT* p) { return static_cast<USHORT>(readPort(addr(p), 2)); }
extern "C" void VideoPortWritePortUshort(volatile USHORT* p, USHORT v) { writePort(addr(p), v, 2); }
extern "C" ULONG VideoPortReadPortUlong(volatile ULONG* p) { return readPort(addr(p), 4); }
extern "C" void VideoPortWritePortUlong(volatile ULONG* p, ULONG v) { writePort(addr(p), v, 4); }

extern "C" void VideoPortStallExecution(ULONG microseconds) { link::Advance(microseconds); }

namespace {
std::atomic<platform::vport::ClockReadHook> clockReadHook{nullptr};
std::atomic<void*> clockReadUser{nullptr};
// Per thread, so a hook that reads the clock itself does not call itself again, while other
// threads still run it.
thread_local bool inClockReadHook = false;
}  // namespace

void platform::vport::SetClockReadHook(ClockReadHook hook, void* user) {
    // Stored before the hook, so a reader that sees the new hook also sees its user pointer.
    clockReadUser = user;
    clockReadHook = hook;
}

extern "C" void KeQuerySystemTime(LARGE_INTEGER* currentTime) {
    // The hook runs before the time is taken, so any time it advances shows in the result.
    if (const ClockReadHook hook = clockReadHook.load(); hook && !inClockReadHook) {
        inClockReadHook = true;
        hook(clockReadUser.load());
        inClockReadHook = false;
    }
    // Microseconds times 10 give 100 ns units: 5 becomes 50.
    if (currentTime) currentTime->QuadPart = static_cast<LONGLONG>(link::NowMicroseconds() * 10);
}
