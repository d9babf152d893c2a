// The VSL context of one adapter instance (the HVSL) and the records it
// holds: per driver instance, per controller, per display.
#pragma once

#include <cstdint>

#include "miniport/core/services.h"
#include "miniport/displays/displays.h"
#include "miniport/hcu/hcu.h"
#include "miniport/vsl/mode_table.h"
#include "miniport/vsl/records.h"
#include "miniport/vsl/vsl.h"

namespace hlxqm {

constexpr uint32_t kMaxControllers = 2;
constexpr uint32_t kMaxDisplays = 7;
constexpr uint32_t kMaxInstances = 2;
constexpr uint32_t kControllerBlocks = 2;
constexpr uint32_t kDisplayBlocks = 7;
constexpr uint32_t kNoController = 0xFFFFFFFFu;

// stateFlags bits.
namespace vslstate {
constexpr uint32_t kWriteLastConnected = 0x1, kWriteObjectData = 0x2, kWriteLastSelected = 0x4,
                   kWriteSelectObjectData = 0x8, kWriteCurrentObjectData = 0x10, kSharedTable = 0x20,
                   kWriteViewLock = 0x40, kNoModeSetYet = 0x80, kRecomputeLimits = 0x100,
                   kWriteRestrictModes = 0x200, kWriteRestrictLowest = 0x400, kWriteRestrictLargeDesktop = 0x800,
                   kWriteRefreshRates = 0x1000, kWritePowerOptions = 0x2000, kForcedReapply = 0x4000,
                   kResumeRedetected = 0x8000, kLargeDesktopModes = 0x10000, kColourDepthMessage = 0x20000;
}
// VslControllerRecord flags.
namespace ctlflag {
constexpr uint32_t kInUse = 0x01, kAssigned = 0x80, kExpansion = 0x10;
// 0x02: requests are clamped to the size limit (a fixed view); 0x04: the
// viewport is a panning window, not the whole desktop; 0x400: a re-program.
constexpr uint32_t kSizeLimited = 0x02, kViewportPanned = 0x04, kBlanked = 0x08, kAdjustmentChanged = 0x100,
                   kApplyAllAdjustments = 0x200, kModeSetInProgress = 0x400, kVideoWindow = 0x800, kWindowLockedOverscan = 0x1000;
}
// VslInstanceRecord flags.
namespace instflag {
// 0x400: the view uses the tiled address arithmetic, so the mode set also
// applies the controller's pitch adjustment.
// 0x02, 0x04, 0x08: the red, green and blue gamma ramps are to be saved.
constexpr uint32_t kSaveGammaRed = 0x02, kSaveGammaGreen = 0x04, kSaveGammaBlue = 0x08,
                   kSaveGamma = kSaveGammaRed | kSaveGammaGreen | kSaveGammaBlue;
constexpr uint32_t kEnabled = 0x10, kGameGamma = 0x20, kExclusive = 0x40, kDepthReductionDue = 0x80,
                   kDepthReduced = 0x100, kModeSet = 0x200, kTiledView = 0x400;
}
// VslDisplayRecord flags.
namespace dspflag {
constexpr uint32_t kActive = 0x1, kPoweredDown = 0x4, kConnected = 0x8, kHeld = 0x10, kEdidParsed = 0x40, kRecordLargestMode = 0x20000,
                   kEdidRead = 0x40000, kAlternateRefresh = 0x80000, kAlternateAllowed = 0x100000,
                   kEdidFixed = 0x200000, kAdapterRestored = 0x400000, kAdapterChanged = 0x800000;
}
// Controller capability bits VSL gives meaning to.
namespace ctlcaps {
constexpr uint32_t kExpansion = 0x01, kOwnOverlay = 0x02, kSharedOverlay = 0x100, kModeTableBandwidth = 0x400;
}

struct VslInstanceRecord {
    uint32_t flags;  // 0x10 enabled, 0x20 game gamma, 0x40 exclusive mode, 0x400 tiled view
    uint32_t defaultModeSet;   // 1 while defaultMode holds a computed default mode
    VslModeRecord defaultMode;
    VslModeRecord currentMode;
    VslModeRecord previousMode;
    uint32_t frameBufferBase;  // byte offset of the desktop surface in video memory
    uint32_t pitch;            // desktop pitch in pixels
    uint32_t memoryShare;      // bytes held beyond frameBufferSizeForViews
    // The mode the next mode set must use, and whether one is pending: not
    // the computed default mode the settings keep, which only names a start.
    uint32_t requiredModePending;
    VslModeRecord requiredMode;
    VslGammaEntry normalGamma[kGammaEntries];
    VslGammaEntry gameGamma[kGammaEntries];
};

struct VslRect {
    int32_t left, top, right, bottom;
};

struct VslControllerRecord {
    uint32_t index;
    uint32_t flags;
    HcuContext* handle;
    VslControllerObject* ops;
    uint32_t displays;
    uint32_t streamFlags;  // bit 0 a video stream is reserved, bit 1 it is RGB
    HcuFixed streamBandwidth;
    // What the last mode set or the instance's configuration left on the controller.
    VslModeRecord currentMode, previousMode;
    uint32_t sizeLimitWidth, sizeLimitHeight;
    uint32_t desktopWidth, desktopHeight;
    VslRect displayWindow;  // the part of the desktop shown (the configured view)
    VslRect viewport;       // the part of the desktop the controller covers (a panning window)
    uint32_t surfaceOffset, pitch;  // display start offset and pitch as programmed
    uint32_t displayTypes;  // type bits plus EDID support bits of the mode set
    uint32_t expansionChanged;
    uint32_t pendingScaler;
    VslModeTimingRecord timings[kMaxDisplays];
    // Per display, the monitor a timing read from its EDID belongs to
    // (manufacturer id, product code, EDID version; zero for other sources):
    // the controller object recognises monitors with special needs by it.
    VslTimingIdentity timingIdentity[kMaxDisplays];
    HcuFixed heldBandwidth[3];  // display, scaler and second figure taken from the object
    // The controller adjustments, in the order of the adjustment rows.
    AdjustmentRange adjustmentRanges[4];
    uint32_t adjustmentValues[4];
    // What a video window replaced: the display window's origin and the viewport.
    int32_t savedLeft, savedTop;
    VslRect savedViewport;
};

// The capability word of the controller's CRTC: ControllerCaps for the first,
// ControllerCaps2 for the second.
inline uint32_t VslControllerCaps(const VslControllerRecord& c) {
    return c.index == 0 ? c.ops->ControllerCaps : c.ops->ControllerCaps2;
}

// The load `mode` puts on the controller: the object's mode figure, which
// takes `timing` (may be null) for the clock and line, when it offers one;
// else its untimed display figure. 0, `out` untouched, when it has neither.
inline uint32_t VslModeBandwidth(const VslControllerRecord& c, const VslModeRecord& mode, const VslCrtcTiming* timing,
                                 HcuFixed* out) {
    const VslControllerObject* o = c.ops;
    if ((o->OperationMask2 & opmask2::kModeBandwidth) && o->GetModeBandwidth)
        return o->GetModeBandwidth(c.handle, &mode, timing, out);
    return o->GetDisplayBandwidth ? o->GetDisplayBandwidth(c.handle, c.index, &mode, out) : 0;
}

// The timing the controller's CRTC runs now, as its object programmed it;
// null when the object offers no timed figures or has not set a mode.
inline const VslCrtcTiming* VslCurrentTiming(const VslControllerRecord& c, VslCrtcTiming* t) {
    const VslControllerObject* o = c.ops;
    if (!(o->OperationMask2 & opmask2::kModeBandwidth) || o->GetModeTimingRecord == nullptr) return nullptr;
    return o->GetModeTimingRecord(c.handle, c.index, 0, &c.currentMode, t) ? t : nullptr;
}

struct VslDisplayRecord {
    uint32_t index;
    uint32_t flags;
    uint32_t controller;  // kNoController for none
    VslDisplayObject* object;
    DisplayContext* context;
    VslModeRecord largestMode;
    EdidRecord edid;
    VslMonitorInfo monitor;
    uint32_t restrictedLength;  // bytes of the restricted list, BCD entries
    uint8_t restricted[80];
    // The component-video adapter on the connector.
    uint32_t adapterAddress, adapterFormat, adapterSetting, adapterFeature;
    uint32_t powerState;
    uint32_t defaultRefresh;
    // A timing forced on the display from the control panel, and the
    // operating system's override word (bit 31: negative).
    uint32_t overrideOn;
    uint32_t overrideWidth, overrideHeight, overrideRefresh;
    uint32_t overrideSigned;
    AdjustmentRange ranges[22];
    // Current adjustment values by bit (0-21 defined); words 32-34 the
    // panel's alternate, current and normal refresh rates.
    uint32_t adjustments[35];
    // The operating system's monitor record and the registry's, 772 bytes each.
    uint8_t osMonitorRecord[772];
    uint8_t registryMonitorRecord[772];
};

// Which controllers each driver instance uses and which displays each
// controller drives: triple k = {controllers, displays of controller 0, of controller 1}.
struct VslDisplayMap {
    uint8_t bytes[6];
};
static_assert(sizeof(VslDisplayMap) == 6);

// A controller value that an escape may change at run time.
struct VslControllerValue {
    uint32_t flags;  // 0x1 present, 0x2 not from the registry, 0x4 re-program digital panels, 0x8 applied at start
    uint32_t id;     // 1 reduced blanking, 2 coherent mode
    uint32_t value, min, max, step;
    uint32_t* applied;
    const char* name;
    HcuOp getter, setter;
};

// One overlay colour adjustment.
struct VslOverlayAdjustment {
    uint32_t flags;  // 0x1 active, 0x2 per-type values, 0x4 reset at reservation and never saved, 0x8 changed
    uint32_t id;
    AdjustmentRange range;
    uint32_t* defaults;  // seven per-type defaults, or the range's default word
    uint32_t* values;    // 128 values by type mask, or one value
    const char* name;
    HcuOp getRange, set;
};

// Where a mode-table walk of the escapes stands: a request that is not the
// next position, or that changes the filter, controller or instance, starts over.
struct VslModeWalk {
    uint32_t position, filter, controller, instance;
    uint32_t cursor;  // the next table entry to look at
    uint32_t started;
};

struct VslStreamEntry {
    uint32_t inUse, controller;
    uint32_t figures[4];
};

// A stream bandwidth reservation of the extended escapes: the request's
// words p1-p5 and the two figures taken from the controller object.
struct VslStreamSlot {
    uint32_t inUse;
    uint32_t words[5];
    HcuFixed required, requiredAlt;
};

// One entry of a controller's reservation list; key 0 marks a free entry.
struct VslReservation {
    uint32_t key, value;
};
constexpr uint32_t kReservationSlots = 20;

// One HVSL; fits the 62,524 bytes the caller reserves.
struct Hvsl {
    uint32_t size;
    LibraryCell* device;
    const char* banner;
    uint32_t rules1, rules2, rules3, rules4;
    uint32_t stateFlags;
    AdapterResourceRecord adapter;
    HcuAdapterRecord objectAdapter;  // what the objects are handed
    uint32_t frameBufferSize, frameBufferSizeForViews;
    uint32_t enabledInstances;
    uint32_t dpmsState;
    uint32_t unitReservations;
    uint32_t optimumFrequency;
    uint32_t ddcWriteRetries;
    uint32_t controllerCount;
    uint32_t instanceControllers[kMaxInstances];
    VslInstanceRecord instances[kMaxInstances];
    VslControllerRecord controllers[kMaxControllers];
    uint32_t connectedMask, detectedMask, bootMask, selectedMask, requestedMask;
    uint32_t displayCount;
    uint32_t displayTypes;
    VslDisplayRecord displays[kMaxDisplays];
    uint8_t manufacturerFix[120];
    uint32_t bandwidthCheck, hTimeCheck;
    VslStreamEntry streamTable[10];
    VslStreamSlot streamSlots[2];
    VslReservation reservations[kMaxControllers][kReservationSlots];
    uint32_t lastReservationKey;
    VslMemoryRequirements memoryList;
    uint32_t nextBlock;  // memory-list entry the next enabled object gets
    // The controller objects' operation tables (each display's lies in its own block).
    VslControllerObject controllerObjects[kControllerBlocks];
    uint32_t controllerObjectCount;
    // The mode table: modeStorage, or the primary instance's when it is shared.
    VslModeTableEntry* modeTable;
    uint32_t modeCount;
    const Hvsl* tableOwner;  // the HVSL whose table is borrowed
    VslModeTableShare modeShare;  // what this instance hands the second one
    VslModeWalk nextModeWalk, enumModeWalk;
    VslTimingCacheSlot timingCache[16];
    uint32_t nextTimingSlot;
    VslModeTableEntry modeStorage[kModeTableCapacity];
    // Display maps by (enabled instances - 1, display types), the map in
    // force, and the settings walk's chunk counters.
    VslDisplayMap objectData[kMaxInstances][128];
    uint32_t objectDataState;
    VslDisplayMap selectObjectData[kMaxInstances][128];
    uint32_t selectObjectDataState;
    VslDisplayMap currentMap;
    const VslDisplayMap* currentMapEntry;
    int32_t viewLockData[kMaxControllers][4];  // panning window per controller
    uint32_t refreshRateData[kMaxControllers];

