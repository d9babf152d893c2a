// DriverEntry, HwFindAdapter and HwInitialize: the miniport's start-up.
#include <cstring>

#include "include/vsl_escape.h"
#include "miniport/core/avlib_glue.h"
#include "miniport/core/bil_glue.h"
#include "miniport/core/board_identity.h"
#include "miniport/core/detect.h"
#include "miniport/core/extension.h"
#include "miniport/core/handshake.h"
#include "miniport/core/interrupt.h"
#include "miniport/core/ioctl.h"
#include "miniport/core/options.h"
#include "miniport/core/poll_timer.h"
#include "miniport/core/pools.h"
#include "miniport/core/services.h"
#include "miniport/vsl/vsl.h"

namespace hlxqm {

// Brings a board up in three stages: DriverEntry sizes the device extension and registers the
// callbacks, HwFindAdapter prepares and pairs one extension per adapter, and HwInitialize powers
// the chip and starts VSL. One DriverState, held here as a function-local static, carries the
// system version, the optional port services and the instance list between stages and adapters.
// Each extension is a single allocation that also holds both VSL areas and the AVLib context, so
// DriverEntry's size and initDeviceExtension's layout must agree. The first head does the hardware
// work and then copies its fixed record to its partner.
DriverState& Driver() {
    static DriverState d;
    return d;
}

// The index counts 32-bit registers, not bytes: index 161 is byte offset 644. With no mapping the
// answer is all ones, so a caller testing single bits sees them set.
uint32_t ReadReg(const HwDeviceExtension* e, uint32_t index) {
    if (e->f.regsMapped == nullptr) return 0xFFFFFFFFu;
    return VideoPortReadRegisterUlong(const_cast<volatile ULONG*>(e->f.regsMapped + index));
}

// Without a mapping the write is dropped silently, so a read-modify-write through ReadReg and
// WriteReg has no effect then.
void WriteReg(HwDeviceExtension* e, uint32_t index, uint32_t value) {
    if (e->f.regsMapped) VideoPortWriteRegisterUlong(const_cast<volatile ULONG*>(e->f.regsMapped + index), value);
}

void LogError(HwDeviceExtension* e, uint32_t code, uint32_t unique) {
    VideoPortLogError(e, nullptr, static_cast<VP_STATUS>(code), unique);
}

namespace {

// HwFindAdapter refuses a configuration record whose Length is below this.
constexpr uint32_t kConfigInfoMinimum = 112;
constexpr uint32_t kUniqueInsufficientBuffer = 12;
// Covers 0xA0000 through 0xBFFFF, the legacy VGA memory window.
constexpr uint32_t kVgaMemoryStart = 0xA0000, kVgaMemoryLength = 0x20000;

// Fills the driver-wide service table for the running system. From XP on, the port resolves the
// names and a missing one is left null, so callers test a pointer before using it. Older systems
// take five kernel and HAL exports instead, and all five must exist. `status` is written only on
// failure, so the caller must zero it first.
void bindOptionalServices(VIDEO_PORT_CONFIG_INFO* config, HwDeviceExtension* e, uint32_t* status) {
    DriverState& d = Driver();
    auto& s = d.services;
    // The table is shared by all adapters and bound again for each, so it starts from its defaults
    // and keeps nothing of an earlier binding.
    s = DriverState::OptionalServices{};
    if (d.osVersion >= kOsXp) {
        auto get = [&](const char* name) { return config->VideoPortGetProcAddress(e, name); };
        s.allocatePool = reinterpret_cast<decltype(s.allocatePool)>(get("VideoPortAllocatePool"));
        s.freePool = reinterpret_cast<decltype(s.freePool)>(get("VideoPortFreePool"));
        s.releaseCommonBuffer = reinterpret_cast<decltype(s.releaseCommonBuffer)>(get("VideoPortReleaseCommonBuffer"));
        s.allocateCommonBuffer =
            reinterpret_cast<decltype(s.allocateCommonBuffer)>(get("VideoPortAllocateCommonBuffer"));
        s.createSecondaryDisplay =
            reinterpret_cast<decltype(s.createSecondaryDisplay)>(get("VideoPortCreateSecondaryDisplay"));
        s.getDmaAdapter = reinterpret_cast<decltype(s.getDmaAdapter)>(get("VideoPortGetDmaAdapter"));
        s.getVersion = reinterpret_cast<decltype(s.getVersion)>(get("VideoPortGetVersion"));
        s.lockBuffer = get("VideoPortLockBuffer");
        s.unlockBuffer = get("VideoPortUnlockBuffer");
        s.setEvent = reinterpret_cast<decltype(s.setEvent)>(get("VideoPortSetEvent"));
        s.registerBugcheckCallback =
            reinterpret_cast<decltype(s.registerBugcheckCallback)>(get("VideoPortRegisterBugcheckCallback"));
        return;
    }
    s.exAllocatePoolWithTag =
        reinterpret_cast<decltype(s.exAllocatePoolWithTag)>(MmGetSystemRoutineAddress("ExAllocatePoolWithTag"));
    s.exFreePool = reinterpret_cast<decltype(s.exFreePool)>(MmGetSystemRoutineAddress("ExFreePool"));
    s.exAllocatePool = reinterpret_cast<decltype(s.exAllocatePool)>(MmGetSystemRoutineAddress("ExAllocatePool"));
    s.halAllocateCommonBuffer =
        reinterpret_cast<decltype(s.halAllocateCommonBuffer)>(MmGetSystemRoutineAddress("HalAllocateCommonBuffer"));
    s.halFreeCommonBuffer =
        reinterpret_cast<decltype(s.halFreeCommonBuffer)>(MmGetSystemRoutineAddress("HalFreeCommonBuffer"));
    if (!s.exAllocatePoolWithTag || !s.exFreePool || !s.exAllocatePool || !s.halAllocateCommonBuffer ||
        !s.halFreeCommonBuffer)
        *status = ERROR_DEV_NOT_EXIST;
}

// Narrows the version DriverEntry settled on, so it needs getVersion bound first. Version 5.1 with
// service pack 2 becomes 0x512 and any 5.2 becomes 0x520; 5.1 with no service pack, or a failed
// query, leaves the value as it was.
void refineOsVersion(HwDeviceExtension* e) {
    DriverState& d = Driver();
    if (d.osVersion < kOsXp || d.services.getVersion == nullptr) return;
    VPOSVERSIONINFO v{};
    // The port reads Size to learn which layout the caller passed, so it is set before the call.
    v.Size = sizeof(v);
    if (d.services.getVersion(e, &v) != 0) return;
    if (v.MajorVersion == 5 && v.MinorVersion == 1 && v.ServicePackMajor == 1) d.osVersion = 0x511;
    else if (v.MajorVersion == 5 && v.MinorVersion == 1 && v.ServicePackMajor == 2) d.osVersion = 0x512;
    else if (v.MajorVersion == 5 && v.MinorVersion == 2) d.osVersion = 0x520;
    else if (v.MajorVersion == 6) d.osVersion = 0x600;
}

// Must run before ValidateAdapter and the BIOS read, because it overwrites the clocks, memory
// words and options. It also divides the tail of the extension among the libraries.
void initDeviceExtension(HwDeviceExtension* e, const VIDEO_PORT_CONFIG_INFO* config) {
    FixedPart& f = e->f;
    for (auto& w : f.featureFlags) w = kInfoUnknown;
    for (auto& w : f.dwordOptions1) w = kInfoUnknown;
    for (auto& w : f.dwordOptions2) w = kInfoUnknown;
    f.memoryClock = f.engineClock = 0xFFFF;
    f.memorySize = f.memoryType = f.memoryWord2 = kInfoUnknown;
    // The libraries hand a cell back with every service call, and this pointer is how the service
    // finds its extension. Cell 0 goes to the first VSL instance and cell 1 to the second.
    f.cells[0].extension = e;
    f.cells[1].extension = e;
    f.granularity = kGranularity;
    f.descriptor = &e->descriptorStorage;
    // The VSL areas follow the fixed record inside the one allocation.
    auto* base = reinterpret_cast<uint8_t*>(e + 1);
    e->vslArea[0] = base;
    // VSL's total (95,292) is not a multiple of 8; the second HVSL needs its
    // alignment, which the extension's 200 spare bytes pay for.
    e->vslArea[1] = base + ((Driver().vslContextTotal + 7u) & ~7u);
    f.hvsl[0] = e->vslArea[0];
    f.hvsl[1] = e->vslArea[1];
    // AVLib's context follows the second VSL area, on an 8-byte boundary.
    auto contextAt = reinterpret_cast<uintptr_t>(e->vslArea[1]) + Driver().vslContextTotal;
    // Rounds the absolute address up. With an 8-aligned base and a total of 95,292, the second
    // area starts at 95,296 and ends at 190,588, so the context goes at 190,592; the two gaps use
    // 8 of the 200 spare bytes.
    PlaceAvlibContext(e, reinterpret_cast<uint8_t*>((contextAt + 7u) & ~uintptr_t{7}));
    std::memset(e->registryPath, 0, sizeof(e->registryPath));
    if (config->DriverRegistryPath) {
        // Copies at most 255 characters; the cleared buffer supplies the terminator, even for a
        // path that was cut short.
        for (size_t i = 0; i + 1 < 256 && config->DriverRegistryPath[i]; ++i) e->registryPath[i] = config->DriverRegistryPath[i];
    }
    e->ring = MessageRing{};
    f.interruptEventRecord = f.modeChangeEvent = f.displayChangeEvent = f.messageEvent = 0;
    if (f.adapterFlags & af::kPaired) {
        f.pairState = 0;
        f.partner = nullptr;
    }
    f.busCaps.dualViewMode = 3;
}

// Joins the two heads of a board. On a two-function board each function is its own adapter, and
// whichever is found second completes the link in both directions. Otherwise the port may create a
// second extension for the other head. Boards without two controllers are left alone.
void pairInstances(HwDeviceExtension* e) {
    DriverState& d = Driver();
    FixedPart& f = e->f;
    if (!(f.adapterFlags & af::kTwoControllers)) return;
    // The slot word holds the PCI device in bits 0-4 and the function in bits 5-7: 0x21 is device
    // 1, function 1, and its partner is slot 0x01.
    uint32_t device = f.slot & 0x1F;
    auto link = [&](HwDeviceExtension* other) {
        d.pairComplete = true;
        f.partner = other;
        other->f.partner = e;
    };
    if ((f.adapterFlags & af::kTwoFunctionBoard) && (f.adapterFlags & af::kSecondFunction)) {
        for (auto* other : d.instances)
            if (other && (other->f.slot & 0x1F) == device && ((other->f.slot >> 5) & 7) == 0) {
                link(other);
                break;
            }
        // Set even when the search found nothing, since the first function may still arrive and
        // make the link itself.
        f.adapterFlags |= af::kPaired;
    } else if (f.adapterFlags & af::kTwoFunctionBoard) {
        for (auto* other : d.instances)
            if (other && (other->f.slot & 0x1F) == device && ((other->f.slot >> 5) & 7) == 1) {
                link(other);
                break;
            }
        // Bits 31 and 0 together mark the head that HwInitialize copies from; the second function
        // never gets them here, so the copy runs one way.
        f.pairState = 0x80000001;
        f.adapterFlags |= af::kPaired;
    } else if (d.osVersion >= kOsXp && !Has(e, ff::DisableDualView) && d.services.createSecondaryDisplay) {
        void* secondary = nullptr;
        if (d.services.createSecondaryDisplay(e, &secondary, 1) == 0 && secondary) {
            // Only this direction is linked now; copyToPartner writes the back pointer during
            // HwInitialize.
            f.partner = static_cast<HwDeviceExtension*>(secondary);
            f.pairState = 0x80000001;
            f.adapterFlags |= af::kPaired;
        }
    }
}

// Takes the first free entry. With the list full the extension goes unrecorded, and pairInstances
// cannot find it for a later function.
void addInstance(HwDeviceExtension* e) {
    for (auto*& slot : Driver().instances)
        if (slot == nullptr) {
            slot = e;
            return;
        }
}

}  // namespace

// Undoes whatever start-up got done, from any failure point, so each mapping may still be null.
// The timer and interrupts stop first, before the registers they may need are unmapped.
void ReleaseAdapterResources(HwDeviceExtension* e) {
    FixedPart& f = e->f;
    CancelPollTimer(e);
    DisableInterrupts(e);
    ReleaseAvlib(e);
    Set(e, ff::DisableAVLIB);
    ReleaseMemoryServices(e);
    void* maps[] = {f.fbMapped,  f.fb2Mapped,    f.ioMapped,     const_cast<uint32_t*>(f.regsMapped),
                    const_cast<uint32_t*>(f.regs2Mapped),
                    f.vgaMapped, f.vga3B0Mapped, f.vga3C0Mapped, f.window6D12};
    for (void* m : maps)
        if (m) VideoPortUnmapMemory(e, m, 0);
    // The ROM image is either a mapping or a copy held by the port. A mapping is unmapped; a copy
    // is freed by asking for a ROM image of length zero.
    if (f.romImage && f.romMapped) VideoPortUnmapMemory(e, const_cast<uint8_t*>(f.romImage), 0);
    if (f.romImage && !f.romMapped) VideoPortGetRomImage(e, nullptr, 0, 0);
    // Cleared so that a second release does not unmap the same address again.
    f.fbMapped = f.fb2Mapped = f.ioMapped = f.vgaMapped = f.vga3B0Mapped = f.vga3C0Mapped = f.window6D12 = nullptr;
    f.regsMapped = f.regs2Mapped = nullptr;
    f.romImage = nullptr;
    FreeOptionRecords(e);
    FreeSharedState(e);
    // Claiming zero ranges gives back the ranges the port holds for this adapter.
    VideoPortVerifyAccessRanges(e, 0, nullptr);
}

// Checks the configuration, binds services, then identifies the board. Any nonzero status releases
// everything before returning, and pairing comes last so that a rejected adapter never enters the
// instance list.
VP_STATUS HwFindAdapter(PVOID ext, PVOID, WCHAR*, VIDEO_PORT_CONFIG_INFO* config, UCHAR* again) {
    auto* e = static_cast<HwDeviceExtension*>(ext);
    DriverState& d = Driver();
    if (again) *again = 0;
    if (config == nullptr || config->Length < kConfigInfoMinimum) {
        LogError(e, kvl::MSG_INSUFFICIENT_BUFFER, kUniqueInsufficientBuffer);
        ReleaseAdapterResources(e);
        return ERROR_INVALID_PARAMETER;
    }
    if (config->AdapterInterfaceType != kPciBusInterface) {
        ReleaseAdapterResources(e);
        return ERROR_DEV_NOT_EXIST;
    }
    uint32_t status = 0;
    bindOptionalServices(config, e, &status);
    if (status) {
        ReleaseAdapterResources(e);
        return static_cast<VP_STATUS>(status);
    }
    d.systemMemory = config->SystemMemorySize;
    refineOsVersion(e);
    initDeviceExtension(e, config);

    status = ValidateAdapter(e);
    // The second function skips the BIOS and emulator set-up; the first head's record reaches it
    // through copyToPartner.
    if (status == 0 && !(e->f.adapterFlags & af::kSecondFunction)) {
        bool biosOk = BilSetupAndRead(e);
        if (biosOk) {
            e->f.interruptLevel = config->BusInterruptLevel;
            e->f.interruptVector = config->BusInterruptVector;
            config->VdmPhysicalVideoMemoryAddress.QuadPart = kVgaMemoryStart;
            config->VdmPhysicalVideoMemoryLength = kVgaMemoryLength;
            config->NumEmulatorAccessEntries = 0;
            config->EmulatorAccessEntries = nullptr;
            config->HardwareStateSize = 0;
            if (e->f.ioPorts.length) {
                VIDEO_ACCESS_RANGE io{};
                io.RangeStart.QuadPart = static_cast<LONGLONG>(e->f.ioPorts.start);
                io.RangeLength = e->f.ioPorts.length;
                io.RangeInIoSpace = 1;
                io.RangeVisible = 1;
                io.RangeShareable = 1;
                VideoPortSetTrappedEmulatorPorts(e, 1, &io);
                VIDEO_ACCESS_RANGE cf8{};
                // Eight ports from 0xCF8 to 0xCFF: the PCI configuration address and data
                // registers.
                cf8.RangeStart.QuadPart = 0xCF8;
                cf8.RangeLength = 8;
                cf8.RangeInIoSpace = 1;
                cf8.RangeVisible = 1;
                cf8.RangeShareable = 1;
                status = static_cast<uint32_t>(VideoPortSetTrappedEmulatorPorts(e, 1, &cf8));
            }
            // Null where the port does not export it and on systems before XP, so the crash
            // callback is optional.
            if (d.services.registerBugcheckCallback)
                d.services.registerBugcheckCallback(e, kBugcheckCode, &CrashDumpCallback, sizeof(kvl::CrashDumpRecord));
        }
    }
    if (status) {
        ReleaseAdapterResources(e);
        return static_cast<VP_STATUS>(status);
    }
    // The search runs before this extension joins the list, so it sees only adapters found
    // earlier.
    pairInstances(e);
    addInstance(e);
    return 0;
}

namespace {

// Returns VSL's status, 0 for success; the byte count is discarded.
uint32_t vslAdapterInfo(HwDeviceExtension* e, vslesc::AdapterInfo* info) {
    vslesc::VslEscapeHeader request{16, vslesc::VSLESC_ADAPTER_GET_INFO, 0, e->f.controllerIndex};
    uint32_t got = 0;
    return VslEscape(e->f.hvsl[0], &request, sizeof(request), info, sizeof(*info), &got);
}

// Lays the memory blocks VSL asks for end to end behind its context. With a context of H bytes and
// blocks of 100 and 40, they start at H and H + 100 within the area. Must run before
// VslInitialize, which receives the list; the bound of 9 matches the count DriverEntry asks with.
void placeVslBlocks(HwDeviceExtension* e, int i) {
    uint32_t hvslSize = 0;
    VslMemoryRequirements& list = e->f.vslLists[i];
    list = VslMemoryRequirements{};
    list.size = sizeof(list);
    VslGetContextSize(&hvslSize, &list);
    uint8_t* next = e->vslArea[i] + hvslSize;
    for (uint32_t n = 0; n < list.count && n < 9; ++n) {
        list.entries[n].address = PtrToUlong32(next);
        next += list.entries[n].size;
    }
}

void saveDefaultMode(HwDeviceExtension* e) {
    uint32_t mode[5] = {};
    VslGetCurrentMode(e->f.hvsl[0], e->f.controllerIndex, mode);
    // All five words zero means there is no mode to keep, so the registry value stays untouched.
    if (mode[0] | mode[1] | mode[2] | mode[3] | mode[4]) {
        static const char16_t kName[] = u"DefaultMode";
        VideoPortSetRegistryParameters(e, reinterpret_cast<const WCHAR*>(kName), mode, sizeof(mode));
    }
}

// Gives the partner the first head's whole fixed record, then repairs what belongs to one head.
// Mappings, VSL handles and the descriptor pointer still refer to the first head's, so both heads
// share them.
void copyToPartner(HwDeviceExtension* e) {
    HwDeviceExtension* p = e->f.partner;
    std::memcpy(&p->f, &e->f, sizeof(FixedPart));
    p->f.connectedMask = 0;
    p->f.partner = e;
    p->f.controllerIndex = 1;
    // The copied cells point at the first head; without this, services called through the
    // partner's cells would act on the wrong extension.
    p->f.cells[0].extension = p;
    p->f.cells[1].extension = p;
    if (e->f.adapterFlags & af::kTwoFunctionBoard) {
        // Keeps only bit 31: 0x80000003 becomes 0x80000000, so the partner counts as not yet
        // enabled and its first mode request enables its controller.
        p->f.pairState &= 0x80000000u;
        p->f.adapterFlags = (p->f.adapterFlags & ~af::kAgpEnabledByBios) | af::kSecondFunction;
    } else {
        p->f.pairState = 0x80000000u;
        // Rotation is a per-head setting, so the copied values are replaced by those read for the
        // partner.
        p->f.dwordOptions1[dw1::RotationAngle] = ReadDwordOption(p, u"RotationAngle", 0);
        p->f.dwordOptions1[dw1::TrackRotation] = ReadDwordOption(p, u"TrackRotation", 0);
    }
}

}  // namespace

// Powers the chip through BIL, then starts AVLib and VSL, and only then shares the result with the
// partner and turns interrupts on. Failures up to enabling the first controller release the
// adapter.
BOOLEAN HwInitialize(PVOID ext) {
    auto* e = static_cast<HwDeviceExtension*>(ext);
    FixedPart& f = e->f;
    DriverState& d = Driver();
    auto fail = [&] {
        ReleaseAdapterResources(e);
        return FALSE;
    };
    // The first function does the hardware work, so this one only reports whether it has
    // registers.
    if (f.adapterFlags & af::kSecondFunction) return f.regsMapped != nullptr;
    if (d.secondFunctionSeen && !d.pairComplete) return FALSE;
    if (!e->bilReady) return fail();
    if (BilFillRecord(e) != 0) return fail();
    if (BilInitializeAsicFor(e, 0) != 0) return fail();
    if (BilPowerUpFor(e) != 0) return fail();
    if (!PowerUpChip(e)) return fail();
    TakeBilResults(e);
    f.controllerIndex = 0;
    f.connectedMask = 0;
    f.childEnumerationComplete = 1;
    // Only a dual-chip board has a second register set to start. A single-chip
    // board keeps DisableBorealis clear: the display driver reads it as "the
    // second command queue is there", which the OpenGL driver needs.
    if (!Has(e, ff::DisableBorealis) && (f.adapterFlags & af::kDualChip) && BilInitializeAsicFor(e, 1) != 0)
        Set(e, ff::DisableBorealis);
    WriteHardwareInformation(e);
    RecordLocalPool(e);
    StartAvlib(e);

    // Both lists are placed even on a single-chip board, where only the first is used.
    placeVslBlocks(e, 0);
    placeVslBlocks(e, 1);
    if (!Has(e, ff::DisableBorealis) && (f.adapterFlags & af::kDualChip)) {
        VslInitArgs second{f.hvsl[1], &f.cells[1], 1, &f.vslLists[1]};
        // Losing the second chip only turns its feature off; a failure of the first instance below
        // ends start-up.
        if (VslInitialize(&second) == 0 || VslEnableController(f.hvsl[1], 0) != 1) Set(e, ff::DisableBorealis);
    }
    VslInitArgs first{f.hvsl[0], &f.cells[0], 1, &f.vslLists[0]};
    if (VslInitialize(&first) == 0) return fail();
    if (VslEnableController(f.hvsl[0], 0) != 1) return fail();

    // Bit 1 says this head's controller is enabled, so the mode requests skip enabling it again.
    f.pairState |= 0x2;
    vslesc::AdapterInfo info{};
    if (vslAdapterInfo(e, &info) != 0) return FALSE;
    f.controllerCount = info.controllerCount;

    ReadControllerDisplayMasks(e);
    f.connectedMask = f.shared ? f.shared->connectedDisplays[0] : 0;
    // Reads the register first so that only bit 12 changes.
    if (!HasAny(e, ff::DisableDFP) && !HasAny(e, ff::DisableHotPlugDFP)) WriteReg(e, 161, ReadReg(e, 161) | (1u << 12));
    if (!HasAny(e, ff::DisableSwInterrupt)) WriteReg(e, 16, ReadReg(e, 16) | (1u << 25));
    ApplyBusCaps(e);

    // Comes after the controller count and connected mask are known, so the partner inherits them,
    // and before the interrupt flag is set, so that flag is not copied.
    if ((f.adapterFlags & af::kPaired) && f.partner && (f.pairState & 0x80000001u) == 0x80000001u) copyToPartner(e);
    saveDefaultMode(e);
    if (d.osVersion >= kOsXp && !HasAny(e, ff::DisablePK3TSInterrupt) && EnableInterrupts(e))
        f.adapterFlags |= af::kInterruptEnabled;
    if (!RevalidatePartnerModes(e)) return FALSE;
    return TRUE;
}

}  // namespace hlxqm

