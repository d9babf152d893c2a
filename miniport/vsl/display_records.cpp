// Display records: monitor data at creation, detection and the limits
// recomputed when a display's identity changes.
#include "miniport/vsl/display_records.h"

#include <cstdio>
#include <cstring>

#include "miniport/vsl/ddc.h"
#include "miniport/vsl/edid.h"

namespace hlxqm {

namespace {

constexpr uint32_t kRestrictedReadBytes = 320;
constexpr uint32_t kRuleNoDetection3 = 0x1;

struct TypeSuffix {
    uint32_t type;
    const char* suffix;
};
constexpr TypeSuffix kSuffixes[] = {
    {dtype::kCrt, "_CRT"}, {dtype::kLcd, "_LCD"},         {dtype::kTv, "_TV"},  {dtype::kDfp, "_DFP"},
    {dtype::kCrt2, "_CRT2NDDAC"}, {dtype::kDfpx, "_DFPEXTTMDS"}, {dtype::kCv, "_CV"},
};

}  // namespace

const char* VslDisplayTypeSuffix(uint32_t type) {
    for (const TypeSuffix& s : kSuffixes)
        if (s.type == type) return s.suffix;
    return "";
}

void VslRefreshDisplayInfo(Hvsl* h, VslDisplayRecord* d) {
    constexpr uint32_t kMonitorData = 0x20, kOverride = 0x800, kOsEdidMatch = 0x2000;
    d->flags &= ~(kMonitorData | dspflag::kEdidParsed | kOverride | kOsEdidMatch);
    if (d->flags & dspflag::kEdidFixed) return;
    d->edid = EdidRecord{};
    d->monitor = VslMonitorInfo{};
    if (VslReadDisplayEdid(h, d, &d->edid) && VslParseMonitorInfo(h, &d->edid, &d->monitor))
        d->flags |= (d->object->DisplayProperties & dprop::kFixedEdid) ? dspflag::kEdidFixed : dspflag::kEdidParsed;
    // The operating system's and the registry's monitor records are not built yet.
}

void VslReadDisplayRestrictedList(Hvsl* h, VslDisplayRecord* d) {
    char name[64];
    std::snprintf(name, sizeof(name), "VSL%sRestrictedModesBCD", VslDisplayTypeSuffix(d->object->DisplayType));
    uint8_t list[kRestrictedReadBytes] = {};
    uint32_t size = sizeof(list);
    d->restrictedLength = 0;
    if (ReadRegistryValue(h->device, name, list, &size) != 1) return;
    d->restrictedLength = size < sizeof(d->restricted) ? size : sizeof(d->restricted);
    std::memcpy(d->restricted, list, d->restrictedLength);
}

// Driving an inactive display's output for the test is not built yet: the test runs as it stands.
uint32_t VslRedetectDisplay(Hvsl* h, VslDisplayRecord* d) {
    uint32_t connected = (h->rules3 & kRuleNoDetection3) ? 1 : VslDetectDisplay(h, d);
    if (d->object->ConnectedAtEnable) {
        d->flags &= ~dspflag::kActive;
        d->object->ConnectedAtEnable = 0;
    }
    if (connected) d->flags |= dspflag::kConnected;
    else d->flags &= ~dspflag::kConnected;
    return connected;
}

uint32_t VslDetectDisplays(Hvsl* h) {
    if (h->stateFlags & vslstate::kSharedTable) return h->connectedMask;
    uint32_t mask = 0;
    h->detectedMask = 0;
    for (uint32_t i = 0; i < h->displayCount; ++i) {
        VslDisplayRecord& d = h->displays[i];
        const VslDisplayObject* o = d.object;
        bool was = d.flags & dspflag::kConnected;
        bool now = VslRedetectDisplay(h, &d);
        if (was != now) {
            h->stateFlags |= vslstate::kWriteLastConnected | vslstate::kRecomputeLimits;
            if (now) VslRefreshDisplayInfo(h, &d);
            else d.flags &= ~(dspflag::kEdidParsed | dspflag::kEdidFixed);
        }
        if ((o->DisplayAdjustmentMask & adjmask::kInitializeDevice) && o->InitializeDevice &&
            (d.flags & (dspflag::kEdidParsed | dspflag::kEdidFixed)))
            o->InitializeDevice(d.context);
        if (!now) continue;
        mask |= 1u << i;
        if ((o->DisplayAdjustmentMask & adjmask::kQueryHotplug) && o->QueryHotplug && o->QueryHotplug(d.context))
            h->detectedMask |= 1u << i;
    }
    h->connectedMask = mask;
    // The operating system's monitor record of the first CRT is not built yet.
    VslRecomputeDisplayLimits(h);
    if (!(h->rules1 & vslrule::kDontShareModeTable1)) ShareModeTableWithSecondary(h->device, h->modeTable, mask);
    return mask;
}

void VslRecomputeDisplayLimits(Hvsl* h) {
    if (!(h->stateFlags & vslstate::kRecomputeLimits)) return;
    for (uint32_t i = 0; i < h->displayCount; ++i) h->displays[i].largestMode = VslModeRecord{};
    VslComputeModeDisplayMasks(h);
    // Panel sizes for the controllers are not built yet.
    h->stateFlags &= ~vslstate::kRecomputeLimits;
}

uint32_t VslSameEdid(const EdidRecord* a, const EdidRecord* b) {
    return a->version == b->version && a->length != 0 && a->length == b->length &&
           a->length <= sizeof(a->bytes) && std::memcmp(a->bytes, b->bytes, a->length) == 0;
}

}  // namespace hlxqm
