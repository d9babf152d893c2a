// The display escape functions: what a display is and offers, its
// adjustments, monitor data and forced timing, the panel's refresh rates,
// its identification block and DDC lines, and the object's own requests.
#include <algorithm>
#include <iterator>

#include "miniport/vsl/controller_config.h"
#include "miniport/vsl/ddc.h"
#include "miniport/vsl/ddc_access.h"
#include "miniport/vsl/display_adjustments.h"
#include "miniport/vsl/display_mapping.h"
#include "miniport/vsl/display_output.h"
#include "miniport/vsl/display_records.h"
#include "miniport/vsl/edid.h"
#include "miniport/vsl/escape_functions.h"
#include "miniport/vsl/mode_set.h"
#include "miniport/vsl/mode_table.h"

namespace hlxqm {

namespace {

using namespace vslesc;

// Serves requests about one display: call.index() selects its record, and the record's object
// supplies capability masks and optional operations, which are checked before they are called.
// Adjustments travel under three numberings, request ids, record slots and internal bits, and are
// mapped to bits before ranges or values are touched. Setters build a full set of values, have it
// checked and only then apply it. Changes to an override or an adapter format also refresh the
// mode masks or display limits derived from them, so a new path that alters this state needs the
// same follow-up calls.
constexpr uint32_t kRuleDdcLineWrites2 = 0x1000, kRuleOsMonitorLimits2 = 0x2000;
constexpr uint32_t kLcdVariant = 0x10000000;
// kOverrideFlags includes both kRegistryOverride and kOverrideChanged: 0x4820 is 0x4000 + 0x800 +
// 0x20. Switching an override on therefore sets all of them in one step.
constexpr uint32_t kOverrideFlags = 0x4820, kRegistryOverride = 0x800, kOsEdidMatch = 0x2000,
                   kOverrideChanged = 0x4000;
constexpr uint32_t kOverrideNegative = 0x80000000;
// The VslApplyDisplayAdjustments result that callers see as kVslDeferred.
constexpr uint32_t kDeferred = 3;
constexpr uint32_t kScratchBytes = 1024;
constexpr uint32_t kNoAdapterConnector = 6, kWideAdapterKind = 66;
constexpr uint32_t kDongleSetFormat = 4, kDongleQueryValue = 6, kDongleSetOption = 8;
constexpr uint32_t kFeatureNoEdidNeeded = 0x8;

// Which internal adjustment bit each slot of the escape records carries.
constexpr uint32_t kSlotBits[kAdjustmentSlots] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10,
                                                  11, 12, 14, 15, 13, 16, 18, 19, 20, 21};

// Kind and subtype of a display, by type; a display of several types takes the first row.
struct KindRow {
    uint32_t type, kind, subtype;
};
// Row order sets the priority: a display typed both TV and CRT reports kind 1, because the TV row
// comes first.
constexpr KindRow kKinds[] = {
    {dtype::kTv, 1, 0},   {dtype::kLcd, 2, 0},  {dtype::kCrt, 0, 1}, {dtype::kCrt2, 0, 2},
    {dtype::kDfp, 3, 1},  {dtype::kDfpx, 3, 2}, {dtype::kCv, 4, 0},
};

// The reported adjustment mask moves bits 13-16 to where clients look for them.
struct BitMove {
    uint32_t from, to;
};
constexpr BitMove kReportedBits[] = {{1u << 13, 0x10000}, {1u << 14, 0x2000}, {1u << 15, 0x4000}, {1u << 16, 0x20000}};

VslDisplayRecord& displayOf(EscapeCall& call) { return call.h->displays[call.index()]; }

EscapeRange rangeOf(const AdjustmentRange& r) { return {r.value, r.lower, r.upper, r.step}; }

// Adjustment id n: 1-17 select bits 0-16, 18-21 bits 18-21.
bool bitOfId(uint32_t id, uint32_t* bit) {
    // Ids run without a gap but bits skip 17: id 17 is bit 16 and id 18 is bit 18. Id 0 and ids
    // above 21 are refused and leave *bit unchanged.
    if (id >= 1 && id <= 17) *bit = id - 1;
    else if (id >= 18 && id <= 21) *bit = id;
    else return false;
    return true;
}

bool offers(const VslDisplayRecord& d, uint32_t bit) { return d.object->DisplayAdjustmentMask & (1u << bit); }

// Bytes the object's answer reports: its first word, at most the output.
uint32_t objectReply(EscapeCall& call, uint32_t status, const uint8_t* scratch) {
    uint32_t bytes = 0;
    if (status == kVslOk && call.outSize) {
        std::memcpy(&bytes, scratch, 4);
        // Both limits matter: the output size protects the caller's buffer and kScratchBytes keeps
        // the read inside the scratch. An answer claiming 5000 bytes with an output of 256 copies
        // 256.
        bytes = std::min({bytes, call.outSize, kScratchBytes});
        std::memcpy(call.out, scratch, bytes);
    }
    // Stays 0 when the object failed or the caller gave no output, so no stale bytes are reported.
    call.setReturned(bytes);
    return status;
}

// Callers must test hasDongle first, since the pointer is used here unchecked. The data argument
// serves both directions: queries fill it, set operations read from it.
uint32_t dongle(VslDisplayRecord& d, uint32_t length, uint32_t operation, void* data) {
    const uint32_t request[2] = {length, operation};
    return d.object->DongleControl(d.context, request, data);
}

bool hasDongle(const VslDisplayRecord& d) {
    return (d.object->DisplayOperationMask & dispop::kDongleControl) && d.object->DongleControl;
}

// Covers every display, not just the one whose override changed; EscSetOverride then has the mode
// masks computed anew.
void clearLargestModes(Hvsl* h) {
    for (uint32_t i = 0; i < h->displayCount; ++i) h->displays[i].largestMode = VslModeRecord{};
}

uint32_t applyAdjustments(Hvsl* h, VslDisplayRecord& d, const uint32_t values[kAdjustmentCount]) {
    return VslApplyDisplayAdjustments(h, &d, values) == kDeferred ? kVslDeferred : kVslOk;
}

}  // namespace