using namespace hlxqm;

// Registers the callbacks and sizes the extension for two VSL instances;
// retries with the older 80-byte record when the port refuses the newer one.
extern "C" __attribute__((visibility("default"))) ULONG DriverEntry(PVOID driverObject, PVOID registryPath) {
    DriverState& d = Driver();
    // Every field returns to its default, which is also the system version assumed if the first
    // registration succeeds.
    d = DriverState{};
    CancelPollTimer(nullptr);
    VIDEO_HW_INITIALIZATION_DATA init{};
    init.HwInitDataSize = 84;
    VslGetLibraryVersion();
    VslMemoryRequirements list{};
    list.size = sizeof(list);
    list.count = 9;
    uint32_t hvslSize = 0;
    // The total covers the context and its blocks; the context size alone is not needed here.
    d.vslContextTotal = VslGetContextSize(&hvslSize, &list);
    // Room for the fixed record, two VSL areas, the AVLib context and 200 bytes that absorb the
    // alignment gaps.
    init.HwDeviceExtensionSize = 2 * d.vslContextTotal + sizeof(HwDeviceExtension) + AvlibContextBytes() + 200;
    init.AdapterInterfaceType = kPciBusInterface;
    init.HwFindAdapter = &HwFindAdapter;
    init.HwInitialize = &HwInitialize;
    init.HwInterrupt = &HwInterrupt;
    init.HwStartIO = &HwStartIO;
    init.HwResetHw = &HwResetHw;
    init.HwTimer = &HwTimer;
    init.HwSetPowerState = &HwSetPowerState;
    init.HwGetPowerState = &HwGetPowerState;
    init.HwGetVideoChildDescriptor = &HwGetVideoChildDescriptor;
    init.HwQueryInterface = &HwQueryInterface;
    if (VideoPortInitialize(driverObject, registryPath, &init, nullptr) == 0) return 0;
    // Set before the retry, because HwFindAdapter chooses how to bind services from this value.
    d.osVersion = kOs2000;
    init.HwInitDataSize = 80;
    if (VideoPortInitialize(driverObject, registryPath, &init, nullptr) == 0) return 0;
    d.osVersion = 0x400;
    return ERROR_DEV_NOT_EXIST;
}
