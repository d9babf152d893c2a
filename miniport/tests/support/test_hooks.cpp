// The test build's window onto the miniport's internals.
#include "miniport/tests/support/test_hooks.h"

#include "miniport/core/interrupt.h"
#include "miniport/displays/displays.h"

// Hands tests one table of pointers to the miniport's internal functions, its driver state and the
// scripted display layer, so that they act on the same copy the loaded library runs. C linkage
// keeps the symbol name unmangled, and default visibility exports it even if the build hides
// symbols.
extern "C" __attribute__((visibility("default"))) const hlxqm::MiniportTestHooks* HlxqmTestHooks() {
    using namespace hlxqm;
    // Initialisers match the struct's members by position, so a new entry must sit at the same
    // place in both lists. The four display enables are stored as untyped pointers, so a test
    // picks one by index and casts it back, as the TV fixture does with index 2.
    static MiniportTestHooks hooks{
        &Script(),
        IoctlTable(),
        kCodeCount,
        &Driver(),
        &CaptureRing,
        &CopyDefaultInstanceName,
        &WriteCmosByte,
        &GetDisplayObjectEnableList,
        &ReadRegistryValue,
        &CallVideoBios,
        &ReadBusConfig,
        &GetDeviceRegistryPath,
        &PostDisplayDriverMessage,
        {reinterpret_cast<const void*>(&CrtEnable), reinterpret_cast<const void*>(&LcdEnable),
         reinterpret_cast<const void*>(&TvEnable), reinterpret_cast<const void*>(&DfpEnable)},
        &HandleVslNotification,
        &GetAdapterResourceInfo,
        &MemoryConfigFlags,
        &SaveVslSettings,
        &FindCapability,
        &ApplyDisplaySwitch,
        &DetectChipFeatures,
        &GetHcuEnableList,
        &VslContextSize,
        &VslInitializeContext,
        &QuantiseLevel,
        &RefreshRateToCode,
        &RefreshRateFromCode,
        &GetBiosHdtvTable,
        &VslReserveOverlay,
        &VslReleaseOverlay,
        &VslIsOverlayReserved,
        &RecordLocalPool,
        &VslDetectDisplay,
        &VslReadDisplayEdid,
        &VslParseMonitorInfo,
        &VslIsModeInEdid,
        &VslCheckModeAgainstMonitorRange,
        &VslGetEdidDetailedTimings,
        &VslIsEdidStandardMode,
        &VslDisplaySupportsMode,
        &VslGetDisplayEdid,
        &VslGetEdidSupportBits,
        &VslBuildModeTable,
        &VslGetVideoModeList,
        &VslFindMode,
        &VslGetRegistryTiming,
    };
    // The table is static, so each call returns the same address and the caller must not free it.
    return &hooks;
}