uint32_t EscGetDisplayInfo(EscapeCall& call) {
    Hvsl* h = call.h;
    const uint32_t index = call.index();
    const VslDisplayObject* o = displayOf(call).object;
    DisplayInfo info{};
    info.size = sizeof(info);
    for (const KindRow& row : kKinds) {
        if (!(o->DisplayType & row.type)) continue;
        info.kind = row.kind;
        info.subtype = row.subtype;
        if (row.type == dtype::kTv) {
            info.features = o->DisplayFeatures & 0x1;
            // For a TV the table's subtype is replaced by the object's own value if that lies in 1
            // to 7; anything else reports 0.
            info.subtype = (o->ObjectSpecific >= 1 && o->ObjectSpecific <= 7) ? o->ObjectSpecific : 0;
        } else if (row.type == dtype::kLcd && (o->DisplayType & kLcdVariant)) {
            // The variant panel reports the same kind as the DFP rows, but keeps subtype 0, which
            // tells it apart from them.
            info.kind = 3;
        } else if (row.type == dtype::kCv) {
            info.features = o->DisplayFeatures & 0x1;
            // Bits 0, 2 and 3 must all be present: a mask of 0x5 does not set the feature.
            if ((o->DisplayAdjustmentMask & 0xD) == 0xD) info.features |= 0x4;
        }
        break;
    }
    if (o->DisplayFeatures & 0x2) {
        info.features |= 0x2;
        info.hotplugSource = o->HotplugSource;
    }
    const VslModeTableEntry* table = VslModeEntries(h);
    // The first entry showing this display on either controller gives the size. As the table runs
    // from the widest mode down, that is the widest one; with no such entry the size stays zero.
    for (uint32_t i = 0; table && i < VslModeCount(h); ++i)
        if ((table[i].DisplayMask0 | table[i].DisplayMask1) & (1u << index)) {
            info.width = table[i].Mode.width;
            info.height = table[i].Mode.height;
            break;
        }
    const uint32_t mask = o->DisplayAdjustmentMask;
    // Bits 0-12 and 18-21 keep their places. Bits 13-16 are left out here because the loop below
    // adds them at their new positions.
    info.capabilities = mask & (0x1FFF | 0x3C0000);
    // Tests the original mask, not the growing result, because sources and targets overlap: bit 14
    // moves to 13 while bit 15 moves to 14.
    for (const BitMove& m : kReportedBits)
        if (mask & m.from) info.capabilities |= m.to;
    call.reply(info);
    return kVslOk;
}

