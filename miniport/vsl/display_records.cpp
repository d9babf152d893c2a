// Display records: monitor data at creation, detection and the limits
// recomputed when a display's identity changes.
#include "miniport/vsl/display_records.h"

#include <cstdio>
#include <cstring>

#include "miniport/vsl/ddc.h"
#include "miniport/vsl/display_mapping.h"
#include "miniport/vsl/display_output.h"
#include "miniport/vsl/edid.h"
#include "miniport/vsl/mode_set.h"
#include "miniport/vsl/power_states.h"

namespace hlxqm {

namespace {

// Keeps the display records in step with the displays connected: it tests connections, reads
// identification blocks and monitor records, and redoes the limits that depend on them.
// VslDetectDisplays is the main path: it tests a display, refreshes its data when it has just been
// connected, and raises kRecomputeLimits, which VslRecomputeDisplayLimits consumes before the mode
// table is shared. Monitor data comes from the display's own block, the operating system's record
// and the registry, and the flags word says what was found. Testing an inactive display can
// reprogram a controller for a moment.
constexpr uint32_t kRestrictedReadBytes = 320;
constexpr uint32_t kFixedPanelTypes = dtype::kLcd | dtype::kDfp | dtype::kDfpx;
// Component-video adapter control: its address and format, a new format, the extra feature.
constexpr uint32_t kAdapterGetAddress = 1, kAdapterSetFormat = 4, kAdapterGetFormat = 5, kAdapterSetFeature = 8;
// The object takes a saved format whatever adapter saved it.
constexpr uint32_t kAnyAdapterFeature = 0x8;
constexpr uint32_t kRuleNoDetection3 = 0x1;
constexpr uint32_t kRuleRestrictUnknownMonitor1 = 0x10, kRuleMatchEdidsFirst3 = 0x400;
// Bits of VslDisplayRecord::flags, kept in the same word as the dspflag values, so a new bit must
// be free in both sets.
constexpr uint32_t kMonitorData = 0x20, kOverride = 0x800, kOsEdidMatch = 0x2000, kNoOsMonitor = 0x8000,
                   kOsRanges = 0x10000;
constexpr uint32_t kMonitorRecordBytes = 772;
// The operating system's record ends with an identification block.
constexpr uint32_t kOsEdidOffset = kMonitorRecordBytes - sizeof(EdidRecord);
// Registry records: four-word timing entries from word 9, at most 30.
constexpr uint32_t kFirstEntryWord = 9, kMaxEntries = 30;

uint32_t recordWord(const uint8_t* record, uint32_t word) {
    uint32_t w = 0;
    std::memcpy(&w, record + 4 * word, 4);
    return w;
}

// What an operating-system record says of the display: the flags it earns.
uint32_t osRecordFlags(const Hvsl* h, const VslDisplayRecord* d, const uint8_t* record) {
    // With the rule off or no parsed block there is nothing to compare, and the record counts as
    // matching.
    bool match = true;
    if ((h->rules3 & kRuleMatchEdidsFirst3) && (d->flags & dspflag::kEdidParsed)) {
        EdidRecord os{};
        std::memcpy(&os, record + kOsEdidOffset, sizeof(os));
        match = VslSameEdid(&os, &d->edid);
    }
    // A record with word 5 set is taken whole or not at all: a mismatch earns no flag. One without
    // it earns kMonitorData even on a mismatch, and the ranges only when it matches and words 0 to
    // 2 are nonzero.
    if (recordWord(record, 5) != 0) return match ? (kOsRanges | kOsEdidMatch | kMonitorData) : 0;
    uint32_t flags = kMonitorData;
    if (recordWord(record, 0) && recordWord(record, 1) && recordWord(record, 2) && match) flags |= kOsRanges;
    return flags;
}

bool hasMonitorInfo(const VslDisplayObject* o) {
    return (o->DisplayAdjustmentMask & adjmask::kMonitorInfo) && o->GetMonitorInfo;
}

// The registry's monitor record: "_Info", else the installation's record when it is a sound one.
bool readRegistryMonitorRecord(Hvsl* h, VslDisplayRecord* d) {
    char name[128];
    uint8_t record[kMonitorRecordBytes] = {};
    uint32_t size = sizeof(record);
    std::snprintf(name, sizeof(name), "VSL%s_Info", d->object->DisplayObjectName ? d->object->DisplayObjectName : "");
    if (ReadRegistryValue(h->device, name, record, &size) == 1 && size == sizeof(record)) {
        std::memcpy(d->registryMonitorRecord, record, sizeof(record));
        return true;
    }
    constexpr uint32_t kInfSuffixTypes = dtype::kCrt | dtype::kLcd | dtype::kTv | dtype::kDfp;
    const uint32_t type = d->object->DisplayType;
    std::snprintf(name, sizeof(name), "VSL%s_INFRegInfo", (type & kInfSuffixTypes) ? VslDisplayTypeSuffix(type) : "");
    std::memset(record, 0, sizeof(record));
    size = sizeof(record);
    if (ReadRegistryValue(h->device, name, record, &size) != 1) return false;
    // This value may be shorter than the record; a 600-byte one gets its last 172 bytes cleared
    // before the checks.
    if (size < sizeof(record)) std::memset(record + size, 0, sizeof(record) - size);
    if (!VslValidateMonitorRecord(record)) return false;
    std::memcpy(d->registryMonitorRecord, record, sizeof(record));
    return true;
}

struct TypeSuffix {
    uint32_t type;
    const char* suffix;
};
// The suffixes become part of registry value names, so changing one loses the values saved under
// it.
constexpr TypeSuffix kSuffixes[] = {
    {dtype::kCrt, "_CRT"}, {dtype::kLcd, "_LCD"},         {dtype::kTv, "_TV"},  {dtype::kDfp, "_DFP"},
    {dtype::kCrt2, "_CRT2NDDAC"}, {dtype::kDfpx, "_DFPEXTTMDS"}, {dtype::kCv, "_CV"},
};


// An active display that is powered down is powered up for the test only.
uint32_t testActive(Hvsl* h, VslDisplayRecord* d) {
    const VslDisplayObject* o = d->object;
    const bool wake = (d->flags & dspflag::kPoweredDown) && (o->DisplayAdjustmentMask & adjmask::kSetPowerState) &&
                      o->SetPowerState;
    // kPoweredDown stays set throughout, and the saved powerState is put back whatever the test
    // says.
    if (wake) o->SetPowerState(d->context, 1);
    uint32_t connected = VslDetectDisplay(h, d);
    if (wake) o->SetPowerState(d->context, d->powerState);
    return connected;
}

uint32_t highestController(const Hvsl* h, bool active) {
    for (uint32_t c = h->controllerCount; c-- > 0;)
        if (((h->controllers[c].flags & ctlflag::kInUse) != 0) == active) return c;
    return kNoController;
}

// An inactive display is driven for the test: by a free controller alone, or
// added for a moment to a busy controller whose mode it can show.
uint32_t testInactive(Hvsl* h, VslDisplayRecord* d) {
    const uint32_t bit = 1u << d->index;
    const uint32_t free = highestController(h, false);
    if (free != kNoController) {
        VslControllerRecord& c = h->controllers[free];
        VslModeRecord mode{0, 640, 480, 8, 60};
        uint32_t offset = 0, pitch = 640;
        // The free controller borrows depth, surface offset and pitch from a busy one. With none
        // busy it uses 8 bits per pixel, offset 0 and pitch 640.
        const uint32_t busy = highestController(h, true);
        if (busy != kNoController) {
            const VslControllerRecord& b = h->controllers[busy];
            mode.bitsPerPixel = b.currentMode.bitsPerPixel ? b.currentMode.bitsPerPixel : 8;
            offset = b.surfaceOffset;
            pitch = b.pitch ? b.pitch : 640;
        }
        VslProgramController(h, &mode, &c, bit, offset, pitch);
        uint32_t connected = VslDetectDisplay(h, d);
        // The display is taken off the controller before the controller is released and blanked.
        VslProgramController(h, &mode, &c, 0, offset, pitch);
        VslReleaseController(h, &c);
        VslBlankController(h, &c);
        return connected;
    }
    for (uint32_t i = 0; i < h->controllerCount; ++i) {
        VslControllerRecord& c = h->controllers[i];
        VslModeRecord mode = c.currentMode;
        if (mode.width == 0) mode = VslModeRecord{0, 640, 480, 8, 60};
        // This question has an effect of its own: VslDisplaySupportsMode raises d->largestMode
        // when the display accepts the mode.
        if (!VslDisplaySupportsMode(h, d, &mode, i)) continue;
        const uint32_t old = c.displays;
        const bool tvThere = VslTypesOfDisplays(h, old) & dtype::kTv;
        // The controller keeps showing what it shows now.
        HcuDisplayOffsetRecord where{};
        if (c.ops->GetDisplayOffset) c.ops->GetDisplayOffset(c.handle, i, nullptr, &where);
        const uint32_t offset = where.offset;
        VslReleaseController(h, &c);
        // A television already on the controller makes way for the test; otherwise the displays
        // there are kept and this one is added. With displays 0x1 and this bit 0x4 the mask is
        // 0x5, or just 0x4 where a television was.
        VslProgramController(h, &mode, &c, tvThere ? bit : (old | bit), offset, c.pitch);
        uint32_t connected = VslDetectDisplay(h, d);
        VslReleaseController(h, &c);
        VslProgramController(h, &mode, &c, old, offset, c.pitch);
        VslDisableDisplayOutput(h, d);
        return connected;
    }
    return VslDetectDisplay(h, d);
}

}  // namespace

const char* VslDisplayTypeSuffix(uint32_t type) {
    for (const TypeSuffix& s : kSuffixes)
        if (s.type == type) return s.suffix;
    return "";
}

void VslRefreshDisplayInfo(Hvsl* h, VslDisplayRecord* d) {
    d->flags &= ~(kMonitorData | dspflag::kEdidParsed | kOverride | kOsEdidMatch);
    // A fixed block read once is kept together with its summary; other displays lose both here, so
    // a failed read leaves an empty identity.
    if (!(d->flags & dspflag::kEdidFixed)) {
        d->edid = EdidRecord{};
        d->monitor = VslMonitorInfo{};
        if (VslReadDisplayEdid(h, d, &d->edid) && VslParseMonitorInfo(h, &d->edid, &d->monitor))
            d->flags |= (d->object->DisplayProperties & dprop::kFixedEdid) ? dspflag::kEdidFixed : dspflag::kEdidParsed;
    }
    const VslDisplayObject* o = d->object;
    // This follows the block read because osRecordFlags compares the record with d->edid when
    // kEdidParsed is set.
    if (hasMonitorInfo(o)) {
        std::memset(d->osMonitorRecord, 0, sizeof(d->osMonitorRecord));
        if (o->GetMonitorInfo(d->context, d->osMonitorRecord)) d->flags |= osRecordFlags(h, d, d->osMonitorRecord);
        else if (!(h->rules1 & kRuleRestrictUnknownMonitor1)) d->flags |= kNoOsMonitor;
    }
    if (!readRegistryMonitorRecord(h, d)) return;
    if (recordWord(d->registryMonitorRecord, 5) != 0) d->flags |= kOverride;
    d->flags |= kMonitorData;
}

uint32_t VslRefreshMonitorRecord(Hvsl* h, VslDisplayRecord* d) {
    const VslDisplayObject* o = d->object;
    if (!hasMonitorInfo(o)) return 0;
    uint8_t record[kMonitorRecordBytes] = {};
    if (o->GetMonitorInfo(d->context, record)) {
        // An unchanged record keeps its flags and reports no change, which spares
        // VslDetectDisplays a recomputation of the limits.
        if (std::memcmp(record, d->osMonitorRecord, sizeof(record)) == 0) return 0;
        std::memcpy(d->osMonitorRecord, record, sizeof(record));
        d->flags &= ~(kOsRanges | kOsEdidMatch | kNoOsMonitor);
        d->flags |= osRecordFlags(h, d, record) | kMonitorData;
        return 1;
    }
    // The loss of the record is reported once; kNoOsMonitor then keeps later calls quiet until a
    // record returns.
    if (d->flags & kNoOsMonitor) return 0;
    std::memset(d->osMonitorRecord, 0, sizeof(d->osMonitorRecord));
    d->flags &= ~(kOsRanges | kMonitorData);
    d->flags |= kNoOsMonitor;
    return 1;
}

uint32_t VslValidateMonitorRecord(const uint8_t* record) {
    constexpr uint32_t kRequired[] = {0, 1, 2, 5, 6, 8};
    for (uint32_t w : kRequired)
        if (recordWord(record, w) == 0) return 0;
    uint32_t entries = 0;
    for (uint32_t e = 0; e < kMaxEntries; ++e) {
        const uint32_t at = kFirstEntryWord + 4 * e;
        if (recordWord(record, at) == 0 || recordWord(record, at + 1) == 0) break;
        // An entry uses the word before it too: entry 0 reads words 8 to 10, and entry 1 words 12
        // to 14. The record fails when both values pass words 0 and 1. With those at 1024 and 768,
        // an entry of 1280 and 1024 fails it, while 1280 and 768 is let through.
        if (recordWord(record, at) > recordWord(record, 1) && recordWord(record, at - 1) > recordWord(record, 0))
            return 0;
        ++entries;
        // This word is the next entry's leading value, so 0 ends the list.
        if (recordWord(record, at + 3) == 0) break;
    }
    return entries > 0;
}

void VslReadDisplayRestrictedList(Hvsl* h, VslDisplayRecord* d) {
    char name[64];
    std::snprintf(name, sizeof(name), "VSL%sRestrictedModesBCD", VslDisplayTypeSuffix(d->object->DisplayType));
    uint8_t list[kRestrictedReadBytes] = {};
    uint32_t size = sizeof(list);
    d->restrictedLength = 0;
    if (ReadRegistryValue(h->device, name, list, &size) != 1) return;
    // A longer value is cut to what the record holds. The length was set to 0 before the read, so
    // a failed read leaves no list.
    d->restrictedLength = size < sizeof(d->restricted) ? size : sizeof(d->restricted);
    std::memcpy(d->restricted, list, d->restrictedLength);
}

uint32_t VslRedetectDisplay(Hvsl* h, VslDisplayRecord* d) {
    uint32_t connected = 0;
    if (h->rules3 & kRuleNoDetection3) connected = 1;
    else if (!(d->object->DisplayProperties & dprop::kDriveForDetection)) connected = VslDetectDisplay(h, d);
    else if (d->flags & dspflag::kActive) connected = testActive(h, d);
    else connected = testInactive(h, d);
    // A one-time mark. It is used up after the test, since the choice between testActive and
    // testInactive above still needs kActive.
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
        // Taken before VslRedetectDisplay, which rewrites the flag.
        bool was = d.flags & dspflag::kConnected;
        bool now = VslRedetectDisplay(h, &d);
        if (was != now) {
            h->stateFlags |= vslstate::kWriteLastConnected | vslstate::kRecomputeLimits;
            if (now) VslRefreshDisplayInfo(h, &d);
            else d.flags &= ~(dspflag::kEdidParsed | dspflag::kEdidFixed);
        }
        if ((o->DisplayAdjustmentMask & adjmask::kInitializeDevice) && o->InitializeDevice &&
            (d.flags & (dspflag::kEdidParsed | dspflag::kEdidFixed)))
            o->InitializeDevice(d.context, d.edid);
        if (!now) continue;
        mask |= 1u << i;
        if ((o->DisplayAdjustmentMask & adjmask::kQueryHotplug) && o->QueryHotplug && o->QueryHotplug(d.context))
            h->detectedMask |= 1u << i;
    }
    h->connectedMask = mask;
    for (uint32_t i = 0; i < h->displayCount; ++i) {
        if (!(h->displays[i].object->DisplayType & dtype::kCrt)) continue;
        if (VslRefreshMonitorRecord(h, &h->displays[i])) h->stateFlags |= vslstate::kRecomputeLimits;
        break;
    }
    // Runs before the sharing, so that the table is shared with its new display masks.
    VslRecomputeDisplayLimits(h);
    VslShareModeTable(h, mask);
    return mask;
}

