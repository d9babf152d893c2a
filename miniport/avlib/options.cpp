// AVLib's options: registry values under "AVLIB" of the device key, read once
// at start before any engine starts, and the report values that show the
// settings in force when "OutDebugRegistry" is on.
#include "miniport/avlib/options.h"

#include <cstddef>
#include <cstring>

#include "miniport/avlib/context.h"
#include "miniport/avlib/frame.h"

namespace {

constexpr const char* kKey = "AVLIB";
constexpr uint32_t kOnStamp = 0x80000001u;
constexpr uint32_t kViaStamp = 0x110001u;
constexpr uint32_t kEnumIdBytes = 32;

// How a read value becomes the stored one.
enum class Store : uint8_t {
    OnOff,  // 1 for any non-zero value
    Stamp,  // kOnStamp for any non-zero value
    Raw,    // the value as it is
};

struct OptionRow {
    const char* name;
    uint32_t AvOptions::*field;
    uint32_t defaultValue;
    Store store;
};

// In the order they are read; "OutDebugRegistry" is read first, on its own.
constexpr OptionRow kOptions[] = {
    {"EnableBMFixOverride", &AvOptions::bmFixOverride, 0, Store::Stamp},
    {"EnableUseFrameForDescriptor", &AvOptions::useFrameForDescriptor, 0, Store::OnOff},
    {"EnableUseAVLibMemHandler", &AvOptions::useAVLibMemHandler, 1, Store::OnOff},
    {"EnableUseAGPMemForDescriptor", &AvOptions::useAgpMemForDescriptor, 1, Store::OnOff},
    {"EnableUseVidMemForDescriptor", &AvOptions::useVidMemForDescriptor, 0, Store::OnOff},
    {"EnableUseSysMemForDescriptor", &AvOptions::useSysMemForDescriptor, 1, Store::OnOff},
    {"EnableUseAGPMemForPhysicalList", &AvOptions::useAgpMemForPhysicalList, 1, Store::OnOff},
    {"EnableMemcpyBM", &AvOptions::memcpyBM, 0, Store::OnOff},
    {"EnableUseAGPMemcpyForSPDIF", &AvOptions::useAgpMemcpyForSpdif, 1, Store::OnOff},
    // "EnableUseAGPMemcpyForVidCap" and its VIA form are read between these rows.
    {"EnableUseGUIForVIDDMA", &AvOptions::useGuiForVidDma, 0, Store::OnOff},
    {"EnableV9WriteCombine", &AvOptions::v9WriteCombine, 0, Store::OnOff},
    {"EnableUseWidthAndPitchAlways", &AvOptions::useWidthAndPitchAlways, 0, Store::OnOff},
    {"EnableNoVIPDuringModeChange", &AvOptions::noVipDuringModeChange, 0, Store::OnOff},
    // "AVLibDuringInstall" is read here.
    {"EnablebNoBusMasterOnSourceDestInVidMem", &AvOptions::noBusMasterOnSourceDestInVidMem, 0, Store::OnOff},
    {"ForceOneField", &AvOptions::forceOneField, 0, Store::Raw},
    {"HorMirror", &AvOptions::horMirror, 0, Store::Raw},
    // "PhilipsEnumID" is read here.
    {"DisableSWFlipFix", &AvOptions::disableSwFlipFix, 0, Store::OnOff},
};
constexpr size_t kRowsBeforeVidCap = 9;
constexpr size_t kRowsBeforeDuringInstall = 13;
constexpr size_t kRowsBeforeEnumId = 16;

// The report values, in the order they are written. A null field writes the
// fixed value instead.
struct ReportRow {
    const char* name;
    uint32_t AvOptions::*field;
    uint32_t fixedValue;
};
constexpr ReportRow kReports[] = {
    {"ROBMFixOverrideEnabled", &AvOptions::bmFixOverride, 0},
    {"ROUseFrameForDescriptorEnabled", &AvOptions::useFrameForDescriptor, 0},
    {"ROUseNonInterruptDrivenBMEnabled", nullptr, 0},  // DMA is always interrupt-driven
    {"ROMemcpyBMEnabled", &AvOptions::memcpyBM, 0},
    {"ROUseAVLibMemHandlerEnabled", &AvOptions::useAVLibMemHandler, 0},
    {"ROUseAGPMemForDescriptorEnabled", &AvOptions::useAgpMemForDescriptor, 0},
    {"ROUseVidMemForDescriptorEnabled", &AvOptions::useVidMemForDescriptor, 0},
    {"ROUseSysMemForDescriptorEnabled", &AvOptions::useSysMemForDescriptor, 0},
    {"ROUseAGPMemForPhysicalListEnabled", &AvOptions::useAgpMemForPhysicalList, 0},
    {"ROUseAGPMemcpyForSPDIFEnabled", &AvOptions::useAgpMemcpyForSpdif, 0},
    {"ROUseAGPMemcpyForVidCapEnabled", &AvOptions::useAgpMemcpyForVidCap, 0},
    {"ROUseGUIForVIDDMAEnabled", &AvOptions::useGuiForVidDma, 0},
    {"ROV9WriteCombineFixDisabled", nullptr, 1},  // the write-combining fix stays off
    {"ROV9WriteCombineEnabled", &AvOptions::v9WriteCombine, 0},
    {"ROUseWidthAndPitchAlwaysEnabled", &AvOptions::useWidthAndPitchAlways, 0},
    {"RONoVIPDuringModeChangeEnabled", &AvOptions::noVipDuringModeChange, 0},
    {"RObNoBusMasterOnSourceDestInVidMemEnabled", &AvOptions::noBusMasterOnSourceDestInVidMem, 0},
};

uint32_t stored(Store store, uint32_t value) {
    switch (store) {
    case Store::OnOff: return value ? 1 : 0;
    case Store::Stamp: return value ? kOnStamp : 0;
    case Store::Raw: return value;
    }
    return value;
}

void readRow(AVLibContext* ctx, const OptionRow& row) {
    uint32_t value = 0;
    if (AvReadRegistryDword(ctx, kKey, row.name, &value)) ctx->options.*row.field = stored(row.store, value);
}

// The VIA form counts only when the plain option is absent.
void readVidCap(AVLibContext* ctx) {
    uint32_t value = 0;
    if (AvReadRegistryDword(ctx, kKey, "EnableUseAGPMemcpyForVidCap", &value)) {
        ctx->options.useAgpMemcpyForVidCap = value ? kOnStamp : 0;
        return;
    }
    if (AvReadRegistryDword(ctx, kKey, "EnableUseAGPMemcpyForVidCapVIAFix", &value))
        ctx->options.useAgpMemcpyForVidCap = value ? kViaStamp : 0;
}

// During installation a secondary adapter (or a library switched off) keeps
// its hands off the I2C bus; the value is one-shot.
void readDuringInstall(AVLibContext* ctx) {
    uint32_t value = 0;
    if (!AvReadRegistryDword(ctx, kKey, "AVLibDuringInstall", &value)) return;
    if (value && (ctx->featureFlags & (kAvSecondary | kAvOffAll))) ctx->featureFlags |= kAvOffI2c;
    AvWriteRegistryDword(ctx, kKey, "AVLibDuringInstall", 0);
}

void readEnumId(AVLibContext* ctx) {
    char text[2 * kEnumIdBytes] = {};
    uint32_t size = sizeof(text);
    if (!AvReadRegistry(ctx, kKey, "PhilipsEnumID", text, &size, true)) return;
    if (size > kEnumIdBytes) size = kEnumIdBytes;
    std::memcpy(ctx->options.philipsEnumId, text, size);
    ctx->options.philipsEnumId[size] = 0;
}

void writeReports(AVLibContext* ctx) {
    for (const ReportRow& row : kReports)
        AvWriteRegistryDword(ctx, kKey, row.name, row.field ? ctx->options.*row.field : row.fixedValue);
    AvWriteRegistryDword(ctx, kKey, "ROLocalVideoSize", ctx->localMemorySize);
}

}  // namespace

void AvReadOptions(AVLibContext* ctx) {
    AvOptions& o = ctx->options;
    o = AvOptions{};
    for (const OptionRow& row : kOptions) o.*row.field = row.defaultValue;
    uint32_t value = 0;
    if (AvReadRegistryDword(ctx, kKey, "OutDebugRegistry", &value)) o.outDebugRegistry = value ? 1 : 0;
    for (size_t i = 0; i < sizeof(kOptions) / sizeof(kOptions[0]); ++i) {
        if (i == kRowsBeforeVidCap) readVidCap(ctx);
        if (i == kRowsBeforeDuringInstall) readDuringInstall(ctx);
        if (i == kRowsBeforeEnumId) readEnumId(ctx);
        readRow(ctx, kOptions[i]);
    }
    if (o.outDebugRegistry) writeReports(ctx);
}