uint32_t EscGetAdjustmentCaps(EscapeCall& call) {
    Hvsl* h = call.h;
    const VslDisplayRecord& d = displayOf(call);
    const uint32_t applied = VslGetAppliedAdjustmentMask(h, &d);
    const bool position = VslPositionAdjustable(h, &d), size = VslSizeAdjustable(h, &d);
    VslAdjustmentCaps caps{};
    caps.size = sizeof(caps);
    for (uint32_t k = 0; k < kAdjustmentSlots; ++k) {
        // Slot and bit differ from slot 13 on: slots 13, 14 and 15 carry bits 14, 15 and 13, and
        // no slot carries bit 17.
        const uint32_t b = kSlotBits[k];
        if (!(applied & (1u << b))) continue;
        // Position and size ranges depend on the display's present state as well as on the mask. A
        // skipped slot keeps an all-zero range.
        if ((b == 4 || b == 5) && !position) continue;
        if ((b == 6 || b == 7) && !size) continue;
        caps.ranges[k] = rangeOf(d.ranges[b]);
    }
    call.reply(caps);
    return kVslOk;
}

uint32_t EscGetAdjustments(EscapeCall& call) {
    const VslDisplayRecord& d = displayOf(call);
    VslAdjustmentSet set{};
    set.size = sizeof(set);
    for (uint32_t k = 0; k < kAdjustmentSlots; ++k)
        if (offers(d, kSlotBits[k])) set.values[k] = d.adjustments[kSlotBits[k]];
    call.reply(set);
    return kVslOk;
}

uint32_t EscSetAdjustments(EscapeCall& call) {
    // The first input word must state the exact record size, so a set laid out differently is
    // refused before any value is read.
    if (call.p(0) != sizeof(VslAdjustmentSet)) return kVslShortInput;
    VslDisplayRecord& d = displayOf(call);
    uint32_t values[kSavedAdjustmentWords] = {};
    // Input word 1 + k belongs to slot k, so word 16 is slot 15 and lands in bit 13. Words no slot
    // maps to stay zero.
    for (uint32_t k = 0; k < kAdjustmentSlots; ++k) values[kSlotBits[k]] = call.p(1 + k);
    // The whole set is checked before anything is applied, so one bad value refuses all of them.
    if (!VslCheckAdjustments(call.h, &d, values)) return kVslBadIndex;
    return applyAdjustments(call.h, d, values);
}

uint32_t EscGetDisplayDetails(EscapeCall& call) {
    const VslDisplayRecord& d = displayOf(call);
    DisplayDetails details{};
    details.size = sizeof(details);
    // Without a parsed EDID the reply keeps identified at 0 and still returns success, so callers
    // must test that field and not the status.
    if (d.flags & dspflag::kEdidParsed) {
        details.identified = 1;
        details.manufacturerId = d.monitor.ManufacturerId;
        details.productCode = d.monitor.ProductCode;
        std::memcpy(details.monitorName, d.monitor.MonitorName, sizeof(details.monitorName));
    }
    call.reply(details);
    return kVslOk;
}

uint32_t EscGetDisplayStatus(EscapeCall& call) {
    const Hvsl* h = call.h;
    const VslDisplayRecord& d = displayOf(call);
    DisplayStatus s{};
    s.size = sizeof(s);
    s.overrideOn = d.overrideOn;
    // With an override on, the caller sees the overriding limits; otherwise the largest mode
    // recorded for the display, which is zero after the records have been cleared.
    if (d.overrideOn) {
        s.width = d.overrideWidth, s.height = d.overrideHeight, s.refresh = d.overrideRefresh;
    } else {
        s.width = d.largestMode.width, s.height = d.largestMode.height, s.refresh = d.largestMode.refreshRate;
    }
    if (h->rules2 & kRuleOsMonitorLimits2) {
        s.flags |= kStatusOsLimits;
        if (d.overrideSigned & kOverrideNegative) s.flags2 |= kStatusOsOverrideNegative;
    }
    call.reply(s);
    return kVslOk;
}

