// The notebook-panel object (see lcd.h): the panel description from the
// video BIOS, detection with the lid, panel power with the link PLL and the
// backlight delays (or through the video BIOS), blanking, the panel's modes,
// timings and refresh rates, and panel DDC on a port or two GPIO pins.
#include "miniport/displays/lcd.h"

#include <cstring>
#include <iterator>

#include "include/vbios.h"
#include "miniport/core/detect.h"
#include "miniport/core/services.h"
#include "miniport/displays/ddc_port.h"
#include "miniport/displays/displays.h"
#include "miniport/displays/shared.h"
#include "miniport/vsl/records.h"

namespace hlxqm {

namespace {

// Fills VSL's operation table for a built-in panel and carries out the operations behind it.
// LcdEnable checks the chip family and the fitted bit, copies the panel's data from the ROM into
// the context, reads the options, and then installs the slots those results allow, so its order
// matters. Later calls share that context: a mode set leaves the controller, the VSL callback, the
// panel clock and the refresh rate there, and power and rate changes work from them. Output and
// power requests meet in powerOn and powerOff, which either call the video BIOS or program the
// link themselves. Mode support, timing and mode setting share one search of the ROM's mode list.
constexpr uint32_t kObjectVersion = 0x00731100;

namespace lcdhook {
constexpr uint32_t kBlank = 0x1, kDpms = 0x100, kPanelModes = 0x200, kReadDdcInfo = 0x400, kSetModeExtended = 0x800;
}
constexpr OptionRow kLcdHooks[] = {
    {"LCDHOOK_BLANK", lcdhook::kBlank, 1},
    {"LCDHOOK_DPMS", lcdhook::kDpms, 1},
    {"LCDHOOK_GETPANELMODES", lcdhook::kPanelModes, 1},
    {"LCDHOOK_READDDCINFO", lcdhook::kReadDdcInfo, 1},
    {"LCDHOOK_SetModeExtended", lcdhook::kSetModeExtended, 1},
};
namespace lcdrule {
constexpr uint32_t kFollowLid = 0x1, kVesaDpms = 0x2, kBlankDelay = 0x4, kJitterPath = 0x8;
}
constexpr OptionRow kLcdRules[] = {
    {"V9LCD_FOLLOWLIDSTATE", lcdrule::kFollowLid, 0},
    {"V9LCD_USEVBIOSVESADPMS", lcdrule::kVesaDpms, 0},
    {"V9LCD_USEPANELBLANKDELAY", lcdrule::kBlankDelay, 0},
    {"V9LCD_ENABLESSJITTERDISPLAYPATH", lcdrule::kJitterPath, 0},
};

// PLL access flag every panel family carries: the power-off guards PLL 0x2D.
constexpr uint32_t kPllPanelGuard = 0x10;
constexpr uint32_t kJitterPathCode = 2;
// Used when the ROM gives a power-off delay of 0, which is also the value left when no panel table
// could be read.
constexpr uint32_t kDefaultOffDelay = 200;  // ms
constexpr uint32_t kLidFunction = 0xA08F, kLidRefresh = 0x0700;

// Registers (byte offsets).
constexpr uint32_t kPanelFitted = 0x020, kLidState = 0x028, kRefreshCode = 0x01C, kGeneral0 = 0x050,
                   kGeneral1 = 0x3F8, kVerticalStatus0 = 0x05C, kVerticalStatus1 = 0x3FC, kExternal = 0x288,
                   kLinkPower = 0x2D0, kLinkTiming = 0x2D4, kLinkOutput = 0x2EC, kLinkSource0 = 0x28C,
                   kLinkSource1 = 0x290;
constexpr uint32_t kPanelFittedBit = 0x4, kLidClosedBit = 0x10;
// lvdsOn sets both bits of kPanelPowerBits, while lvdsOff clears just kPanelOn. kPanelOn is also
// the bit read back to tell whether the panel is already running.
constexpr uint32_t kPanelOn = 0x1, kPanelBlank = 0x2, kPanelPowerBits = 0x81, kBacklight = 1u << 19,
                   kSecondController = 1u << 23;
// PLL registers of the panel link and the controllers' dividers.
constexpr uint32_t kPllLinkControl = 0x30, kPllLinkReference = 0x31, kPllLinkFeedback = 0x32, kPllLink = 0x33,
                   kPllGuarded = 0x2D;

constexpr auto rd = &DisplayReadRegister;
constexpr auto wr = &DisplayWriteRegister;
constexpr auto change = &DisplayChangeRegister;
// Takes clear and set masks like the plain register helper, but the PLL accessor wants the value
// first and then the complement of the bits to clear.
void pllChange(DisplayContext* c, uint32_t index, uint32_t clear, uint32_t set) {
    PllAccessWrite(c->lcd.pll, index, set, ~clear);
}
uint32_t pllRead(DisplayContext* c, uint32_t index) { return PllAccessRead(c->lcd.pll, index); }
// Each step is 100 microseconds, so stallTenths(250) waits 25 ms. This is a busy wait that holds
// the processor for its whole length.
void stallTenths(uint32_t tenthsOfMs) {
    for (uint32_t i = 0; i < tenthsOfMs; ++i) VideoPortStallExecution(100);
}
void stallMs(uint32_t ms) { stallTenths(10 * ms); }

const LcdPanel& panel(const DisplayContext* c) { return c->lcd.panel; }
// Bit 0 of the panel type decides between two sets of registers: the LVDS link's power, timing and
// output registers when it is set, the single register kExternal when it is clear. A context
// without a panel table counts as not LVDS.
bool lvds(const DisplayContext* c) { return panel(c).panelType & 1; }
// Needs both the option and the path code that setDisplayModeExtended stored. The plain
// setDisplayMode does not touch the path, so an earlier value stays in force.
bool jitterPath(const DisplayContext* c) {
    return (c->rules & lcdrule::kJitterPath) && c->lcd.path == kJitterPathCode;
}
uint32_t nativeRate(const DisplayContext* c) { return RefreshRateFromCode(panel(c).nativeCode); }

// ---- the ROM ----

bool romHas(const DisplayContext* c, uint32_t offset, uint32_t bytes) {
    // Offset 0 counts as "no table", as the ROM's pointers use it. Testing the offset against the
    // length first keeps the subtraction from wrapping: with a 65536-byte image, offset 65520
    // leaves 16 bytes, so a 31-byte mode entry there is refused.
    return c->rom != nullptr && offset != 0 && offset < c->romLength && bytes <= c->romLength - offset;
}
uint32_t rom8(const DisplayContext* c, uint32_t offset) { return c->rom[offset]; }
// Builds the value byte by byte, low byte first, so odd offsets work. The rom readers check no
// bounds; callers must have passed romHas for the whole structure first.
uint32_t rom16(const DisplayContext* c, uint32_t offset) { return c->rom[offset] | uint32_t{c->rom[offset + 1]} << 8; }
uint32_t rom32(const DisplayContext* c, uint32_t offset) { return rom16(c, offset) | rom16(c, offset + 2) << 16; }

constexpr uint32_t kPanelTableBytes = 114, kPanelDdcRecordBytes = 11, kPanelModeBytes = 31;
constexpr uint32_t kPanelDdcVersion = 5;

// The panel table named by word 64 of the BIOS information table.
void readPanelTable(DisplayContext* c, uint32_t at) {
    if (!romHas(c, at, kPanelTableBytes)) return;
    LcdPanel& p = c->lcd.panel;
    p.width = rom16(c, at + 25);
    p.height = rom16(c, at + 27);
    p.flags = rom8(c, at + 35);
    p.rateSet = rom16(c, at + 62) | rom8(c, at + 37) << 16;
    // The spread values lie behind a pointer of their own. If it is 0 or leads outside the image,
    // both stay 0 from LcdEnable's clearing and the rest of the table is still read.
    if (const uint32_t spread = rom16(c, at + 38); romHas(c, spread, 3)) {
        p.spread[0] = rom8(c, spread + 1);
        p.spread[1] = rom8(c, spread + 2);
    }
    p.offDelay = rom16(c, at + 44);
    p.linkFormat = rom8(c, at + 51);
    p.linkClock = rom16(c, at + 52);
    p.panelType = rom8(c, at + 61);
    // The refresh code comes from the high four bits of the type byte, plus 2 when bit 3 is set. A
    // type of 0x39 gives 2 * 1 + 3 = 5, and its bit 0 marks the panel as LVDS.
    p.nativeCode = 2 * ((p.panelType >> 3) & 1) + (p.panelType >> 4);
    // A zero pointer ends the list. Entries after it keep the zero they were cleared to, which
    // entry() relies on to find the end.
    for (uint32_t i = 0; i < kLcdPanelModes; ++i) {
        p.modes[i] = static_cast<uint16_t>(rom16(c, at + 64 + 2 * i));
        if (p.modes[i] == 0) break;
    }
}

// The panel-DDC record, through word 21 of the table named by word 66 (from its version 5 on).
void readPanelDdc(DisplayContext* c, uint32_t at) {
    if (!romHas(c, at, sizeof(vbios::PowerTableHeader)) || rom8(c, at) < kPanelDdcVersion) return;
    const uint32_t record = rom16(c, at + offsetof(vbios::PowerTableHeader, PanelDdcTable));
    if (!romHas(c, record, kPanelDdcRecordBytes)) return;
    LcdState& s = c->lcd;
    s.ddcKind = rom8(c, record + 2);
    // Kinds 1 to 4 are GPIO DDC ports and 5 and 6 are the two pin sets of selectDdcConnector.
    // Larger values become 0, meaning no panel DDC, and this also keeps the index into the pin
    // table within its two rows.
    if (s.ddcKind > 6) s.ddcKind = 0;
    if (s.ddcKind == 5 || s.ddcKind == 6) {
        s.clockMask = rom32(c, record + 3);
        s.dataMask = rom32(c, record + 7);
    }
}

// Returns quietly when the information table is missing or too old. The panel then keeps size 0,
// no modes and no DDC, and enabling still goes on with those values.
void readPanelDescription(DisplayContext* c, const HcuAdapterRecord* a) {
    const uint32_t info = a->biosTable;
    if (!romHas(c, info, sizeof(vbios::BiosTable)) || rom8(c, info) < vbios::kBiosTableMinVersion) return;
    readPanelTable(c, rom16(c, info + offsetof(vbios::BiosTable, LcdTable)));
    readPanelDdc(c, rom16(c, info + offsetof(vbios::BiosTable, PowerTable)));
}

// One panel-mode entry as the object reads it.
struct PanelEntry {
    uint32_t width, height, flags;
    uint32_t at;
};
// Entry `i`, or false at the list's end or when it does not lie inside the image.
bool entry(const DisplayContext* c, uint32_t i, PanelEntry* out) {
    // A pointer outside the image ends the list just as a zero does, so entries behind a bad one
    // are not reached. The callers' loops depend on the false result to stop.
    if (i >= kLcdPanelModes) return false;
    const uint32_t at = panel(c).modes[i];
    if (at == 0 || !romHas(c, at, kPanelModeBytes)) return false;
    *out = {rom16(c, at), rom16(c, at + 2), rom8(c, at + 4), at};
    return true;
}
// The ROM lists modes of these widths with twice their visible height. A request for 320x240 is
// therefore matched against a 320x480 entry, and displayModes halves the height again when it
// reports one.
bool doubledHeight(uint32_t width) { return width == 320 || width == 400; }
constexpr uint32_t kUsable = 0x2;

// The usable entry showing `mode`: within the panel, at a rate of the panel's set.
bool findEntry(const DisplayContext* c, const VslModeRecord* mode, PanelEntry* out) {
    // The size test uses the height as requested, before any doubling. The null test must come
    // first because the rate check and the search both use the mode.
    if (mode == nullptr || mode->width > panel(c).width || mode->height > panel(c).height) return false;
    if (!RefreshRateInSet(panel(c).rateSet, mode)) return false;
    const uint32_t height = doubledHeight(mode->width) ? 2 * mode->height : mode->height;
    PanelEntry e{};
    for (uint32_t i = 0; entry(c, i, &e); ++i) {
        if (e.width == mode->width && e.height == height && (e.flags & kUsable)) {
            *out = e;
            return true;
        }
    }
    return false;
}

// Horizontal fields count units of 8 pixels, and totals and active sizes are stored less one: a
// total field of 99 gives (99 + 1) * 8 = 800. The horizontal sync start has no such offset. The
// word at 28 packs two vertical values: 0x11E9 holds 489 in its low 11 bits, giving a sync start
// of 490, and a sync width of 2 in the top 5 bits.
VslCrtcTiming entryTiming(const DisplayContext* c, const PanelEntry& e) {
    VslCrtcTiming t{};
    const uint32_t at = e.at;
    t.pixelClock = static_cast<uint16_t>(rom16(c, at + 9));
    t.hTotal = static_cast<uint16_t>(((rom16(c, at + 17) & 0x1FF) + 1) * 8);
    t.hActive = static_cast<uint16_t>(((rom16(c, at + 19) & 0x1FF) + 1) * 8);
    t.hSyncStart = static_cast<uint16_t>((rom16(c, at + 21) & 0x1FF) * 8);
    t.hSyncWidth = static_cast<uint16_t>((rom8(c, at + 23) & 0x3F) * 8);
    t.vTotal = static_cast<uint16_t>((rom16(c, at + 24) & 0x7FF) + 1);
    t.vActive = static_cast<uint16_t>((rom16(c, at + 26) & 0x7FF) + 1);
    t.vSyncStart = static_cast<uint16_t>((rom16(c, at + 28) & 0x7FF) + 1);
    t.vSyncWidth = static_cast<uint16_t>(rom16(c, at + 28) >> 11);
    return t;
}

// ---- the lid ----

// The BIOS refreshes the lid state into bit 4 of register 0x28 (set: closed).
bool lidOpen(DisplayContext* c) {
    // The register is read after the BIOS call because the call is what brings the lid bit up to
    // date; reading first would give the previous state.
    VIDEO_X86_BIOS_ARGUMENTS a{};
    a.Eax = kLidFunction;
    a.Ebx = kLidRefresh;
    CallVideoBios(c->handle, &a);
    return !(rd(c, kLidState) & kLidClosedBit);
}

uint32_t detectDisplay(DisplayContext* c) {
    // Without a fitted panel the BIOS is not asked about the lid. A fitted panel with its lid
    // closed is reported as absent, whatever the follow-lid option says.
    if (!(rd(c, kPanelFitted) & kPanelFittedBit)) return 0;
    return lidOpen(c) ? 1 : 0;
}

// ---- the link PLL ----

// What both directions change around their own steps, put back afterwards.
struct LinkGuard {
    uint32_t source8, link0, link1, general;
    uint32_t generalReg;
};
// Quiets the link and the driving controller before the PLL is touched: it sets bit 0x40 of the
// PLL source register, clears bit 25 of both link source registers and clears bits 8 to 11 of the
// controller's general register. Each call must be paired with releaseLink.
LinkGuard guardLink(DisplayContext* c) {
    LinkGuard g{};
    g.source8 = pllRead(c, pll::kSource);
    if (!(g.source8 & 0x40)) pllChange(c, pll::kSource, 0, 0x40);
    g.link0 = rd(c, kLinkSource0);
    g.link1 = rd(c, kLinkSource1);
    change(c, kLinkSource0, 1u << 25, 0);
    change(c, kLinkSource1, 1u << 25, 0);
    g.generalReg = c->controller == 1 ? kGeneral1 : kGeneral0;
    g.general = rd(c, g.generalReg);
    change(c, g.generalReg, 0xF00, 0);
    return g;
}
// Undoes guardLink in reverse order. Three registers are written back whole, so a change made to
// them between the two calls would be lost. Bit 0x40 is cleared only if guardLink was the one to
// set it.
void releaseLink(DisplayContext* c, const LinkGuard& g) {
    wr(c, g.generalReg, g.general);
    wr(c, kLinkSource1, g.link1);
    wr(c, kLinkSource0, g.link0);
    if (!(g.source8 & 0x40)) pllChange(c, pll::kSource, 0x40, 0);
}

// The link's dividers in the controller object's fixed-point form (whole
// units and 1/256 parts, divisions rounded to the nearest part). A link
// clock above 20000 would make the scale negative: the scale stops at 0.
void linkPllComputed(DisplayContext* c) {
    const LcdPanel& p = panel(c);
    const bool second = c->controller == 1;
    const uint32_t dividers = pllRead(c, second ? pll::kDividers2 : pll::kDividers);
    const uint32_t reference = pllRead(c, second ? pll::kReferenceDivider2 : pll::kReferenceDivider) & 0x3FF;
    const uint32_t post = (dividers >> 16) & 7;
    const bool secondSet = p.linkFormat & lcdlink::kSecondSet;
    HcuFixed f{dividers & 0x7FF, 0};
    // The first register set lowers the feedback divider by linkClock / 20000 of itself. With a
    // link clock of 400 and a divider of 100, the share is 2, the scale 98 and the new divider 98.
    if (!secondSet) {
        HcuFixed share{}, scaled{};
        HcuFixedDiv({p.linkClock, 0}, {200, 0}, &share);
        const HcuFixed hundred{100, 0};
        const HcuFixed scale = HcuFixedAtLeast(hundred, share) ? HcuFixedSub(hundred, share) : HcuFixed{0, 0};
        if (HcuFixedDiv(HcuFixedMul(f, scale), hundred, &scaled)) f = scaled;
    }
    HcuFixed q{0, 0};
    // Continuing with a clock of 400 and the divider 98, q is 400 * 98 / 20000 = 1.96, held as 1
    // whole and 246 parts. The second set keeps the divider at 100 and divides by 10000, which
    // gives 4.
    HcuFixedDiv(HcuFixedMul({p.linkClock, 0}, f), {secondSet ? 10000u : 20000u, 0}, &q);
    const uint32_t lf = QuantiseLevel(f.parts), lq = QuantiseLevel(q.parts);
    pllChange(c, kPllLinkControl, 0x4, 1u << 18);
    // The reference divider goes in first and gets 1 ms before the feedback and post dividers
    // follow. Reference and post are the controller's own, so the controller's PLL must already be
    // programmed when the link is brought up.
    pllChange(c, kPllLinkReference, 0x3FF, reference | 0x8000);
    stallTenths(10);
    pllChange(c, kPllLinkFeedback, 0x7FF | 0x7000 | 0x70000,
              (f.whole & 0x7FF) | lf << 12 | 0x8000 | post << 16);
    // Bits 0-1 name the driving controller (1 for the first, 3 for the second), bits 2-6 carry the
    // spread values, bits 8-10 the quantised fraction of q and bits 12-17 its whole part. The
    // masks keep an oversized ROM value out of the neighbouring fields.
    pllChange(c, kPllLink, 0x3 | 0xC | 0x70 | 0x700 | 0x3F000,
              (second ? 3u : 1u) | (p.spread[1] & 3) << 2 | (p.spread[0] & 7) << 4 | lq << 8 |
                  (q.whole & 0x3F) << 12);
    if (secondSet) change(c, kLinkOutput, 0x2 | 0x400, 0xBF8);
    else change(c, kLinkOutput, 0x2 | 0x40, 0xFB8);
}

void linkPllFixed(DisplayContext* c) {
    const bool secondSet = panel(c).linkFormat & lcdlink::kSecondSet;
    change(c, kLinkTiming, 1u << 13, jitterPath(c) ? 1u << 13 : 0);
    struct Row {
        uint32_t clear, set;
    };
    // By controller, then by register set.
    constexpr Row kOutput[2][2] = {{{0x4 | 0x20, 0xFDA}, {0x4 | 0x400, 0xBFA}}, {{0x20, 0xFDE}, {0x400, 0xBFE}}};
    // Second-controller rows also set bit 0x4, the bit lvdsOn switches when the panel is already
    // running. The register sets differ in whether bit 0x20 or bit 0x400 stays clear.
    const Row& r = kOutput[c->controller == 1 ? 1 : 0][secondSet ? 1 : 0];
    change(c, kLinkOutput, r.clear, r.set);
    // Must follow the row above, since each row sets bit 0x8 and the jitter path needs it clear.
    if (jitterPath(c)) change(c, kLinkOutput, 0x8, 0);
}

void linkPllUp(DisplayContext* c) {
    const LinkGuard g = guardLink(c);
    // Starts with timing bit 13 clear in both variants. Only linkPllFixed sets it again, and only
    // on the jitter path.
    change(c, kLinkTiming, 1u << 13, 0);
    if (panel(c).linkFormat & lcdlink::kComputedPll) linkPllComputed(c);
    else linkPllFixed(c);
    releaseLink(c, g);
}

void linkPllDown(DisplayContext* c) {
    const LinkGuard g = guardLink(c);
    if (panel(c).linkFormat & lcdlink::kComputedPll) {
        PowerDownPanelPllAt(c->lcd.pll);
    } else {
        // Tests the register bit instead of the stored path, because a later mode set may have
        // changed the path since the link came up.
        if ((c->rules & lcdrule::kJitterPath) && (rd(c, kLinkTiming) & (1u << 13))) change(c, kLinkTiming, 1u << 13, 0);
        change(c, kLinkOutput, 0x2, 0);
    }
    releaseLink(c, g);
}

// ---- panel power ----

void lvdsOn(DisplayContext* c) {
    const LcdPanel& p = panel(c);
    const bool second = c->controller == 1;
    if (p.linkClock != 0) {
        // A running panel keeps its PLL. Only the controller bit and the jitter bits are brought
        // into line with the latest mode set, without the full guard and reprogramming.
        if (rd(c, kLinkPower) & kPanelOn) {
            change(c, kLinkOutput, 0x4, second ? 0x4 : 0);
            if (c->rules & lcdrule::kJitterPath) {
                if (c->lcd.path == kJitterPathCode) change(c, kLinkTiming, 0, 1u << 13), change(c, kLinkOutput, 0x8, 0);
                else change(c, kLinkTiming, 1u << 13, 0), change(c, kLinkOutput, 0, 0x8);
            }
        } else {
            linkPllUp(c);
        }
    }
    change(c, kLinkPower, kSecondController, second ? kSecondController : 0);
    if (!(rd(c, kLinkPower) & kPanelOn)) change(c, kLinkPower, 0, kPanelPowerBits);
    // Holds bit 11 of the output register high for 5 ms. This happens on each call for panels with
    // the flag, even when they were already on.
    if ((p.flags & lcdflag::kPowerPulse) && p.linkClock != 0) {
        change(c, kLinkOutput, 0, 1u << 11);
        stallTenths(50);
        change(c, kLinkOutput, 1u << 11, 0);
    }
    if (!(rd(c, kLinkPower) & kBacklight)) {
        if (p.flags & lcdflag::kBacklightDelay) stallTenths(250);
        change(c, kLinkPower, 0, kBacklight);
    }
}

void lvdsOff(DisplayContext* c) {
    const LcdPanel& p = panel(c);
    if (rd(c, kLinkPower) & kPanelOn) {
        // PLL 0x2D's bit 14 must not see the panel power change.
        const uint32_t guarded = pllRead(c, kPllGuarded);
        pllChange(c, kPllGuarded, 1u << 14, 0);
        change(c, kLinkPower, kPanelOn, 0);
        // Reading the register back pushes the posted write out to the chip, so that the power
        // change has arrived before bit 14 of the guarded PLL register is restored.
        rd(c, kLinkPower);
        rd(c, kLinkPower);
        pllChange(c, kPllGuarded, 1u << 14, guarded & (1u << 14));
        // The link PLL keeps running until the panel's off delay has passed, and only then goes
        // down. A panel that was already off skips both the delay and the PLL work.
        stallMs(p.offDelay ? p.offDelay : kDefaultOffDelay);
        if (p.linkClock != 0) linkPllDown(c);
    }
    change(c, kLinkPower, kSecondController, 0);
}

// The action code matters only to the BIOS: output calls pass 1 and 0, power requests pass 0x81
// and 0x80. When the driver does the work itself, both kinds of request take the same path.
void powerOn(DisplayContext* c, uint32_t biosAction) {
    if (c->biosControl) {
        BiosDisplayDevicePower(c->handle, dtype::kLcd, biosAction);
        return;
    }
    if (lvds(c)) lvdsOn(c);
    else change(c, kExternal, 0x2 | (1u << 13), 0x4 | (c->controller == 1 ? 1u << 13 : 0));
}

void powerOff(DisplayContext* c, uint32_t biosAction) {
    if (c->biosControl) {
        BiosDisplayDevicePower(c->handle, dtype::kLcd, biosAction);
        return;
    }
    if (lvds(c)) lvdsOff(c);
    else change(c, kExternal, 0x4 | (1u << 13), 0x2);
}

// With the option off, the BIOS is not asked and the lid has no effect on power.
bool lidHoldsPanelOff(DisplayContext* c) { return (c->rules & lcdrule::kFollowLid) && !lidOpen(c); }

uint32_t enableOutput(DisplayContext* c, uint32_t controller) {
    // The controller must be stored before powering on, since the routing bits and the link PLL's
    // dividers are chosen by it. With the lid held closed the panel is actively switched off, not
    // just left alone.
    c->controller = controller;
    if (lidHoldsPanelOff(c)) powerOff(c, 0);
    else powerOn(c, 1);
    return 1;
}
uint32_t disableOutput(DisplayContext* c, uint32_t) {
    powerOff(c, 0);
    return 1;
}
// DPMS: 1 on, 2-4 off, each marked as coming from a power request.
uint32_t setPowerState(DisplayContext* c, uint32_t state) {
    if (state == 1) {
        // With the lid held closed, an "on" request changes nothing but still reports success, as
        // do states outside 1 to 4.
        if (!lidHoldsPanelOff(c)) powerOn(c, 0x81);
    } else if (state >= 2 && state <= 4) {
        powerOff(c, 0x80);
    }
    return 1;
}

// A vertical blank that never comes ends the wait after 100 ms.
constexpr uint32_t kBlankWaitTenths = 1000;
uint32_t blankDisplay(DisplayContext* c, uint32_t controller, uint32_t blank) {
    const uint32_t general = rd(c, kGeneral0);
    const uint32_t running = controller == 1 ? rd(c, kGeneral1) : general;
    // Waits for the vertical blank only when these enable bits are set, since a stopped controller
    // would never raise the status bit and each call would run into the full timeout.
    if ((general & (1u << 24)) && (running & (1u << 25))) {
        const uint32_t status = controller == 1 ? kVerticalStatus1 : kVerticalStatus0;
        for (uint32_t i = 0; i < kBlankWaitTenths && !(rd(c, status) & 1); ++i) VideoPortStallExecution(100);
    }
    // For an external panel, bit 0x2 blanks when set. Powering on clears the same bit and powering
    // off sets it.
    if (!lvds(c)) {
        change(c, kExternal, blank == 1 ? 0 : 0x2, blank == 1 ? 0x2 : 0);
        return 1;
    }
    if (blank != 1) {
        change(c, kLinkPower, kPanelBlank, 0);
        return 1;
    }
    // For panels flagged with a backlight delay, the backlight goes off in the same register write
    // that blanks the panel, so the two cannot be seen apart.
    change(c, kLinkPower, (panel(c).flags & lcdflag::kBacklightDelay) ? kBacklight : 0, kPanelBlank);
    if (c->rules & lcdrule::kBlankDelay) stallTenths(20);
    return 1;
}

// ---- modes ----

uint32_t isModeSupported(DisplayContext* c, const VslModeRecord* mode, uint32_t) {
    PanelEntry e{};
    return findEntry(c, mode, &e) ? 1 : 0;
}

uint32_t setDisplayMode(DisplayContext* c, const VslModeRecord* mode, uint32_t controller, VslTimingCallback callback,
                        void* vsl) {
    LcdState& s = c->lcd;
    c->controller = controller;
    s.callback = callback;
    s.vsl = vsl;
    if (mode) c->mode = *mode;
    // Refresh rate and panel clock form the pair that setRefreshRate scales from, so both must
    // belong to the same mode. The controller, callback and rate are stored even when no entry
    // matches and the call returns 0.
    s.refresh = nativeRate(c);
    PanelEntry e{};
    if (!findEntry(c, mode, &e)) return 0;
    s.panelClock = rom16(c, e.at + 9);
    return 1;
}
uint32_t setDisplayModeExtended(DisplayContext* c, const VslModeRecord* mode, uint32_t controller,
                                VslTimingCallback callback, void* vsl, uint32_t path) {
    // The path has to be in place before the panel is next powered, because lvdsOn and the fixed
    // PLL set-up read it.
    c->lcd.path = path;
    return setDisplayMode(c, mode, controller, callback, vsl);
}

uint32_t displayModes(DisplayContext* c, VslModeRecord* out, uint32_t capacity) {
    PanelEntry e{};
    // Entry 0 is read only to prove that the list is not empty. The first record returned is
    // always the panel's own size, and a 60 Hz panel reports nothing else.
    if (out == nullptr || capacity == 0 || !entry(c, 0, &e)) return 0;
    const uint32_t native = nativeRate(c);
    out[0] = {0, panel(c).width, panel(c).height, 0, native};
    if (native == 60 || capacity == 1) return 1;
    uint32_t n = 1;
    for (uint32_t i = 0; n < capacity && entry(c, i, &e); ++i) {
        if (e.width == 0 || e.height == 0 || !(e.flags & kUsable)) continue;
        const uint32_t height = doubledHeight(e.width) ? e.height / 2 : e.height;
        // The flags tell 4:3 modes from others: 1024x768 gives 3072 on both sides and gets 0x8000,
        // while 1280x800 compares 3840 with 3200 and gets 0x9000.
        const uint32_t flags = e.width * 3 != height * 4 ? 0x9000 : 0x8000;
        out[n++] = {flags, e.width, height, 0, native};
    }
    return n;
}

uint32_t displayModeTiming(DisplayContext* c, const VslModeRecord* mode, VslCrtcTiming* out) {
    PanelEntry e{};
    if (out == nullptr || !findEntry(c, mode, &e)) return 0;
    *out = entryTiming(c, e);
    return 1;
}

// ---- refresh rates ----

// out: word 1 the native rate, word 2 the count, from word 3 the slower rates of the set.
uint32_t refreshRates(DisplayContext* c, uint32_t* out, uint32_t capacity) {
    // Word 0 is left alone, and the rates begin at word 3, so the buffer needs room for capacity +
    // 3 words.
    if (out == nullptr) return 0;
    const uint32_t native = nativeRate(c);
    out[1] = native;
    uint32_t n = 0;
    for (uint32_t code = 0; code < kRefreshCodeCount && n < capacity; ++code) {
        const uint32_t hz = RefreshRateFromCode(code);
        if ((panel(c).rateSet >> code & 1) && hz < native) out[3 + n++] = hz;
    }
    out[2] = n;
    return n;
}

uint32_t setRefreshRate(DisplayContext* c, uint32_t rate) {
    LcdState& s = c->lcd;
    uint32_t code = 0;
    // A stored rate of 0 means that no mode has been set yet; refusing it here also protects the
    // division below.
    if (s.refresh == 0 || RefreshRateToCode(rate, &code) == 0) return 0;
    const bool native = rate == nativeRate(c);
    // The clock scales with the rate and is truncated: 6500 at 60 Hz becomes 50 * 6500 / 60 = 5416
    // at 50 Hz.
    const uint32_t clock = rate * s.panelClock / s.refresh;
    change(c, kRefreshCode, 0x1Fu << 24, code << 24);
    // The link is down while VSL changes the pixel clock. lvdsOn must come after the callback,
    // because a computed link PLL takes its dividers from the controller's registers.
    if (lvds(c)) lvdsOff(c);
    TimingAdjustmentRecord r{};
    r.pixelClock = static_cast<uint16_t>(clock);
    if (native) r.flags = adjflag::kNativePanelClock;
    if (s.callback) s.callback(s.vsl, c->controller, &r);
    if (lvds(c)) lvdsOn(c);
    s.refresh = rate;
    s.panelClock = clock;
    return 1;
}

// ---- panel DDC ----

bool gpioPins(const DisplayContext* c) { return c->lcd.ddcKind == 5 || c->lcd.ddcKind == 6; }

uint32_t selectDdcConnector(DisplayContext* c, uint32_t) {
    LcdState& s = c->lcd;
    constexpr uint32_t kPins[2][4] = {{0x198, 0x19C, 0x1A4, 0x1A0}, {0x1A8, 0x1AC, 0x1B4, 0x1B0}};
    // The four registers of a row are used by position: 0 and 1 are set up before a query, 2 is
    // read for the line levels and 3 is switched to drive the lines. The other kinds just name the
    // DDC port.
    if (gpioPins(c)) std::memcpy(s.gpio, kPins[s.ddcKind - 5], sizeof(s.gpio));
    else c->ddcPort = s.ddcKind;
    return 0;
}

uint32_t preDdcQuery(DisplayContext* c) {
    LcdState& s = c->lcd;
    if (gpioPins(c)) {
        const uint32_t both = s.clockMask | s.dataMask;
        s.saved[0] = rd(c, s.gpio[0]);
        // The order matters for the bus: the pins are claimed and their output level set to 0
        // before writeDdcLine begins to switch register 3. Register 2 is only read, so it is not
        // saved.
        change(c, s.gpio[0], 0, both);
        s.saved[1] = rd(c, s.gpio[1]);
        change(c, s.gpio[1], both, 0);
        s.saved[2] = rd(c, s.gpio[3]);
    } else if (const uint32_t r = ddcport::Register(c->ddcPort)) {
        change(c, r, ddcport::kDataOut | ddcport::kClockOut, 0);
    }
    return 1;
}
uint32_t readDdcLine(DisplayContext* c, uint32_t line) {
    if (gpioPins(c)) return (rd(c, c->lcd.gpio[2]) & (line ? c->lcd.clockMask : c->lcd.dataMask)) ? 1 : 0;
    const uint32_t r = ddcport::Register(c->ddcPort);
    // With no port the line reads as 1, the level of an idle bus.
    return r == 0 || (rd(c, r) & ddcport::InputBit(line)) ? 1 : 0;
}
void writeDdcLine(DisplayContext* c, uint32_t level, uint32_t line) {
    uint32_t reg = 0, bit = 0;
    if (gpioPins(c)) reg = c->lcd.gpio[3], bit = line ? c->lcd.clockMask : c->lcd.dataMask;
    else reg = ddcport::Register(c->ddcPort), bit = ddcport::EnableBit(line);
    // The lines are only ever driven low. A low level sets the enable bit, so the pin puts out its
    // 0; a high level clears it and lets the bus pull the line up.
    if (reg != 0) change(c, reg, level ? bit : 0, level ? 0 : bit);
}
uint32_t postDdcQuery(DisplayContext* c, uint32_t) {
    LcdState& s = c->lcd;
    if (gpioPins(c)) {
        // Restores in reverse order, releasing the lines before the pins are given back. The saved
        // values come from preDdcQuery, which must have run first for this set of pins.
        wr(c, s.gpio[3], s.saved[2]);
        wr(c, s.gpio[1], s.saved[1]);
        wr(c, s.gpio[0], s.saved[0]);
    }
    return 1;
}

// ---- set-up ----

bool panelFamily(const HcuAdapterRecord* a) {
    switch (a->chipFamily) {
        case family::PZ1:
        case family::IX1:
        case family::PZ2:
        case family::PZ3: return true;
        case family::LT44: return a->deviceId == 0x6D37;
        default: return false;
    }
}

// The panel offers rate switching when it accepts its native rate and another.
bool switchesRates(const DisplayContext* c) {
    const uint32_t set = panel(c).rateSet & ((1u << kRefreshCodeCount) - 1);
    // The expression set & (set - 1) drops the lowest bit, so it is nonzero only when at least two
    // rates remain: 0b0110 leaves 0b0100, while 0b0100 leaves 0. The mask first removes bits that
    // are not known refresh codes.
    return (set >> panel(c).nativeCode & 1) && (set & (set - 1)) != 0;
}

// Each optional slot is filled together with its mask bit, so that the masks describe exactly what
// the table offers. Hooks, the DDC kind and the rate set must have been read before this runs.
void installOperations(DisplayContext* c, VslDisplayObject& o) {
    const uint32_t h = c->hooks;
    o.QueryReady = &DisplayNoOp;
    o.EnableDisplayObject = &LcdEnable;
    o.DisableOutput = &disableOutput;
    o.EnableOutput = &enableOutput;
    o.SetDisplayMode = &setDisplayMode;
    o.IsModeSupported = &isModeSupported;
    o.DetectDisplay = &detectDisplay;
    if (h & lcdhook::kBlank) o.BlankDisplay = &blankDisplay, o.DisplayAdjustmentMask |= adjmask::kBlankDisplay;
    if (h & lcdhook::kDpms) o.SetPowerState = &setPowerState, o.DisplayAdjustmentMask |= adjmask::kSetPowerState;
    if (h & lcdhook::kPanelModes) {
        o.GetDisplayModes = &displayModes;
        o.GetDisplayModeTiming = &displayModeTiming;
        o.DisplayOperationMask |= dispop::kDisplayModes | dispop::kDisplayModeTiming;
    }
    if ((h & lcdhook::kReadDdcInfo) && c->lcd.ddcKind != 0) {
        o.SelectDdcConnector = &selectDdcConnector;
        o.PreDdcQuery = &preDdcQuery;
        o.ReadDdcLine = &readDdcLine;
        o.WriteDdcLine = &writeDdcLine;
        o.PostDdcQuery = &postDdcQuery;
        o.DisplayOperationMask |= dispop::kSelectDdcConnector | dispop::kDdcLines;
        o.DisplayProperties |= dprop::kFixedEdid;
    }
    if (h & lcdhook::kSetModeExtended) {
        o.SetDisplayModeExtended = &setDisplayModeExtended;
        o.DisplayOperationMask |= dispop::kSetModeExtended;
    }
    if (switchesRates(c)) {
        o.GetRefreshRates = &refreshRates;
        o.SetRefreshRate = &setRefreshRate;
        o.DisplayOperationMask |= dispop::kGetRefreshRates | dispop::kSetRefreshRate;
    }
}

}  // namespace

uint32_t LcdEnable(LibraryCell* handle, DisplayContext* c, const HcuAdapterRecord* a, VslDisplayObject* o) {
    if (o == nullptr || c == nullptr || a == nullptr || o->Size != kDisplayObjectStamp) return 0;
    std::memset(&c->lcd, 0, sizeof(c->lcd));
    if (!panelFamily(a)) return 0;
    c->handle = handle;
    c->registers = a->registers;
    c->rom = a->rom;
    c->romLength = a->romLength;
    c->chipFamily = a->chipFamily;
    c->revision = a->revision;
    c->displayType = dtype::kLcd;
    c->controller = 0;
    LcdState& s = c->lcd;
    s.deviceId = a->deviceId;
    s.pll = {a->registers, kPllPanelGuard | (a->chipFamily == family::PZ2 ? kPllDummyReads : 0)};
    // The table is built locally and copied out only at the end, so a failed enable leaves the
    // caller's table as it was.
    VslDisplayObject table{};
    table.Size = o->Size;
    table.Version = kObjectVersion;
    table.DisplayType = dtype::kLcd;
    table.DisplayObjectName = "V9 LCD";
    c->banner = "[KVL LIB=V9LCD.LIB,73.11.0]";
    if (!(rd(c, kPanelFitted) & kPanelFittedBit)) return 0;
    readPanelDescription(c, a);
    c->rules = ReadOptionTable(handle, kLcdRules, RowRule::OneSets);
    c->hooks = ReadOptionTable(handle, kLcdHooks, RowRule::OneSets);
    c->biosControl = ReadBiosControlOption(handle);
    s.featureSet = ReadDwordOption(handle, "PZ1_REGASICFEATURESET");
    installOperations(c, table);
    if (s.ddcKind >= 1 && s.ddcKind <= 4) c->ddcPort = s.ddcKind;
    table.DefaultRefreshRate = nativeRate(c);
    // The object's own detection decides, even after a good identification block.
    table.DisplayProperties |= dprop::kDetectAfterEdid;
    // A panel found powered is taken down; VSL brings it up as the display in use.
    const bool powered = lvds(c) ? (rd(c, kLinkPower) & kPanelOn) : (rd(c, kExternal) & 0x4);
    if (powered) {
        // Relies on the panel description, the BIOS-control option and the PLL access set up
        // above, which is why this step comes last. The earlier powered state is still passed on
        // through ConnectedAtEnable.
        powerOff(c, 0);
        table.ConnectedAtEnable = 1;
    }
    *o = table;
    return 1;
}

}  // namespace hlxqm
