// Display maps: building one for a combination of display types, the two
// tables of maps, applying and capturing the map in force, and selecting the
// displays to light at instance enable and re-detection.
#include "miniport/vsl/display_mapping.h"

#include <cstring>

#include "miniport/core/interrupt.h"
#include "miniport/vsl/display_output.h"
#include "miniport/vsl/display_records.h"
#include "miniport/vsl/escape_functions.h"
#include "miniport/vsl/mode_set.h"
#include "miniport/vsl/persistence.h"

namespace hlxqm {

namespace {

// Decides which displays each controller drives for each enabled instance. Two tables hold one map
// per instance count and combination of display types; they are read from the registry or built
// from the rules, the controllers' capabilities and the exclusive types. Selecting displays picks
// an entry, applies it to the controller records, captures the result as the current map and
// writes it back. Saving goes the other way and captures the controllers' state into the tables.
// The registry copies are tracked by flags in `stateFlags`, which are cleared only after a
// successful write.
constexpr uint32_t kAnalog = dtype::kCrt | dtype::kCrt2;
constexpr uint32_t kDigital = dtype::kLcd | dtype::kDfp | dtype::kDfpx;
constexpr uint32_t kAnyDfp = dtype::kDfp | dtype::kDfpx;
// A map is six bytes, three per instance: the controller mask, the displays of controller 0, then
// those of controller 1. With 2 instance counts and 128 type combinations this makes 1536 bytes,
// the exact length a saved table must have.
constexpr uint32_t kMapTableBytes = sizeof(VslDisplayMap) * kMaxInstances * 128;
static_assert(kMapTableBytes == 1536);

// The type orders the map building walks.
constexpr uint32_t kSelectionOrder[] = {dtype::kLcd, dtype::kDfp, dtype::kDfpx, dtype::kCrt,
                                        dtype::kCrt2, dtype::kCv,  dtype::kTv};
constexpr uint32_t kCvFirstOrder[] = {dtype::kCv,   dtype::kLcd,  dtype::kDfp, dtype::kDfpx,
                                      dtype::kCrt,  dtype::kCrt2, dtype::kTv};
constexpr uint32_t kDefaultOrder[] = {dtype::kCrt, dtype::kCrt2, dtype::kDfp, dtype::kDfpx,
                                      dtype::kLcd, dtype::kCv,   dtype::kTv};
// When types must be dropped, those at the end go first, so CV and TV are lost before a panel or a
// CRT.
constexpr uint32_t kReductionOrder[] = {dtype::kLcd, dtype::kDfp, dtype::kDfpx, dtype::kCrt,
                                        dtype::kCrt2, dtype::kTv, dtype::kCv};
// The single display a boot choice falls back to.
constexpr uint32_t kBootFallbackOrder[] = {0x02, 0x08, 0x20, 0x01, 0x10, 0x40, 0x04};

uint32_t bitCount(uint32_t v) {
    uint32_t n = 0;
    for (; v; v &= v - 1) ++n;
    return n;
}

const uint32_t* selectionOrder(uint32_t scheme) { return scheme == 3 ? kCvFirstOrder : kSelectionOrder; }

uint32_t displayBitOfType(const Hvsl* h, uint32_t type) {
    uint32_t d = VslFindDisplayByType(h, type);
    // A type without a display gives 0, which callers can OR into a mask without effect.
    return d == kNoDisplay ? 0 : 1u << d;
}

uint32_t allDisplayTypes(const Hvsl* h) {
    uint32_t a = 0;
    for (uint32_t i = 0; i < h->displayCount; ++i) a |= h->displays[i].object->DisplayType;
    return a & dtype::kAll;
}

// The tables' first index; the count never exceeds the two instances.
uint32_t enabledCount(const Hvsl* h) {
    // Zero or one enabled instance gives index 0, and two give index 1.
    return h->enabledInstances < 1 ? 0 : (h->enabledInstances > kMaxInstances ? kMaxInstances : h->enabledInstances) - 1;
}

bool instanceEnabled(const Hvsl* h, uint32_t k) { return h->instances[k].flags & instflag::kEnabled; }

// Rule and group refusals of placing type `x` beside `tc` on its controller and `t` anywhere.
bool refusedByGroupsAndRules(const Hvsl* h, uint32_t c, uint32_t x, uint32_t tc, uint32_t t) {
    // A controller takes at most one analog and one digital type, and a digital type and a TV
    // don't share one. These refusals hold whatever the rules say.
    if ((x & kAnalog) && (tc & kAnalog)) return true;
    if ((x & kDigital) && (tc & kDigital)) return true;
    if ((x & kDigital) && (tc & dtype::kTv)) return true;
    if ((x & dtype::kTv) && (tc & kDigital)) return true;
    if (h->rules1 & maprule::kNoCrtAndLcd1)
        if (((x & kAnalog) && (tc & kDigital)) || ((x & kDigital) && (tc & kAnalog))) return true;
    if (h->rules3 & maprule::kNoCrtAndDfp3)
        if (((x & kAnalog) && (tc & kAnyDfp)) || ((x & kAnyDfp) && (tc & kAnalog))) return true;
    if (h->rules1 & maprule::kNoTvAndCrt1)
        if (((x & kAnalog) && (tc & dtype::kTv)) || ((x & dtype::kTv) && (tc & kAnalog))) return true;
    if ((h->rules4 & maprule::kExtTmdsOnPrimary4) && (x & dtype::kDfpx) && c == 1) return true;
    // From here on the checks look at `t`, the types placed on either controller, so moving a
    // display to the other controller does not lift the refusal.
    if (h->rules1 & maprule::kNoCrtAndTvActive1)
        if (((x & kAnalog) && (t & dtype::kTv)) || ((x & dtype::kTv) && (t & kAnalog))) return true;
    if (h->rules2 & maprule::kNoCvAndTvActive2)
        if (((x & dtype::kCv) && (t & dtype::kTv)) || ((x & dtype::kTv) && (t & dtype::kCv))) return true;
    if (h->rules2 & maprule::kNoCrtTvAndDviActive2) {
        // The set is tested with `x` included, so the order of placing does not matter: with CRT
        // and TV placed, a DFP is refused, and with CRT and DFP placed, a TV is.
        uint32_t after = t | x;
        if ((after & kAnalog) && (after & dtype::kTv) && (after & kAnyDfp)) return true;
    }
    return false;
}

// Whether type `x` may join controller `c`, which holds `tc`, while `t` is
// placed anywhere and `shared` is the set a shared output must not meet.
bool compatible(Hvsl* h, uint32_t c, uint32_t x, uint32_t tc, uint32_t t, uint32_t shared) {
    if (refusedByGroupsAndRules(h, c, x, tc, t)) return false;
    bool present = false;
    for (uint32_t i = 0; i < h->displayCount; ++i) {
        const VslDisplayObject* o = h->displays[i].object;
        if (!(o->DisplayType & x)) continue;
        present = true;
        // A caller that passes 0 as `shared` switches this check off, as the first pass of
        // twoControllerMap does.
        if ((o->DisplayProperties & dprop::kExclusiveValid) && (o->ExclusiveDisplayTypes & shared)) return false;
    }
    // A type that no display has is refused, so a map can't hold a type without a display bit
    // behind it.
    if (!present) return false;
    if (c >= h->controllerCount) return false;
    const VslControllerRecord& cr = h->controllers[c];
    // The object answers for the types the controller would hold with x added.
    if ((cr.ops->OperationMask & opmask::kDeviceMapping) && cr.ops->IsDeviceMappingSupported &&
        cr.ops->IsDeviceMappingSupported(cr.handle, c, x | tc) == 0)
        return false;
    constexpr uint32_t kNoCrt2WithTv = 0x10000, kCvAlone = 0x20000;
    const uint32_t caps = VslControllerCaps(cr);
    if (caps & kNoCrt2WithTv)
        if (((x & dtype::kCrt2) && (t & dtype::kTv)) || ((x & dtype::kTv) && (t & dtype::kCrt2))) return false;
    // Where the controller needs CV alone, neither CV may join an occupied controller nor may
    // another type join CV.
    if (caps & kCvAlone)
        if (((x & dtype::kCv) && tc) || (tc & dtype::kCv)) return false;
    return true;
}

uint32_t defaultDisplayBit(const Hvsl* h) {
    // The rules only move LCD or CV to the front. If that display is absent, the normal order
    // decides.
    if (h->rules1 & maprule::kLcdDefault1)
        if (uint32_t b = displayBitOfType(h, dtype::kLcd)) return b;
    if (h->rules3 & maprule::kCvDefault3)
        if (uint32_t b = displayBitOfType(h, dtype::kCv)) return b;
    for (uint32_t t : kDefaultOrder)
        if (uint32_t b = displayBitOfType(h, t)) return b;
    // With none of the types found, the bit of display 0 is returned, so the default map is not
    // empty.
    return 1;
}

// Both instance triples get controller 0 and the same display, so the map reads the same for
// either instance.
void defaultMap(const Hvsl* h, VslDisplayMap* map) {
    uint8_t d = static_cast<uint8_t>(defaultDisplayBit(h));
    *map = VslDisplayMap{{1, d, 0, 1, d, 0}};
}

bool oneDisplayBoot(const Hvsl* h) { return h->rules1 & maprule::kOneDisplayBootDefault1; }

void oneControllerMap(Hvsl* h, VslDisplayMap* map, uint32_t types, uint32_t scheme) {
    map->bytes[0] = 1;
    uint32_t placed = 0;
    for (uint32_t i = 0; i < 7; ++i) {
        uint32_t x = selectionOrder(scheme)[i];
        // With a single controller, what is on it and what is placed anywhere are the same set, so
        // `placed` serves for all three arguments.
        if (!(types & x) || !compatible(h, 0, x, placed, placed, placed)) continue;
        map->bytes[1] |= static_cast<uint8_t>(displayBitOfType(h, x));
        placed |= x;
        // The one-display boot rule ends the walk at the first type that fits, so the order alone
        // decides which display is lit.
        if (oneDisplayBoot(h)) return;
    }
}

// Works greedily in selection order. With LCD, CRT and TV and no rule or object refusing, one
// instance gets LCD and CRT on controller 0 and the TV on controller 1, because a TV can't join a
// panel. Two instances first get LCD and CRT, one each, and the TV then joins the CRT.
void twoControllerMap(Hvsl* h, VslDisplayMap* map, uint32_t n, uint32_t types, uint32_t scheme) {
    const uint32_t* order = selectionOrder(scheme);
    uint32_t remaining = types, placed = 0;
    uint32_t onController[2] = {};
    uint32_t displays[2] = {};
    auto place = [&](uint32_t c, uint32_t x) {
        onController[c] |= x;
        placed |= x;
        // A placed type leaves `remaining`, so it can't land on both controllers.
        remaining &= ~x;
        displays[c] |= displayBitOfType(h, x);
    };
    bool done = false;
    if (n == 2) {
        // Each instance first gets a display of its own; a shared output does
        // not keep the second one dark at this point.
        for (uint32_t c = 0; c < 2; ++c)
            for (uint32_t i = 0; i < 7; ++i) {
                uint32_t x = order[i];
                if ((remaining & x) && compatible(h, c, x, onController[c], placed, 0)) {
                    place(c, x);
                    break;
                }
            }
        done = oneDisplayBoot(h);
    }
    // Controller 0 takes all it can before controller 1 is tried. Here `placed` is passed as the
    // shared set, so a display excluded by a placed type is now left dark.
    for (uint32_t c = 0; c < 2 && !done; ++c)
        for (uint32_t i = 0; i < 7 && !done; ++i) {
            uint32_t x = order[i];
            if (!(remaining & x) || !compatible(h, c, x, onController[c], placed, placed)) continue;
            place(c, x);
            done = oneDisplayBoot(h);
        }
    // Controller 0 must drive something. If nothing fitted there, the whole result is dropped for
    // the default map, including what controller 1 had received.
    if (displays[0] == 0) {
        defaultMap(h, map);
        return;
    }
    map->bytes[0] = 1;
    map->bytes[1] = static_cast<uint8_t>(displays[0]);
    if (displays[1] == 0) return;
    if (n == 1) {
        // A single instance owns both controllers, hence mask 3, and its triple is repeated for
        // the second instance.
        map->bytes[0] = 3;
        map->bytes[2] = static_cast<uint8_t>(displays[1]);
        std::memcpy(&map->bytes[3], &map->bytes[0], 3);
    } else {
        // The second instance owns controller 1 alone: mask 2 in byte 3 and its displays in byte
        // 5. Byte 4 stays 0, being its entry for controller 0.
        map->bytes[3] = 2;
        map->bytes[5] = static_cast<uint8_t>(displays[1]);
    }
}

// The displays of the mobile map's four kinds: the last display that tests
// first as that kind; a missing kind takes a fixed display's bit.
struct MobileDisplays {
    uint32_t lcd, crt, tv, dfp;        // bits
    bool hasLcd, hasCrt, hasTv, hasDfp;  // present in the wanted types
    uint32_t lcdIndex, crtIndex, dfpIndex;
};

// A display with several type bits counts only as the first kind that matches, so one that is both
// CRT and TV is a CRT here. Types outside the four kinds give 0 and are skipped.
uint32_t mobileKindOf(uint32_t type) {
    constexpr uint32_t kKinds[] = {dtype::kLcd, dtype::kCrt, dtype::kTv, dtype::kDfp};
    for (uint32_t k : kKinds)
        if (type & k) return k;
    return 0;
}

MobileDisplays mobileDisplays(const Hvsl* h, uint32_t types) {
    // The starting bits put CRT, LCD, TV and DFP at displays 0 to 3. The loop replaces them for
    // each kind that is found.
    MobileDisplays m{1u << 1, 1u << 0, 1u << 2, 1u << 3, false, false, false, false, 1, 0, 3};
    for (uint32_t i = 0; i < h->displayCount; ++i) switch (mobileKindOf(h->displays[i].object->DisplayType)) {
            case dtype::kLcd: m.lcd = 1u << i, m.lcdIndex = i; break;
            case dtype::kCrt: m.crt = 1u << i, m.crtIndex = i; break;
            case dtype::kTv: m.tv = 1u << i; break;
            case dtype::kDfp: m.dfp = 1u << i, m.dfpIndex = i; break;
            default: break;
        }
    // Presence comes from the wanted types and not from the displays found above, so the map
    // follows its table index.
    m.hasLcd = types & dtype::kLcd;
    m.hasCrt = types & dtype::kCrt;
    m.hasTv = types & dtype::kTv;
    m.hasDfp = types & dtype::kDfp;
    return m;
}

uint32_t largestWidth(const Hvsl* h, uint32_t index) {
    // The index may be a preset one beyond the display count; width 0 then stands for a missing
    // display.
    return index < h->displayCount ? h->displays[index].largestMode.width : 0;
}

// Fills the first triple only. Controller 1 is used under scheme 0; under the others `toSecond`
// does nothing, so a display that can't share controller 0 stays dark.
void mobileOneInstance(const Hvsl* h, VslDisplayMap* map, const MobileDisplays& m, uint32_t scheme) {
    uint8_t* b = map->bytes;
    b[0] = 1;
    const bool second = scheme == 0;
    auto toSecond = [&](uint32_t bit) {
        if (!second) return;
        b[0] |= 2;
        b[2] |= static_cast<uint8_t>(bit);
    };
    const bool noCrtTv = h->rules1 & maprule::kNoCrtAndTvActive1;
    const uint32_t crtW = largestWidth(h, m.crtIndex), dfpW = largestWidth(h, m.dfpIndex),
                   lcdW = largestWidth(h, m.lcdIndex);
    // Without a panel the CRT leads, and the TV goes to controller 1 unless the rule forbids CRT
    // and TV together. A TV leads only when no CRT is wanted.
    if (!m.hasLcd && !m.hasDfp) {
        if (m.hasCrt) {
            b[1] = static_cast<uint8_t>(m.crt);
            if (m.hasTv && !noCrtTv) toSecond(m.tv);
        } else if (m.hasTv) {
            b[1] = static_cast<uint8_t>(m.tv);
        }
        return;
    }
    if (!m.hasLcd) {
        b[1] = static_cast<uint8_t>(m.dfp);
        if (!m.hasCrt) {
            if (m.hasTv) toSecond(m.tv);
            return;
        }
        // The CRT shares controller 0 only if its largest mode is at least as wide as the panel's:
        // beside a 1280 wide DFP, a 1600 wide CRT joins it and a 1024 wide one goes to controller
        // 1.
        if (crtW >= dfpW && !(h->rules3 & maprule::kNoCrtAndDfp3)) b[1] |= static_cast<uint8_t>(m.crt);
        else toSecond(m.crt);
        const bool crtLit = ((b[1] | b[2]) & m.crt) != 0;
        if (!m.hasTv) return;
        // The rules against CRT with TV matter only if the CRT was really lit; it may have been
        // dropped above for want of a second controller.
        if (crtLit && (noCrtTv || (h->rules2 & maprule::kNoCrtTvAndDviActive2))) return;
        // If controller 1 already holds the CRT, the TV may join it only when the rule allows the
        // two on one controller. If it is free, the TV takes it.
        if (b[2] && !(h->rules1 & maprule::kNoTvAndCrt1)) toSecond(m.tv);
        else if (!b[2]) toSecond(m.tv);
        return;
    }
    b[1] = static_cast<uint8_t>(m.lcd);
    if (m.hasDfp) {
        if (scheme == 2) b[1] = static_cast<uint8_t>(m.dfp);
        else toSecond(m.dfp);
        if (!m.hasCrt) {
            if (m.hasTv && b[2] == 0) toSecond(m.tv);
            return;
        }
        if (scheme == 2) {
            // Scheme 2 lets the CRT replace the panel chosen before, so with LCD, DFP and CRT
            // wanted only the CRT is lit.
            b[1] = static_cast<uint8_t>(m.crt);
            return;
        }
        // A CRT narrower than the LCD can't join it and is tried beside the DFP. With a 1600 LCD
        // and a 1280 DFP under scheme 0, a 1400 wide CRT joins the DFP, while a 1024 wide one
        // stays dark.
        if (crtW < lcdW) {
            if (b[2] == 0) toSecond(m.crt);
            else if (crtW >= dfpW) toSecond(m.crt);
        } else if (!(h->rules1 & maprule::kNoCrtAndLcd1)) {
            b[1] |= static_cast<uint8_t>(m.crt);
        }
        return;
    }
    if (!m.hasCrt) {
        if (m.hasTv) toSecond(m.tv);
        return;
    }
    // Scheme 2 replaces the LCD by the CRT. Otherwise width and rule decide between sharing
    // controller 0 and moving to controller 1, as in the DFP case above.
    if (scheme == 2) b[1] = static_cast<uint8_t>(m.crt);
    else if (crtW >= lcdW && !(h->rules1 & maprule::kNoCrtAndLcd1)) b[1] |= static_cast<uint8_t>(m.crt);
    else toSecond(m.crt);
    if (!m.hasTv || noCrtTv) return;
    if (b[2] && !(h->rules1 & maprule::kNoTvAndCrt1)) toSecond(m.tv);
    else if (!b[2]) toSecond(m.tv);
}

void mobileTwoInstances(const Hvsl* h, VslDisplayMap* map, const MobileDisplays& m, uint32_t types) {
    uint8_t* b = map->bytes;
    // With at most one of the four kinds wanted, the second instance gets an empty triple, since
    // there is no second display to give it.
    if (bitCount(types & (dtype::kLcd | dtype::kCrt | dtype::kTv | dtype::kDfp)) <= 1) {
        uint32_t only = m.hasLcd ? m.lcd : m.hasDfp ? m.dfp : m.hasCrt ? m.crt : m.tv;
        *map = VslDisplayMap{{1, static_cast<uint8_t>(only), 0, 0, 0, 0}};
        return;
    }
    // Two instances show exactly one display each at most, so further wanted kinds stay dark: LCD,
    // DFP and CRT give LCD and DFP. A panel goes to the first instance, and a CRT is preferred to
    // a TV for the second.
    uint32_t first = 0, other = 0;
    if (m.hasLcd && m.hasDfp) first = m.lcd, other = m.dfp;
    else if (m.hasLcd) first = m.lcd, other = m.hasCrt ? m.crt : m.tv;
    else if (m.hasDfp) first = m.dfp, other = m.hasCrt ? m.crt : m.tv;
    else {
        first = m.crt;
        // Under the rule against CRT with TV the second instance stays without controller or
        // display.
        other = (h->rules1 & maprule::kNoCrtAndTvActive1) ? 0 : m.tv;
    }
    b[0] = 1;
    b[1] = static_cast<uint8_t>(first);
    if (other) {
        b[3] = 2;
        b[5] = static_cast<uint8_t>(other);
    }
}

void mobileMap(Hvsl* h, VslDisplayMap* map, uint32_t n, uint32_t types, uint32_t scheme) {
    MobileDisplays m = mobileDisplays(h, types);
    // Entry 0 of a table still needs a display to show. LCD comes first only under its rule;
    // otherwise the order is CRT, DFP, LCD, TV.
    if (types == 0) {
        uint32_t lcd = displayBitOfType(h, dtype::kLcd);
        uint32_t d = ((h->rules1 & maprule::kLcdDefault1) && lcd) ? lcd
                     : displayBitOfType(h, dtype::kCrt)            ? displayBitOfType(h, dtype::kCrt)
                     : displayBitOfType(h, dtype::kDfp)            ? displayBitOfType(h, dtype::kDfp)
                     : lcd                                         ? lcd
                                                                   : displayBitOfType(h, dtype::kTv);
        *map = VslDisplayMap{{1, static_cast<uint8_t>(d), 0, 0, 0, 0}};
        return;
    }
    if (n == 1) mobileOneInstance(h, map, m, scheme);
    else mobileTwoInstances(h, map, m, types);
}

// The first matching case wins. Scheme 1 keeps mobile maps to controller 0, 2 prefers the CRT to
// panels in mobile maps, and 3 puts CV first in the selection order. The select table is exempt
// from the primary-only rule and does not use scheme 2.
uint32_t chooseScheme(const Hvsl* h, uint32_t which) {
    if (((h->rules1 & maprule::kDefaultsOnPrimaryOnly1) && which != kMapTableSelectObjectData) ||
        ((h->rules1 & maprule::kMobile1) && h->controllerCount == 1))
        return 1;
    if ((h->rules1 & maprule::kCrtOverLcdDefault1) && which == kMapTableObjectData) return 2;
    if (h->rules3 & maprule::kCvDefault3) return 3;
    return 0;
}

uint32_t controllerDisplays(const Hvsl* h) {
    uint32_t m = 0;
    for (uint32_t c = 0; c < h->controllerCount; ++c) m |= h->controllers[c].displays;
    return m;
}

void switchAllOutputsOff(Hvsl* h) {
    for (uint32_t i = 0; i < h->displayCount; ++i) {
        VslDisableDisplayOutput(h, &h->displays[i]);
        // The displays lose their controller along with their output, so no record still points at
        // a controller whose flags are cleared below.
        h->displays[i].controller = kNoController;
    }
    for (uint32_t c = 0; c < kMaxControllers; ++c) h->controllers[c].flags &= ~(ctlflag::kInUse | ctlflag::kAssigned);
}

// The message that tells the display driver the controller assignment changed under a spanning mode.
uint32_t assignmentMessage(Hvsl* h) {
    constexpr uint32_t kSpanningMode = 0x04, kAssignmentChanged = 0x12006;
    // The message goes out only if a single instance in a spanning mode no longer holds all
    // controllers; with two controllers, any mask other than 3 triggers it. In the other cases the
    // answer is 1 without a message.
    if (h->enabledInstances == 1 && h->controllerCount > 1 &&
        (h->instances[0].currentMode.flags & kSpanningMode) &&
        h->instanceControllers[0] != ((1u << h->controllerCount) - 1))
        return PostDisplayDriverMessage(h->device, kAssignmentChanged, 0, nullptr);
    return 1;
}

// The last-selection choice: the saved map repaired to the displays that are
// still there and still as capable. Returns the choice; sets the flags.
uint32_t lastSelectionChoice(Hvsl* h, bool* rebuild, bool* fallback) {
    uint32_t a = h->selectedMask & h->connectedMask;
    *rebuild = false;
    *fallback = false;
    // None of the displays selected last time is connected now, so everything connected is used
    // and the tables are rebuilt.
    if (a == 0) {
        *rebuild = true;
        return h->connectedMask;
    }
    uint32_t kept = 0;
    for (uint32_t i = 0; i < h->displayCount; ++i) {
        if (!(a & (1u << i))) continue;
        VslModeRecord saved{};
        const VslModeRecord& now = h->displays[i].largestMode;
        // A display is kept only if it has a saved record and is no worse in width, height and
        // refresh rate. If 1600x1200 at 85 was saved and it now reaches only 75, it is dropped.
        if (VslReadMaxModeInfo(h, &h->displays[i], &saved) && now.width >= saved.width &&
            now.height >= saved.height && now.refreshRate >= saved.refreshRate)
            kept |= 1u << i;
    }
    VslDisplayMap map{};
    uint32_t size = sizeof(map);
    if (ReadRegistryValue(h->device, "VSLCurrentObjectData", &map, &size) != 1 || size != sizeof(map)) {
        *fallback = true;
    } else {
        for (uint32_t k = 0; k < kMaxInstances && !*fallback; ++k) {
            if (!instanceEnabled(h, k)) continue;
            uint8_t* t = &map.bytes[3 * k];
            // An enabled instance without a controller makes the saved map useless for the present
            // instance count.
            if ((t[0] & 3) == 0) *fallback = true;
            for (uint32_t c = 0; c < kMaxControllers && !*fallback; ++c) {
                if (!(t[0] & (1u << c))) continue;
                t[1 + c] &= static_cast<uint8_t>(kept);
                // With one instance, a controller that lost its displays takes over those of the
                // other. For the triple {3, 0x02, 0x04} with only 0x04 kept, the result is {1,
                // 0x04, 0}.
                if (t[1 + c] == 0 && h->enabledInstances == 1) {
                    uint32_t other = 1 - c;
                    if ((t[0] & (1u << other)) && (t[1 + other] & kept)) {
                        t[1 + c] = t[1 + other] & static_cast<uint8_t>(kept);
                        t[1 + other] = 0;
                        t[0] &= static_cast<uint8_t>(~(1u << other));
                    }
                }
                if (t[1 + c] == 0) *fallback = true;
            }
        }
        // Each enabled instance needs a display of its own, so fewer kept displays than instances
        // can't work.
        if (bitCount(kept) < h->enabledInstances) *fallback = true;
    }
    // A repaired map is put in force right here. VslSelectDisplays relies on that and does not
    // apply an entry again unless the object table must be rebuilt.
    if (!*fallback && VslApplyDisplayMap(h, &map) == 0) *fallback = true;
    if (*fallback) {
        *rebuild = true;
        return h->connectedMask;
    }
    return kept;
}

uint32_t bootChoice(const Hvsl* h) {
    uint32_t m = h->connectedMask;
    // The boot displays narrow the choice only with fewer than two instances and without the
    // kUseCmos1 rule; otherwise all connected displays are taken.
    if (h->enabledInstances < 2 && !(h->rules1 & maprule::kUseCmos1)) m &= h->bootMask;
    if (m != 0) return m;
    // No connected display was lit at boot, so a single connected one is picked by type order. The
    // result is 0 only if none of the connected displays has a listed type.
    for (uint32_t t : kBootFallbackOrder)
        for (uint32_t i = 0; i < h->displayCount; ++i)
            if ((h->connectedMask & (1u << i)) && (h->displays[i].object->DisplayType & t)) return 1u << i;
    return 0;
}

// The map entry w's displays light for the enabled instances, as types.
uint32_t typesLitByEntry(const Hvsl* h, const VslDisplayMap* e) {
    uint32_t displays = 0;
    for (uint32_t k = 0; k < kMaxInstances; ++k)
        if (instanceEnabled(h, k)) displays |= e->bytes[3 * k + 1] | e->bytes[3 * k + 2];
    return VslTypesOfDisplays(h, displays);
}

void writeMaxModeInfo(Hvsl* h) {
    for (uint32_t i = 0; i < h->displayCount; ++i) {
        VslDisplayRecord& d = h->displays[i];
        if (!(d.flags & dspflag::kRecordLargestMode)) continue;
        char name[128];
        VslDisplayValueName(&d, "_MaxModeInfo", name, sizeof(name));
        // The flag is cleared only after a successful write, so a failed one is tried again at the
        // next call.
        if (WriteRegistryValue(h->device, name, &d.largestMode, sizeof(d.largestMode)) == 1)
            d.flags &= ~dspflag::kRecordLargestMode;
    }
}

void writeMapTables(Hvsl* h) {
    if (h->stateFlags & kMapTableObjectData) {
        uint32_t a = allDisplayTypes(h);
        bool ok = WriteRegistryValue(h->device, "VSLLastTypes", &a, 4) == 1;
        // The call stands before `&& ok`, so the table is written even if the types failed. Both
        // must succeed to clear the flag, because the saved types tell a later start whether the
        // saved table still fits.
        ok = VslWriteChunkedValue(h, "VSLObjectData", h->objectData, kMapTableBytes) && ok;
        if (ok) h->stateFlags &= ~kMapTableObjectData;
    }
    if (h->stateFlags & kMapTableSelectObjectData)
        if (VslWriteChunkedValue(h, "VSLSelectObjectData", h->selectObjectData, kMapTableBytes))
            h->stateFlags &= ~kMapTableSelectObjectData;
}

}  // namespace

uint32_t VslTypesOfDisplays(const Hvsl* h, uint32_t displayMask) {
    uint32_t t = 0;
    for (uint32_t i = 0; i < h->displayCount; ++i)
        if (displayMask & (1u << i)) t |= h->displays[i].object->DisplayType;
    return t & dtype::kAll;
}

uint32_t VslFindDisplayByType(const Hvsl* h, uint32_t type) {
    // Without this test a type of 0 would match the first display, since no bits are missing. The
    // loop below needs all bits of `type` in one display and returns the lowest index.
    if (type == 0) return kNoDisplay;
    for (uint32_t i = 0; i < h->displayCount; ++i)
        if ((h->displays[i].object->DisplayType & type) == type) return i;
    return kNoDisplay;
}

uint32_t VslCountConnectedDisplays(const Hvsl* h) {
    // Bits at or above the display count are masked off, so stale bits in the connected mask are
    // not counted.
    return bitCount(h->connectedMask & ((1u << h->displayCount) - 1));
}

uint32_t VslCountDisplaysOfTypes(const Hvsl* h, uint32_t types) {
    uint32_t n = 0;
    for (uint32_t i = 0; i < h->displayCount; ++i)
        if (h->displays[i].object->DisplayType & types) ++n;
    return n;
}

uint32_t VslLimitDisplayTypes(const Hvsl* h, uint32_t types, uint32_t n) {
    // The limit applies to displays, so two displays of one type count twice. Past it, at most `n`
    // types are kept in reduction order: LCD, CRT and TV with a limit of 2 leave LCD and CRT.
    if (VslCountDisplaysOfTypes(h, types) <= n) return types;
    uint32_t kept = 0, count = 0;
    for (uint32_t t : kReductionOrder)
        if ((types & t) && count < n) kept |= t, ++count;
    return kept;
}

uint32_t VslFirstControllerOfInstance(const Hvsl* h, uint32_t instance) {
    // A result of 2 means no controller. Callers must compare it with kMaxControllers before using
    // it as an index.
    if (instance >= kMaxInstances) return 2;
    for (uint32_t c = 0; c < kMaxControllers; ++c)
        if (h->instanceControllers[instance] & (1u << c)) return c;
    return 2;
}

// Returns 1 when the connected LCD is not on the first controller of instance 0, or when that
// instance has no controller. With one controller, fewer than two connected displays or no LCD it
// returns 0.
uint32_t VslLcdSharesController(const Hvsl* h) {
    uint32_t lcd = VslFindDisplayByType(h, dtype::kLcd);
    if (h->controllerCount < 2 || VslCountConnectedDisplays(h) < 2 || lcd == kNoDisplay) return 0;
    if (!(h->connectedMask & (1u << lcd))) return 0;
    uint32_t c = VslFirstControllerOfInstance(h, 0);
    return c >= kMaxControllers || !(h->controllers[c].displays & (1u << lcd));
}

uint32_t VslHasDualDisplayController(const Hvsl* h) {
    for (uint32_t c = 0; c < h->controllerCount; ++c) {
        const VslControllerRecord& r = h->controllers[c];
        // Exactly two is meant: a controller in use with one or three matching displays does not
        // count.
        if ((r.flags & ctlflag::kInUse) &&
            VslCountDisplaysOfTypes(h, VslTypesOfDisplays(h, r.displays)) == 2)
            return 1;
    }
    return 0;
}

uint32_t VslGetPrimaryDisplays(const Hvsl* h) {
    // Under the rule the LCD is reported as the primary display although another controller drives
    // it.
    if ((h->rules3 & maprule::kForceLcdOnPrimary3) && VslLcdSharesController(h))
        return displayBitOfType(h, dtype::kLcd);
    uint32_t c = VslFirstControllerOfInstance(h, 0);
    return c < kMaxControllers ? h->controllers[c].displays : 0;
}

uint32_t VslReduceControllerDisplays(const Hvsl* h, uint32_t, uint32_t controller) {
    if (controller >= kMaxControllers) return 0;
    uint32_t m = h->controllers[controller].displays;
    if (bitCount(m) <= 1) return m;
    constexpr uint32_t kRemovable[] = {dtype::kTv, dtype::kCrt, dtype::kDfp};
    for (uint32_t t : kRemovable) {
        uint32_t b = displayBitOfType(h, t);
        // One call removes a single display, the TV before the CRT before the DFP, so LCD with CRT
        // leaves the LCD. A result of 0 is avoided by returning the full mask.
        if (b && (m & b)) return (m & ~b) ? (m & ~b) : m;
    }
    return m;
}

uint32_t VslGetEnabledInstanceCount(const Hvsl* h) { return h->enabledInstances; }

void VslNotifySecondInstance(Hvsl*, uint32_t) {}

// Replays the placement type by type, so each type is tested against those placed before it on its
// own controller and on both. The first refusal decides.
uint32_t VslConfigurationAllowed(Hvsl* h, const uint32_t typeMasks[kMaxControllers]) {
    uint32_t all = (typeMasks[0] | typeMasks[1]) & dtype::kAll;
    if ((h->rules3 & maprule::kRestrict2Active3) && VslCountDisplaysOfTypes(h, all) > 2) return 0;
    uint32_t placed = 0;
    for (uint32_t c = 0; c < kMaxControllers; ++c) {
        uint32_t tc = 0;
        for (uint32_t bit = 1; bit <= dtype::kCv; bit <<= 1) {
            if (!(typeMasks[c] & bit)) continue;
            if (!compatible(h, c, bit, tc, placed, placed)) return 0;
            tc |= bit;
            placed |= bit;
        }
    }
    return 1;
}

uint32_t VslSingleTypeAllowed(Hvsl* h, uint32_t controller, uint32_t type, uint32_t placed) {
    // Two displays already placed fill the limit of the two-active rule, so no further type can be
    // added.
    if ((h->rules3 & maprule::kRestrict2Active3) && VslCountDisplaysOfTypes(h, placed) == 2) return 0;
    // The controller is treated as empty, so only what is placed anywhere and the controller's own
    // limits can refuse.
    return compatible(h, controller, type & dtype::kAll, 0, placed, placed);
}

// The map is cleared first because the builders OR bits into it or leave triples unwritten. The
// mobile rule comes before the test for no types, as the mobile builder handles that case itself.
void VslBuildDisplayMap(Hvsl* h, VslDisplayMap* map, uint32_t instances, uint32_t types, uint32_t scheme) {
    *map = VslDisplayMap{};
    // The object table's pending flag also cuts the types to two displays here.
    // VslBuildDisplayMapTable sets that flag before it builds the entries.
    if (h->rules1 & maprule::kMobile1) {
        if ((h->stateFlags & kMapTableObjectData) && (h->rules3 & maprule::kRestrict2Active3))
            types = VslLimitDisplayTypes(h, types, 2);
        mobileMap(h, map, instances, types, scheme);
    } else if (types == 0) {
        defaultMap(h, map);
    } else if (h->controllerCount == 1) {
        oneControllerMap(h, map, types, scheme);
    } else {
        twoControllerMap(h, map, instances, types, scheme);
    }
}

void VslBuildDisplayMapTable(Hvsl* h, VslDisplayMap table[kMaxInstances][128], uint32_t which) {
    uint32_t scheme = chooseScheme(h, which);
    // The flag marks the table for writing and must be set before the loop, as VslBuildDisplayMap
    // reads it.
    h->stateFlags |= which;
    if (which == kMapTableObjectData) h->objectDataState = 0;
    else h->selectObjectDataState = 0;
    // Entries that contain a type outside `displayTypes` are left as they are: with 0x0B, index
    // 0x04 is passed over and 0x09 is built.
    for (uint32_t n = 1; n <= kMaxInstances; ++n)
        for (uint32_t j = 0; j < 128; ++j)
            if ((j & ~h->displayTypes) == 0) VslBuildDisplayMap(h, &table[n - 1][j], n, j, scheme);
}

// Copies a map into the instance and controller records. The old assignment is cleared first, so
// after a result of 0 the records may be empty or half filled, and the caller has to apply another
// map.
uint32_t VslApplyDisplayMap(Hvsl* h, const VslDisplayMap* map) {
    h->instanceControllers[0] = h->instanceControllers[1] = 0;
    for (auto& c : h->controllers) c.displays = 0;
    uint32_t usedControllers = 0, usedDisplays = 0;
    for (uint32_t k = 0; k < kMaxInstances; ++k) {
        if (!instanceEnabled(h, k)) continue;
        uint32_t cm = map->bytes[3 * k] & 3;
        // No controller may serve two instances and no display two controllers. The map {1, 0x02,
        // 0, 2, 0, 0x01} passes; with 0x02 in the last byte it would be refused.
        if (cm & usedControllers) return 0;
        h->instanceControllers[k] = cm;
        usedControllers |= cm;
        for (uint32_t c = 0; c < h->controllerCount; ++c) {
            if (!(cm & (1u << c))) continue;
            uint32_t d = map->bytes[3 * k + 1 + c];
            if (d & usedDisplays) return 0;
            h->controllers[c].displays = d;
            usedDisplays |= d;
        }
    }
    // A map that lights nothing, or names no controller for the enabled instances, also counts as
    // a failure.
    return usedControllers != 0 && usedDisplays != 0;
}

void VslCaptureDisplayMap(Hvsl* h, VslDisplayMap* map) {
    for (uint32_t k = 0; k < kMaxInstances; ++k) {
        // The triple of a disabled instance keeps its old contents, so a captured table entry does
        // not lose them.
        if (!instanceEnabled(h, k)) continue;
        uint8_t* t = &map->bytes[3 * k];
        t[0] = static_cast<uint8_t>(h->instanceControllers[k]);
        for (uint32_t c = 0; c < kMaxControllers; ++c) {
            t[1 + c] = 0;
            if (c >= h->controllerCount || !(h->instanceControllers[k] & (1u << c))) continue;
            t[1 + c] = static_cast<uint8_t>(h->controllers[c].displays);
            // A controller that drives no display is taken out of the mask, so the stored map
            // names only controllers in real use.
            if (t[1 + c] == 0) t[0] &= static_cast<uint8_t>(~(1u << c));
        }
    }
    h->objectDataState = h->selectObjectDataState = 0;
    // All three maps are marked for writing, whichever of them `map` points to.
    h->stateFlags |= vslstate::kWriteObjectData | vslstate::kWriteSelectObjectData | vslstate::kWriteCurrentObjectData;
}

// Derives the one-instance entry from the two-instance one, so a single instance lights the same
// displays: {1, 0x02, 0, 2, 0, 0x01} becomes {3, 0x02, 0x01} in both triples.
void VslMirrorMapForOneInstance(Hvsl* h, uint32_t types, VslDisplayMap table[kMaxInstances][128]) {
    if (h->enabledInstances != 2) return;
    const VslDisplayMap& two = table[1][types & dtype::kAll];
    VslDisplayMap& one = table[0][types & dtype::kAll];
    one = VslDisplayMap{};
    for (uint32_t k = 0; k < kMaxInstances; ++k) {
        one.bytes[0] |= two.bytes[3 * k];
        one.bytes[1] |= two.bytes[3 * k + 1];
        one.bytes[2] |= two.bytes[3 * k + 2];
    }
    std::memcpy(&one.bytes[3], &one.bytes[0], 3);
}

// Tests whether the object table's entry for the connected types can serve this instance beside
// what the other instance drives now. It only reads the records; the outputs are written on
// success alone.
uint32_t VslCheckCurrentMap(Hvsl* h, uint32_t instance, uint32_t* controllers, uint32_t displays[kMaxControllers]) {
    if (instance >= kMaxInstances || h->enabledInstances < 1) return 0;
    const VslDisplayMap& e = h->objectData[enabledCount(h)][VslTypesOfDisplays(h, h->connectedMask)];
    const uint8_t* t = &e.bytes[3 * instance];
    uint32_t mine = t[0] & 3;
    uint32_t myDisplays = t[1] | t[2];
    if (mine == 0 || myDisplays == 0) return 0;
    uint32_t other = 1 - instance;
    if (instanceEnabled(h, other)) {
        uint32_t theirs = h->instanceControllers[other];
        if (theirs & mine) return 0;
        for (uint32_t c = 0; c < kMaxControllers; ++c) {
            if (!(theirs & (1u << c))) continue;
            uint32_t driven = h->controllers[c].displays;
            // The other instance must drive exactly what the entry gives it, and none of the
            // displays meant for this one. Otherwise taking the entry would disturb its running
            // picture.
            if (driven != e.bytes[3 * other + 1 + c] || (driven & myDisplays)) return 0;
        }
    }
    *controllers = mine;
    displays[0] = (mine & 1) ? t[1] : 0;
    displays[1] = (mine & 2) ? t[2] : 0;
    return 1;
}

uint32_t VslReadMapTable(Hvsl* h, uint32_t which) {
    // A table with changes still to be written is newer than its saved copy.
    if (h->stateFlags & which) return 1;
    const bool object = which == kMapTableObjectData;
    VslDisplayMap saved[kMaxInstances][128];
    // The saved table goes through a local copy and must have its full length, so a short or
    // failed read leaves the table in memory untouched.
    if (VslReadChunkedValue(h, object ? "VSLObjectData" : "VSLSelectObjectData", saved, kMapTableBytes) !=
        kMapTableBytes)
        return 0;
    std::memcpy(object ? h->objectData : h->selectObjectData, saved, kMapTableBytes);
    return 1;
}

void VslWriteLastDisplays(Hvsl* h) {
    // Each flag is cleared only when its own value was written, so a failed write stays pending.
    if ((h->stateFlags & vslstate::kWriteLastSelected) &&
        WriteRegistryValue(h->device, "VSLLastSelected", &h->selectedMask, 4) == 1)
        h->stateFlags &= ~vslstate::kWriteLastSelected;
    if (!(h->stateFlags & vslstate::kWriteLastConnected)) return;
    if (WriteRegistryValue(h->device, "VSLLastConnected", &h->connectedMask, 4) != 1) return;
    h->stateFlags &= ~vslstate::kWriteLastConnected;
}

void VslReadLastDisplays(Hvsl* h) {
    h->requestedMask = 0;
    uint32_t value = 0, size = 4;
    if (ReadRegistryValue(h->device, "VSLLastConnected", &value, &size) == 1 && size == 4) {
        // A saved mask that differs from the present one leaves the request at 0, which the last
        // line turns into the connected mask.
        if (value == h->connectedMask) h->requestedMask = h->connectedMask;
    } else {
        h->stateFlags |= vslstate::kWriteLastConnected;
    }
    // The first read may have changed `size`, so it is set again before the second.
    size = 4;
    value = 0;
    if (ReadRegistryValue(h->device, "VSLLastSelected", &value, &size) == 1 && size == 4) {
        h->selectedMask = value;
    } else {
        h->selectedMask = 0;
        // A missing value is marked here and written by the call below, so that it exists at the
        // next start.
        h->stateFlags |= vslstate::kWriteLastSelected;
    }
    VslWriteLastDisplays(h);
    if (h->requestedMask == 0) h->requestedMask = h->connectedMask;
}

uint32_t VslQueryBootDisplays(Hvsl* h) {
    const VslControllerRecord& c0 = h->controllers[0];
    if (h->controllerCount == 0 || !(c0.ops->OperationMask2 & opmask2::kSystemBiosInfo) ||
        c0.ops->GetSystemBIOSInfo == nullptr)
        return 0;
    // The connected types are passed to the BIOS query, which answers in types. These are turned
    // into display bits below, and `bootMask` is left alone if the query fails.
    uint32_t types = VslTypesOfDisplays(h, h->connectedMask);
    uint32_t result[4] = {};
    if (c0.ops->GetSystemBIOSInfo(c0.handle, 0, &types, result) == 0) return 0;
    h->bootMask = 0;
    for (uint32_t i = 0; i < h->displayCount; ++i)
        if (h->displays[i].object->DisplayType & result[0]) h->bootMask |= 1u << i;
    return 1;
}

uint32_t VslDisplaysChangedSinceSave(Hvsl* h, uint32_t* types) {
    *types = 0;
    if ((h->rules1 & maprule::kNoDynamicMapUpdate1) || h->displayCount == 0) return 0;
    uint32_t changed = 0;
    for (uint32_t i = 0; i < h->displayCount; ++i) {
        const VslDisplayRecord& d = h->displays[i];
        VslModeRecord saved{};
        // A display that is not connected or has no saved record can't count as changed.
        if (!(h->connectedMask & (1u << i)) || !VslReadMaxModeInfo(h, &d, &saved)) continue;
        // Only width and height are compared, so a new refresh rate alone does not cause a
        // rebuild.
        if (saved.width != d.largestMode.width || saved.height != d.largestMode.height) {
            changed = 1;
            *types |= d.object->DisplayType & dtype::kAll;
        }
    }
    return changed;
}

// Settles the requested displays, decides which tables are out of date, applies an entry or
// rebuilds, then captures and saves the result. The order matters: tables are read before an entry
// is chosen, and default modes are computed after the map is in force.
void VslSelectDisplays(Hvsl* h, uint32_t instance) {
    bool rebuild = false, fallback = false, lastSelectionRan = false;
    uint32_t requested = h->requestedMask;
    if (h->rules1 & maprule::kUseEnabledAtBoot1) requested = bootChoice(h);
    // With one instance the last selection overrides the boot choice made above.
    if ((h->rules1 & maprule::kUseLastSelected1) && h->enabledInstances == 1) {
        requested = lastSelectionChoice(h, &rebuild, &fallback);
        lastSelectionRan = true;
    }
    // This rule overrides both earlier choices: the LCD alone for one instance, or all CRT and LCD
    // displays for two.
    if (h->rules3 & maprule::kLcdOnCrtc1Always3) {
        uint32_t lcd = displayBitOfType(h, dtype::kLcd);
        requested = h->enabledInstances == 1 ? lcd : 0;
        if (h->enabledInstances != 1)
            for (uint32_t i = 0; i < h->displayCount; ++i)
                if (h->displays[i].object->DisplayType & (dtype::kCrt | dtype::kLcd)) requested |= 1u << i;
    }
    uint32_t u = VslTypesOfDisplays(h, requested);
    uint32_t a = allDisplayTypes(h);

    bool rebuildObject = rebuild, rebuildSelect = rebuild, recomputeDefaults = false;
    uint32_t changedTypes = 0;
    if (VslDisplaysChangedSinceSave(h, &changedTypes)) {
        rebuildObject = rebuildSelect = true;
        // The default modes are recomputed only when a digital display changed its largest mode;
        // for other types rebuilding the maps is enough.
        if (changedTypes & kDigital) recomputeDefaults = true;
    }
    if (!VslReadMapTable(h, kMapTableSelectObjectData)) rebuildSelect = true;
    uint32_t lastTypes = 0, size = 4;
    if (ReadRegistryValue(h->device, "VSLLastTypes", &lastTypes, &size) != 1 || size != 4) lastTypes = 0;
    // The saved tables were built for a certain set of display types. With another set their
    // entries may be unbuilt or wrong, so both tables and the default modes are renewed.
    if (lastTypes != a) rebuildObject = rebuildSelect = recomputeDefaults = true;
    if (!VslReadMapTable(h, kMapTableObjectData)) rebuildObject = recomputeDefaults = true;
    if (h->rules3 & maprule::kRegistryAccess3) {
        uint32_t flag = 0;
        size = 4;
        if (ReadRegistryValue(h->device, "VSLInstallFlag", &flag, &size) != 1)
            rebuildObject = rebuildSelect = recomputeDefaults = true;
    }

    const uint32_t n = enabledCount(h);
    // The entry points into the table itself, so a rebuild further down changes what it refers to
    // without a new lookup.
    const VslDisplayMap* entry = &h->objectData[n][u];
    const VslDisplayMap* remembered = nullptr;
    if ((h->rules1 & maprule::kUseCmos1) && (h->enabledInstances < 2 || VslCountConnectedDisplays(h) < 2)) {
        // The object table's entry is kept aside, because `entry` may move to the select table and
        // a rebuild has to return to this one.
        remembered = entry;
        uint32_t w = typesLitByEntry(h, entry);
        if (!rebuildSelect && (w & (dtype::kCrt | dtype::kLcd))) {
            // CRT and LCD are taken from the boot displays, the other types from the entry: if the
            // entry lights LCD and TV but the CRT was lit at boot, the key is CRT and TV.
            uint32_t key = ((w & ~(dtype::kCrt | dtype::kLcd)) | VslTypesOfDisplays(h, h->bootMask)) & dtype::kAll;
            entry = &h->selectObjectData[n][key];
        }
    }

    // The map last applied; the repaired last selection lives only in currentMap once captured.
    const VslDisplayMap* applied = nullptr;
    // True only if lastSelectionChoice has already put its repaired map in force, which must not
    // be overwritten by the plain table entry.
    bool alreadyApplied = lastSelectionRan && !fallback;
    if (alreadyApplied) applied = &h->currentMap;
    if (!alreadyApplied && !rebuildObject) {
        bool refused = false;
        // With two instances and a mode already set, an entry that conflicts with the running
        // instance is not applied. The controllers then keep their displays and `applied` stays
        // null.
        if (h->enabledInstances > 1)
            for (uint32_t k = 0; k < kMaxInstances; ++k) {
                if (!(h->instances[k].flags & instflag::kModeSet)) continue;
                uint32_t controllers = 0, displays[kMaxControllers] = {};
                refused = VslCheckCurrentMap(h, instance, &controllers, displays) == 0;
                break;
            }
        if (!refused) {
            applied = entry;
            // An entry that can't be applied shows the table is unusable, so it is rebuilt and
            // applied afresh below.
            if (VslApplyDisplayMap(h, entry) == 0) rebuildObject = recomputeDefaults = true;
        }
    }
    if (rebuildSelect) VslBuildDisplayMapTable(h, h->selectObjectData, kMapTableSelectObjectData);
    // This runs even after a repaired last selection, and the rebuilt entry then replaces it.
    if (rebuildObject) {
        VslBuildDisplayMapTable(h, h->objectData, kMapTableObjectData);
        applied = remembered ? remembered : &h->objectData[n][u];
        VslApplyDisplayMap(h, applied);
    }
    if (recomputeDefaults) VslComputeDefaultModes(h);

    writeMapTables(h);
    // The capture reads the controller records and not the entry, so it also holds a repaired map
    // or an assignment that was left unchanged.
    VslCaptureDisplayMap(h, &h->currentMap);
    h->selectedMask = controllerDisplays(h);
    h->stateFlags |= vslstate::kWriteLastSelected;
    if (WriteRegistryValue(h->device, "VSLCurrentObjectData", &h->currentMap, sizeof(h->currentMap)) == 1)
        h->stateFlags &= ~vslstate::kWriteCurrentObjectData;
    if (WriteRegistryValue(h->device, "VSLLastSelected", &h->selectedMask, 4) == 1)
        h->stateFlags &= ~vslstate::kWriteLastSelected;
    writeMaxModeInfo(h);
    // If no entry was applied, the earlier pointer stays valid as the current entry.
    if (applied) h->currentMapEntry = applied;
}

// Stores the present assignment so that the same display combination gives the same map next time.
// Without an enabled instance there is nothing to store.
void VslSaveDisplayMapping(Hvsl* h, uint32_t) {
    if (h->enabledInstances == 0) return;
    h->selectedMask = controllerDisplays(h);
    uint32_t s = VslTypesOfDisplays(h, h->selectedMask);
    for (uint32_t i = 0; i < h->displayCount; ++i) {
        VslDisplayRecord& d = h->displays[i];
        // Displays with this property are detected again first, because the connected mask decides
        // below which table entry is overwritten.
        if (!(d.object->DisplayProperties & dprop::kDetectAfterEdid)) continue;
        VslRedetectDisplay(h, &d);
        if (d.flags & dspflag::kConnected) h->connectedMask |= 1u << i;
        else h->connectedMask &= ~(1u << i);
    }
    uint32_t c = VslTypesOfDisplays(h, h->connectedMask);
    // Under the scheme rule the object table is indexed by the lit types alone; otherwise by the
    // connected and lit types together, so the choice is tied to what was plugged in.
    c = (h->rules1 & maprule::kSelectionScheme1) ? s : (c | s);
    const uint32_t n = enabledCount(h);
    h->currentMapEntry = &h->objectData[n][c];
    // Under this rule the choice of displays is fixed, so the object table is not overwritten with
    // the present state.
    if (!(h->rules3 & maprule::kLcdOnCrtc1Always3)) {
        VslCaptureDisplayMap(h, &h->objectData[n][c]);
        if (h->enabledInstances == 2) VslMirrorMapForOneInstance(h, c, h->objectData);
    }
    // The select table is indexed by the lit types only, unlike the object table.
    VslCaptureDisplayMap(h, &h->selectObjectData[n][s]);
    VslCaptureDisplayMap(h, &h->currentMap);
}

// Starts over from detection. Outputs are switched off first, the BIOS is told the connected types
// before it is asked for the boot displays, and the last masks are read before the selection that
// uses them.
uint32_t VslFullRedetect(Hvsl* h) {
    h->bootMask = h->requestedMask = 0;
    switchAllOutputsOff(h);
    h->connectedMask = VslDetectDisplays(h);
    VslUpdateBiosDisplayState(h, VslTypesOfDisplays(h, h->connectedMask), 0);
    VslQueryBootDisplays(h);
    // If the BIOS gives no answer or names none of the displays, all connected ones count as lit
    // at boot.
    if (h->bootMask == 0) h->bootMask = h->connectedMask;
    VslReadLastDisplays(h);
    VslSelectDisplays(h, 0);
    for (uint32_t k = 0; k < kMaxInstances; ++k) {
        // The new assignment makes the earlier default mode stale for both instances. The
        // controllers they now hold get back the assigned flag that switching off had cleared.
        h->instances[k].defaultModeSet = 0;
        for (uint32_t c = 0; c < kMaxControllers; ++c)
            if (h->instanceControllers[k] & (1u << c)) h->controllers[c].flags |= ctlflag::kAssigned;
    }
    return assignmentMessage(h);
}

uint32_t VslFullScreenReselect(Hvsl* h) {
    // With two instances or a spanned desktop the assignment is left alone, and 1 is returned as
    // success.
    if (h->enabledInstances > 1 || VslIsSpannedDesktop(h, 0)) return 1;
    uint32_t biosTypes = 0;
    const VslControllerRecord& c0 = h->controllers[0];
    if (h->controllerCount > 0 && (c0.ops->OperationMask2 & opmask2::kBiosDisplayRequest) &&
        c0.ops->GetBiosDisplayRequest) {
        // Kind 1 asks for the displays the BIOS lit; the answer comes in an 8-byte record.
        uint32_t kind = 1;
        HcuBiosDisplayRequest request{sizeof(request), 0};
        c0.ops->GetBiosDisplayRequest(c0.handle, 0, &kind, &request);
        biosTypes = request.displayTypes & dtype::kAll;
        if (biosTypes == h->selectedMask) return 1;
    }
    h->connectedMask = VslDetectDisplays(h);
    // The selection is rebuilt from the types the BIOS reports. If it reports none, or none that a
    // display here has, all connected displays are selected.
    h->selectedMask = 0;
    for (uint32_t i = 0; i < h->displayCount; ++i)
        if (h->displays[i].object->DisplayType & biosTypes) h->selectedMask |= 1u << i;
    uint32_t w = VslTypesOfDisplays(h, h->connectedMask);
    // The outputs go dark before the new map is applied, so no display stays lit on a controller
    // it no longer belongs to.
    switchAllOutputsOff(h);
    if (biosTypes) w = biosTypes;
    if (h->selectedMask == 0) h->selectedMask = h->connectedMask;
    const uint32_t n = enabledCount(h);
    // The select table's entry is tried first, as it is indexed by lit types; the object table's
    // entry for the same types is used if that one can't be applied.
    if (VslApplyDisplayMap(h, &h->selectObjectData[n][w]) == 0) VslApplyDisplayMap(h, &h->objectData[n][w]);
    return assignmentMessage(h);
}

void VslDetectAfterFullScreen(Hvsl* h, uint32_t) {
    // A redetection already done on resume is not repeated here.
    if (h->stateFlags & vslstate::kResumeRedetected) return;
    // If both rules are set, the full redetection wins over the lighter reselection.
    if (h->rules2 & maprule::kFullScreenToWindows2) VslFullRedetect(h);
    else if (h->rules3 & maprule::kFullScreenSelection3) VslFullScreenReselect(h);
}

}  // namespace hlxqm
