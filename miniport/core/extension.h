// The per-adapter HwDeviceExtension and the driver-wide state of the miniport.
// The extension never crosses a boundary as a whole: the records the display
// driver reads by address (shared state, pool descriptor) are include/ records
// that the extension points to.
#pragma once

#include <cstddef>
#include <cstdint>

#include "include/kvl_ioctl.h"
#include "miniport/avlib/avlib.h"
#include "miniport/bil/bil.h"
#include "miniport/vsl/vsl.h"
#include "platform/videoport/videoport.h"

namespace hlxqm {

constexpr uint32_t kVendorId = 0x1C4E;
constexpr uint32_t kBilRecordSize = 780;
constexpr uint32_t kGranularity = 4096;
constexpr uint32_t kInfoUnknown = 0xFFFFFFFFu;

// OsVersion values.
constexpr uint32_t kOs2000 = 0x500;
constexpr uint32_t kOsXp = 0x510;

// AdapterFlags.
namespace af {
constexpr uint32_t kConfigured = 0x1;
constexpr uint32_t kAgpCapability = 0x2;
constexpr uint32_t kDualChip = 0x8;
constexpr uint32_t kMemoryRevision = 0x40;  // ROM markers ".MR1"/".MR2"; a pairable dual-chip board
constexpr uint32_t kAvlibChained = 0x100;
constexpr uint32_t kNotLt41Group = 0x400;
constexpr uint32_t kTwoControllers = 0x800;
constexpr uint32_t kFeatureSetA = 0x1000;
constexpr uint32_t kLt41Group = 0x2000;
constexpr uint32_t kBridgeFlags2 = 0x4000;
constexpr uint32_t kIxBoardB = 0x10000;  // board-specific bits of some IX1 and LT44 boards
constexpr uint32_t kPaired = 0x20000;
constexpr uint32_t kAgpEnabledByBios = 0x40000;
constexpr uint32_t kTwoFunctionBoard = 0x80000;
constexpr uint32_t kSecondFunction = 0x100000;
constexpr uint32_t kWithTwoControllers = 0x200000;
constexpr uint32_t kIxBoardA = 0x400000;
constexpr uint32_t kInterruptEnabled = 0x800000;
}  // namespace af

// Feature-flag bits by word (word index 0-4 = FeatureFlagWords 1-5).
struct FeatureBit {
    uint8_t word;
    uint32_t mask;
};
namespace ff {
constexpr FeatureBit DisableEngine{0, 0x40001EFF};
constexpr FeatureBit DisableAGP{0, 0x100000};
constexpr FeatureBit DisableDMA{0, 0x40000};
constexpr FeatureBit DisableDirectDraw{0, 0x2000};
constexpr FeatureBit DisableD3D{0, 0x8000};
constexpr FeatureBit DisableAGPDFB{0, 0x400000};
constexpr FeatureBit DisableAGPTexture{0, 0x800000};
constexpr FeatureBit DisableBitbltTranslation{0, 0x100};
constexpr FeatureBit DisablePortrait{0, 0x10000000};
constexpr FeatureBit DisableTiling{0, 0x20000000};
constexpr FeatureBit DisableDMACopy{0, 0x40000000};
constexpr FeatureBit DisableAGPFW{0, 0x80000000};
constexpr FeatureBit DisableUSWC{1, 0x1};
constexpr FeatureBit DisableVideoUSWC{1, 0x400};
constexpr FeatureBit DisableBlockWrite{1, 0x2};
constexpr FeatureBit DisableCRT{1, 0x2000000};
constexpr FeatureBit DisableTV{1, 0x400000};
constexpr FeatureBit DisableLCD{1, 0x1000000};
constexpr FeatureBit DisableDFP{1, 0x800000};
constexpr FeatureBit DisablePllInit{1, 0x200};
constexpr FeatureBit DisableMemInit{1, 0x100};
constexpr FeatureBit DisableVPE{1, 0x10000000};
constexpr FeatureBit DisableFullAdapterInit{1, 0x800};
constexpr FeatureBit DisableBorealis{1, 0x20000};
constexpr FeatureBit DisableAGPWrite{1, 0x2000};
constexpr FeatureBit DisableHotPlugDFP{2, 0x10};
constexpr FeatureBit DisableEnumAllChilds{2, 0x40};
constexpr FeatureBit DisableVslValidateChild{3, 0x4000};
constexpr FeatureBit DisableSwInterrupt{2, 0x1000000};
constexpr FeatureBit DisableUswcAgp{3, 0x10};
constexpr FeatureBit DisableOpenGL{3, 0x1000};
constexpr FeatureBit DisableAVLIB{3, 0x2000};
constexpr FeatureBit DisableDualView{3, 0x80000};
constexpr FeatureBit DisablePK3TSInterrupt{3, 0x1000000};
constexpr FeatureBit DisableHWAAFonts{3, 0x4000000};
// Options BIL takes through its control flags.
constexpr FeatureBit DisableXRegisterInit{3, 0x200};
constexpr FeatureBit DisableMultiAdapter{1, 0x20};
constexpr FeatureBit DisableAdapterInitSkip{3, 0x40000};
constexpr FeatureBit DisableTinker{1, 0x40};
constexpr FeatureBit DisableDacCalibration{3, 0x1};
constexpr FeatureBit DisableDacRecalibration{3, 0x2};
constexpr FeatureBit DisableSClkHalfSpeed{3, 0x20};
constexpr FeatureBit DisableChipsetFixs{1, 0x80};
constexpr FeatureBit DisableALIFix{1, 0x20000000};
constexpr FeatureBit DisableProgPCILatency{2, 0x80};
constexpr FeatureBit DisableRXConfig{3, 0x40};
}  // namespace ff

// Where each DWORD option lives in the extension: its table's order.
namespace dw1 {
enum : uint8_t {
    AgpLevel, DeviceBitmap, MCLK, XCLK, CBBlockSize, TestEnv, MemChannels, SdrDcLineSize, RotationAngle,
    TrackRotation, AiBVersion, kCount
};
}
namespace dw2 {
enum : uint8_t {
    WmMaxFlipPendingAllowed, WmCBSubmitLevel, WmDmaCopyBufferSize, WmAgpMaxIdleClk, WmDynamicMode,
    WmAlignPK3SubmitMask, WmVidMemSize, kCount
};
}

struct PhysRange {
    uint64_t start;
    uint32_t length;
    bool io;
};

// The message ring VSL fills and the display driver drains.
struct MessageRing {
    struct Entry {
        uint32_t code;
        uint32_t length;
    } entries[8];
    uint8_t data[256];
    uint32_t used;
    uint8_t head;
    uint8_t count;
};

struct HwDeviceExtension;

// A library handle is a cell holding the extension; the second cell selects
// the second register set.
struct LibraryCell {
    HwDeviceExtension* extension;
};

// Bus-capability words.
struct BusCapsWords {
    uint32_t tested, requested, applied, pending;
    uint32_t dmaCopy;
    uint32_t dualViewMode;
    uint32_t state;  // BusCapsState
    bool requestedPresent;
};

// GART and AGP state.
struct GartState {
    uint8_t* table;  // page-table virtual address (one 32-bit entry per page)
    uint64_t tablePhysical;
    uint32_t tableBytes;
    uint32_t totalPages, usablePages, usedPages;
    uint64_t apertureBase;
    uint32_t apertureSize;
    uint32_t topPresent, topChipAddress, topPages;
    uint64_t windowStart, windowNext;
    uint32_t windowLeft;
};
struct AgpState {
    VIDEO_PORT_AGP_INTERFACE_2 iface;
    bool haveInterface;
    void* physicalContext;
    void* virtualContext;
    uint64_t apertureBase;
    uint32_t startOffset;
    uint32_t committedPages;
    uint32_t reservedSize;
};

// The fixed part: every field a partner reads lies here, and HwInitialize
// copies it whole to the partner.
struct FixedPart {
    // identity
    uint32_t chipFamily;
    uint16_t deviceId;
    uint8_t stepping;
    uint8_t revision;
    uint32_t revisionStrap;
    uint16_t subVendorId;
    uint16_t subSystemId;
    uint32_t slot;
    uint32_t legacyDecode;
    uint8_t agpRate;
    uint8_t agpMode;
    uint16_t hostBridgeVendor, hostBridgeDevice, agpBridgeVendor, agpBridgeDevice;
    // physical ranges
    PhysRange frameBuffer, frameBuffer2, ioPorts, registers, registers2, vgaMemory, vgaPorts3B0, vgaPorts3C0, rom;
    // mapped
    uint8_t* fbMapped;
    uint32_t fbMappedLength;
    uint8_t* fb2Mapped;
    uint32_t fb2MappedLength;
    uint8_t* ioMapped;
    volatile uint32_t* regsMapped;
    volatile uint32_t* regs2Mapped;
    uint8_t* vgaMapped;
    uint8_t* vga3B0Mapped;
    uint8_t* vga3C0Mapped;
    uint8_t* window6D12;  // 1 KB of the fourth range, device 0x6D12 only
    const uint8_t* romImage;
    bool romMapped;  // through VideoPortMapMemory (else VideoPortGetRomImage)
    // BIOS
    uint32_t romLength;
    uint32_t biosHeader, biosTable;
    uint16_t memoryClock, engineClock;
    uint32_t clockWord2, clockWord3;  // the BIOS clock block's further words (BIL's ClockWord2/3)
    uint32_t memorySize;
    uint32_t memoryType, memoryWord2;
    uint32_t adapterFlags;
    uint32_t memoryConfigFlags;
    // options
    uint32_t featureFlags[5];
    uint32_t dwordOptions1[dw1::kCount];
    uint32_t dwordOptions2[dw2::kCount];
    uint32_t hwDebug;
    kvl::RqmOptionRecord* rqmOptions;
    BusCapsWords busCaps;
    // interrupt and events
    uint32_t interruptLevel, interruptVector;
    uint32_t interruptEventRecord;  // address of the caller's record; word 0 is the kernel event
    uint32_t interruptIncrement;
    uint32_t softwareInterruptHandle;  // AVLib's handle of the software-interrupt client
    uint32_t modeChangeEvent, displayChangeEvent, messageEvent;
    uint32_t displayChangeState;
    // pairing
    HwDeviceExtension* partner;
    uint32_t pairState;
    uint32_t controllerIndex;
    uint32_t controllerCount;
    kvl::SharedStateRecord* shared;
    uint32_t connectedMask;
    // The display-child configuration the system set: displays by index, and
    // whether it overrides the connected mask.
    uint32_t forcedMask;
    uint32_t forcing;
    uint32_t attachPending;  // a dual-view attach waits for a validated switch
    // VSL
    void* hvsl[2];
    LibraryCell cells[2];
    VslMemoryRequirements vslLists[2];
    uint32_t displayTypeMasks[7];
    uint32_t displayCount;  // displays VSL reports for the adapter
    // pools
    uint32_t poolTag;
    uint32_t granularity;
    kvl::RqmPoolDescriptor* descriptor;
    VP_DMA_ADAPTER* dma[2];
    GartState gart;
    AgpState agp;
    kvl::AVMemoryState avMemory;
    uint32_t childEnumerationComplete;
};
static_assert(sizeof(FixedPart) <= 3000, "a partner's copy is the first 750 words");

struct HwDeviceExtension {
    FixedPart f;
    uint8_t pad[3000 - sizeof(FixedPart)];
    // per instance, never copied to a partner
    MessageRing ring;
    char16_t registryPath[256];
    BilRecord bil;
    bool bilReady;
    uint32_t overlayTvSetting;  // the overlay's current TV setting word
    // the pool descriptor and the VSL areas follow (laid out by InitDeviceExtension)
    kvl::RqmPoolDescriptor descriptorStorage;
    uint8_t* vslArea[2];
    // The mode count last reported to a count query; it sizes the mode-list requests.
    uint32_t modeCount;
    uint32_t modeSet;  // 1 after a mode set, 0 after a reset
    // The display driver's kernel buffer (kvl::kEscapeScratchBytes) that VSL
    // escapes read their input from, so VSL never reads a request it is
    // overwriting with its reply; null when none is registered.
    uint8_t* escapeScratch;
    // Power: the adapter's last state (0 reads as on, the state after start),
    // the displays powered by index, the display whose power was set last.
    uint32_t adapterPowerState;
    uint32_t poweredMask;
    uint32_t lastPoweredDisplay;
    // Child enumeration: the display types reported by type id (bit t for
    // type t), and whether a child was reported while DisableMultiAdapter
    // allows only one.
    uint32_t enumeratedTypes;
    uint32_t oneChildReported;
    // A child configuration was validated while the adapter was not on.
    uint32_t lowPowerValidation;
    // AVLib's callback words, kept from its callback query; empty while AVLib
    // does not run.
    struct AvlibCallbacks {
        uint32_t (*power)(void* context, uint32_t notice);
        uint32_t (*child)(void* context, void* request, uint32_t* type, uint8_t* descriptor, uint32_t* uid);
        uint32_t (*main)(void* context, void* query);
        void* context;
        AVLibInterruptFn interrupt;
        AVLibPrivateRequestFn privateRequest;
    } avlib;
    // AVLib's memory: the context's place in the extension (null when the
    // library reports no size), the two system areas detection allocates,
    // and the common block the reservation places.
    struct AvlibMemory {
        AVLibContext* context;
        uint8_t* areas[2];
        uint64_t areaPhysical[2];
        uint8_t* commonBlock;
        uint64_t commonPhysical;
        uint32_t commonBytes;
        AVLibMemoryDescriptor* list;  // the requirement list of the last listing
        uint32_t listCount;
        // The core's software-interrupt client is registered with the
        // library (else the core acknowledges that interrupt itself).
        uint32_t softwareClientRegistered;
    } avlibMemory;
    // Hot-plug events, each behind an AVLib interrupt client of its source,
    // and the software-event slot.
    struct HotplugEntry {
        uint32_t source;
        uint32_t client;  // AVLib's handle; 0 until registered
        uint32_t event;   // event reference
        uint32_t state;
    };
    static constexpr uint32_t kHotplugEntries = 7;
    struct Hotplug {
        HotplugEntry entries[kHotplugEntries];
        uint32_t count;
        HotplugEntry softwareEvent;  // state unused
    } hotplug;
};
static_assert(offsetof(HwDeviceExtension, ring) == 3000);

// Driver-wide state.
struct DriverState {
    uint32_t osVersion = kOsXp;
    struct OptionalServices {
        decltype(&VideoPortAllocatePool) allocatePool;
        decltype(&VideoPortFreePool) freePool;
        decltype(&VideoPortReleaseCommonBuffer) releaseCommonBuffer;
        decltype(&VideoPortAllocateCommonBuffer) allocateCommonBuffer;
        decltype(&VideoPortCreateSecondaryDisplay) createSecondaryDisplay;
        decltype(&VideoPortGetDmaAdapter) getDmaAdapter;
        decltype(&VideoPortGetVersion) getVersion;
        PVOID lockBuffer;
        PVOID unlockBuffer;
        decltype(&VideoPortSetEvent) setEvent;
        decltype(&VideoPortRegisterBugcheckCallback) registerBugcheckCallback;
        decltype(&ExAllocatePoolWithTag) exAllocatePoolWithTag;
        decltype(&ExFreePool) exFreePool;
        decltype(&ExAllocatePool) exAllocatePool;
        decltype(&HalAllocateCommonBuffer) halAllocateCommonBuffer;
        decltype(&HalFreeCommonBuffer) halFreeCommonBuffer;
    } services{};
    HwDeviceExtension* instances[12] = {};
    bool secondFunctionSeen = false;
    uint32_t adapterCount = 0;  // adapters that passed detection
    bool pairComplete = false;
    uint64_t systemMemory = 0;
    uint32_t vslContextTotal = 0;
    ADAPTER_OBJECT* halAdapter = nullptr;
};
DriverState& Driver();

inline bool Has(const HwDeviceExtension* e, FeatureBit b) { return (e->f.featureFlags[b.word] & b.mask) == b.mask; }
inline bool HasAny(const HwDeviceExtension* e, FeatureBit b) { return (e->f.featureFlags[b.word] & b.mask) != 0; }
inline void Set(HwDeviceExtension* e, FeatureBit b) { e->f.featureFlags[b.word] |= b.mask; }
inline void Clear(HwDeviceExtension* e, FeatureBit b) { e->f.featureFlags[b.word] &= ~b.mask; }

// Register N of the extension's (first) register set.
uint32_t ReadReg(const HwDeviceExtension* e, uint32_t index);
void WriteReg(HwDeviceExtension* e, uint32_t index, uint32_t value);

void LogError(HwDeviceExtension* e, uint32_t code, uint32_t unique);

}  // namespace hlxqm
