// VSL context sizing and initialisation: the HVSL, the rule words, the
// controller and display objects the miniport's enable lists name.
#include <cstring>

#include "miniport/hcu/pll.h"
#include "miniport/vsl/context.h"
#include "miniport/vsl/display_adjustments.h"
#include "miniport/vsl/display_mapping.h"
#include "miniport/vsl/controller_glue.h"
#include "miniport/vsl/display_output.h"
#include "miniport/vsl/display_records.h"
#include "miniport/vsl/gamma.h"
#include "miniport/vsl/overlay_adjustments.h"
#include "miniport/vsl/power_states.h"
#include "miniport/vsl/mode_set.h"
#include "miniport/vsl/mode_table.h"

namespace hlxqm {

namespace {

constexpr char kBanner[] = "[KVL LIB=VSL.LIB,73.11]";
constexpr uint32_t kSiblingBit = 0x200;
constexpr uint32_t kReloadModeAdjustments = 0x200;  // display flag

// The object records hold pointers; the caller packs the blocks behind an
// HVSL whose size is not a multiple of 8, so each record starts at the
// block's first 8-byte boundary (the records leave room for that).
constexpr uint32_t kRecordAlignment = 8;
static_assert(sizeof(HcuContext) + kRecordAlignment <= kVslControllerBlock);
// Each display's operation table lies in the tail of its own block: the
// objects use only the block's leading part (the TV object, the largest,
// about a thousand bytes), and the HVSL has no room for seven native tables.
constexpr uint32_t kDisplayTableOffset =
    (kVslDisplayBlock - kRecordAlignment - sizeof(VslDisplayObject)) & ~(kRecordAlignment - 1);
static_assert(sizeof(DisplayContext) <= kDisplayTableOffset);
static_assert(kDisplayTableOffset >= 1024);

void fillObjectAdapter(Hvsl* h) {
    const AdapterResourceRecord& a = h->adapter;
    HcuAdapterRecord& o = h->objectAdapter;
    o = HcuAdapterRecord{};
    o.chipFamily = a.chipFamily;
    o.deviceId = a.deviceId & 0xFFFF;
    o.revision = a.stepping;
    o.memorySize = a.memorySize;
    o.flags = a.flags;
    o.registers = a.registers;
    o.rom = a.romImage;
    o.romLength = a.romLength;
    o.biosTable = a.biosTable;
    o.memoryBusWidth = a.memoryBusWidth;
    o.memoryType = a.memoryType;
    // The PLLs' crystal is the one the BIOS PLL block names (0 without one).
    HcuPllBlock block{};
    HcuReadPllBlock(&o, &block);
    o.referenceFrequency = block.referenceFrequency;
}

// The next display block and table, zeroed and stamped; false when all seven are used.
bool nextDisplaySlot(Hvsl* h, DisplayContext** context, VslDisplayObject** table) {
    if (h->displayCount >= kMaxDisplays) return false;
    // A block shorter than the size asked for would put the table past its end.
    uint32_t entry = kControllerBlocks + h->displayCount;
    if (entry < h->memoryList.count && h->memoryList.entries[entry].size < kVslDisplayBlock) return false;
    auto* block = static_cast<DisplayContext*>(VslObjectBlock(h, kControllerBlocks + h->displayCount));
    if (block == nullptr) return false;
    *context = block;
    *table = reinterpret_cast<VslDisplayObject*>(reinterpret_cast<uint8_t*>(block) + kDisplayTableOffset);
    **table = VslDisplayObject{};
    (*table)->Size = kDisplayObjectStamp;
    return true;
}

void addDisplay(Hvsl* h, DisplayContext* context, VslDisplayObject* table) {
    VslDisplayRecord& d = h->displays[h->displayCount];
    d = VslDisplayRecord{};
    d.index = h->displayCount++;
    d.controller = kNoController;
    d.object = table;
    d.context = context;
    d.powerState = 1;
    d.defaultRefresh = table->DefaultRefreshRate;
    if (table->ConnectedAtEnable) {
        d.adjustments[kCurrentRefreshWord] = table->DefaultRefreshRate;
        d.flags = (d.flags | dspflag::kActive) & ~(dspflag::kAlternateRefresh | dspflag::kAlternateAllowed);
    }
    VslApplyAdjustmentRules(h, table);
    VslRefreshDisplayInfo(h, &d);
    VslReadDisplayRestrictedList(h, &d);
    VslRestoreDeviceData(h, &d);
    VslGetAdjustmentRanges(h, &d, 0, (1u << kAdjustmentCount) - 1);
    d.flags |= kReloadModeAdjustments;
}

// One display-object enable function, then its siblings while the table it
// filled offers one.
void enableDisplayObject(Hvsl* h, DisplayEnableFn enable) {
    DisplayContext* context = nullptr;
    VslDisplayObject* table = nullptr;
    if (!nextDisplaySlot(h, &context, &table) || enable(h->device, context, &h->objectAdapter, table) == 0) return;
    addDisplay(h, context, table);
    while ((table->DisplayOperationMask & kSiblingBit) && table->EnableSibling) {
        DisplayContext* next = nullptr;
        VslDisplayObject* nextTable = nullptr;
        if (!nextDisplaySlot(h, &next, &nextTable)) return;
        if (table->EnableSibling(h->device, next, context, &h->objectAdapter, nextTable) == 0) return;
        addDisplay(h, next, nextTable);
        context = next;
        table = nextTable;
    }
}

// Displays sharing an output resource: each keeps only the types of other
// present displays that also share one.
void resolveExclusiveTypes(Hvsl* h) {
    uint32_t shared[kMaxDisplays] = {};
    for (uint32_t i = 0; i < h->displayCount; ++i) {
        const VslDisplayObject* o = h->displays[i].object;
        if (!(o->DisplayProperties & dprop::kExclusiveValid)) continue;
        for (uint32_t j = 0; j < h->displayCount; ++j) {
            const VslDisplayObject* other = h->displays[j].object;
            if (j != i && (other->DisplayProperties & dprop::kExclusiveValid) &&
                (other->DisplayType & o->ExclusiveDisplayTypes))
                shared[i] |= other->DisplayType;
        }
    }
    for (uint32_t i = 0; i < h->displayCount; ++i)
        if (h->displays[i].object->DisplayProperties & dprop::kExclusiveValid)
            h->displays[i].object->ExclusiveDisplayTypes = shared[i];
}

}  // namespace

// A panel whose native rate lies below 60 Hz cannot share a controller with a CRT.
void VslApplyLcdRefreshRule(Hvsl* h) {
    for (uint32_t i = 0; i < h->displayCount; ++i) {
        const VslDisplayObject* o = h->displays[i].object;
        if ((o->DisplayType & dtype::kAll) == dtype::kLcd && o->DefaultRefreshRate >= 1 && o->DefaultRefreshRate <= 59)
            h->rules1 |= vslrule::kNoCrtAndLcdOnSameController1;
    }
}

uint32_t VslContextSize(uint32_t* hvslSize, VslMemoryRequirements* list) {
    if (hvslSize) *hvslSize = kHvslSize;
    if (list) {
        list->count = kControllerBlocks + kDisplayBlocks;
        for (uint32_t i = 0; i < 9; ++i)
            list->entries[i] = {i < kControllerBlocks ? kVslControllerBlock : kVslDisplayBlock, 0};
    }
    return kHvslSize + kControllerBlocks * kVslControllerBlock + kDisplayBlocks * kVslDisplayBlock;
}

uint32_t VslInitializeContext(const VslInitArgs* args) {
    if (args == nullptr || args->hvsl == nullptr || args->requirements == nullptr) return 0;
    auto* h = static_cast<Hvsl*>(args->hvsl);
    std::memset(h, 0, kHvslSize);
    h->size = kHvslSize;
    h->enabledInstances = args->instanceHint;
    h->banner = kBanner;
    h->device = static_cast<LibraryCell*>(args->deviceHandle);
    h->memoryList = *args->requirements;
    h->stateFlags = vslstate::kNoModeSetYet;
    h->modeTable = h->modeStorage;

    GetAdapterResourceInfo(h->device, &h->adapter);
    fillObjectAdapter(h);
    VslReadRules(h);
    VslReadOptions(h);
    VslReadManufacturerFix(h);

    uint32_t hcuCount = 0, displayCount = 0;
    const HcuEnableFn* hcu = GetHcuEnableList(h->device, &hcuCount);
    if (hcu == nullptr || hcuCount == 0) return 0;
    const DisplayEnableFn* displays = GetDisplayObjectEnableList(h->device, &displayCount);
    if (displays == nullptr || displayCount == 0) return 0;

    h->frameBufferSize = h->frameBufferSizeForViews = h->adapter.memorySize;
    if (h->frameBufferSize == 0) return 0;

    for (uint32_t i = 0; i < hcuCount && h->controllerCount < kMaxControllers; ++i)
        VslEnableControllerObject(h, hcu[i]);
    if (h->controllerCount == 0) return 0;

    for (uint32_t i = 0; i < displayCount && h->displayCount < kMaxDisplays; ++i) enableDisplayObject(h, displays[i]);
    resolveExclusiveTypes(h);
    if (h->displayCount == 0) {
        // Released last first.
        while (h->controllerObjectCount > 0)
            VslDisableControllerObject(h, &h->controllerObjects[--h->controllerObjectCount]);
        return 0;
    }

    VslInitTmdsOptions(h);
    VslInitEcodrive(h);
    VslInitOverlayAdjustments(h);
    for (uint32_t instance = 0; instance < kMaxInstances; ++instance) VslLoadDriverGamma(h, instance);
    h->dpmsState = 1;
    VslBuildModeTable(h);
    for (uint32_t i = 0; i < h->displayCount; ++i) {
        const VslDisplayObject* o = h->displays[i].object;
        if (o->ConnectedAtEnable) h->bootMask |= 1u << i;
        h->displayTypes |= o->DisplayType & dtype::kAll;
    }
    h->connectedMask = VslDetectDisplays(h);
    VslUpdateBiosDisplayState(h, VslTypesOfDisplays(h, h->connectedMask), 0);
    VslApplyLcdRefreshRule(h);
    // What the controller object saw lit at boot replaces what the display
    // objects reported; with neither, the connected displays count.
    VslQueryBootDisplays(h);
    if (h->bootMask == 0) h->bootMask = h->connectedMask;
    for (uint32_t i = 0; i < h->displayCount; ++i)
        if (h->connectedMask & (1u << i)) h->displays[i].flags |= dspflag::kRecordLargestMode;
    for (auto& instance : h->instances) instance.defaultModeSet = 0;
    for (auto& controller : h->controllers) controller.flags &= ~ctlflag::kInUse;

    h->enabledInstances = 0;
    h->bandwidthCheck = (h->rules1 & vslrule::kDisableBandwidth1) ? 0 : 1;
    h->hTimeCheck = (h->rules1 & vslrule::kDisableHTime1) ? 0 : 1;
    std::memset(h->streamTable, 0, sizeof(h->streamTable));
    return 1;
}

// After a resume the displays may have changed while the adapter slept: with
// resume support on, detect and select again as if `instances` were enabled.
uint32_t VslRedetectDisplays(Hvsl* h, uint32_t instances) {
    if (h == nullptr || !(h->rules2 & vslrule::kEnableResumeSupport2)) return 0;
    h->stateFlags |= vslstate::kResumeRedetected;
    const uint32_t enabled = h->enabledInstances;
    h->enabledInstances = instances;
    VslFullRedetect(h);
    h->enabledInstances = enabled;
    return 0;
}

}  // namespace hlxqm