void VslRecomputeDisplayLimits(Hvsl* h) {
    if (!(h->stateFlags & vslstate::kRecomputeLimits)) return;
    // VslDisplaySupportsMode only raises these sizes, so without the reset a 1024 x 768 display
    // replacing a 1600 x 1200 one would keep the larger size.
    for (uint32_t i = 0; i < h->displayCount; ++i) h->displays[i].largestMode = VslModeRecord{};
    VslComputeModeDisplayMasks(h);
    // The controllers scale to each fixed panel's own size.
    for (uint32_t i = 0; i < h->displayCount; ++i) {
        const VslDisplayRecord& d = h->displays[i];
        const uint32_t type = d.object->DisplayType & kFixedPanelTypes;
        if (type != 0 && d.largestMode.width != 0 && d.largestMode.height != 0)
            VslSetPanelSize(h, d.largestMode.width, d.largestMode.height, type);
    }
    h->stateFlags &= ~vslstate::kRecomputeLimits;
}

void VslRestoreDeviceData(Hvsl* h, VslDisplayRecord* d) {
    const VslDisplayObject* o = d->object;
    if (!(o->DisplayOperationMask & dispop::kDongleControl) || o->DongleControl == nullptr) return;
    // One byte travels both ways: it carries the value in, and after the call it holds the answer
    // for the two get operations.
    auto control = [&](uint32_t operation, uint32_t value) {
        uint32_t request[2] = {1, operation};
        uint8_t byte = static_cast<uint8_t>(value);
        o->DongleControl(d->context, request, &byte);
        return byte;
    };
    d->adapterFormat = control(kAdapterGetFormat, 0);
    d->adapterAddress = control(kAdapterGetAddress, 0);
    char name[64];
    std::snprintf(name, sizeof(name), "VSL%sDeviceData", VslDisplayTypeSuffix(o->DisplayType));
    uint32_t saved[4] = {}, size = sizeof(saved);
    if (ReadRegistryValue(h->device, name, saved, &size) != 1 || size != sizeof(saved)) return;
    const uint32_t id = saved[0] & 0xFF, format = saved[2] & 0xFF;
    const bool sameAdapter = id == d->adapterAddress || (o->DisplayFeatures & kAnyAdapterFeature);
    // A saved format of 0 is not restored, and one already in use needs no write.
    if (format != 0 && format != d->adapterFormat && sameAdapter) {
        control(kAdapterSetFormat, format);
        d->adapterFormat = d->adapterSetting = format;
        d->flags |= dspflag::kAdapterRestored;
    }
    // Handled apart from the format: the feature comes back without the adapter match.
    // VslGetEdidSupportBits reads adapterFeature for component video.
    if (saved[3] & 0x1) {
        d->adapterFeature = 1;
        control(kAdapterSetFeature, 1);
    }
}

uint32_t VslSameEdid(const EdidRecord* a, const EdidRecord* b) {
    // The length is checked against the array before memcmp reads that many bytes. Two empty
    // blocks do not count as the same.
    return a->version == b->version && a->length != 0 && a->length == b->length &&
           a->length <= sizeof(a->bytes) && std::memcmp(a->bytes, b->bytes, a->length) == 0;
}

}  // namespace hlxqm