uint32_t EscSetOverride(EscapeCall& call) {
    Hvsl* h = call.h;
    OverrideRequest r{};
    std::memcpy(&r, call.in, sizeof(r));
    if (r.size != 32) return kVslShortInput;
    VslDisplayRecord& d = displayOf(call);
    if (d.object->DisplayType & dtype::kCv) return kVslUnsupported;
    // A request that changes nothing returns early and spares the mode recomputation. A valid
    // signed word always goes on, since the comparison does not cover it.
    if (r.on == d.overrideOn && r.width == d.overrideWidth && r.height == d.overrideHeight &&
        r.refresh == d.overrideRefresh && r.signedValid == 0)
        return kVslOk;
    if (r.on) {
        d.flags |= kOverrideFlags;
        d.overrideWidth = r.width, d.overrideHeight = r.height, d.overrideRefresh = r.refresh;
        d.overrideOn = r.on;
        // Must come before the mask computation at the end, which would otherwise start with sizes
        // recorded under the old limits.
        clearLargestModes(h);
    } else {
        // Only the switch is cleared. The stored width, height and refresh stay in the record.
        d.overrideOn = 0;
        // The sign setting needs both the rule and bit 0 of signedValid. It touches only the top
        // bit of overrideSigned and keeps the others.
        if ((h->rules2 & kRuleOsMonitorLimits2) && (r.signedValid & 1)) {
            if (r.signedValue & 1) d.overrideSigned |= kOverrideNegative;
            else d.overrideSigned &= ~kOverrideNegative;
        }
        // With neither flag set, the function ends here and leaves the largest modes and mode
        // masks as they are.
        if (!(d.flags & (kRegistryOverride | kOsEdidMatch))) return kVslOk;
        // Flags of 0x4820 become 0x4020: the registry override goes, the change mark stays or is
        // added, and other bits are kept.
        d.flags = (d.flags & ~kRegistryOverride) | kOverrideChanged;
        clearLargestModes(h);
    }
    VslComputeModeDisplayMasks(h);
    return kVslOk;
}

// The object fills a zeroed scratch record; the output gets at most its size.
uint32_t EscDisplayPrivateRequest(EscapeCall& call) {
    VslDisplayRecord& d = displayOf(call);
    // Set before the support test, so an unsupported request reports no output bytes.
    call.setReturned(0);
    if (!(d.object->DisplayOperationMask & dispop::kObjectCommand) || d.object->ObjectCommand == nullptr)
        return kVslUnsupported;
    uint8_t scratch[kScratchBytes] = {};
    const uint32_t status = d.object->ObjectCommand(d.context, call.in + sizeof(VslEscapeHeader), scratch);
    return objectReply(call, status, scratch);
}

uint32_t EscGetAdjustmentRange(EscapeCall& call) {
    const VslDisplayRecord& d = displayOf(call);
    uint32_t bit = 0;
    // An unknown id and a known adjustment the display lacks give the same status. The order
    // matters, since bit is valid only after bitOfId succeeds.
    if (!bitOfId(call.p(1), &bit) || !offers(d, bit)) return kVslUnsupported;
    call.reply(RangeReply{sizeof(RangeReply), rangeOf(d.ranges[bit]), {}});
    return kVslOk;
}

uint32_t EscGetAdjustment(EscapeCall& call) {
    const VslDisplayRecord& d = displayOf(call);
    uint32_t bit = 0;
    if (!bitOfId(call.p(1), &bit) || !offers(d, bit)) return kVslUnsupported;
    call.reply(ValueReply{sizeof(ValueReply), d.adjustments[bit]});
    return kVslOk;
}

uint32_t EscSetAdjustment(EscapeCall& call) {
    VslDisplayRecord& d = displayOf(call);
    uint32_t bit = 0;
    if (!bitOfId(call.p(1), &bit) || !offers(d, bit)) return kVslUnsupported;
    uint32_t values[kSavedAdjustmentWords] = {};
    // Starts from the current values and replaces one, because the check and the apply step take a
    // complete set.
    std::memcpy(values, d.adjustments, kAdjustmentCount * 4);
    values[bit] = call.p(2);
    if (!VslCheckAdjustments(call.h, &d, values)) return kVslBadIndex;
    const uint32_t result = VslApplyDisplayAdjustments(call.h, &d, values);
    // Result 1 is success and kDeferred has its own status; any other result is reported as a bad
    // index.
    return result == kDeferred ? kVslDeferred : result == 1 ? kVslOk : kVslBadIndex;
}

