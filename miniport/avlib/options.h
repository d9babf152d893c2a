// AVLib's options: registry values under "AVLIB" of the device key, read
// once at start before any engine starts.
#pragma once

#include <cstdint>

struct AVLibContext;

// The settings in force. On-off options hold 1 for any non-zero value unless
// noted; the raw ones keep what the registry holds.
struct AvOptions {
    uint32_t outDebugRegistry;
    uint32_t bmFixOverride;            // 0x80000001 when on
    uint32_t useFrameForDescriptor;
    uint32_t useAVLibMemHandler;
    uint32_t useAgpMemForDescriptor;
    uint32_t useVidMemForDescriptor;
    uint32_t useSysMemForDescriptor;
    uint32_t useAgpMemForPhysicalList;
    uint32_t memcpyBM;
    uint32_t useAgpMemcpyForSpdif;
    uint32_t useAgpMemcpyForVidCap;    // 0x80000001, or 0x110001 from the VIA form
    uint32_t useGuiForVidDma;
    uint32_t v9WriteCombine;
    uint32_t useWidthAndPitchAlways;
    uint32_t noVipDuringModeChange;
    uint32_t noBusMasterOnSourceDestInVidMem;
    uint32_t forceOneField;            // raw
    uint32_t horMirror;                // raw
    char philipsEnumId[33];            // empty when absent
    uint32_t disableSwFlipFix;
};

// Sets the defaults, reads every option, applies "AVLibDuringInstall" and
// writes the report values when "OutDebugRegistry" is on.
void AvReadOptions(AVLibContext* ctx);
