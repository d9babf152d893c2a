// The analog-output object (see crt.h): enumeration of its three displays,
// load detection, output power, blanking, position, size and sync polarity,
// and the component-video encoder with its adapter on the DDC lines.
#include "miniport/displays/crt.h"

#include <cstring>
#include <iterator>

#include "miniport/core/detect.h"
#include "miniport/displays/displays.h"
#include "miniport/displays/hcu_float.h"
#include "miniport/displays/shared.h"

namespace hlxqm {

namespace {

constexpr uint32_t kObjectVersion = 0x00731100;

namespace crthook {
constexpr uint32_t kBlank = 0x1, kPosition = 0x2, kSize = 0x4, kHSync = 0x8, kVSync = 0x10, kCSync = 0x20,
                   kMonitorInfo = 0x80, kDpms = 0x100, kPreDdc = 0x200, kReadLine = 0x400, kWriteLine = 0x800,
                   kPostDdc = 0x1000, kConnector = 0x2000, kSibling = 0x4000;
}
// Each option name stands for one hook bit. setUpInstance gathers the bits into c->hooks, and
// installHooked publishes a function only if its bit is there, so a new hook needs a row here as
// well as a test there.
constexpr OptionRow kCrtHooks[] = {
    {"CRTHOOK_Blank", crthook::kBlank, 1},
    {"CRTHOOK_PositionAdjustment", crthook::kPosition, 1},
    {"CRTHOOK_SizeAdjustment", crthook::kSize, 1},
    {"CRTHOOK_HSyncAdjustment", crthook::kHSync, 1},
    {"CRTHOOK_VSyncAdjustment", crthook::kVSync, 1},
    {"CRTHOOK_CSyncAdjustment", crthook::kCSync, 1},
    {"CRTHOOK_SetDisplayConnector", crthook::kConnector, 1},
    {"CRTHOOK_DDC_I2C_PreDDCQuery", crthook::kPreDdc, 1},
    {"CRTHOOK_DDC_I2C_ReadLine", crthook::kReadLine, 1},
    {"CRTHOOK_DDC_I2C_WriteLine", crthook::kWriteLine, 1},
    {"CRTHOOK_DDC_I2C_PostDDCQuery", crthook::kPostDdc, 1},
    {"CRTHOOK_GetMonitorInfo", crthook::kMonitorInfo, 1},
    {"CRTHOOK_DPMS", crthook::kDpms, 1},
    {"CRTHOOK_EnableSibling", crthook::kSibling, 1},
};
static_assert(std::size(kCrtHooks) == 14);
namespace crtrule {
constexpr uint32_t kDdc1 = 0x1, kDongleProtocol1 = 0x2, kVesaDpms = 0x4, k480iAlways = 0x8, k480pAlways = 0x10;
}
constexpr OptionRow kCrtRules[] = {
    {"VSLRULE_DDC1SUPPORT", crtrule::kDdc1, 0},
    {"CRT_Dongle_Protocal1", crtrule::kDongleProtocol1, 0},
    {"CRTRULE_USEVBIOSVESADPMS", crtrule::kVesaDpms, 0},
    {"CRTRULE_480IALWAYSSUPPORTED", crtrule::k480iAlways, 1},
    {"CRTRULE_480PALWAYSSUPPORTED", crtrule::k480pAlways, 0},
};
constexpr uint32_t kAnyAdapterSetting = 0x8;  // DisplayFeatures of the CV on MT61

// ---- per-family set-up ----

struct FamilyRow {
    // The key familyRow looks for. The three-element arrays below are indexed by displayIndex, so
    // their order must stay CRT, CRT2, CV.
    uint32_t family;
    uint32_t capability;
    // The comparator level for load detection, shifted into place by each detect function: 428
    // (0x1AC) becomes 0x1ACF0 in the low bits of register 0x280 in detectCrt.
    uint32_t dacReference[3];  // CRT, CRT2, CV
    // The base of what the detect functions write to register 0x88C; they OR their own control
    // bits into it. fillFamily may replace it for early LT41 and PZ1 revisions.
    uint32_t dac2Control;
    // The display types the family has; setUpInstance refuses a type that is not in this mask.
    uint32_t displays;
    uint32_t exclusive[3];  // CRT, CRT2, CV
    uint32_t pllFlags;
};
constexpr uint32_t kDac2Control = 0x800000 + 0x80000;
constexpr uint32_t kLt41Dac2Control = 0x280000;
constexpr uint32_t kAnalog = dtype::kCrt | dtype::kCrt2;
// A family without a row here has no analog output at all, because setUpInstance returns 0 when
// familyRow finds nothing. The MT61 exclusive types hold only while component video stays off the
// second DAC; fillFamily swaps in another set otherwise.
constexpr FamilyRow kFamilies[] = {
    {family::LT40, 0x1A9, {428, 428, 428}, 0, dtype::kCrt, {dtype::kCv, 0, 0}, 0},
    {family::LT41, 0x806, {438, 501, 501}, kLt41Dac2Control, kAnalog, {0, 0, 0}, 0},
    {family::LT42, 0x806, {438, 501, 501}, kDac2Control, kAnalog, {0, 0, 0}, kPllDummyReads},
    {family::KT52, 0x806, {438, 501, 501}, 0x770000, kAnalog, {0, dtype::kTv, 0}, 0},
    {family::PZ1, 0x6, {438, 501, 501}, kLt41Dac2Control, kAnalog, {0, 0, 0}, 0},
    {family::PZ2, 0x6, {438, 501, 501}, kDac2Control, kAnalog, {0, 0, 0}, kPllDummyReads},
    {family::PZ3, 0x6, {438, 501, 501}, kDac2Control, kAnalog, {0, dtype::kTv, 0}, 0},
    {family::KT51, 0xFFE, {428, 428, 428}, 0, kAnalog | dtype::kCv, {dtype::kCv, dtype::kTv, dtype::kCrt}, 0},
    {family::IX1, 0x6, {428, 428, 428}, 0, dtype::kCrt, {0, 0, 0}, kPllIntegrated},
    {family::LT44, 0x6, {428, 428, 428}, 0, dtype::kCrt, {0, 0, 0}, kPllIntegrated},
    {family::MT61, 0x1DFE, {438, 384, 0}, kDac2Control, kAnalog | dtype::kCv, {dtype::kCv, dtype::kTv, dtype::kCrt},
     0},
};

const FamilyRow* familyRow(uint32_t f) {
    for (const FamilyRow& r : kFamilies)
        if (r.family == f) return &r;
    return nullptr;
}

// Any type other than CRT and CRT2 falls to index 2, so callers must pass a single display type
// and not a mask of several.
uint32_t displayIndex(uint32_t type) { return type == dtype::kCrt ? 0 : type == dtype::kCrt2 ? 1 : 2; }

// ---- registers ----

constexpr auto rd = &DisplayReadRegister;
constexpr auto wr = &DisplayWriteRegister;
constexpr auto change = &DisplayChangeRegister;
// PllAccessWrite takes a mask of the bits to keep, so the clear mask is inverted here. restore
// passes 0 there instead, which puts a saved value back whole.
void pllChange(DisplayContext* c, uint32_t index, uint32_t clear, uint32_t set) {
    PllAccessWrite(c->crt.pll, index, set, ~clear);
}
// The stall is given in microseconds, so one round is a tenth of a millisecond: 10 waits 1 ms and
// 500 waits 50 ms, with the processor busy all the while.
void stallTenths(uint32_t tenthsOfMs) {
    for (uint32_t i = 0; i < tenthsOfMs; ++i) VideoPortStallExecution(100);
}

// Saving before changing, putting back in the opposite order.
void save(DisplayContext* c, CrtSavedRegisters& s, uint32_t offset) {
    // The first value saved for a register wins. A second save of the same offset is ignored,
    // since by then the register may hold a temporary value that restore must not bring back.
    for (uint32_t i = 0; i < s.count; ++i)
        if (s.entries[i].offset == offset && !s.entries[i].pll) return;
    // A register that finds no room is not recorded, so the entry array has to hold the longest
    // list in use; detectCrt2TvDac saves 14 registers.
    if (s.count < std::size(s.entries)) s.entries[s.count++] = {static_cast<uint16_t>(offset), 0, rd(c, offset)};
}
void savePll(DisplayContext* c, CrtSavedRegisters& s, uint32_t index) {
    // PLL indices and register offsets share one list, and the pll flag keeps an index from being
    // taken for an equal offset.
    for (uint32_t i = 0; i < s.count; ++i)
        if (s.entries[i].offset == index && s.entries[i].pll) return;
    if (s.count < std::size(s.entries))
        s.entries[s.count++] = {static_cast<uint16_t>(index), 1, PllAccessRead(c->crt.pll, index)};
}
void restore(DisplayContext* c, CrtSavedRegisters& s) {
    // Counting down empties the list as it goes, so the same list can be filled again, and a
    // second restore does nothing. postDdcQuery relies on this when preDdcQuery changed no
    // registers.
    while (s.count > 0) {
        const CrtSavedRegisters::Entry& e = s.entries[--s.count];
        if (e.pll) PllAccessWrite(c->crt.pll, e.offset, e.value, 0);
        else wr(c, e.offset, e.value);
    }
}

bool isCv(const DisplayContext* c) { return c->displayType == dtype::kCv; }
// The KT51 case, where CRT2 is driven through the TV DAC and needs its own detection, power and
// blanking registers.
bool tvDacPath(const DisplayContext* c) {
    return c->displayType == dtype::kCrt2 && (c->crt.familyFlags & crtfamily::kTvDacPath);
}
bool cvOnDac2(const DisplayContext* c) { return c->crt.familyFlags & crtfamily::kCvOnDac2; }
// True when at least one of the given bits is present, so callers may OR several capabilities
// together, as setColour does.
bool has(const DisplayContext* c, uint32_t capability) { return (c->crt.capability & capability) != 0; }

// ---- the BIOS connector table ----

// The first entry's item for `dac` (0 primary, 1 second) of connector type 2
// or 3. The count byte's high nibble counts the entries, each a count byte
// (low nibble: items) and its 16-bit items.
bool findConnectorItem(const DisplayContext* c, uint32_t dac, uint32_t* item) {
    const uint32_t at = c->crt.connectorTable;
    // Zero stands for no table. fillFamily stores zero for a table that runs past the image, and
    // the checks here and in the loop keep the reads inside the ROM copy. On a false return the
    // caller's item is left as it was.
    if (at == 0 || c->rom == nullptr || at + 2 > c->romLength) return false;
    if ((c->rom[at] >> 4) == 0) return false;
    const uint32_t items = c->rom[at + 1] & 0xF;
    for (uint32_t i = 0; i < items; ++i) {
        const uint32_t p = at + 2 + 2 * i;
        if (p + 2 > c->romLength) return false;
        // Items are little-endian. For 0x2311 the top nibble gives type 2, bit 0 gives the second
        // DAC, and bits 8 to 11 give DDC port 3, which selectDdcConnector later takes from the
        // stored item.
        const uint32_t v = c->rom[p] | uint32_t{c->rom[p + 1]} << 8;
        const uint32_t type = (v >> 12) & 0xF;
        if ((v & 1) == dac && (type == 2 || type == 3)) {
            *item = v;
            return true;
        }
    }
    return false;
}

// ---- DDC lines ----

// GPIO DDC registers by port 1-4 and their line bits.
constexpr uint32_t kDdcPortRegisters[] = {0x068, 0x064, 0x060, 0x06C};
constexpr uint32_t kDataOut = 0x1, kClockOut = 0x2, kDataIn = 0x100, kClockIn = 0x200, kDataEnable = 0x10000,
                   kClockEnable = 0x20000;
// The mask only keeps the index inside the table; port 0 would land on the last entry. Callers
// therefore check for ports 1 to 4 first.
uint32_t ddcRegister(const DisplayContext* c) { return kDdcPortRegisters[(c->ddcPort - 1) & 3]; }

// Chooses the port that the line functions use from then on. With a connector item the port is the
// item's bits 8 to 11, and without one it is 3. With no connector table at all, attempt 0 takes
// port 2 and returns 1, and later attempts take port 3 and return 0.
uint32_t selectDdcConnector(DisplayContext* c, uint32_t attempt) {
    if (isCv(c)) {
        c->ddcPort = c->crt.cvHasConnectorItem ? (c->crt.cvConnectorItem >> 8) & 0xF : 3;
        return 0;
    }
    if (c->crt.connectorTable == 0) {
        c->ddcPort = attempt == 0 ? 2 : 3;
        return attempt == 0 ? 1 : 0;
    }
    c->ddcPort = c->crt.hasConnectorItem ? (c->crt.connectorItem >> 8) & 0xF : 3;
    return 0;
}

// Clears both output values and leaves the enables alone. writeDdcLine switches nothing but the
// enables, so this has to run before a query: with a value bit still set, enabling the output
// would not pull the line low.
void releaseLines(DisplayContext* c) {
    if (c->ddcPort < 1 || c->ddcPort > 4) return;
    change(c, ddcRegister(c), kDataOut | kClockOut, 0);
}

uint32_t readDdcLine(DisplayContext* c, uint32_t line) {
    // Without a usable port the line reads as 1, the level of a released line.
    if (c->ddcPort < 1 || c->ddcPort > 4) return 1;
    return (rd(c, ddcRegister(c)) & (line ? kClockIn : kDataIn)) ? 1 : 0;
}

// An enabled output with its value cleared pulls the line low; a released line floats high.
void writeDdcLine(DisplayContext* c, uint32_t level, uint32_t line) {
    if (c->ddcPort < 1 || c->ddcPort > 4) return;
    const uint32_t enable = line ? kClockEnable : kDataEnable;
    change(c, ddcRegister(c), level ? enable : 0, level ? 0 : enable);
}

// ---- load detection ----

uint32_t detectCrt(DisplayContext* c) {
    // Drives a reference level from the primary DAC, waits 1 ms and reads the comparator in bit 7
    // of register 0x058. Power, source and control registers are saved first and put back before
    // returning, so a running display gets its old state back.
    CrtSavedRegisters s{};
    // The comma keeps the save and the change both under the condition; splitting them into two
    // statements would need braces.
    if (has(c, crtcap::kDacPowerD04)) save(c, s, 0xD04), change(c, 0xD04, 0x7u << 16, 0);
    savePll(c, s, pll::kSource);
    pllChange(c, pll::kSource, 0xC0, 0);
    save(c, s, 0x054), change(c, 0x054, 0, 1u << 15);
    save(c, s, 0x280), change(c, 0x280, 0x3FFu << 8, 0xF0 | (c->crt.dacReference & 0x3FF) << 8);
    save(c, s, 0x058), change(c, 0x058, 0x8001, 0xA);
    stallTenths(10);
    const uint32_t connected = (rd(c, 0x058) >> 7) & 1;
    restore(c, s);
    return connected;
}

uint32_t detectCrt2General(DisplayContext* c) {
    CrtSavedRegisters s{};
    savePll(c, s, pll::kSource2);
    pllChange(c, pll::kSource2, 0xC0, 0);
    save(c, s, 0x800), change(c, 0x800, 1u << 30, 0);
    save(c, s, 0x07C), change(c, 0x07C, 0x2, 0);
    save(c, s, 0x88C), wr(c, 0x88C, c->crt.dac2Control | 0x213);
    // The reference sits in the upper half here: 501 (0x1F5) gives 0x01F56667.
    save(c, s, 0x888), wr(c, 0x888, (c->crt.dacReference << 16) + 0x6667);
    stallTenths(10);
    // The second DAC reports its comparator in bit 5 of register 0x88C, the same register that
    // holds its control bits, so the result must be read before restore writes the old value back.
    const uint32_t connected = (rd(c, 0x88C) >> 5) & 1;
    restore(c, s);
    return connected;
}

// A bit of register 0x68 that stays set while the TV DAC's comparator settles.
constexpr uint32_t kTvDacPolls = 200;
// Sets up the TV DAC with a small timing of its own and polls bit 8 of register 0x068. The display
// counts as absent as soon as the bit reads 0, and as connected only if it is still set at the
// last poll, so a connected result costs the full 200 polls of 1 ms each.
uint32_t detectCrt2TvDac(DisplayContext* c) {
    CrtSavedRegisters s{};
    save(c, s, 0x068), change(c, 0x068, 1u << 16, 0);
    save(c, s, 0x288), wr(c, 0x288, 0x0A000C0C);
    save(c, s, 0xD64), wr(c, 0xD64, c->controller == 1 ? 0x1012 : 0x12);
    save(c, s, 0x3F8), wr(c, 0x3F8, 0x06000000);
    for (uint32_t r : {0xD80u, 0xD88u, 0xD90u}) save(c, s, r), wr(c, r, 0);
    for (uint32_t r : {0xD84u, 0xD8Cu, 0xD94u}) save(c, s, r), wr(c, r, 1008);
    const uint32_t kTiming[][2] = {{0x300, 0x01000008}, {0x304, 2048}, {0x308, 0x00080001}, {0x30C, 128}};
    for (const auto& t : kTiming) save(c, s, t[0]), wr(c, t[0], t[1]);
    uint32_t bit = 0;
    for (uint32_t i = 0; i < kTvDacPolls; ++i) {
        bit = (rd(c, 0x068) >> 8) & 1;
        if (!bit) break;
        stallTenths(10);
    }
    restore(c, s);
    return bit;
}

struct GpioSwitch {
    // The same bit is set in all three registers, in the order listed.
    uint32_t registers[3];
    uint32_t bit;
};
constexpr GpioSwitch kMt61Switch{{0x198, 0x1A0, 0x19C}, 0x1};
constexpr GpioSwitch kKt52Switch{{0x1A8, 0x1B0, 0x1AC}, 1u << 19};
// The board flags come from fillFamily for MT61 and from the connector item for KT52. A null
// result means the board has no such switch, and detectDisplay then uses the general CRT2
// detection.
const GpioSwitch* dac2Switch(const DisplayContext* c) {
    if (c->crt.boardFlags & crtboard::kDac2GpioMt61) return &kMt61Switch;
    if (c->crt.boardFlags & crtboard::kDac2GpioKt52) return &kKt52Switch;
    return nullptr;
}
// With a list the old pin state can be restored after detection; secondDacOn passes null because
// the pin must stay switched while the output is on.
void switchDac2Pin(DisplayContext* c, CrtSavedRegisters* s) {
    const GpioSwitch* g = dac2Switch(c);
    if (g == nullptr) return;
    for (uint32_t r : g->registers) {
        if (s) save(c, *s, r);
        change(c, r, 0, g->bit);
    }
}

// Load detection on the second DAC behind a board switch, used for CRT2 and also by detectCv. The
// pin is switched first, so that the comparator sees the right connector, and the pin registers
// are restored last.
uint32_t detectCrt2Gpio(DisplayContext* c) {
    CrtSavedRegisters s{};
    switchDac2Pin(c, &s);
    savePll(c, s, pll::kSource);
    pllChange(c, pll::kSource, 0xC0, 0);
    // While the second DAC is off, its stream setting in 0xD64 may be changed for the test; with
    // kDac2On set the register is in use and left alone.
    if (c->chipFamily == family::MT61 && !(c->crt.outputState & crtout::kDac2On)) {
        save(c, s, 0xD64);
        change(c, 0xD64, 0xC, (rd(c, 0x050) & (1u << 25)) ? 0 : 0x4);
    }
    save(c, s, 0x07C), change(c, 0x07C, 0, 0x2);
    save(c, s, 0x3F8), change(c, 0x3F8, 0, 0x80);
    // The mask drops bits 4, 6 and 24 to 26 from the base value. Bits 6 and 24 to 26 are the ones
    // secondDacOff sets to power down, and bit 4 is held back until the level has settled for 50
    // ms and the reference is in place.
    save(c, s, 0x88C), wr(c, 0x88C, (c->crt.dac2Control & 0xF8FFFFAF) | 0x203);
    stallTenths(500);
    save(c, s, 0x280), change(c, 0x280, 0, 0xC3 | c->crt.dacReference << 8);
    change(c, 0x88C, 0, 0x10);
    stallTenths(10);
    const uint32_t connected = (rd(c, 0x88C) >> 5) & 1;
    restore(c, s);
    return connected;
}

uint32_t detectCv(DisplayContext* c) {
    // An option value of 1 declares the display connected without touching the hardware.
    if (ReadDwordOption(c->handle, "HDTVRULE_HDTVCONNECTED") == 1) return 1;
    if (!has(c, crtcap::kHdtvGpio)) return 0;
    CrtSavedRegisters s{};
    save(c, s, 0x198);
    change(c, 0x198, 0, 0x2);
    change(c, 0x1A0, 0x2, 0);
    uint32_t connected = 0;
    // Two conditions come before the load test: the sense input must be high, and setUpInstance
    // must have found an HDTV table in the BIOS. The nested call keeps its own list and restores
    // it before the outer one, so register 0x198 ends with its first value even if both saved it.
    if ((rd(c, 0x1A4) & 0x2) && (c->crt.boardFlags & crtboard::kHdtvTable)) connected = detectCrt2Gpio(c);
    restore(c, s);
    return connected;
}

bool testEnvironmentConnected(const DisplayContext* c) { return c->testEnvironment >= 1 && c->testEnvironment <= 3; }

// The test environment is asked first, so values 1 to 3 report a connection without any register
// access. setUpInstance installs this one function for all three display types, and the branches
// pick the method for the type and board.
uint32_t detectDisplay(DisplayContext* c) {
    if (testEnvironmentConnected(c)) return 1;
    if (isCv(c)) return detectCv(c);
    if (c->displayType == dtype::kCrt) return detectCrt(c);
    if (tvDacPath(c)) return detectCrt2TvDac(c);
    return dac2Switch(c) ? detectCrt2Gpio(c) : detectCrt2General(c);
}

// ---- output power ----

void primaryDacOn(DisplayContext* c) {
    // Bit 0 of register 0x07C routes the second controller to the primary DAC. Component video
    // never sets it here; its controller is handled through the stream control registers.
    const bool second = c->controller == 1 && !isCv(c);
    change(c, 0x07C, 0x1, second ? 0x1 : 0);
    change(c, 0x054, 0xF00, has(c, crtcap::kNewDacPower) ? 1u << 15 : 0);
    change(c, 0x058, 1u << 15, 0);
    if (has(c, crtcap::kDacPowerD04)) change(c, 0xD04, 0x7u << 16, 0);
}
void primaryDacOff(DisplayContext* c) {
    // Mirrors primaryDacOn: the power bits go down first and the routing bit is cleared last.
    change(c, 0x054, has(c, crtcap::kNewDacPower) ? 1u << 15 : 0, 1u << 11);
    change(c, 0x058, 0, 1u << 15);
    if (has(c, crtcap::kDacPowerD04)) change(c, 0xD04, 0, 0x7u << 16);
    change(c, 0x07C, 0x1, 0);
}
void secondDacOn(DisplayContext* c) {
    switchDac2Pin(c, nullptr);
    change(c, 0x3F8, (1u << 4) | (1u << 23) | (3u << 28), has(c, crtcap::kNewDacPower) ? 0x80 : 0);
    change(c, 0x88C, (1u << 6) | (7u << 24), 0);
    // Detection looks at this flag to know that the DAC is in use; secondDacOff clears it again.
    c->crt.outputState |= crtout::kDac2On;
}
void secondDacOff(DisplayContext* c) {
    change(c, 0x3F8, has(c, crtcap::kNewDacPower) ? 0x80 : 0, 1u << 4);
    // The power-down bits are set only while bits 8 and 9 hold 2, as they do in a value such as
    // 0x880213.
    if (((rd(c, 0x88C) >> 8) & 3) == 2) change(c, 0x88C, 0, (1u << 6) | (7u << 24));
    c->crt.outputState &= ~crtout::kDac2On;
}

void analogOn(DisplayContext* c, uint32_t biosAction) {
    if (c->displayType == dtype::kCrt) {
        primaryDacOn(c);
        if (has(c, crtcap::kReportDac)) change(c, 0x010, 0, 1u << 16);
        // The BIOS is told after the DAC is on, and in analogOff before it goes off. The action is
        // 1 or 0 for enable and disable, and 0x81 or 0x80 for power state changes.
        if (c->biosControl) BiosDisplayDevicePower(c->handle, dtype::kCrt, biosAction);
    } else if (tvDacPath(c)) {
        change(c, 0x058, 1u << 10, 0);
        change(c, 0x288, 0, (1u << 25) | (1u << 27));
    } else {
        secondDacOn(c);
    }
}
void analogOff(DisplayContext* c, uint32_t biosAction) {
    if (c->displayType == dtype::kCrt) {
        if (c->biosControl) BiosDisplayDevicePower(c->handle, dtype::kCrt, biosAction);
        primaryDacOff(c);
        if (has(c, crtcap::kReportDac)) change(c, 0x010, 1u << 16, 0);
    } else if (tvDacPath(c)) {
        // Bit 27, which analogOn and connectedAtEnable set, stays set; only bit 25 is dropped.
        change(c, 0x288, 1u << 25, 0);
    } else {
        secondDacOff(c);
    }
}

uint32_t enableAnalog(DisplayContext* c, uint32_t controller) {
    // The controller must be stored before the DAC is switched on, because primaryDacOn routes by
    // it.
    c->controller = controller;
    analogOn(c, 1);
    return 1;
}
uint32_t disableAnalog(DisplayContext* c, uint32_t) {
    analogOff(c, 0);
    return 1;
}
uint32_t analogPowerState(DisplayContext* c, uint32_t state) {
    // State 1 is on and 2 to 4 are all treated as off. Other states change nothing and still
    // return 1.
    if (state == 1) analogOn(c, 0x81);
    else if (state >= 2 && state <= 4) analogOff(c, 0x80);
    return 1;
}

// ---- the component-video encoder ----

void cvDacOn(DisplayContext* c) { cvOnDac2(c) ? secondDacOn(c) : primaryDacOn(c); }
void cvDacOff(DisplayContext* c) { cvOnDac2(c) ? secondDacOff(c) : primaryDacOff(c); }

bool sdLines(uint32_t height) { return height == 480 || height == 432; }
uint32_t streamControlRegister(const DisplayContext* c) { return c->controller == 1 ? 0xD68 : 0xD60; }
// Whether the level shift bit is on for the controller in use. cvColourConverter and
// cvOutputLevels both choose values by it, so programEncoder has to set or clear it before calling
// them.
bool levelShifted(const DisplayContext* c) { return (rd(c, streamControlRegister(c)) >> 8) & 1; }

struct MaskedValue {
    // The mask names the bits to keep and not the bits to write, the reverse of the clear mask
    // that change takes.
    uint32_t reg, mask, value;
};
// A ready-made matrix for the same registers that cvColourConverter fills, used for signal formats
// other than 1, where the colour settings have no effect.
constexpr MaskedValue kFixedMatrix[] = {
    {0xD80, 0x78007, 0x17406C88},     {0xD84, 0xFC3FE400, 0x7C380400}, {0xD88, 0x8E3F1BEF, 0x0E381BE8},
    {0xD8C, 0x8577E230, 0x05700230}, {0xD90, 0xF82FF09F, 0x78287098}, {0xD94, 0x7E000, 0x17400400},
};
constexpr MaskedValue kFixedLevels[] = {
    {0xD98, 0x78007, 0x28B80000},     {0xD9C, 0x8007E22E, 0x22E}, {0xDA0, 0x800728BF, 0x28B8},
    {0xDA4, 0x8007E22E, 0x22E},       {0xDA8, 0x80078007, 0},     {0xDAC, 0x7E000, 0x28B8022E},
};
void writeMasked(DisplayContext* c, const MaskedValue* rows, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) wr(c, rows[i].reg, (rd(c, rows[i].reg) & rows[i].mask) | rows[i].value);
}

// Two values a register: the even one at bit 19, the odd one at bit 3 or 0.
constexpr uint32_t kPairMasks[6] = {0xFFF87FF8, 0x7FF81FFF, 0x7FF8FFF8, 0x7FF81FFF, 0x7FF87FF8, 0xFFF81FFF};
// Packs twelve values into six registers, two in each, and leaves the bits outside the fields
// alone. With 699 and 3510 the first register gets 699 << 19 | 3510 << 3 = 0x15D86DB0. The masks
// make fields 0, 3, 5, 7, 10 and 11 thirteen bits wide and the others twelve, which matches the
// fixed-point formats chosen at the end of cvColourConverter.
void writePairs(DisplayContext* c, uint32_t base, const uint32_t values[12]) {
    for (uint32_t r = 0; r < 6; ++r) {
        const uint32_t shift = (r & 1) ? 0 : 3;
        const uint32_t v = (values[2 * r] << 19 | values[2 * r + 1] << shift) & kPairMasks[r];
        wr(c, base + 4 * r, (rd(c, base + 4 * r) & ~kPairMasks[r]) | v);
    }
}

void cvTimingRegisters(DisplayContext* c) {
    const VslModeRecord& m = c->crt.cvMode;
    VslCrtcTiming t{};
    const bool interlaced = FindCvTiming(&m, &t) && (t.flags & timing::kInterlaced);
    wr(c, 0xDC0, 17);
    // The width field starts at bit 16. An interlaced mode gets half its width less one: 1920
    // gives 1918 << 15, which is 959 in the field, while a progressive 1280 is stored as it is.
    const uint32_t width = interlaced ? ((m.width & ~1u) - 2) << 15 : m.width << 16;
    change(c, 0xDC4, ~0xF000F000u, width & ~0xF000F000u);
    change(c, 0xDC8, 0xFF, sdLines(m.height) ? 3 : 5);
    change(c, 0xDCC, 0x03FF03FF, sdLines(m.height) ? 0x006F0064 : 0x00690069);
    // In these three writes the kept bits within each 10-bit field are ones the value sets anyway,
    // so the fields end at exact numbers whatever they held: 0x057 and 0 in 0xDD0, 0x264 and 0x20C
    // in 0xDD4, 0x15E and 0x106 in 0xDD8.
    wr(c, 0xDD0, (rd(c, 0xDD0) & 0xFC57FC00) | 0x570000);
    wr(c, 0xDD4, (rd(c, 0xDD4) & 0xFE64FE0C) | 0x264020C);
    wr(c, 0xDD8, (rd(c, 0xDD8) & 0xFD5EFD06) | 0x15E0106);
}

// Being consteval, the conversion from double is done at compile time, and no floating-point
// instruction runs in the driver. All later arithmetic works on the stored bit patterns through
// the Float functions.
consteval HcuFloat F(double v) { return FloatConst(v); }
HcuFloat mul(HcuFloat a, HcuFloat b) { return FloatMul(a, b); }
HcuFloat u(uint32_t n) { return FloatFromUnsigned(n); }

// Builds a matrix of three rows of four, with the constant offsets in elements 3, 7 and 11, from
// contrast, saturation and brightness, and writes it to 0xD80 onward. It runs again whenever one
// of these settings changes while the signal format is 1.
void cvColourConverter(DisplayContext* c) {
    const bool sd = sdLines(c->crt.cvMode.height);
    const HcuFloat contrast = FloatFromSigned(c->crt.contrast), saturation = FloatFromSigned(c->crt.saturation);
    const HcuFloat t = mul(mul(contrast, saturation), F(0.6831));
    const HcuFloat k10000 = u(10000);
    // Contrast and saturation are both percentages, hence the division by 10000. At 90 and 100 the
    // factor 0.4379 becomes about 0.4379 * 0.6831 * 0.9 = 0.269. Luma takes contrast alone and is
    // divided by 100, so saturation does not alter the brightness of grey.
    auto chroma = [&](HcuFloat k) { return FloatDiv(mul(k, t), k10000); };
    auto luma = [&](HcuFloat k) { return FloatDiv(mul(mul(k, contrast), F(0.6987)), u(100)); };
    HcuFloat e[12];
    e[0] = e[10] = chroma(F(0.4379));
    e[3] = e[11] = mul(u(512), F(0.6831));
    // Brightness 0 gives a black offset of 64 and brightness 100 gives 575.5. With the level shift
    // on, 512 is taken off, so 64 becomes -448.
    HcuFloat black = FloatAdd(FloatDiv(mul(u(1023), FloatFromSigned(c->crt.brightness)), u(200)), u(64));
    if (levelShifted(c)) black = FloatSub(black, u(512));
    e[7] = FloatAdd(mul(black, F(0.6987)), F(217.6));
    // The 0.252075 of standard definition is the stored constant 0x34A043FE,
    // whose mantissa lacks its leading bit.
    constexpr HcuFloat kSd9 = 0x34A043FE;
    // The first row serves high definition and the second standard definition. The entries go to
    // elements 1, 2, 4, 5, 6, 8 and 9 in that order; the remaining elements are set above.
    const HcuFloat k[2][7] = {{F(-0.3978), F(-0.0402), F(0.1817), F(0.6111), F(0.0617), F(-0.1003), F(-0.3376)},
                              {F(-0.3667), F(-0.0712), F(0.2555), F(0.5016), F(0.0974), F(-0.1477),
                               FloatNeg(kSd9)}};
    const HcuFloat* r = k[sd ? 1 : 0];
    e[1] = chroma(r[0]);
    e[2] = chroma(r[1]);
    e[4] = luma(r[2]);
    e[5] = luma(r[3]);
    e[6] = luma(r[4]);
    e[8] = chroma(r[5]);
    e[9] = chroma(r[6]);
    uint32_t v[12];
    // The formats differ by element: gains that need a wider range use 2.11, the other gains 1.11,
    // and the offsets 11.1. Moving an element to another format also means changing its field
    // width in kPairMasks.
    for (uint32_t i : {0u, 5u, 10u}) v[i] = FloatToFix2_11(e[i]);
    for (uint32_t i : {1u, 2u, 4u, 6u, 8u, 9u}) v[i] = FloatToFix1_11(e[i]);
    for (uint32_t i : {3u, 7u, 11u}) v[i] = FloatToFix11_1(e[i]);
    writePairs(c, 0xD80, v);
}

void cvOutputLevels(DisplayContext* c) {
    constexpr uint32_t kSd[12] = {699, 3510, 3982, 699, 428, 900, 163, 3816, 3860, 3633, 699, 699};
    constexpr uint32_t kHd[12] = {699, 3509, 4032, 699, 304, 1023, 103, 3816, 3936, 3557, 699, 699};
    if (c->crt.signalFormat == 2) writeMasked(c, kFixedLevels, std::size(kFixedLevels));
    uint32_t v[12];
    std::memcpy(v, sdLines(c->crt.cvMode.height) ? kSd : kHd, sizeof(v));
    // Without the level shift, element 7 takes 435 in place of the 3816 that both tables hold.
    if (!levelShifted(c)) v[7] = 435;
    writePairs(c, 0xD98, v);
}

// Format 1 turns the component encoder on with a computed matrix; any other format takes the fixed
// matrix and switches the level shift off. Both paths write the stream control register of the
// current controller, so c->controller must be right before the call.
void programEncoder(DisplayContext* c, uint32_t format) {
    const uint32_t stream = streamControlRegister(c);
    if (format == 1) {
        change(c, 0xD64, has(c, crtcap::kHdtvGpio) ? 0 : 0x30, 0x3);
        if (!cvOnDac2(c)) {
            change(c, 0x058, 0, 0x3);
            change(c, 0xD04, 0xF, 0x5);
        }
        // This has to come before the colour and level functions, which read the bit back through
        // levelShifted.
        if (rd(c, 0xD60) & 0x3) change(c, stream, 0, 0x100);
        cvTimingRegisters(c);
        cvColourConverter(c);
        cvOutputLevels(c);
        return;
    }
    change(c, 0xD64, 0x3, 0);
    change(c, 0x058, 0x1, 0x2);
    change(c, 0xD04, 0x7, 0x8);
    change(c, stream, 0x100, 0);
    cvTimingRegisters(c);
    writeMasked(c, kFixedMatrix, std::size(kFixedMatrix));
    // cvOutputLevels looks at the stored format, so the requested one is put there for the call
    // and then taken out again. When disableCv asks for format 2, the user's choice survives and
    // the next enableCv returns to it.
    const uint32_t saved = c->crt.signalFormat;
    c->crt.signalFormat = format;
    cvOutputLevels(c);
    c->crt.signalFormat = saved;
}

uint32_t enableCv(DisplayContext* c, uint32_t controller) {
    c->controller = controller;
    cvDacOn(c);
    programEncoder(c, c->crt.signalFormat);
    return 1;
}
uint32_t disableCv(DisplayContext* c, uint32_t) {
    cvDacOff(c);
    programEncoder(c, 2);
    return 1;
}
uint32_t cvPowerState(DisplayContext* c, uint32_t state) {
    if (state == 1) {
        cvDacOn(c);
        programEncoder(c, c->crt.signalFormat);
    } else if (state >= 2 && state <= 4) {
        // Power-down leaves the encoder registers alone, unlike disableCv; power-up writes them
        // again in case they were lost.
        cvDacOff(c);
    }
    return 1;
}

// ---- blanking ----

uint32_t blankDisplay(DisplayContext* c, uint32_t, uint32_t blank) {
    const bool off = blank == 1;
    struct Bit {
        uint32_t reg, bit;
        bool setToBlank;
    };
    // Each output has one blank bit, and they do not agree in sense: bit 0 of 0x88C is cleared to
    // blank, the others are set. Only the value 1 blanks, and any other value shows the picture.
    Bit b{0x054, 1u << 11, true};
    if (c->displayType == dtype::kCrt2) b = tvDacPath(c) ? Bit{0x288, 0x2, true} : Bit{0x3F8, 0x10, true};
    else if (isCv(c)) b = cvOnDac2(c) ? Bit{0x88C, 0x1, false} : Bit{0x058, 0x4, true};
    const bool set = off == b.setToBlank;
    change(c, b.reg, set ? 0 : b.bit, set ? b.bit : 0);
    return 1;
}

// ---- mode set and the controller's timing ----

uint32_t timingBase(const DisplayContext* c) { return c->controller == 1 ? 0x300 : 0x200; }

// Takes the timing already in the controller's registers as the base for later position and size
// adjustments, so the controller has to be programmed before this is called. It also keeps the
// callback through which ask passes on changes.
uint32_t setDisplayMode(DisplayContext* c, const VslModeRecord* mode, uint32_t controller, VslTimingCallback callback,
                        void* vsl) {
    CrtState& s = c->crt;
    c->controller = controller;
    s.callback = callback;
    s.vsl = vsl;
    const uint32_t base = timingBase(c);
    const uint32_t h0 = rd(c, base), h1 = rd(c, base + 4), v0 = rd(c, base + 8), v1 = rd(c, base + 12);
    // Split by bit field: 0x007F00A7 gives a total of 167 and a display end of 127. Both are in
    // characters of 8 pixels, less one, so that is 1344 pixels in all with 1024 shown.
    s.hTotal = h0 & 0x3FF;
    s.hDisplayEnd = (h0 >> 16) & 0x1FF;
    s.hSyncStart = h1 & 0x1FFF;
    s.hSyncWidth = (h1 >> 16) & 0x3F;
    s.hPolarity = (h1 >> 23) & 1;
    s.vTotal = v0 & 0xFFF;
    s.vDisplayEnd = (v0 >> 16) & 0xFFF;
    s.vSyncStart = v1 & 0xFFF;
    s.vSyncWidth = (v1 >> 16) & 0x1F;
    s.vPolarity = (v1 >> 23) & 1;
    s.compositeSync = controller == 1 ? (rd(c, 0x3F8) >> 27) & 1 : (rd(c, 0x050) >> 4) & 1;
    // The adjustments are offsets from the base just read, so they start from zero with each mode.
    s.vPosition = s.hPosition = s.vSize = s.hSize = 0;
    if (mode) c->mode = *mode;
    if (isCv(c) && mode) {
        s.cvMode = *mode;
        VslCrtcTiming t{};
        // The kept copy says the mode is interlaced when its table timing is.
        if (FindCvTiming(mode, &t) && (t.flags & timing::kInterlaced)) s.cvMode.flags |= 1;
    }
    return 1;
}

// Position steps grow with the picture: one step per 64 characters of width.
int32_t positionScale(const DisplayContext* c) {
    // Four times the display end plus 4 over 256: a display end of 127 gives 512 >> 8 = 2, and 199
    // gives 3. The result is never below 1.
    const uint32_t w = 4 * c->crt.hDisplayEnd;
    return w < 256 ? 1 : static_cast<int32_t>((w + 4) >> 8);
}
int32_t sizeScale(const DisplayContext* c) {
    const uint32_t w = 4 * c->crt.hDisplayEnd;
    return w < 260 ? 1 : static_cast<int32_t>((w + 4) >> 8);
}

uint32_t positionRange(DisplayContext*, AdjustmentRange* out) {
    // The caller needs room for two ranges, since this and sizeRange fill out[0] and out[1].
    if (out == nullptr) return 0;
    out[0] = {0, -7, 7, 1};
    out[1] = {0, -25, 25, 1};
    return 1;
}
uint32_t sizeRange(DisplayContext*, AdjustmentRange* out) {
    if (out == nullptr) return 0;
    out[0] = {0, -10, 10, 1};
    out[1] = {0, -5, 5, 1};
    return 1;
}

// Limits a value to 1 through 65535, so an adjusted field can never hold the 0 that a
// zero-initialised record has in the fields it does not ask for.
uint16_t field(int32_t v) { return static_cast<uint16_t>(v < 1 ? 1 : v > 0xFFFF ? 0xFFFF : v); }

uint32_t ask(DisplayContext* c, const TimingAdjustmentRecord& r) {
    // Until setDisplayMode has supplied a callback, adjustments fail with 0.
    if (c->crt.callback == nullptr) return 0;
    return c->crt.callback(c->crt.vsl, c->controller, &r);
}

// Positive values move the picture right and down: the sync comes that much earlier.
uint32_t setPosition(DisplayContext* c, int32_t vertical, int32_t horizontal) {
    CrtState& s = c->crt;
    // Unchanged values succeed without a callback, so the controller is not disturbed.
    if (vertical == s.vPosition && horizontal == s.hPosition) return 1;
    s.vPosition = vertical;
    s.hPosition = horizontal;
    const int32_t k = positionScale(c);
    TimingAdjustmentRecord r{};
    if (horizontal == 0) r.flags |= adjflag::kRestoreHSync;
    else r.hSyncStart = field(static_cast<int32_t>(s.hSyncStart) - horizontal * k);
    if (vertical == 0) r.flags |= adjflag::kRestoreVSync;
    else r.vSyncStart = field(static_cast<int32_t>(s.vSyncStart) - vertical * k);
    return ask(c, r);
}

// Makes the picture larger by shortening the line and frame totals, with the shown area unchanged.
// Values are offsets from the mode's totals: with a total of 167 and a scale of 2, a horizontal
// size of 3 asks for 161.
uint32_t setSize(DisplayContext* c, int32_t vertical, int32_t horizontal) {
    CrtState& s = c->crt;
    const bool hChanged = horizontal != s.hSize, vChanged = vertical != s.vSize;
    if (!hChanged && !vChanged) return 1;
    const int32_t k = sizeScale(c);
    const int32_t k2 = 4 * s.hDisplayEnd < 260 ? 1 : k + 1;
    const int32_t de = static_cast<int32_t>(s.hDisplayEnd), hsw = static_cast<int32_t>(s.hSyncWidth);
    int32_t hTotal = static_cast<int32_t>(s.hTotal), vTotal = static_cast<int32_t>(s.vTotal);
    if (hChanged) {
        hTotal -= horizontal * k;
        // The total may not fall below the shown part plus the sync: 127 + 17 = 144 for a
        // 1024-pixel line.
        if (hTotal < de + hsw) hTotal = de + hsw;
    }
    if (vChanged) {
        vTotal -= vertical * k2;
        const int32_t vde = static_cast<int32_t>(s.vDisplayEnd), vsw = static_cast<int32_t>(s.vSyncWidth);
        // The test and the replacement differ: a total that leaves less than two sync widths after
        // the picture is raised to leave three.
        if (vTotal < vde + 2 * vsw) vTotal = vde + 3 * vsw;
        if (vertical != 0 || horizontal != 0) {
            // Keep the frame rate: lines taken away lengthen the line.
            const int32_t curH = static_cast<int32_t>(rd(c, timingBase(c)) & 0x3FF);
            const int32_t curV = static_cast<int32_t>(rd(c, timingBase(c) + 8) & 0xFFF);
            const int32_t divisor = curH == 0 ? 0 : -8 * curV / curH;
            // A zero horizontal total, or a ratio that rounds to zero, would make the next line
            // divide by zero. Leaving here keeps the earlier size, because the new values are
            // stored only further down.
            if (divisor == 0) return 0;
            hTotal += (vTotal - curV) / divisor;
        }
    }
    // The frame rate correction can shorten the line again after the limit above, so the total is
    // checked once more.
    if (hTotal < hsw + de) return 0;
    s.vSize = vertical;
    s.hSize = horizontal;
    TimingAdjustmentRecord r{};
    r.hTotal = field(hTotal);
    r.vTotal = field(vTotal);
    if (horizontal == 0) r.flags |= adjflag::kRestoreHTotal;
    if (vertical == 0) r.flags |= adjflag::kRestoreVTotal;
    return ask(c, r);
}

uint32_t hSyncRange(DisplayContext* c, AdjustmentRange* out) {
    if (out) *out = {static_cast<int32_t>(c->crt.hPolarity), 0, 1, 1};
    return out != nullptr;
}
uint32_t vSyncRange(DisplayContext* c, AdjustmentRange* out) {
    if (out) *out = {static_cast<int32_t>(c->crt.vPolarity), 0, 1, 1};
    return out != nullptr;
}
uint32_t cSyncRange(DisplayContext* c, AdjustmentRange* out) {
    if (out) *out = {static_cast<int32_t>(c->crt.compositeSync), 0, 1, 1};
    return out != nullptr;
}

uint32_t setHSync(DisplayContext* c, int32_t value, int32_t) {
    const uint32_t p = value ? 1 : 0;
    change(c, timingBase(c) + 4, 1u << 23, p << 23);
    const uint32_t clock = c->controller == 1 ? pll::kDisplayClock2 : pll::kDisplayClock;
    const bool integrated = c->chipFamily == family::IX1 || c->chipFamily == family::LT44;
    // Polarity is kept in two places, the timing register and the controller's clock PLL, where
    // bit 24 has the opposite sense. On IX1 and LT44 that bit is cleared for 1 but never set for
    // 0.
    if (p == 1) pllChange(c, clock, 1u << 24, 0);
    else if (!integrated) pllChange(c, clock, 0, 1u << 24);
    c->crt.hPolarity = p;
    return 1;
}
uint32_t setVSync(DisplayContext* c, int32_t value, int32_t) {
    const uint32_t p = value ? 1 : 0;
    change(c, timingBase(c) + 12, 1u << 23, p << 23);
    c->crt.vPolarity = p;
    return 1;
}
uint32_t setCSync(DisplayContext* c, int32_t value, int32_t) {
    const uint32_t p = value ? 1 : 0;
    if (c->controller == 1) change(c, 0x3F8, 1u << 27, p << 27);
    else change(c, 0x050, 1u << 4, p << 4);
    c->crt.compositeSync = p;
    return 1;
}

// ---- modes ----

struct LinesRule {
    // The adapter-mask bit that switches the rule on; rules whose bit is missing are passed over.
    uint32_t bit;
    uint32_t heights[4];  // 0 ends
    uint32_t form;        // 0 any, 1 interlaced, 2 at 60 Hz
    uint32_t heights1080i;  // 1: also 1080 lines interlaced
};
// Rules for the adapter at address 0x42, whose higher modes also admit the lower line counts. The
// second table serves every other address, including none.
constexpr LinesRule kAdapter42[] = {
    {0x10, {480}, 1, 0},           {0x08, {480, 432}, 0, 0},           {0x04, {432, 480}, 0, 1},
    {0x02, {432, 480, 720}, 0, 1}, {0x01, {432, 480, 720, 1080}, 0, 0},
};
constexpr LinesRule kOtherAdapters[] = {
    {0x10, {480, 432}, 1, 0}, {0x08, {480, 432}, 2, 0}, {0x04, {540}, 2, 0},
    {0x02, {720, 648}, 2, 0}, {0x01, {1080, 1000}, 1, 0},
};

template <size_t N>
bool listAccepts(const LinesRule (&rules)[N], uint32_t mask, const VslModeRecord* m, bool interlaced) {
    for (const LinesRule& r : rules) {
        if (!(mask & r.bit)) continue;
        // This test comes before the form test, so 1080 interlaced lines pass whatever form the
        // rule asks for.
        if (r.heights1080i && m->height == 1080 && interlaced) return true;
        // Form 2 wants a progressive mode at exactly 60 Hz; form 1 looks only at interlacing and
        // ignores the refresh rate.
        bool form = r.form == 0 || (r.form == 1 && interlaced) || (r.form == 2 && !interlaced && m->refreshRate == 60);
        if (!form) continue;
        for (uint32_t h : r.heights)
            if (h != 0 && h == m->height) return true;
    }
    return false;
}

// A mode needs a component-video timing and a rule that the adapter mask enables. With the mask
// 0x18 that MT61 starts with, 480 and 432 lines pass, interlaced or at 60 Hz, while 720 lines wait
// until an adapter sets bit 0x02.
uint32_t cvModeSupported(DisplayContext* c, const VslModeRecord* mode, uint32_t) {
    VslCrtcTiming t{};
    if (mode == nullptr || !FindCvTiming(mode, &t)) return 0;
    const bool interlaced = t.flags & timing::kInterlaced;
    const uint32_t mask = c->crt.adapterMask;
    auto others = [&] {
        // A width of 856 needs mask bit 0x20 besides a matching rule.
        if (mode->width == 856 && !(mask & 0x20)) return false;
        return listAccepts(kOtherAdapters, mask, mode, interlaced);
    };
    if (c->crt.adapterAddress == 0) return others() ? 1 : 0;
    // An adapter that is present but reports no formats allows nothing, and the two options below
    // are not consulted either.
    if (mask == 0) return 0;
    if (c->crt.adapterAddress == 0x42 ? listAccepts(kAdapter42, mask, mode, interlaced) : others()) return 1;
    if (mode->height == 480 && interlaced && (c->rules & crtrule::k480iAlways)) return 1;
    if (mode->height == 480 && !interlaced && mode->refreshRate == 60 && (c->rules & crtrule::k480pAlways)) return 1;
    return 0;
}

uint32_t analogModeSupported(DisplayContext* c, const VslModeRecord* mode, uint32_t) {
    if (mode == nullptr) return 0;
    if (!tvDacPath(c)) return 1;
    const VslCrtcTiming* t = FindBuiltInTiming(mode);
    // Only a built-in timing with a clock above the limit is refused; a mode without a built-in
    // timing passes.
    return (t && t->pixelClock > c->crt.maxDac2Clock) ? 0 : 1;
}

uint32_t cvModes(DisplayContext* c, VslModeRecord* out, uint32_t capacity) {
    if (out == nullptr) return 0;
    if (capacity > 25) capacity = 25;
    const uint32_t n = c->crt.centredRule ? ListCvCentredModes(out, capacity) : ListCvModes(out, capacity);
    for (uint32_t i = 0; i < n; ++i) out[i].flags |= 0x8000;
    return n;
}

uint32_t cvModeTiming(DisplayContext* c, const VslModeRecord* mode, VslCrtcTiming* out) {
    // Centring comes either from the option read at set-up or from dongleControl operation 8,
    // which can switch it while the driver runs.
    const bool centred = c->crt.centredRule || (c->crt.outputState & crtout::kCentred);
    return centred ? FindCvCentredTiming(mode, out) : FindCvTiming(mode, out);
}

// ---- colour controls ----

struct ColourControl {
    // A pointer to member lets one template serve all three controls. The range's value field
    // doubles as the default that setColour falls back to.
    int32_t CrtState::*value;
    AdjustmentRange range;
};
constexpr ColourControl kBrightness{&CrtState::brightness, {0, 0, 100, 1}};
constexpr ColourControl kSaturation{&CrtState::saturation, {100, 0, 200, 1}};
constexpr ColourControl kContrast{&CrtState::contrast, {90, 0, 200, 1}};

template <const ColourControl& K>
uint32_t colourRange(DisplayContext*, AdjustmentRange* out) {
    if (out) *out = K.range;
    return out != nullptr;
}
template <const ColourControl& K>
uint32_t setColour(DisplayContext* c, int32_t value, int32_t) {
    // Without one of these capabilities a contrast change is accepted but neither stored nor
    // applied.
    if (&K == &kContrast && !has(c, crtcap::kContrast9 | crtcap::kHdtvGpio)) return 1;
    const bool inside = value >= K.range.lower && value <= K.range.upper;
    // A value out of range is replaced by the default and not clamped to the nearest limit:
    // contrast 250 becomes 90.
    c->crt.*K.value = inside ? value : K.range.value;
    // Other formats run on the fixed matrix, so the value is only kept until format 1 is
    // programmed.
    if (c->crt.signalFormat == 1) cvColourConverter(c);
    return 1;
}

uint32_t signalFormatRange(DisplayContext*, AdjustmentRange* out) {
    if (out) *out = {1, 0, 2, 1};
    return out != nullptr;
}
uint32_t setSignalFormat(DisplayContext* c, int32_t value, int32_t) {
    c->crt.signalFormat = static_cast<uint32_t>(value);
    programEncoder(c, c->crt.signalFormat);
    return 1;
}

// ---- the component-video adapter ----

// Format bit k is adapter-mask bit 4 - k.
uint32_t mirror5(uint32_t v) {
    // The mapping is its own inverse, which is why both directions use it: 0x18 becomes 0x03 and
    // 0x03 becomes 0x18.
    uint32_t r = 0;
    for (uint32_t k = 0; k < 5; ++k)
        if (v & (1u << k)) r |= 1u << (4 - k);
    return r;
}
uint32_t highestBit(uint32_t v) {
    uint32_t r = 0;
    for (uint32_t k = 0; k < 32; ++k)
        if (v & (1u << k)) r = 1u << k;
    return r;
}
uint32_t formatToMask(const DisplayContext* c, uint32_t format) {
    // For address 0x42 the highest format alone counts: 0x0C is cut to 0x08 and gives mask 0x02.
    // For other adapters all bits carry over, so 0x43 gives 0x38.
    if (c->crt.adapterAddress == 0x42) return mirror5(highestBit(format & 0x1F));
    return mirror5(format & 0x1F) | ((format & 0x40) ? 0x20 : 0);
}
uint32_t maskToFormat(const DisplayContext* c, uint32_t mask) {
    // ANDing a number with its negative leaves the lowest set bit, which after mirroring is the
    // highest format: mask 0x06 gives 0x02 and then format 0x08. For other adapters, mask bit 0x20
    // is reported only together with 0x10 or 0x08.
    if (c->crt.adapterAddress == 0x42) return mirror5((mask & 0x1F) & (~(mask & 0x1F) + 1));
    return mirror5(mask & 0x1F) | (((mask & 0x20) && (mask & 0x18)) ? 0x40 : 0);
}

// The input holds two words, the size of the output buffer and the operation. The result is 0 for
// a refused request and otherwise 1, a byte count or, for operation 7, a format.
uint32_t dongleControl(DisplayContext* c, const void* in, void* out) {
    if (in == nullptr || out == nullptr) return 0;
    uint32_t request[2];
    std::memcpy(request, in, sizeof(request));
    const uint32_t length = request[0], operation = request[1];
    if (length == 0) return 0;
    auto* data = static_cast<uint8_t*>(out);
    CrtState& s = c->crt;
    // Masks and formats are read differently for address 0x42, so operation 3 must set the address
    // before the operations that convert them.
    const bool a42 = s.adapterAddress == 0x42;
    switch (operation) {
        case 0: {
            const uint8_t a = static_cast<uint8_t>(s.adapterAddress);
            const uint32_t h = s.cvMode.height;
            if (h == 720) {
                if (length < 3) return 0;
                const uint8_t m[3] = {a, 3, 0xFF};
                std::memcpy(data, m, 3);
                return 3;
            }
            if (!sdLines(h) && h != 1080) return 0;
            if (length < 6) return 0;
            const uint8_t m[6] = {a, 3, 0x1F, a, 1, static_cast<uint8_t>(h == 1080 ? 0xE0 : 0)};
            std::memcpy(data, m, 6);
            return 6;
        }
        case 1: data[0] = static_cast<uint8_t>(s.adapterAddress); return 1;
        // The adapter's bits are active low: a byte of 0xE7 inverts to 0x18, which is kept as the
        // mask.
        case 2: s.adapterMask = ~uint32_t{data[0]} & (a42 ? 0x1F : 0x3F); return 1;
        case 3: s.adapterAddress = data[0]; return 1;
        case 4: s.adapterMask = formatToMask(c, data[0]); return 1;
        case 5: data[0] = static_cast<uint8_t>(maskToFormat(c, s.adapterMask)); return 1;
        case 6: {
            const uint32_t v = a42 ? 31 : 127;
            std::memcpy(data, &v, length < 4 ? length : 4);
            return 4;
        }
        // Converts a status byte to a format without storing it: 0xE7 inverts to 0x18 and returns
        // 3.
        case 7: return maskToFormat(c, ~uint32_t{data[0]} & (a42 ? 31 : 63));
        case 8:
            if (data[0] & 1) s.outputState |= crtout::kCentred;
            else s.outputState &= ~crtout::kCentred;
            return 1;
        default: return 0;
    }
}

// ---- connector, monitor ----

uint32_t connectorInfo(DisplayContext* c, void* out) {
    if (out == nullptr) return 0;
    uint32_t info[6] = {3, 0, 0, 0, 0, 0};
    if (isCv(c)) {
        if (c->crt.adapterAddress == 0x42) info[2] = 5;
        else if (c->crt.adapterAddress != 0) info[2] = 4;
        else if (has(c, crtcap::kHdtvGpio)) info[2] = 6;
    } else if (c->crt.hasConnectorItem) {
        const uint32_t type = (c->crt.connectorItem >> 12) & 0xF;
        info[2] = type == 2 ? 1 : type == 3 ? 3 : 0;
    }
    std::memcpy(out, info, sizeof(info));
    return 1;
}

uint32_t monitorInfo(DisplayContext*, void*) { return 0; }

// ---- DDC queries ----

bool outputActive(const DisplayContext* c) {
    // Component video never counts as active, so preDdcQuery goes on to detect it. The other types
    // are judged by the power bits that primaryDacOn and secondDacOn set.
    if (c->displayType == dtype::kCrt) {
        if (c->crt.newDacLayout) return (rd(c, 0x054) >> 15) & 1;
        return ((rd(c, 0x050) >> 25) & 1) && !((rd(c, 0x058) >> 15) & 1);
    }
    if (c->displayType == dtype::kCrt2) return (rd(c, 0x3F8) >> 7) & 1;
    return false;
}

// A DDC1 monitor clocks its data out with the vertical sync, so a stopped
// controller is given a fixed timing for the query.
void fixedSyncTiming(DisplayContext* c, CrtSavedRegisters& s) {
    const bool second = c->controller == 1;
    const uint32_t base = second ? 0x300 : 0x200;
    // A timing of 1024 by 768: 168 characters by 806 lines in total, with both sync polarity bits
    // set.
    const uint32_t kTiming[4] = {0x007F00A7, 0x00910418, 0x02FF0325, 0x00860302};
    for (uint32_t i = 0; i < 4; ++i) save(c, s, base + 4 * i), wr(c, base + 4 * i, kTiming[i]);
    if (!second) {
        save(c, s, 0x008), wr(c, 0x008, 0x300);
        savePll(c, s, pll::kDividers), pllChange(c, pll::kDividers, 0x7u << 16, 0);
        save(c, s, 0x050), wr(c, 0x050, 0x03000400);
        savePll(c, s, pll::kSource), pllChange(c, pll::kSource, 0x3, 0);
    } else {
        savePll(c, s, pll::kDividers2), pllChange(c, pll::kDividers2, 0x7u << 16, 0);
        save(c, s, 0x3F8);
        const uint32_t old = rd(c, 0x3F8);
        // Bit 7, the second DAC's power, is carried over, so that supplying a clock does not
        // change the output's state.
        wr(c, 0x3F8, (old & 0x80) ? 0x02000480 : 0x02000400);
        savePll(c, s, pll::kSource2), pllChange(c, pll::kSource2, 0x3, 0);
    }
}

// Prepares the output for reading a monitor's data and records each changed register in ddcSaved.
// The changes stay in place until postDdcQuery, so the two calls must be paired; starting again
// empties the list and loses the old values.
uint32_t preDdcQuery(DisplayContext* c) {
    CrtState& s = c->crt;
    s.ddcSaved.count = 0;
    if (!(c->rules & crtrule::kDdc1)) {
        releaseLines(c);
        return 1;
    }
    if (c->displayType == dtype::kCrt2 && (rd(c, 0x800) >> 31)) return 0;
    if (outputActive(c)) {
        releaseLines(c);
        return 1;
    }
    uint32_t found = 0;
    if (testEnvironmentConnected(c)) found = 1;
    else if (isCv(c)) found = detectCv(c);
    else if (c->displayType == dtype::kCrt) found = detectCrt(c);
    else found = tvDacPath(c) ? detectCrt2TvDac(c) : detectCrt2General(c);
    // Nothing has been recorded so far, and detection restores its own changes, so a refusal
    // leaves the hardware as it was.
    if (!found) return 0;
    const uint32_t running = c->controller == 1 ? rd(c, 0x3F8) : rd(c, 0x050);
    if (!((running >> 25) & 1)) fixedSyncTiming(c, s.ddcSaved);
    if (s.newDacLayout) {
        // For the second controller 0x3F8 may already be on the list from fixedSyncTiming. save
        // then keeps the earlier entry, so the value from before the query is the one restored.
        for (uint32_t r : {0x07Cu, 0xD14u, 0x054u, 0x3F8u}) save(c, s.ddcSaved, r);
        if (c->displayType == dtype::kCrt) {
            change(c, 0x07C, 0x1, c->controller & 1);
            change(c, 0x054, 0xC00, 1u << 15);
        } else if (c->displayType == dtype::kCrt2) {
            change(c, 0x07C, 0, 0x2);
            change(c, 0xD14, 0x20, c->controller == 0 ? 0x20 : 0);
            change(c, 0x3F8, (1u << 4) | (1u << 23), 0x80);
        }
    }
    // Last on purpose: with the output values cleared, the line functions can pull the lines low
    // through the enables alone.
    releaseLines(c);
    return 1;
}

uint32_t postDdcQuery(DisplayContext* c, uint32_t) {
    restore(c, c->crt.ddcSaved);
    return 1;
}

// ---- set-up ----

uint32_t enableNext(LibraryCell* handle, DisplayContext* next, DisplayContext* previous, const HcuAdapterRecord* a,
                    VslDisplayObject* o);

// Turns the family row, the revision and the options into the state the other functions test. It
// reads options through c->handle and types through displayIndex, so the handle must already be
// set.
void fillFamily(DisplayContext* c, const FamilyRow& row, const HcuAdapterRecord* a, uint32_t type) {
    CrtState& s = c->crt;
    const uint32_t f = a->chipFamily;
    s.capability = row.capability;
    s.dacReference = row.dacReference[displayIndex(type)];
    s.dac2Control = row.dac2Control;
    if (f == family::LT41 || f == family::PZ1) {
        uint32_t qb = 0;
        // Revisions 0 and 1, or a nonzero option, use 0x880000 instead of the 0x280000 in the
        // table.
        if (a->revision < 2 || (ReadDword(c->handle, "LT41_QB7M", &qb) && qb != 0)) s.dac2Control = kDac2Control;
    }
    s.newDacLayout = f == family::LT40 ? 0 : 1;
    s.pll = {a->registers, row.pllFlags | ((f == family::MT61 && a->revision == 1) ? kPllReadBack : 0)};
    if (f == family::KT51) s.familyFlags |= crtfamily::kTvDacPath;
    if (f == family::MT61 && ReadCvUsesDac2(c->handle, 1) != 0) s.familyFlags |= crtfamily::kCvOnDac2;
    if (f == family::MT61) s.boardFlags |= crtboard::kDac2GpioMt61;
    s.exclusiveTypes = row.exclusive[displayIndex(type)];
    // This depends on the kCvOnDac2 flag set just above. With component video on the second DAC,
    // it excludes CRT2 and TV and no longer the primary CRT.
    if (f == family::MT61 && (s.familyFlags & crtfamily::kCvOnDac2)) {
        const uint32_t kOnDac2[3] = {0, dtype::kTv | dtype::kCv, dtype::kCrt | dtype::kTv | dtype::kCrt2};
        s.exclusiveTypes = kOnDac2[displayIndex(type)];
    }
    s.adapterMask = f == family::MT61 ? 0x18 : 0;
    // A table not wholly inside the image is no table.
    const uint32_t at = ReadBiosTableDirectory(a).connectorTable;
    // The order of the tests matters: the count byte at + 1 may be read only once at + 2 is known
    // to lie inside the image.
    const bool inside = a->rom != nullptr && at != 0 && at + 2 <= a->romLength &&
                        at + 2 + 2 * uint64_t{a->rom[at + 1] & 0xFu} <= a->romLength;
    s.connectorTable = inside ? at : 0;
}

void connectedAtEnable(DisplayContext* c, VslDisplayObject* o) {
    if (c->displayType == dtype::kCrt) {
        // The power bits left by whoever ran before show whether the output was in use;
        // primaryDacOn and secondDacOn set the same bits.
        if (has(c, crtcap::kNewDacPower)) o->ConnectedAtEnable = (rd(c, 0x054) >> 15) & 1;
        else o->ConnectedAtEnable = !((rd(c, 0x058) >> 15) & 1) && !(rd(c, 0x054) & 0xC00);
    } else if (c->displayType == dtype::kCrt2) {
        if (tvDacPath(c)) {
            change(c, 0x288, 0, 1u << 27);
            // 24000 is the limit unless the option supplies another; analogModeSupported compares
            // it with a mode's pixel clock.
            uint32_t limit = 24000;
            ReadDword(c->handle, "CRTOPTION_MaxDac2Freq", &limit);
            c->crt.maxDac2Clock = limit;
            o->ConnectedAtEnable = 0;
        } else if (has(c, crtcap::kNewDacPower)) {
            o->ConnectedAtEnable = (rd(c, 0x3F8) >> 7) & 1;
        } else {
            const uint32_t g = rd(c, 0x3F8);
            o->ConnectedAtEnable = (rd(c, 0x07C) & 0x2) && !(g & ((1u << 4) | (1u << 23)));
        }
    } else {
        o->ConnectedAtEnable = (rd(c, 0x058) & 0x3) != 0;
    }
}

void installHooked(DisplayContext* c, VslDisplayObject* o) {
    const uint32_t h = c->hooks;
    const bool cv = isCv(c);
    if (h & crthook::kBlank) o->BlankDisplay = &blankDisplay, o->DisplayAdjustmentMask |= adjmask::kBlankDisplay;
    // Position, size and sync polarity act on an analog monitor's timing, so component video and
    // the TV DAC path do not offer them.
    if (!cv && !tvDacPath(c)) {
        if (h & crthook::kPosition) {
            // Slots are numbered across the whole table, and the number subtracted is the array's
            // first slot: slot 21 is ranges[4], and setter 67 is setters65[2].
            o->ranges[21 - 17] = &positionRange;
            o->SetPosition = &setPosition;
            o->DisplayAdjustmentMask |= 0x30;
        }
        if (h & crthook::kSize) {
            o->ranges[22 - 17] = &sizeRange;
            o->SetSize = &setSize;
            o->DisplayAdjustmentMask |= 0xC0;
        }
        struct Row {
            uint32_t hook, adjustment, rangeSlot, setSlot;
            DisplayRangeFn range;
            DisplaySetFn set;
        };
        const Row kSyncs[] = {{crthook::kHSync, 0x40000, 32, 67, &hSyncRange, &setHSync},
                              {crthook::kVSync, 0x80000, 33, 68, &vSyncRange, &setVSync},
                              {crthook::kCSync, 0x100000, 31, 66, &cSyncRange, &setCSync}};
        for (const Row& r : kSyncs) {
            if (!(h & r.hook)) continue;
            o->ranges[r.rangeSlot - 17] = r.range;
            o->setters65[r.setSlot - 65] = r.set;
            o->DisplayAdjustmentMask |= r.adjustment;
        }
    }
    if (h & crthook::kConnector) {
        o->SelectDdcConnector = &selectDdcConnector;
        o->DisplayOperationMask |= dispop::kSelectDdcConnector;
    }
    // A test environment drives no DDC lines.
    if (c->testEnvironment != 1) {
        if (h & crthook::kPreDdc) o->PreDdcQuery = &preDdcQuery, o->DisplayOperationMask |= dispop::kPreDdcQuery;
        if (h & crthook::kReadLine) o->ReadDdcLine = &readDdcLine, o->DisplayOperationMask |= dispop::kReadDdcLine;
        if (h & crthook::kWriteLine)
            o->WriteDdcLine = &writeDdcLine, o->DisplayOperationMask |= dispop::kWriteDdcLine;
        if (h & crthook::kPostDdc) o->PostDdcQuery = &postDdcQuery, o->DisplayOperationMask |= dispop::kPostDdcQuery;
    }
    if (h & crthook::kMonitorInfo) o->GetMonitorInfo = &monitorInfo, o->DisplayAdjustmentMask |= adjmask::kMonitorInfo;
    // Component video gets cvPowerState from setUpInstance, whatever this hook says.
    if ((h & crthook::kDpms) && !cv) {
        o->SetPowerState = &analogPowerState;
        o->DisplayAdjustmentMask |= adjmask::kSetPowerState;
    }
}

// One instance: 1 with the table filled, 0 when the display is unavailable.
uint32_t setUpInstance(LibraryCell* handle, DisplayContext* c, const HcuAdapterRecord* a, VslDisplayObject* table,
                       uint32_t type, uint32_t) {
    // The caller must have stamped the size into the table; anything else is refused before the
    // context or the table is written.
    if (table->Size != kDisplayObjectStamp) return 0;
    const FamilyRow* row = familyRow(a->chipFamily);
    if (row == nullptr || !(row->displays & type)) return 0;
    if (type == dtype::kCv && a->chipFamily != family::KT51 && a->chipFamily != family::MT61) return 0;
    // The handle, registers and ROM come first, because fillFamily and the functions after it read
    // options and tables through them.
    c->handle = handle;
    c->registers = a->registers;
    c->rom = a->rom;
    c->romLength = a->romLength;
    c->chipFamily = a->chipFamily;
    c->revision = a->revision;
    c->displayType = type;
    c->controller = 0;
    fillFamily(c, *row, a, type);
    CrtState& s = c->crt;
    s.hasConnectorItem = findConnectorItem(c, type == dtype::kCrt ? 0 : 1, &s.connectorItem);
    // Component video on the second DAC shares that DAC's connector and so takes its DDC port from
    // there.
    const uint32_t sharedDac = (type == dtype::kCv && cvOnDac2(c)) ? 1 : 0;
    s.cvHasConnectorItem = findConnectorItem(c, sharedDac, &s.cvConnectorItem);
    if (c->chipFamily == family::KT52 && s.hasConnectorItem && type == dtype::kCrt2 && (s.connectorItem & 0x20))
        s.boardFlags |= crtboard::kDac2GpioKt52;
    uint32_t any = 0;
    // On families with a connector table, an output missing from the table is dropped. The
    // exceptions are a board without a table, component video, and an EnableAllDevices option,
    // whose presence counts and not its value.
    const bool listed = !has(c, crtcap::kConnectorTable) || s.connectorTable == 0 ||
                        ReadDword(handle, "EnableAllDevices", &any) || s.hasConnectorItem || type == dtype::kCv;
    if (!listed) return 0;
    if (type == dtype::kCv && !ReadDword(handle, "HDTVRULE_HDTVGDOENABLE", &any)) return 0;

    // The table is built in a local copy and handed over at the very end, so a refused display
    // leaves the caller's table untouched.
    VslDisplayObject o{};
    o.Size = table->Size;
    c->testEnvironment = ReadDwordOption(handle, "VSLTestEnvr");
    o.Version = kObjectVersion;
    o.DisplayType = type;
    o.DisplayObjectName = type == dtype::kCrt ? "V9 CRT" : type == dtype::kCrt2 ? "V9 CRT2" : "V9 CV";
    c->banner = "[KVL LIB=V9CRT.LIB,73.11.0]";
    o.QueryReady = &DisplayNoOp;
    o.EnableDisplayObject = &CrtEnable;
    o.ExclusiveDisplayTypes = s.exclusiveTypes;
    if (s.exclusiveTypes != 0 || (a->chipFamily == family::KT52 && type == dtype::kCrt))
        o.DisplayProperties |= dprop::kExclusiveValid;
    if (type == dtype::kCv) s.signalFormat = ReadDwordOption(handle, "HDTVRULE_SIGNALFORMAT");
    connectedAtEnable(c, &o);
    // Gives the line functions a usable port even if the caller never selects a connector.
    selectDdcConnector(c, 0);
    if (type == dtype::kCv) {
        o.DisplayOperationMask |= dispop::kDisplayModes | dispop::kDisplayModeTiming;
        o.EnableOutput = &enableCv;
        o.DisableOutput = &disableCv;
        s.centredRule = ReadDword(handle, "GXORULE_UseCVCentredTimings", &any) ? 1 : 0;
        o.GetDisplayModes = &cvModes;
        o.GetDisplayModeTiming = &cvModeTiming;
        o.IsModeSupported = &cvModeSupported;
        o.DetectDisplay = &detectDisplay;
    } else {
        o.EnableOutput = &enableAnalog;
        o.DisableOutput = &disableAnalog;
        o.IsModeSupported = &analogModeSupported;
        o.DetectDisplay = &detectDisplay;
    }
    o.SetDisplayMode = &setDisplayMode;
    // Hooks, rules and the test environment must all be read before installHooked and the
    // component-video part below, which decide by them.
    c->hooks = ReadOptionTable(handle, kCrtHooks, RowRule::OneSets);
    c->rules = ReadOptionTable(handle, kCrtRules, RowRule::OneSets);
    c->biosControl = ReadBiosControlOption(handle);
    installHooked(c, &o);
    if (type == dtype::kCv && has(c, crtcap::kComponentVideo) && c->testEnvironment != 1) {
        o.ranges[17 - 17] = &colourRange<kBrightness>;
        o.setters47[0] = &setColour<kBrightness>;
        o.ranges[19 - 17] = &colourRange<kSaturation>;
        o.setters47[2] = &setColour<kSaturation>;
        o.ranges[20 - 17] = &colourRange<kContrast>;
        o.setters47[3] = &setColour<kContrast>;
        o.ranges[35 - 17] = &signalFormatRange;
        o.setters65[70 - 65] = &setSignalFormat;
        // Four bits for the four controls just installed: brightness, saturation, contrast and
        // signal format.
        o.DisplayAdjustmentMask |= 0x800D;
        // The same defaults as in the range constants; the two must agree, since the encoder may
        // be programmed before any setter has run.
        s.contrast = 90;
        s.brightness = 0;
        s.saturation = 100;
        o.DongleControl = &dongleControl;
        o.DisplayOperationMask |= dispop::kDongleControl;
    }
    if (type == dtype::kCv) {
        // The upper half holds the last address and the lower half the first: 0x40 to 0x4E
        // normally, which takes in 0x42, or 0x70 to 0x7E with the option.
        o.DongleAddressRange = (c->rules & crtrule::kDongleProtocol1) ? (0x7Eu << 16 | 0x70) : (0x4Eu << 16 | 0x40);
        // On MT61 a saved adapter setting is taken back even from another adapter address.
        if (a->chipFamily == family::MT61) o.DisplayFeatures |= kAnyAdapterSetting;
        o.SetPowerState = &cvPowerState;
        o.DisplayAdjustmentMask |= adjmask::kSetPowerState;
    }
    o.GetConnectorInfo = &connectorInfo;
    o.DisplayOperationMask |= dispop::kConnectorInfo;
    if (c->hooks & crthook::kSibling) {
        o.EnableSibling = &enableNext;
        o.DisplayOperationMask |= dispop::kEnableSibling;
    }
    uint8_t hdtv[12] = {};
    uint32_t size = 0;
    // detectCv goes on to the load test only with this flag, so the table must list at least one
    // of the five formats.
    if (GetBiosHdtvTable(a, hdtv, &size) && size > 0 && (hdtv[0] & 0x1F)) s.boardFlags |= crtboard::kHdtvTable;
    *table = o;
    return 1;
}

constexpr uint32_t kInstances[] = {dtype::kCrt, dtype::kCrt2, dtype::kCv};

// Sets up a further display with the same setUpInstance that CrtEnable uses, so an instance comes
// out alike whichever way it was reached.
uint32_t enableNext(LibraryCell* handle, DisplayContext* next, DisplayContext* previous, const HcuAdapterRecord* a,
                    VslDisplayObject* o) {
    return EnableSiblingInstance(handle, next, previous, a, o, &setUpInstance);
}

}  // namespace

uint32_t CrtEnable(LibraryCell* handle, DisplayContext* c, const HcuAdapterRecord* a, VslDisplayObject* o) {
    return EnableDisplayInstance(handle, c, a, o, kInstances, std::size(kInstances), &setUpInstance);
}

}  // namespace hlxqm
