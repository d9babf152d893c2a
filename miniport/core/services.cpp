// Services for VSL, the controller and display objects and BIL.
#include <cstring>
#include <initializer_list>

#include "include/vsl_escape.h"
#include "miniport/core/avlib_glue.h"
#include "miniport/core/services.h"
#include "miniport/displays/displays.h"
#include "miniport/hcu/hcu.h"
#include "miniport/vsl/vsl.h"

namespace hlxqm {

namespace {

// Buffers for widened names hold one character more than this, for the terminating zero.
constexpr uint32_t kNameLimit = 127;
constexpr uint32_t kConfigSize = 256;
constexpr uint32_t kBiosScratchRegister = 837;
constexpr uint32_t kVgaScratchBytes = 32;

HwDeviceExtension* ext(LibraryCell* h) { return h ? h->extension : nullptr; }
// A handle is told apart by its address: the one at cells[1] stands for the second chip, and any
// other handle is treated as the first.
bool isSecond(LibraryCell* h) { return h && h->extension && h == &h->extension->f.cells[1]; }

// ASCII names up to 127 characters, widened for the registry.
bool widen(const char* name, char16_t (&out)[kNameLimit + 1]) {
    if (name == nullptr) return false;
    size_t n = std::strlen(name);
    if (n == 0 || n > kNameLimit) return false;
    // The loop includes index n and so copies the terminator. The cast to unsigned char prevents
    // sign extension: byte 0xE9 becomes 0x00E9, not 0xFFE9.
    for (size_t i = 0; i <= n; ++i) out[i] = static_cast<unsigned char>(name[i]);
    return true;
}

// Carries the caller's buffer into the registry callback and the value's length back out to
// readRegistry.
struct ValueRead {
    void* buffer;
    uint32_t capacity;
    uint32_t length;
    bool takePrefix;  // a longer value gives its first `capacity` bytes
};
// Without `takePrefix` a value that does not fit copies nothing: the
// caller's buffer and size word stay as they were.
VP_STATUS readValue(PVOID, PVOID context, const WCHAR*, PVOID data, ULONG length) {
    auto* r = static_cast<ValueRead*>(context);
    if (length > r->capacity && !r->takePrefix) return ERROR_INSUFFICIENT_BUFFER;
    uint32_t copied = length < r->capacity ? length : r->capacity;
    if (data && copied) std::memcpy(r->buffer, data, copied);
    // This is the full length of the value, not the number of bytes copied: a 300-byte value read
    // as a prefix into 256 bytes reports 300.
    r->length = length;
    return 0;
}

// Shared body of both registry reads. The caller's length word is written only on success, and a
// return of 0 covers bad arguments, a missing value and a value refused by the callback.
uint32_t readRegistry(LibraryCell* handle, const char* name, void* buffer, uint32_t capacity, uint32_t* length,
                      bool takePrefix) {
    HwDeviceExtension* e = ext(handle);
    char16_t wide[kNameLimit + 1];
    // The name is widened last in this chain, so `wide` is filled whenever execution goes on.
    if (e == nullptr || buffer == nullptr || length == nullptr || capacity == 0 || !widen(name, wide)) return 0;
    ValueRead r{buffer, capacity, 0, takePrefix};
    if (VideoPortGetRegistryParameters(e, reinterpret_cast<const WCHAR*>(wide), 0, &readValue, &r) != 0) return 0;
    *length = r.length;
    return 1;
}

const HcuEnableFn kHcuList[] = {&HcuEnable};

// Sends one VSL escape on behalf of this controller. The callers treat 0 as success; the reply's
// byte count is not passed on.
uint32_t escape(HwDeviceExtension* e, uint32_t code, uint32_t index, void* reply, uint32_t replyLength) {
    vslesc::VslEscapeHeader request{16, code, index, e->f.controllerIndex};
    uint32_t got = 0;
    return VslEscape(e->f.hvsl[0], &request, sizeof(request), reply, replyLength, &got);
}

// Save, write 0x5A, read it back, restore: for every byte of the window.
bool testMemoryWindow(uint8_t* window, uint32_t size) {
    for (uint32_t i = 0; i < size; ++i) {
        volatile UCHAR* b = window + i;
        UCHAR saved = VideoPortReadRegisterUchar(b);
        VideoPortWriteRegisterUchar(b, 0x5A);
        bool ok = VideoPortReadRegisterUchar(b) == 0x5A;
        // The byte is restored before the result is looked at, so a window that fails the test
        // also keeps its contents.
        VideoPortWriteRegisterUchar(b, saved);
        if (!ok) return false;
    }
    return true;
}

// A window of VGA memory the video BIOS does not use in text modes, for
// VSL's real-mode BIOS calls: linear addressing of plane 2 at 0xA0000.
uint8_t* findVgaScratchWindow(HwDeviceExtension* e, uint32_t size, uint32_t* segment) {
    FixedPart& f = e->f;
    *segment = 0;
    // Without the legacy ranges and both mappings there is no window; the segment is already 0 by
    // then.
    if (!f.legacyDecode || f.vgaMapped == nullptr || f.vga3C0Mapped == nullptr) return nullptr;
    // Index and data registers are neighbours: offset 0x04 from 0x3C0 is the sequencer pair
    // 0x3C4/0x3C5, and 0x0E the graphics pair 0x3CE/0x3CF.
    auto indexed = [&](uint32_t indexPort, UCHAR index, UCHAR value) {
        VideoPortWritePortUchar(f.vga3C0Mapped + indexPort, index);
        VideoPortWritePortUchar(f.vga3C0Mapped + indexPort + 1, value);
    };
    indexed(0x04, 2, 3);  // sequencer: planes 0-1 writable
    indexed(0x04, 4, 2);  // sequencer: extended memory, odd/even
    // The position in the table is the graphics register's index. Register 6 with 0x0E places the
    // VGA memory at 0xB8000 for 32 KB, which contains both offsets tried below; register 8 with
    // 0xFF lets all bits of a write through.
    static constexpr UCHAR kGraphics[] = {0, 0, 0, 0, 0, 0x10, 0x0E, 0, 0xFF};
    for (UCHAR i = 0; i < sizeof(kGraphics); ++i) indexed(0x0E, i, kGraphics[i]);
    // The higher offset is tried first. A candidate must lie wholly inside the mapped range and
    // pass the byte test, otherwise the next one gets its turn.
    for (uint32_t offset : {0x1A000u, 0x18000u}) {
        if (offset + size > f.vgaMemory.length) continue;
        if (!testMemoryWindow(f.vgaMapped + offset, size)) continue;
        *segment = (0xA0000 + offset) / 16;
        // The segment is the physical address divided by 16: offset 0x1A000 gives 0xBA000 and
        // segment 0xBA00, offset 0x18000 gives 0xB800. Pointer and segment name the same bytes.
        return f.vgaMapped + offset;
    }
    return nullptr;
}

}  // namespace

const HcuEnableFn* GetHcuEnableList(LibraryCell* handle, uint32_t* count) {
    if (handle == nullptr || count == nullptr) return nullptr;
    *count = 1;
    return kHcuList;
}

// Builds the list in the order CRT, LCD, TV, DFP, leaving out the types disabled by feature flags.
// TV is also left out on dual-chip boards, so such a board with nothing disabled gets three
// entries. The storage is shared, so a later call, for whichever adapter, overwrites the list an
// earlier caller received.
const DisplayEnableFn* GetDisplayObjectEnableList(LibraryCell* handle, uint32_t* count) {
    HwDeviceExtension* e = ext(handle);
    if (e == nullptr || count == nullptr) return nullptr;
    // One driver-wide list, rebuilt on each call.
    static DisplayEnableFn list[7];
    uint32_t n = 0;
    if (!HasAny(e, ff::DisableCRT)) list[n++] = &CrtEnable;
    if (!HasAny(e, ff::DisableLCD)) list[n++] = &LcdEnable;
    if (!(e->f.adapterFlags & af::kDualChip) && !HasAny(e, ff::DisableTV)) list[n++] = &TvEnable;
    if (n < 7 && !HasAny(e, ff::DisableDFP)) list[n++] = &DfpEnable;
    *count = n;
    return list;
}

// The size word goes in as the buffer's capacity and comes out as the value's length; on failure
// it is unchanged.
uint32_t ReadRegistryValue(LibraryCell* handle, const char* name, void* buffer, uint32_t* size) {
    return size ? readRegistry(handle, name, buffer, *size, size, false) : 0;
}

// The returned length can exceed the capacity, which is how a caller learns that the value was
// cut.
uint32_t ReadRegistryValuePrefix(LibraryCell* handle, const char* name, void* buffer, uint32_t capacity,
                                 uint32_t* length) {
    return readRegistry(handle, name, buffer, capacity, length, true);
}

uint32_t WriteRegistryValue(LibraryCell* handle, const char* name, const void* data, uint32_t length) {
    HwDeviceExtension* e = ext(handle);
    char16_t wide[kNameLimit + 1];
    if (e == nullptr || data == nullptr || length == 0 || !widen(name, wide)) return 0;
    // The port returns 0 for success, so the comparison turns its status into 1 for written and 0
    // for failed.
    return VideoPortSetRegistryParameters(e, reinterpret_cast<const WCHAR*>(wide), const_cast<void*>(data), length) == 0;
}

// Paths longer than 255 characters are cut to 255 plus a zero.
uint32_t GetDeviceRegistryPath(LibraryCell* handle, char* buffer) {
    HwDeviceExtension* e = ext(handle);
    if (e == nullptr || buffer == nullptr) return 0;
    // The caller's buffer must hold 256 bytes. Clearing it first supplies the terminator, because
    // the loop stops at index 254 at the latest.
    std::memset(buffer, 0, 256);
    // Only the low byte of each wide character is kept: 0x0041 becomes 0x41.
    for (size_t i = 0; i < 255 && e->registryPath[i]; ++i) buffer[i] = static_cast<char>(e->registryPath[i] & 0xFF);
    return 256;
}

void CopyDefaultInstanceName(LibraryCell* handle, char* buffer) {
    if (handle == nullptr || buffer == nullptr) return;
    // All 256 bytes are written here too, and the zeros end the four characters copied next.
    std::memset(buffer, 0, 256);
    std::memcpy(buffer, "0000", 4);
}

uint32_t ShareModeTableWithSecondary(LibraryCell* handle, const void* table, uint32_t count) {
    HwDeviceExtension* e = ext(handle);
    if (e == nullptr) return 0;
    // Only the first chip's handle passes the table on, to the second VSL instance. With nothing
    // to share the call still returns 1; 0 means a handle without an extension.
    if (!isSecond(handle) && (e->f.adapterFlags & af::kDualChip) && !HasAny(e, ff::DisableBorealis))
        VslSetModeTable(e->f.hvsl[1], table, count);
    return 1;
}

// Fills the record for the chip the handle stands for. Only the register and frame buffer pointers
// depend on the chip; the other fields come from the shared extension and are the same for both.
void GetAdapterResourceInfo(LibraryCell* handle, AdapterResourceRecord* r) {
    HwDeviceExtension* e = ext(handle);
    if (e == nullptr || r == nullptr) return;
    const FixedPart& f = e->f;
    bool second = isSecond(handle);
    *r = AdapterResourceRecord{};
    r->chipFamily = f.chipFamily;
    r->deviceId = f.deviceId;
    r->stepping = f.stepping;
    r->memorySize = f.memorySize;
    r->memoryType = f.memoryType;
    r->memoryWord2 = f.memoryWord2;
    r->biosClock = f.memoryClock;
    r->ioPorts = f.ioMapped;
    r->registers = second ? f.regs2Mapped : f.regsMapped;
    r->romImage = f.romImage;
    // The header is stored as an offset into the ROM image, so it becomes a pointer only when an
    // image exists.
    r->biosHeader = f.romImage ? f.romImage + f.biosHeader : nullptr;
    r->frameBuffer = second ? f.fb2Mapped : f.fbMapped;
    // This is more than a lookup: with the legacy ranges decoded it programs VGA sequencer and
    // graphics registers and tests memory.
    r->vgaScratch = findVgaScratchWindow(e, kVgaScratchBytes, &r->vgaScratchSegment);
    r->flags = (f.adapterFlags & af::kTwoFunctionBoard) ? 1 : 0;
    r->romLength = f.romImage ? f.romLength : 0;
    r->biosTable = f.romImage ? f.biosTable : 0;
    // The controller's bandwidth figures count bytes per memory clock by it.
    r->memoryBusWidth = e->bilReady ? e->bil.MemoryBusWidth : 0;
}

uint32_t CallVideoBios(LibraryCell* handle, VIDEO_X86_BIOS_ARGUMENTS* arguments) {
    HwDeviceExtension* e = ext(handle);
    if (e == nullptr || arguments == nullptr || !e->f.legacyDecode) return 0;
    // The register is put back after the call whether or not the BIOS call succeeded, so a change
    // the BIOS makes to it does not last.
    uint32_t saved = ReadReg(e, kBiosScratchRegister);
    VP_STATUS st = VideoPortInt10(e, arguments);
    WriteReg(e, kBiosScratchRegister, saved);
    return st == 0;
}

// Keeps only the bits set in the mask, so clearing bit 3 takes ~8. The index counts 32-bit words,
// and the handle decides which chip's registers are changed. The register's address is returned,
// or null when that chip has no mapping.
volatile uint32_t* RegisterAndMask(LibraryCell* handle, uint32_t index, uint32_t mask) {
    HwDeviceExtension* e = ext(handle);
    if (e == nullptr) return nullptr;
    volatile uint32_t* base = isSecond(handle) ? e->f.regs2Mapped : e->f.regsMapped;
    if (base == nullptr) return nullptr;
    auto* a = const_cast<volatile ULONG*>(base + index);
    VideoPortWriteRegisterUlong(a, VideoPortReadRegisterUlong(a) & mask);
    return base + index;
}

// Counterpart of RegisterAndMask: the bits set in the mask are turned on and the others are
// written back as read.
volatile uint32_t* RegisterOrMask(LibraryCell* handle, uint32_t index, uint32_t mask) {
    HwDeviceExtension* e = ext(handle);
    if (e == nullptr) return nullptr;
    volatile uint32_t* base = isSecond(handle) ? e->f.regs2Mapped : e->f.regsMapped;
    if (base == nullptr) return nullptr;
    auto* a = const_cast<volatile ULONG*>(base + index);
    VideoPortWriteRegisterUlong(a, VideoPortReadRegisterUlong(a) | mask);
    return base + index;
}

// One byte of the simulated CMOS; offsets beyond it are refused.
uint32_t WriteCmosByte(LibraryCell* handle, uint32_t offset, uint32_t value) {
    HwDeviceExtension* e = ext(handle);
    if (e == nullptr || offset > 255) return 0;
    // Only the low byte counts: 0x1A5 is stored as 0xA5.
    uint8_t byte = static_cast<uint8_t>(value);
    return VideoPortSetBusData(e, Cmos, 0, &byte, offset, 1) == 1;
}

uint32_t CallAVLibService(LibraryCell* handle, uint32_t requestClass, void* block) {
    HwDeviceExtension* e = ext(handle);
    if (e == nullptr || !AvlibRunning(e)) return 0;
    // Any status without its sign bit counts as success, so 0xC0000001 returns 0 and 0x00000103
    // returns 1.
    return static_cast<int32_t>(AVLibService(e->avlibMemory.context, requestClass, block)) >= 0 ? 1 : 0;
}
uint32_t QueryMonitorInfo(LibraryCell*, void*) { return 0; }

uint32_t ReadBusConfig(HwDeviceExtension*, uint32_t bus, uint32_t slot, uint32_t offset, void* buffer,
                       uint32_t length, uint32_t* count) {
    // The length is checked before it is subtracted, so the difference cannot wrap, and offset and
    // length are never added. With length 64 the last accepted offset is 192.
    if (buffer == nullptr || length == 0 || length > kConfigSize || offset > kConfigSize - length) return 1;
    uint32_t n = HalGetBusDataByOffset(PCIConfiguration, bus, slot, buffer, offset, length);
    if (count) *count = n;
    // A return of 0 says only that the arguments were accepted; the byte count tells whether a
    // device delivered the data.
    return 0;
}

uint32_t WriteBusConfig(HwDeviceExtension*, uint32_t bus, uint32_t slot, uint32_t offset, const void* buffer,
                        uint32_t length, uint32_t* count) {
    if (buffer == nullptr || length == 0 || length > kConfigSize || offset > kConfigSize - length) return 1;
    uint32_t n = HalSetBusDataByOffset(PCIConfiguration, bus, slot, const_cast<void*>(buffer), offset, length);
    if (count) *count = n;
    return 0;
}

// Unlike ReadBusConfig, this treats a short transfer as a failure, so 0 means that the whole
// length was read. The count is stored even then, but not when the arguments are refused.
uint32_t ReadOwnConfig(HwDeviceExtension* e, void* buffer, uint32_t offset, uint32_t length, uint32_t* count) {
    if (e == nullptr || buffer == nullptr || length > kConfigSize || offset > kConfigSize - length) return 1;
    uint32_t n = VideoPortGetBusData(e, PCIConfiguration, e->f.slot, buffer, offset, length);
    if (count) *count = n;
    return n < length;
}

uint32_t WriteOwnConfig(HwDeviceExtension* e, const void* buffer, uint32_t offset, uint32_t length, uint32_t* count) {
    if (e == nullptr || buffer == nullptr || length > kConfigSize || offset > kConfigSize - length) return 1;
    uint32_t n = VideoPortSetBusData(e, PCIConfiguration, e->f.slot, const_cast<void*>(buffer), offset, length);
    if (count) *count = n;
    // As in ReadOwnConfig, a partial write returns nonzero.
    return n < length;
}

uint32_t ReadControllerDisplayMasks(HwDeviceExtension* e) {
    vslesc::AdapterInfo info{};
    // The masks are cleared only after this query succeeds, so a failure here leaves the earlier
    // ones in place. A failure for a single display further down leaves them partly rebuilt.
    if (escape(e, vslesc::VSLESC_ADAPTER_GET_INFO, e->f.controllerIndex, &info, sizeof(info)) != 0)
        return ERROR_INVALID_PARAMETER;
    for (auto& m : e->f.displayTypeMasks) m = 0;
    e->f.displayCount = info.displayCount < 7 ? info.displayCount : 7;
    for (uint32_t d = 0; d < info.displayCount && d < 7; ++d) {
        vslesc::DisplayInfo di{};
        if (escape(e, vslesc::VSLESC_DISPLAY_GET_INFO, d, &di, sizeof(di)) != 0) return ERROR_INVALID_PARAMETER;
        // Each display sets the bit of its own index in the mask of its kind: displays 1 and 3 of
        // kind 2 give displayTypeMasks[2] = 0x0A. The power callbacks look up a type's lowest
        // display in these masks. A kind of 7 or more is left out.
        if (di.kind < 7) e->f.displayTypeMasks[di.kind] |= 1u << d;
    }
    return 0;
}

}  // namespace hlxqm