uint32_t EscGetPanelRefreshRates(EscapeCall& call) {
    uint32_t record[kPanelRefreshWords] = {};
    if (!VslGetPanelRefreshRates(call.h, &displayOf(call), record)) return kVslFailed;
    PanelRefreshRates r{};
    r.size = sizeof(r);
    // Skips word 0 and copies the next six words in one go, so the reply must keep six consecutive
    // 32-bit fields starting at current.
    std::memcpy(&r.current, &record[1], 6 * 4);
    call.reply(r);
    return kVslOk;
}

// The caller presets the size word: a record of another size is refused.
uint32_t EscGetPanelRefresh(EscapeCall& call) {
    uint32_t size = 0;
    std::memcpy(&size, call.out, 4);
    if (size != sizeof(PanelRefresh)) return kVslShortOutput;
    const VslDisplayRecord& d = displayOf(call);
    const bool active = d.flags & dspflag::kActive;
    // An inactive display gets a rate of 0 written as well as the failure status, so the output
    // does not keep its old value.
    const uint32_t rate = active ? d.adjustments[kCurrentRefreshWord] : 0;
    std::memcpy(call.out + offsetof(PanelRefresh, refresh), &rate, 4);
    return active ? kVslOk : kVslFailed;
}

uint32_t EscSetPanelRefresh(EscapeCall& call) {
    if (call.p(0) != sizeof(PanelRefresh)) return kVslShortInput;
    Hvsl* h = call.h;
    VslDisplayRecord& d = displayOf(call);
    if (!(d.flags & dspflag::kActive)) return kVslFailed;
    const uint32_t rate = call.p(1);
    if (!VslPanelSupportsRefresh(h, &d, rate)) return kVslBadIndex;
    d.adjustments[kAlternateRefreshWord] = rate;
    // Only a rate below the normal one counts as alternate: with a normal rate of 60, asking for
    // 40 sets the flag and asking for 60 clears it.
    if (rate < d.adjustments[kNormalRefreshWord]) {
        d.flags |= dspflag::kAlternateAllowed;
        const VslDisplayObject* o = d.object;
        const bool ops = (o->DisplayOperationMask & dispop::kGetRefreshRates) &&
                         (o->DisplayOperationMask & dispop::kSetRefreshRate) && o->GetRefreshRates && o->SetRefreshRate;
        // The controller number is tested before it indexes the records, as a display may hold a
        // number outside the controller count.
        if (!ops || d.controller >= h->controllerCount) return kVslFailed;
        const VslControllerRecord& c = h->controllers[d.controller];
        // The controller's displays must add up to exactly this display's types, so a panel that
        // shares its controller with a CRT is refused the lower rate.
        if (VslTypesOfDisplays(h, c.displays) != (o->DisplayType & dtype::kAll) || (c.streamFlags & 0x1))
            return kVslFailed;
    } else {
        d.flags &= ~dspflag::kAlternateAllowed;
    }
    // Skipped if the panel already runs at the rate. The last argument is 1 for the alternate rate
    // and 0 for the normal one.
    if (d.adjustments[kCurrentRefreshWord] != rate)
        VslSetPanelRefresh(h, &d, (d.flags & dspflag::kAlternateAllowed) ? 1 : 0);
    return kVslOk;
}

uint32_t EscGetEdid(EscapeCall& call) {
    Hvsl* h = call.h;
    VslDisplayRecord& d = displayOf(call);
    EdidReply r{};
    r.size = sizeof(r);
    uint32_t status = kVslOk;
    // The size is tested before the flag word is read, so a short request without parameters falls
    // through to the read through VslGetDisplayEdid.
    if (call.head.size >= kEdidRequestWithParameters && (call.p(1) & kEdidCachedOnly)) {
        if (d.flags & (dspflag::kEdidFixed | dspflag::kEdidParsed)) {
            // The length comes from the block's own header, so it is capped to the reply's byte
            // array before the copy.
            r.length = std::min<uint32_t>(EdidHeaderLength(d.edid.bytes), sizeof(r.bytes));
            std::memcpy(r.bytes, d.edid.bytes, r.length);
        } else {
            status = kVslFailed;
        }
    } else if (VslGetDisplayEdid(h, 0, call.index(), r.bytes, sizeof(r.bytes))) {
        r.length = std::min<uint32_t>(d.edid.length, sizeof(r.bytes));
        // Clears whatever lies beyond the valid length, so the caller gets only EDID bytes
        // followed by zeros.
        std::memset(r.bytes + r.length, 0, sizeof(r.bytes) - r.length);
    } else {
        status = kVslFailed;
    }
    // Rebuilds the reply on failure, so bytes from an incomplete read do not go out.
    if (status != kVslOk) r = EdidReply{sizeof(EdidReply), 0, {}, {}};
    call.reply(r);
    return status;
}

