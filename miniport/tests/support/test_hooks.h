// What the test build of the miniport (hlxqm_test) exports beside
// DriverEntry: its internals, so tests reach the one loaded copy. The
// shipped library has no such export.
#pragma once

#include "miniport/core/avlib_glue.h"
#include "miniport/core/detect.h"
#include "miniport/core/handshake.h"
#include "miniport/core/ioctl.h"
#include "miniport/core/pci_config.h"
#include "miniport/core/pools.h"
#include "miniport/core/services.h"
#include "miniport/displays/shared.h"
#include "miniport/displays/tv.h"
#include "miniport/hcu/timing.h"
#include "miniport/vsl/context.h"
#include "miniport/vsl/controller_config.h"
#include "miniport/vsl/display_adjustments.h"
#include "miniport/vsl/display_mapping.h"
#include "miniport/vsl/display_records.h"
#include "miniport/vsl/persistence.h"
#include "miniport/vsl/ddc.h"
#include "miniport/vsl/display_output.h"
#include "miniport/vsl/edid.h"
#include "miniport/vsl/escape_extended.h"
#include "miniport/vsl/escape.h"
#include "miniport/vsl/mode_set.h"
#include "miniport/vsl/controller_glue.h"
#include "miniport/vsl/ddc_access.h"
#include "miniport/vsl/gamma.h"
#include "miniport/vsl/overlay_adjustments.h"
#include "miniport/vsl/substitute_edid.h"
#include "miniport/vsl/power_states.h"
#include "miniport/vsl/mode_table.h"
#include "miniport/hcu/bandwidth.h"
#include "miniport/hcu/modeset.h"
#include "miniport/hcu/bios_tables.h"
#include "miniport/hcu/clocks.h"
#include "miniport/hcu/pll.h"
#include "miniport/hcu/tmds.h"
#include "miniport/tests/support/vsl_script.h"