    // Run-time controller values (the TMDS options) and where each applied value lives.
    VslControllerValue controllerValues[2];
    uint32_t tmdsValues[2];
    // Power states.
    uint32_t ecodrivePresent, ecodriveStateCount, ecodriveCurrent, ecodriveRequested, ecodriveOptions;
    HcuEcodriveState ecodriveStates[kMaxEcodriveStates];
    uint32_t tvMode;  // 1 Windows graphics, 2 TV playback, 0 never set
    // Overlay adjustments: per-type defaults and values of the four per-type
    // records, the values of the two single ones, and the records.
    uint32_t overlayTypeDefaults[4][kMaxDisplays];
    uint32_t overlayTypeValues[4][128];
    uint32_t overlaySingleValues[2];
    VslOverlayAdjustment overlayAdjustments[6];
};
static_assert(sizeof(Hvsl) <= kHvslSize);

// The layer's context operations (the miniport's entry points forward to them).
uint32_t VslContextSize(uint32_t* hvslSize, VslMemoryRequirements* list);
uint32_t VslInitializeContext(const VslInitArgs* args);
// Keeps CRT and LCD on separate controllers when a panel's native rate is below 60 Hz.
void VslApplyLcdRefreshRule(Hvsl* h);
// Detection and selection again after a resume, with `instances` counted as
// enabled meanwhile; only with resume support on. Returns 0.
uint32_t VslRedetectDisplays(Hvsl* h, uint32_t instances);

// Overlay stream of one controller: reserve (nonzero on success), release, query.
uint32_t VslReserveOverlay(Hvsl* h, uint32_t controller, uint32_t bytesPerLine, uint32_t lines, uint32_t format);
void VslReleaseOverlay(Hvsl* h, uint32_t controller);
uint32_t VslIsOverlayReserved(const Hvsl* h, uint32_t controller);

// A controller's reservation list (20 entries): add a value under a new key
// (1, or 0 when the list is full or the controller bad), remove or change
// the entry of a key (1 when found), and the largest value held (0: none).
uint32_t VslAddReservation(Hvsl* h, uint32_t controller, uint32_t value, uint32_t* key);
uint32_t VslRemoveReservation(Hvsl* h, uint32_t controller, uint32_t key);
uint32_t VslChangeReservation(Hvsl* h, uint32_t controller, uint32_t key, uint32_t value);
uint32_t VslGetLargestReservation(const Hvsl* h, uint32_t controller);

// The rule words and options read at start.
void VslReadRules(Hvsl* h);
void VslReadOptions(Hvsl* h);
void VslReadManufacturerFix(Hvsl* h);

// Rule bits this layer acts on so far.
namespace vslrule {
constexpr uint32_t kDisableHTime1 = 0x100, kDisableBandwidth1 = 0x200, kNoCrtAndLcdOnSameController1 = 0x20000,
                   kDontShareModeTable1 = 0x400000, kReadDetailedTimingPerMode1 = 0x1000000,
                   kDisableMonitorRangeLimit1 = 0x4000000, kResExactMatchInEdid1 = 0x20000000;
constexpr uint32_t kAddNativeModes2 = 0x100, kEnableResumeSupport2 = 0x800, kRestrictLargeDesktop2 = 0x8000,
                   kAnalogDdcAllRefresh2 = 0x400000, kLcdFakeEdid2 = 0x1000000, kTvFakeEdid2 = 0x2000000;
constexpr uint32_t kNoEdidToOs3 = 0x8, kDoNotUseEdidMaxPixelClock3 = 0x20, kDisablePseudoLargeDesktop3 = 0x200000,
                   kCvFakeEdid3 = 0x2000000, kRestrictAll8bpp3 = 0x10000000;
}

}  // namespace hlxqm