// Raw line access: writes to the lines, and transfers writing more than a
// two-byte address and offset, need the rule that allows them.
uint32_t EscDdcTransaction(EscapeCall& call) {
    Hvsl* h = call.h;
    DdcRequest r{};
    // The request is copied whole before any output is written, so it stays intact even if input
    // and output share memory.
    std::memcpy(&r, call.in, sizeof(r));
    // Bounds both lengths before they reach the transaction, which works on fixed byte arrays in
    // the request and reply.
    if (r.writeLength > ddcop::kMaxBytes || r.readLength > ddcop::kMaxBytes) return kVslBadIndex;
    const bool lineWrite = r.type == ddcop::kWriteClock || r.type == ddcop::kWriteData;
    const bool longTransfer = r.type == ddcop::kTransfer && r.writeLength > 2;
    if ((lineWrite || longTransfer) && !(h->rules2 & kRuleDdcLineWrites2)) return kVslUnsupported;
    uint32_t count = r.readLength;
    std::memcpy(call.out + offsetof(DdcReply, readLength), &count, 4);
    // count goes in as the number of bytes wanted and is passed by address; the value left there
    // is stored as the reply's read length, also on failure.
    const uint32_t ok = VslDdcTransaction(h, &displayOf(call), r.type, r.flags, r.writeLength, r.writeBytes, &count,
                                          call.out + offsetof(DdcReply, readBytes));
    std::memcpy(call.out + offsetof(DdcReply, readLength), &count, 4);
    return ok ? kVslOk : kVslFailed;
}

uint32_t EscGetConnectorKind(EscapeCall& call) {
    const VslDisplayRecord& d = displayOf(call);
    ConnectorKind k{};
    k.size = sizeof(k);
    // Sent before the support test, so an unsupported display still yields a sized record with
    // kind 0.
    call.reply(k);
    if (!(d.object->DisplayOperationMask & dispop::kConnectorInfo) || d.object->GetConnectorInfo == nullptr)
        return kVslUnsupported;
    uint32_t info[16] = {};
    d.object->GetConnectorInfo(d.context, info);
    k.kind = info[0];
    call.reply(k);
    return kVslOk;
}

uint32_t EscGetSharingDisplays(EscapeCall& call) {
    const Hvsl* h = call.h;
    const VslDisplayObject* self = displayOf(call).object;
    SharingDisplays s{};
    s.size = sizeof(s);
    for (uint32_t i = 0; i < h->displayCount && s.count < std::size(s.entries); ++i) {
        const VslDisplayObject* o = h->displays[i].object;
        // The test is one-sided: the other display's exclusive types must include a type of this
        // one. The loop does not skip the display itself.
        if (!(o->ExclusiveDisplayTypes & self->DisplayType)) continue;
        // The entry's mark is 1 only if both objects declare their exclusion data valid; otherwise
        // the display is listed with 0.
        const bool both = (o->DisplayProperties & dprop::kExclusiveValid) && (self->DisplayProperties & dprop::kExclusiveValid);
        s.entries[s.count++] = SharingEntry{i, both ? 1u : 0u, {}};
    }
    call.reply(s);
    // Comes after the reply so that the whole output size is what gets reported, however many
    // entries were filled.
    call.setReturned(call.outSize);
    return kVslOk;
}