namespace hlxqm {

struct MiniportTestHooks {
    VslScript* vsl;
    const IoctlRow* ioctlTable;
    size_t ioctlCount;
    DriverState* driver;
    decltype(&CaptureRing) captureRing;
    decltype(&CopyDefaultInstanceName) copyDefaultInstanceName;
    decltype(&WriteCmosByte) writeCmosByte;
    decltype(&GetDisplayObjectEnableList) getDisplayObjectEnableList;
    decltype(&ReadRegistryValue) readRegistryValue;
    decltype(&CallVideoBios) callVideoBios;
    decltype(&ReadBusConfig) readBusConfig;
    decltype(&GetDeviceRegistryPath) getDeviceRegistryPath;
    uint32_t (*postMessage)(LibraryCell*, uint32_t, uint32_t, const void*);
    const void* displayEnables[4];  // Crt, Lcd, Tv, Dfp
    decltype(&HandleVslNotification) handleVslNotification;
    decltype(&GetAdapterResourceInfo) getAdapterResourceInfo;
    decltype(&MemoryConfigFlags) memoryConfigFlags;
    decltype(&SaveVslSettings) saveVslSettings;
    decltype(&FindCapability) findCapability;
    decltype(&ApplyDisplaySwitch) applyDisplaySwitch;
    decltype(&DetectChipFeatures) detectChipFeatures;
    // The display abstraction layer's own context operations and the objects'
    // shared routines (the test build's entry points are the scripted layer's).
    decltype(&GetHcuEnableList) getHcuEnableList;
    decltype(&VslContextSize) vslContextSize;
    decltype(&VslInitializeContext) vslInitialize;
    decltype(&QuantiseLevel) quantiseLevel;
    decltype(&RefreshRateToCode) refreshRateToCode;
    decltype(&RefreshRateFromCode) refreshRateFromCode;
    decltype(&GetBiosHdtvTable) getBiosHdtvTable;
    uint32_t (*reserveOverlay)(Hvsl*, uint32_t, uint32_t, uint32_t, uint32_t);
    void (*releaseOverlay)(Hvsl*, uint32_t);
    uint32_t (*isOverlayReserved)(const Hvsl*, uint32_t);
    // Families the supported-device list refuses are reached only here.
    decltype(&RecordLocalPool) recordLocalPool;
    // Identification blocks over DDC, their interpretation and the mode table.
    decltype(&VslDetectDisplay) detectDisplay;
    decltype(&VslReadDisplayEdid) readDisplayEdid;
    decltype(&VslParseMonitorInfo) parseMonitorInfo;
    decltype(&VslIsModeInEdid) isModeInEdid;
    decltype(&VslCheckModeAgainstMonitorRange) checkMonitorRange;
    decltype(&VslGetEdidDetailedTimings) edidDetailedTimings;
    decltype(&VslIsEdidStandardMode) isEdidStandardMode;
    decltype(&VslDisplaySupportsMode) displaySupportsMode;
    decltype(&VslGetDisplayEdid) getDisplayEdid;
    decltype(&VslGetEdidSupportBits) edidSupportBits;
    decltype(&VslBuildModeTable) buildModeTable;
    uint32_t (*getVideoModeList)(Hvsl*, uint32_t, VideoModeInformation*, uint32_t);
    decltype(&VslFindMode) findMode;
    decltype(&VslGetRegistryTiming) getRegistryTiming;
    // Display output control.
    decltype(&VslEnableDisplayOutput) enableDisplayOutput;
    decltype(&VslDisableDisplayOutput) disableDisplayOutput;
    decltype(&VslHoldDisplay) holdDisplay;
    decltype(&VslSetPanelRefresh) setPanelRefresh;
    decltype(&VslPanelSupportsRefresh) panelSupportsRefresh;
    decltype(&VslFindComponentVideoMode) findComponentVideoMode;
    decltype(&VslReadMaxModeInfo) readMaxModeInfo;
    // Mode validation, the instance's mode list and the mode set.
    uint32_t (*validateMode)(Hvsl*, uint32_t, const VslModeRecord*, uint32_t);
    uint32_t (*getModeList)(Hvsl*, uint32_t, VslModeRecord*, uint32_t);
    uint32_t (*setModeEx)(Hvsl*, uint32_t, const VslModeRecord*, uint32_t, uint32_t, uint32_t);
    uint32_t (*setMode)(Hvsl*, uint32_t, const VideoModeInformation*, uint32_t);
    uint32_t (*getControllerTiming)(Hvsl*, VslModeRecord*, uint32_t*, uint32_t*, uint32_t);
    void (*resetInstance)(Hvsl*, uint32_t);
    uint32_t (*getCurrentVideoModeInformation)(Hvsl*, VideoModeInformation*, uint32_t);
    decltype(&VslCheckPanelLimit) checkPanelLimit;
    decltype(&VslSplitLargeDesktopMode) splitLargeDesktopMode;
    decltype(&VslGetDisplayTiming) getDisplayTiming;
    // Display maps, instance enable and configuration, settings.
    decltype(&VslBuildDisplayMap) buildDisplayMap;
    decltype(&VslApplyDisplayMap) applyDisplayMap;
    uint32_t (*reduceControllerDisplays)(const Hvsl*, uint32_t, uint32_t);
    decltype(&VslEnableInstance) enableInstance;
    decltype(&VslDisableInstance) disableInstance;
    decltype(&VslValidateConfiguration) validateConfiguration;
    decltype(&VslApplyConfiguration) applyConfiguration;
    decltype(&VslTiledPositionToOffset) tiledPositionToOffset;
    decltype(&VslGetNextSetting) getNextSetting;
    decltype(&VslMakeIndexedName) makeIndexedName;
    decltype(&VslReadChunkedValue) readChunkedValue;
    decltype(&VslComputeDefaultModes) computeDefaultModes;
    void (*saveDisplayMapping)(Hvsl*, uint32_t);
    // Display records: monitor data, connection test, adjustments.
    decltype(&VslRefreshDisplayInfo) refreshDisplayInfo;
    decltype(&VslRefreshMonitorRecord) refreshMonitorRecord;
    decltype(&VslRedetectDisplay) redetectDisplay;
    decltype(&VslGetAdjustmentRanges) getAdjustmentRanges;
    decltype(&VslLoadDisplayAdjustments) loadDisplayAdjustments;
    decltype(&VslLoadModeAdjustments) loadModeAdjustments;
    decltype(&VslCheckAdjustments) checkAdjustments;
    decltype(&VslApplyDisplayAdjustments) applyDisplayAdjustments;
    // Gamma tables.
    void (*loadDriverGamma)(Hvsl*, uint32_t);
    uint32_t (*getGammaTable)(Hvsl*, uint32_t, VslGammaEntry*);
    uint32_t (*setGammaTable)(Hvsl*, uint32_t, const VslGammaEntry*);
    uint32_t (*getGammaShort)(Hvsl*, uint32_t, VslGammaShortEntry*);
    uint32_t (*setGammaShort)(Hvsl*, uint32_t, const VslGammaShortEntry*);
    uint32_t (*queryGameGamma)(Hvsl*, uint32_t);
    uint32_t (*setGameGamma)(Hvsl*, uint32_t, uint32_t);
    // Run-time values, power states, palette, TV-output parameters.
    decltype(&VslInitTmdsOptions) initTmdsOptions;
    decltype(&VslSetControllerValue) setControllerValue;
    uint32_t (*setDpmsState)(Hvsl*, uint32_t);
    decltype(&VslSetDisplayPowerState) setDisplayPowerState;
    decltype(&VslSetAdapterPowerState) setAdapterPowerState;
    void (*setControllerEventFlag)(Hvsl*, uint32_t);
    uint32_t (*setInstancePowerFlag)(Hvsl*, uint32_t, uint32_t);
    decltype(&VslInitEcodrive) initEcodrive;
    decltype(&VslSelectEcodriveState) selectEcodriveState;
    decltype(&VslAdjustDepthForEcodrive) adjustDepthForEcodrive;
    uint32_t (*setPalette)(Hvsl*, uint32_t, const void*, uint32_t, uint32_t);
    decltype(&VslGetActiveDisplayMask) getActiveDisplayMask;
    decltype(&VslLog) log;
    int32_t (*handleVideoParameters)(Hvsl*, uint32_t, VslVideoParameters*);
    // Controller adjustments and the video window.
    decltype(&VslInitControllerAdjustments) initControllerAdjustments;
    decltype(&VslApplyControllerAdjustments) applyControllerAdjustments;
    decltype(&VslCheckVideoWindow) checkVideoWindow;
    decltype(&VslEnterVideoWindow) enterVideoWindow;
    decltype(&VslLeaveVideoWindow) leaveVideoWindow;
    decltype(&VslDecodeTwoWayChoice) decodeTwoWayChoice;
    // Overlay adjustments, the power-state switch, DDC access, substitute blocks.
    decltype(&VslInitOverlayAdjustments) initOverlayAdjustments;
    decltype(&VslOverlayTypeIndex) overlayTypeIndex;
    decltype(&VslSetOverlayAdjustment) setOverlayAdjustment;
    decltype(&VslGetOverlayAdjustmentRange) getOverlayAdjustmentRange;
    decltype(&VslGetOverlayAdjustment) getOverlayAdjustment;
    decltype(&VslSwitchPowerState) switchPowerState;
    decltype(&VslDdcTransaction) ddcTransaction;
    decltype(&VslMakeTvEdid) makeTvEdid;
    decltype(&VslMakeLcdEdid) makeLcdEdid;
    decltype(&VslMakeCvEdid) makeCvEdid;
    decltype(&VslEncodeDetailedTiming) encodeDetailedTiming;
    // The extended escapes, re-detection after a resume, panel sizes, adapter data.
    decltype(&VslEscapeExtended) escapeExtended;
    uint32_t (*redetectDisplays)(Hvsl*, uint32_t);
    decltype(&VslRecomputeDisplayLimits) recomputeDisplayLimits;
    decltype(&VslRestoreDeviceData) restoreDeviceData;
    // The layer's escape entry.
    uint32_t (*escape)(Hvsl*, const void*, uint32_t, void*, uint32_t, uint32_t*);
    // The controllers' reservation lists.
    uint32_t (*addReservation)(Hvsl*, uint32_t, uint32_t, uint32_t*);
    uint32_t (*removeReservation)(Hvsl*, uint32_t, uint32_t);
    uint32_t (*changeReservation)(Hvsl*, uint32_t, uint32_t, uint32_t);
    uint32_t (*largestReservation)(const Hvsl*, uint32_t);
    // The second instance borrowing the first one's mode table.
    decltype(&VslSetModeTableShared) setModeTableShared;
    decltype(&VslApplyLcdRefreshRule) applyLcdRefreshRule;
    // The controller object's PLL and bandwidth routines.
    decltype(&HcuWritePll) writePll;
    decltype(&HcuReadPll) readPll;
    decltype(&HcuGetPixelClock) getPixelClock;
    decltype(&HcuComputePixelPll) computePixelPll;
    decltype(&HcuProgramPixelPll) programPixelPll;
    decltype(&HcuIsPixelPllDifferent) isPixelPllDifferent;
    decltype(&HcuRecheckOtherPll) recheckOtherPll;
    decltype(&HcuProgramTmdsPll) programTmdsPll;
    decltype(&HcuComputeLt40Pll) computeLt40Pll;
    decltype(&HcuTotalBandwidth) totalBandwidth;
    decltype(&HcuGetModeBandwidth) getModeBandwidth;
    decltype(&HcuProgramDisplayFifo) programDisplayFifo;
    decltype(&HcuProgramDisplayFifo2) programDisplayFifo2;
    // The DDC line table and the LCD power sequence the display objects call.
    decltype(&HcuGetDdcLine) getDdcLine;
    decltype(&HcuLcdPowerSequence) lcdPowerSequence;
    // The controller object's timing sources and the lookups shared with the
    // display objects.
    const HcuBuiltInMode* builtInModes;
    const HcuBuiltInMode* tvModes;
    const HcuBuiltInMode* cvModes;
    const HcuBuiltInMode* cvCentredModes;
    decltype(&HcuFindTableEntry) findTableEntry;
    decltype(&HcuFindTvTiming) findTvTiming;
    decltype(&FindBuiltInTiming) findBuiltInTiming;
    decltype(&ListCvModes) listCvModes;
    decltype(&ListCvCentredModes) listCvCentredModes;
    decltype(&FindCvTiming) findCvTiming;
    decltype(&FindCvCentredTiming) findCvCentredTiming;
    decltype(&HcuGetBiosModeTiming) getBiosModeTiming;
    decltype(&HcuFitPanelTiming) fitPanelTiming;
    decltype(&HcuWriteFlatPanelRegisters) writeFlatPanelRegisters;
    decltype(&HcuRouteTmdsOutputs) routeTmdsOutputs;
    decltype(&HcuRouteLcdOutput) routeLcdOutput;
    decltype(&HcuRouteDacOutputs) routeDacOutputs;
    decltype(&HcuRouteCvOutput) routeCvOutput;
    decltype(&HcuRouteTvOutput) routeTvOutput;
    decltype(&HcuSetPanelScaler) setPanelScaler;
    // The mode set's pixel-format choice.
    decltype(&HcuPixelFormatCode) pixelFormatCode;
    // The panel-mode lookup and the display reselection after full-screen text mode.
    decltype(&HcuFindPanelMode) findPanelMode;
    decltype(&VslFullScreenReselect) fullScreenReselect;
    // Timing adjustments, the general mode set on a CRTC, requested clocks,
    // and the bandwidth bookkeeping shared with the display objects.
    decltype(&HcuSetAdjustmentTimings) setAdjustmentTimings;
    decltype(&HcuSetAdjustmentTimingsLt40) setAdjustmentTimingsLt40;
    decltype(&HcuSetModeGeneral) setModeGeneral;
    decltype(&HcuApplyRequestedClocks) applyRequestedClocks;
    decltype(&PowerDownPanelPll) powerDownPanelPll;
    decltype(&RescaleAvailableBandwidth) rescaleAvailableBandwidth;
    decltype(&RescaleForModeEntry) rescaleForModeEntry;
    decltype(&MemoryClockFits) memoryClockFits;
    decltype(&NeedsHighBandwidth) needsHighBandwidth;
    decltype(&ResetCounter) resetCounter;
    // The TV object's timing engine: the whole computation and the timing codes alone.
    decltype(&TvComputeTiming) tvComputeTiming;
    decltype(&TvBuildTimingCodes) tvBuildTimingCodes;
    // AVLib's services in the core.
    decltype(&CallAVLibService) callAVLibService;
    decltype(&GetAssociatedAvLibContext) getAssociatedAvLibContext;
    decltype(&ToggleWord) toggleWord;
};

}  // namespace hlxqm

extern "C" const hlxqm::MiniportTestHooks* HlxqmTestHooks();
