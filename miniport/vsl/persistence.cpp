// VSL's registry values: the chunking of values longer than a registry record
// carries, the value names, the settings walk and the default modes.
#include "miniport/vsl/persistence.h"

#include <cstdio>
#include <cstring>

#include "miniport/vsl/controller_glue.h"
#include "miniport/vsl/display_mapping.h"
#include "miniport/vsl/display_output.h"
#include "miniport/vsl/display_records.h"
#include "miniport/vsl/mode_table.h"
#include "miniport/vsl/overlay_adjustments.h"

namespace hlxqm {

namespace {

// Moves driver state to and from registry values: it hands out pending settings one record at a
// time, reads and writes long values in chunks, and works out the default modes. VslGetNextSetting
// tries its sources in a fixed order; the first with something pending fills the record, so a
// caller repeats the call until it returns 3. The pending flags and the two table counters live in
// the Hvsl context, which lets a walk resume between calls. VslNextChunk does the cutting for both
// the walk and VslWriteChunkedValue, so both number chunks the way VslReadChunkedValue looks for
// them.
constexpr uint32_t kMaxChunks = 10;
constexpr uint32_t kMapTableBytes = sizeof(VslDisplayMap) * kMaxInstances * 128;
constexpr uint32_t kSettingAdjustments = 0x80, kSettingModeAdjustments = 0x100, kSettingMonitorRecord = 0x4000;
constexpr uint32_t kStatusDone = 0, kStatusNone = 3;

// Copies both name and data, so callers may pass locals. A long name is cut to fit, but `length`
// is not checked here and must not exceed the size of out->data.
uint32_t fill(vslesc::SettingRecord* out, const char* name, const void* data, uint32_t length) {
    std::snprintf(out->name, sizeof(out->name), "%s", name);
    out->length = length;
    std::memcpy(out->data, data, length);
    return kStatusDone;
}

// Steps 3 and 4: the next chunk of a table, the bit cleared once every chunk went out.
bool nextTableChunk(Hvsl* h, uint32_t bit, const char* base, const void* table, uint32_t* counter,
                    vslesc::SettingRecord* out) {
    // The bit stays set while chunks go out, one for each call. A table of 2,500 bytes would take
    // three calls for 1,024, 1,024 and 452 bytes; the fourth gets 0 and the walk moves on to its
    // next source.
    if (!(h->stateFlags & bit)) return false;
    uint32_t n = VslNextChunk(base, counter, table, kMapTableBytes, out->name, sizeof(out->name), out->data,
                              sizeof(out->data));
    if (n == 0) {
        // The counter returns to 0 together with the bit. Otherwise the next walk over a newly
        // marked table would start past its end and hand out nothing.
        h->stateFlags &= ~bit;
        *counter = 0;
        return false;
    }
    out->length = n;
    return true;
}

// The controller's mode, as the instance that uses it set it.
VslModeRecord controllerMode(const Hvsl* h, uint32_t controller) {
    // A controller number outside the range is rejected before the shift and ends in the zeroed
    // mode below. The first instance that owns the controller supplies the mode.
    for (uint32_t k = 0; k < kMaxInstances; ++k)
        if (controller < kMaxControllers && (h->instanceControllers[k] & (1u << controller)))
            return h->instances[k].currentMode;
    return VslModeRecord{};
}

// The per-mode adjustments: position, size and sync, in bit order.
constexpr uint32_t kModeAdjustmentBits[] = {4, 5, 6, 7, 18, 19};

// Step 6: the first pending item of one display.
bool nextDisplaySetting(Hvsl* h, VslDisplayRecord& d, vslesc::SettingRecord* out) {
    char name[256];
    // Each branch fills the record, clears its own flag and returns, so a display with three
    // pending items takes three calls.
    if (d.flags & kSettingAdjustments) {
        VslDisplayValueName(&d, "", name, sizeof(name));
        fill(out, name, d.adjustments, 128);
        d.flags &= ~kSettingAdjustments;
        return true;
    }
    // An inactive display keeps this flag. The value is named after the mode on the display's
    // controller, so it waits until the display is active, while the items below can still go out.
    if ((d.flags & kSettingModeAdjustments) && (d.flags & dspflag::kActive)) {
        char mode[64];
        VslModeRecord m = controllerMode(h, d.controller);
        VslModeNamePart(&m, mode, sizeof(mode));
        VslDisplayValueName(&d, mode, name, sizeof(name));
        uint32_t values[6];
        // The stored layout follows kModeAdjustmentBits: values[0] is adjustment 4 and values[4]
        // is adjustment 18. Reordering that table would change the meaning of values already
        // saved.
        for (uint32_t i = 0; i < 6; ++i) values[i] = d.adjustments[kModeAdjustmentBits[i]];
        fill(out, name, values, sizeof(values));
        d.flags &= ~kSettingModeAdjustments;
        return true;
    }
    if (d.flags & kSettingMonitorRecord) {
        VslDisplayValueName(&d, "_Info", name, sizeof(name));
        fill(out, name, d.registryMonitorRecord, sizeof(d.registryMonitorRecord));
        d.flags &= ~kSettingMonitorRecord;
        return true;
    }
    if (d.flags & dspflag::kRecordLargestMode) {
        VslDisplayValueName(&d, "_MaxModeInfo", name, sizeof(name));
        fill(out, name, &d.largestMode, sizeof(d.largestMode));
        d.flags &= ~dspflag::kRecordLargestMode;
        return true;
    }
    if (d.flags & dspflag::kAdapterChanged) {
        // Named by display type and not by object name, unlike the items above, so displays of one
        // type share this value.
        std::snprintf(name, sizeof(name), "VSL%sDeviceData", VslDisplayTypeSuffix(d.object->DisplayType));
        uint32_t words[4] = {d.adapterAddress, 0, d.adapterFormat, d.adapterFeature};
        fill(out, name, words, sizeof(words));
        d.flags &= ~dspflag::kAdapterChanged;
        return true;
    }
    return false;
}

// Step 7: controller adjustments changed since they were last handed out.
bool nextControllerSetting(Hvsl* h, vslesc::SettingRecord* out) {
    for (uint32_t c = 0; c < h->controllerCount; ++c) {
        VslControllerRecord& r = h->controllers[c];
        if (!(r.flags & ctlflag::kAdjustmentChanged)) continue;
        char name[96];
        VslControllerAdjustmentName(&r, name, sizeof(name));
        fill(out, name, r.adjustmentValues, sizeof(r.adjustmentValues));
        r.flags &= ~ctlflag::kAdjustmentChanged;
        return true;
    }
    return false;
}

// Step 8: one colour of the instance's normal gamma table.
bool nextGammaSetting(Hvsl* h, uint32_t instance, vslesc::SettingRecord* out) {
    static constexpr uint32_t kColours[] = {instflag::kSaveGammaRed, instflag::kSaveGammaGreen, instflag::kSaveGammaBlue};
    // Only the instance asked for is examined; gamma changes of another one stay pending until the
    // walk runs with its number.
    if (instance >= kMaxInstances) return false;
    VslInstanceRecord& inst = h->instances[instance];
    for (uint32_t colour = 0; colour < 3; ++colour) {
        if (!(inst.flags & kColours[colour])) continue;
        uint16_t component[kGammaEntries];
        for (uint32_t i = 0; i < kGammaEntries; ++i) {
            const VslGammaEntry& e = inst.normalGamma[i];
            // The colour index must mean red, green, blue in the same order here, in kColours and
            // in VslMakeGammaValueName, or a component is stored under the wrong name.
            component[i] = colour == 0 ? e.red : colour == 1 ? e.green : e.blue;
        }
        char name[64];
        VslMakeGammaValueName(instance, name, sizeof(name), colour);
        fill(out, name, component, sizeof(component));
        inst.flags &= ~kColours[colour];
        return true;
    }
    return false;
}

// Step 13: an overlay adjustment that changed; those reset at each
// reservation are never kept.
bool nextOverlaySetting(Hvsl* h, vslesc::SettingRecord* out) {
    for (VslOverlayAdjustment& r : h->overlayAdjustments) {
        if (!(r.flags & ovladj::kChanged) || (r.flags & ovladj::kResetAtReservation) || r.values == nullptr) continue;
        char name[96];
        VslMakeOverlayValueName(name, nullptr, 1, r.name);
        // A per-type adjustment goes out as its whole table, 128 slots of 4 bytes or 512 bytes,
        // even if a single slot changed.
        fill(out, name, r.values, (r.flags & ovladj::kPerType) ? kOverlayTypeSlots * 4 : 4);
        r.flags &= ~ovladj::kChanged;
        return true;
    }
    return false;
}

// Step 14: a run-time controller value set since start (flag 0x2).
constexpr uint32_t kValueToSave = 0x2;
bool nextControllerValueSetting(Hvsl* h, vslesc::SettingRecord* out) {
    for (VslControllerValue& v : h->controllerValues) {
        // This is the bit that VslInitTmdsOptions and VslSetControllerValue set as
        // kValueNotFromRegistry, so the two constants must stay equal. A hardware default with no
        // usable saved value is therefore stored too.
        if (!(v.flags & kValueToSave) || v.name == nullptr) continue;
        const VslControllerObject* o = h->controllerCount ? h->controllers[0].ops : nullptr;
        char name[96];
        // Must build the same name as VslInitTmdsOptions, which reads the value back at the next
        // start; both take the object name from controller 0.
        std::snprintf(name, sizeof(name), "VSL%s%s", o && o->ObjectName ? o->ObjectName : "", v.name);
        fill(out, name, &v.value, 4);
        v.flags &= ~kValueToSave;
        return true;
    }
    return false;
}

// Ties a pending bit to the rule whose present setting is to be stored: `word` picks the rules
// word through ruleWord and `bit` is the mask tested in it.
struct RuleSetting {
    uint32_t pending;  // stateFlags bit
    const char* name;
    uint32_t word;  // 1-3
    uint32_t bit;
};
constexpr RuleSetting kRuleSettings[] = {
    {vslstate::kWriteRestrictModes, "VSLRULE_DISPLAYSRESTRICTMODES", 1, 0x8},
    {vslstate::kWriteRestrictLowest, "VSLRULE_DISPLAYSRESTRICTMODESLOWEST", 2, 0x4000},
    {vslstate::kWriteRestrictLargeDesktop, "VSLRULE_DISPLAYSRESTRICTMODESLARGEDESKTOP", 2, 0x8000},
};

uint32_t ruleWord(const Hvsl* h, uint32_t word) { return word == 1 ? h->rules1 : word == 2 ? h->rules2 : h->rules3; }

// A packed-BCD field of two bytes, high digits first.
uint32_t fromBcd(const uint8_t* b) {
    uint32_t v = 0;
    // Each byte adds two decimal digits: 0x10, 0x24 gives 10 after the first byte, then 10 * 100 +
    // 24 = 1024.
    for (uint32_t i = 0; i < 2; ++i) v = v * 100 + (b[i] >> 4) * 10 + (b[i] & 0xF);
    return v;
}

bool modeKnown(const Hvsl* h, const VslModeRecord& m) {
    uint32_t index = 0;
    // Width 0 is what a missing or badly sized registry value leaves behind, so it counts as
    // unknown without a search.
    return m.width != 0 && VslFindMode(h, &m, &index);
}

}  // namespace

uint32_t VslNextChunk(const char* base, uint32_t* counter, const void* data, uint32_t length, char* name,
                      uint32_t nameSize, uint8_t* chunk, uint32_t chunkSize) {
    VslMakeIndexedName(base, *counter, name, nameSize);
    // The product is taken in 64 bits so that a large counter cannot wrap back into the data. With
    // length 2,500, counter 2 gives offset 2,048 and 452 bytes, and counter 3 gives 3,072, which
    // is past the end.
    if (static_cast<uint64_t>(*counter) * kChunkBytes >= length) return 0;
    uint32_t offset = *counter * kChunkBytes;
    uint32_t n = length - offset < kChunkBytes ? length - offset : kChunkBytes;
    // A chunk too big for the caller's buffer also returns 0 and leaves the counter alone; the
    // callers here take that as the end of the data.
    if (n > chunkSize) return 0;
    std::memcpy(chunk, static_cast<const uint8_t*>(data) + offset, n);
    ++*counter;
    return n;
}

void VslMakeIndexedName(const char* base, uint32_t number, char* buffer, uint32_t size) {
    if (size == 0) return;
    uint32_t at = 0;
    for (; base[at] != 0 && at + 1 < size; ++at) buffer[at] = base[at];
    char digits[5] = {};
    uint32_t n = 0;
    if (number == 0) digits[n++] = '0';
    bool leading = true;
    // Leading zeros are dropped and inner ones kept: 205 skips the thousands place, then writes 2,
    // 0 and 5. Places above the thousands are lost, so 12345 gives "2345".
    for (uint32_t place = 1000; place > 0 && number != 0; place /= 10) {
        uint32_t digit = (number / place) % 10;
        if (digit == 0 && leading) continue;
        leading = false;
        digits[n++] = static_cast<char>('0' + digit);
    }
    for (uint32_t i = 0; i < n && at + 1 < size; ++i) buffer[at++] = digits[i];
    buffer[at] = 0;
}

void VslMakeGammaValueName(uint32_t instance, char* buffer, uint32_t size, uint32_t colour) {
    static constexpr const char* kColours[] = {"Red", "Green", "Blue"};
    // The remainder keeps the index inside the table.
    std::snprintf(buffer, size, "VSLDriverGammaData_Index%u%s", instance, kColours[colour % 3]);
}

void VslDisplayValueName(const VslDisplayRecord* d, const char* suffix, char* buffer, uint32_t size) {
    const char* object = d->object->DisplayObjectName ? d->object->DisplayObjectName : "";
    std::snprintf(buffer, size, "VSL%s%s", object, suffix);
}

void VslModeNamePart(const VslModeRecord* mode, char* buffer, uint32_t size) {
    // 1024 by 768 at 60 gives "1024x768x0x60". The third field is fixed at 0, so modes that differ
    // only in depth share a name.
    std::snprintf(buffer, size, "%ux%ux0x%u", mode->width, mode->height, mode->refreshRate);
}

uint32_t VslReadChunkedValue(Hvsl* h, const char* base, void* buffer, uint32_t length) {
    uint32_t done = 0;
    for (uint32_t chunk = 0; chunk < kMaxChunks && done < length; ++chunk) {
        char name[256];
        VslMakeIndexedName(base, chunk, name, sizeof(name));
        uint32_t size = length - done;
        if (ReadRegistryValue(h->device, name, static_cast<uint8_t*>(buffer) + done, &size) != 1) break;
        // `size` went in as the room left and comes back as the size of the value. Holding the sum
        // to the room left keeps `done` from passing `length`, so the subtraction above cannot
        // wrap.
        done += size < length - done ? size : length - done;
        if (size == 0) break;
    }
    return done;
}

uint32_t VslWriteChunkedValue(Hvsl* h, const char* base, const void* data, uint32_t length) {
    uint8_t chunk[kChunkBytes];
    char name[256];
    uint32_t counter = 0, all = 1;
    // A failed write does not stop the loop; later chunks are still tried and only the result
    // drops to 0. Data meant for VslReadChunkedValue has to fit in ten chunks, 10,240 bytes.
    while (uint32_t n = VslNextChunk(base, &counter, data, length, name, sizeof(name), chunk, sizeof(chunk)))
        if (WriteRegistryValue(h->device, name, chunk, n) != 1) all = 0;
    return all;
}

void VslComputeDefaultModes(Hvsl* h) {
    const uint32_t depth = (h->rules2 & maprule::kDefaultMode32bpp2) ? 32 : 16;
    const VslModeRecord vga{0, 640, 480, depth, 60};
    for (uint32_t k = 0; k < kMaxInstances; ++k) {
        VslInstanceRecord& inst = h->instances[k];
        if (!(inst.flags & instflag::kEnabled)) continue;
        inst.defaultModeSet = 1;
        VslModeRecord& m = inst.defaultMode;
        m = VslModeRecord{};
        uint8_t bcd[8] = {};
        uint32_t size = sizeof(bcd);
        // Eight bytes, two each for width, height, depth and refresh; any other size leaves the
        // mode zeroed.
        if (ReadRegistryValue(h->device, "VSLDefaultModeBCD", bcd, &size) == 1 && size == sizeof(bcd))
            m = VslModeRecord{0, fromBcd(bcd), fromBcd(bcd + 2), fromBcd(bcd + 4), fromBcd(bcd + 6)};
        const bool known = modeKnown(h, m);
        uint32_t displays = 0;
        for (uint32_t c = 0; c < h->controllerCount; ++c)
            if (h->instanceControllers[k] & (1u << c)) displays |= h->controllers[c].displays;
        const uint32_t t = VslTypesOfDisplays(h, displays);
        constexpr uint32_t kFixedOrder[] = {dtype::kLcd, dtype::kDfp, dtype::kDfpx, dtype::kCv};
        uint32_t fixed = 0;
        // The first type present in this order picks the display whose size may be used: an LCD
        // wins over a DFP, for instance.
        for (uint32_t f : kFixedOrder)
            if (t & f) {
                fixed = f;
                break;
            }
        if (fixed != 0) {
            uint32_t index = kNoDisplay;
            for (uint32_t i = 0; i < h->displayCount && index == kNoDisplay; ++i)
                if ((displays & (1u << i)) && (h->displays[i].object->DisplayType & fixed)) index = i;
            const VslDisplayRecord& d = h->displays[index == kNoDisplay ? 0 : index];
            // With CV present the mode goes through VslFindComponentVideoMode even if the registry
            // mode is known. Otherwise a known registry mode stands, and the display's largest
            // size replaces an unknown one.
            if (t & dtype::kCv) {
                VslFindComponentVideoMode(h, &d, &m);
            } else if (!known) {
                m = VslModeRecord{0, d.largestMode.width, d.largestMode.height, depth, 60};
            }
        } else if (t & (dtype::kCrt | dtype::kCrt2)) {
            // Under this rule the registry mode is ignored for a CRT: the result is 640x480, or
            // 1024x768 with two controllers and a CRT whose EDID was parsed.
            if (h->rules1 & maprule::kMobile1) {
                m = vga;
                uint32_t crt = VslFindDisplayByType(h, dtype::kCrt);
                if (crt == kNoDisplay) crt = VslFindDisplayByType(h, dtype::kCrt2);
                if (h->controllerCount == 2 && crt != kNoDisplay &&
                    (h->displays[crt].flags & dspflag::kEdidParsed))
                    m.width = 1024, m.height = 768;
            } else if (!known) {
                m = vga;
            }
        } else {
            // An instance with no display, or with none of the types above, gets VGA even when the
            // registry held a known mode.
            m = vga;
        }
    }
}

uint32_t VslGetNextSetting(Hvsl* h, uint32_t instance, vslesc::SettingRecord* out) {
    out->size = sizeof(*out);
    out->length = 0;
    out->name[0] = 0;
    // The bit is cleared at hand-out, before the caller can have stored the value, so a write that
    // fails later does not bring it up again.
    if (h->stateFlags & vslstate::kWriteLastConnected) {
        h->stateFlags &= ~vslstate::kWriteLastConnected;
        return fill(out, "VSLLastConnected", &h->connectedMask, 4);
    }
    if (h->stateFlags & vslstate::kWriteLastSelected) {
        h->stateFlags &= ~vslstate::kWriteLastSelected;
        return fill(out, "VSLLastSelected", &h->selectedMask, 4);
    }
    if (nextTableChunk(h, vslstate::kWriteObjectData, "VSLObjectData", h->objectData, &h->objectDataState, out))
        return kStatusDone;
    if (nextTableChunk(h, vslstate::kWriteSelectObjectData, "VSLSelectObjectData", h->selectObjectData,
                       &h->selectObjectDataState, out))
        return kStatusDone;
    if (h->stateFlags & vslstate::kWriteCurrentObjectData) {
        h->stateFlags &= ~vslstate::kWriteCurrentObjectData;
        return fill(out, "VSLCurrentObjectData", &h->currentMap, sizeof(h->currentMap));
    }
    for (uint32_t i = 0; i < h->displayCount; ++i)
        if (nextDisplaySetting(h, h->displays[i], out)) return kStatusDone;
    // `out` holds one value, so the gamma step must not run once a controller has filled it; the
    // short-circuit ensures that.
    if (nextControllerSetting(h, out) || nextGammaSetting(h, instance, out)) return kStatusDone;
    // The view values are kept per desktop size, whatever its depth and refresh.
    const VslModeRecord& current = h->instances[instance < kMaxInstances ? instance : 0].currentMode;
    // Zero depth and refresh give one name for each desktop size, such as "1024x768x0x0".
    const VslModeRecord size{0, current.width, current.height, 0, 0};
    char part[64], name[256];
    VslModeNamePart(&size, part, sizeof(part));
    // Without the rule the bit stays set and the walk simply passes it, so it does not hold up the
    // settings below.
    if ((h->stateFlags & vslstate::kWriteViewLock) && (h->rules1 & maprule::kSavePanLock1)) {
        h->stateFlags &= ~vslstate::kWriteViewLock;
        std::snprintf(name, sizeof(name), "VSLViewLock%s", part);
        return fill(out, name, h->viewLockData, sizeof(h->viewLockData));
    }
    if (h->stateFlags & vslstate::kWriteRefreshRates) {
        h->stateFlags &= ~vslstate::kWriteRefreshRates;
        std::snprintf(name, sizeof(name), "VSLRefrRate%s", part);
        return fill(out, name, h->refreshRateData, sizeof(h->refreshRateData));
    }
    for (const RuleSetting& r : kRuleSettings) {
        if (!(h->stateFlags & r.pending)) continue;
        h->stateFlags &= ~r.pending;
        uint32_t value = (ruleWord(h, r.word) & r.bit) ? 1 : 0;
        return fill(out, r.name, &value, 4);
    }
    if (h->stateFlags & vslstate::kWritePowerOptions) {
        h->stateFlags &= ~vslstate::kWritePowerOptions;
        return fill(out, "VSLEcodriveOptions", &h->ecodriveOptions, 4);
    }
    if (nextOverlaySetting(h, out) || nextControllerValueSetting(h, out)) return kStatusDone;
    return kStatusNone;
}

}  // namespace hlxqm