uint32_t EscGetObjectInfo(EscapeCall& call) {
    Hvsl* h = call.h;
    VslDisplayRecord& d = displayOf(call);
    const VslDisplayObject* o = d.object;
    ObjectInfo info{};
    info.size = sizeof(info);
    if ((o->DisplayOperationMask & dispop::kConnectorInfo) && o->GetConnectorInfo) {
        uint32_t record[16] = {};
        o->GetConnectorInfo(d.context, record);
        info.kind = record[0];
        info.connector = record[2];
    }
    if (hasDongle(d)) {
        EdidRecord scratch{};
        // The EDID is read only as a condition for querying the adapter, and its contents are
        // dropped. On failure the connector fields gathered so far are still returned.
        if (!(o->DisplayFeatures & kFeatureNoEdidNeeded) && !VslReadDisplayEdid(h, &d, &scratch)) {
            call.reply(info);
            return kVslFailed;
        }
        dongle(d, 4, kDongleQueryValue, &info.adapterValue);
        info.adapterWords = 3;
        info.adapterAddress = d.adapterAddress;
        info.adapterFormat = d.adapterFormat;
        info.adapterOption = d.adapterFeature & 1;
    }
    call.reply(info);
    return kVslOk;
}

uint32_t EscSetObjectInfo(EscapeCall& call) {
    if (call.p(0) != 32) return kVslShortInput;
    Hvsl* h = call.h;
    VslDisplayRecord& d = displayOf(call);
    const uint32_t type = call.p(1), bits = call.p(2);
    // Relies on the order of the type constants: the format types come first, up to
    // kObjectClearFormat, and the option types after it. The later comparisons split them the same
    // way.
    if (type < kObjectSetFormat || type > kObjectOptionOff) return kVslBadIndex;
    if (type <= kObjectClearFormat && !hasDongle(d)) return kVslBadIndex;
    if (type == kObjectSetFormat) {
        uint32_t value = 0;
        dongle(d, 4, kDongleQueryValue, &value);
        // The adapter's answer is narrowed by its kind: a value of 0x7F allows 0x1F for the wide
        // kind and 0x7F for others.
        const uint32_t allowed = value & (d.adapterAddress == kWideAdapterKind ? 31u : 127u);
        // A kCv display needs every requested bit allowed, others just one. With 0x3 allowed, a
        // request for 0x6 fails for kCv and passes elsewhere.
        if ((d.object->DisplayType & dtype::kCv) && (bits & ~allowed)) return kVslBadIndex;
        if (!(bits & allowed)) return kVslBadIndex;
        uint32_t format = bits;
        dongle(d, 1, kDongleSetFormat, &format);
        d.adapterFormat = bits;
        d.flags |= dspflag::kAdapterRestored;
    } else if (type == kObjectClearFormat) {
        d.flags &= ~dspflag::kAdapterRestored;
        // This connector gets a fixed format sent to it; for other connectors a fresh EDID read
        // takes the place of that command.
        if (VslGetConnectorCode(h, &d) == kNoAdapterConnector) {
            uint32_t format = 3;
            dongle(d, 1, kDongleSetFormat, &format);
            d.adapterFormat = 0;
        } else {
            EdidRecord scratch{};
            d.adapterFormat = 0;
            if (!VslReadDisplayEdid(h, &d, &scratch)) return kVslFailed;
        }
    }
    if (type <= kObjectClearFormat) {
        d.flags |= dspflag::kAdapterChanged;
        // The flag marks the limits as outdated and the call that follows recomputes them at once,
        // so later mode checks see the new format.
        h->stateFlags |= vslstate::kRecomputeLimits;
        VslRecomputeDisplayLimits(h);
        return kVslOk;
    }
    const uint32_t option = type == kObjectOptionOn ? 1 : 0;
    // An option that already has the requested value ends here, which avoids reprogramming the
    // controller for nothing.
    if ((d.adapterFeature & 1) == option) return kVslOk;
    // Replaces bit 0 and keeps the rest: 0x6 with the option on becomes 0x7.
    d.adapterFeature = (d.adapterFeature & ~1u) | option;
    // For an inactive display the choice is only stored; nothing is sent to the adapter or the
    // controller.
    if (!(d.flags & dspflag::kActive)) return kVslOk;
    // The adapter gets the option before the controller is reprogrammed, so the new output starts
    // with the adapter already switched.
    if (hasDongle(d)) {
        uint32_t word = d.adapterFeature;
        dongle(d, 4, kDongleSetOption, &word);
    }
    if (d.controller < h->controllerCount) {
        VslControllerRecord& c = h->controllers[d.controller];
        VslReprogramController(h, &c);
    }
    d.flags |= dspflag::kAdapterChanged;
    return kVslOk;
}

}  // namespace hlxqm
