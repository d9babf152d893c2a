// The digital flat-panel object (see dfp.h): enumeration of its two
// displays, the pixel-clock limit, transmitter power with the external
// transmitter's GPIO power sequence, hot-plug sense, the emulated
// identification block and frame modulation.
#include "miniport/displays/dfp.h"

#include <cstring>
#include <iterator>

#include "include/vbios.h"
#include "miniport/core/detect.h"
#include "miniport/core/services.h"
#include "miniport/displays/ddc_port.h"
#include "miniport/displays/displays.h"
#include "miniport/displays/shared.h"

namespace hlxqm {

namespace {

// Two flat-panel displays share the functions below; the context's display type picks the internal
// or the external transmitter's register. DfpEnable and enableNext both hand setUpInstance to
// shared helpers. It copies the adapter's registers and ROM into the context, settles
// capabilities, options and BIOS records, and publishes the remaining operations through a
// function table. Those operations keep no state of their own: they work from the context and the
// hardware, so capability, rules and connector item must be in place before they run. Power
// changes on an external transmitter may be wrapped in a GPIO sequence read from the ROM.
constexpr uint32_t kObjectVersion = 0x00731100;

namespace dfphook {
// Bits of the context's hooks word. installOperations tests each one before it publishes the
// matching operation, so a cleared bit leaves that entry of the table unset. The four DDC line
// hooks also need a display without an emulated block and no test environment.
constexpr uint32_t kBlank = 0x1, kInitialize = 0x4, kHotplug = 0x8, kPreDdc = 0x10, kReadLine = 0x20,
                   kWriteLine = 0x40, kPostDdc = 0x80, kSibling = 0x100, kConnector = 0x200,
                   kFrameModulation = 0x400, kModeSupportedEx = 0x800;
}
constexpr OptionRow kDfpHooks[] = {
    {"DFPHOOK_BLANK", dfphook::kBlank, 1},
    {"DFPHOOK_DDC_I2C_PreDDCQuery", dfphook::kPreDdc, 1},
    {"DFPHOOK_DDC_I2C_ReadLine", dfphook::kReadLine, 1},
    {"DFPHOOK_DDC_I2C_WriteLine", dfphook::kWriteLine, 1},
    {"DFPHOOK_DDC_I2C_PostDDCQuery", dfphook::kPostDdc, 1},
    {"DFPHOOK_InitializeDevice", dfphook::kInitialize, 1},
    {"DFPHOOK_DeviceHotPluggable", dfphook::kHotplug, 1},
    {"DFPHOOK_EnableSibling", dfphook::kSibling, 1},
    {"DFPHOOK_SetDisplayConnector", dfphook::kConnector, 1},
    {"DFPHOOK_FrameModulation", dfphook::kFrameModulation, 1},
    {"DFPHOOK_IsModeSupportedEx", dfphook::kModeSupportedEx, 1},
};
// One row for each dfphook bit; a row added or dropped without the other side being looked at
// stops the build here.
static_assert(std::size(kDfpHooks) == 11);
namespace dfprule {
constexpr uint32_t kUseEmulatedEdid = 0x1, kHotplugSupported = 0x2;
}
constexpr OptionRow kDfpRules[] = {
    {"DFPRULE_UseEmulatedEdid", dfprule::kUseEmulatedEdid, 0},
    {"DFPRULE_HotplugSupported", dfprule::kHotplugSupported, 1},
};
// The adjustment-mask bit that announces the modulation range and set operations together.
constexpr uint32_t kFrameModulationAdjustment = 0x200000;
constexpr uint32_t kHotplugFeature = 2;
constexpr uint32_t kInternalHotplugSource = 0x10000000, kExternalHotplugSource = 0x20020000;

// ---- per-family set-up ----

struct FamilyRow {
    // One chip family's fixed properties. `displays` is a mask of the display types the family can
    // drive, and setUpInstance turns down a type outside it. `maxClock` is the last fallback for
    // the pixel-clock limit, in 10 kHz units with 0 for none: 13300 is 133 MHz.
    uint32_t family;
    uint32_t capability, capability2;
    uint32_t maxClock;
    uint32_t displays;
};
constexpr uint32_t kBoth = dtype::kDfp | dtype::kDfpx;
// Read the masks against dfpcap and dfpcap2: 0x3E contains kNewTransmitter (0x10) while LT40's
// 0x2E does not, 0x1003E adds kSourceBits, and MT61's 0xC4 is all three dfpcap2 bits.
constexpr FamilyRow kFamilies[] = {
    {family::LT40, 0x2E, 0, 0, dtype::kDfp},        {family::LT41, 0x3E, 0, 0, kBoth},
    {family::LT42, 0x3E, 0, 0, kBoth},              {family::KT52, 0x3E, 0, 0, kBoth},
    {family::PZ1, 0x7F, 0, 0, kBoth},               {family::KT51, 0x1003E, 0, 0, kBoth},
    {family::IX1, 0x27D, 0x20, 13300, dtype::kDfpx}, {family::LT44, 0x27D, 0x20, 13300, dtype::kDfpx},
    {family::PZ2, 0x3F, 0, 0, kBoth},               {family::PZ3, 0x3F, 0, 0, kBoth},
    {family::MT61, 0x1003E, 0xC4, 0, kBoth},
};
// Null for a family not in the table, which makes setUpInstance report the display as unavailable.
const FamilyRow* familyRow(uint32_t f) {
    for (const FamilyRow& r : kFamilies)
        if (r.family == f) return &r;
    return nullptr;
}

// ---- registers ----

constexpr uint32_t kInternal = 0x284, kExternal = 0x288, kTransmitterControl = 0x2A4, kSourceControl = 0xD64,
                   kStatus = 0x010;
constexpr uint32_t kGpioMask = 0x198, kGpioValue = 0x19C, kGpioEnable = 0x1A0;
constexpr uint32_t kHotplugSense = 1u << 8, kHotplugReport = 1u << 12;

constexpr auto rd = &DisplayReadRegister;
constexpr auto wr = &DisplayWriteRegister;
// Calls pass the bits to clear third and the bits to set fourth. Several name a bit in both, as
// selectSource does with bit 13, and rely on the set taking effect after the clear.
constexpr auto change = &DisplayChangeRegister;
void stallMs(uint32_t ms) {
    // Busy-waits in slices of 100 microseconds, so 25 ms is 250 calls. The thread does not sleep,
    // and long delays from the ROM hold the processor for their whole length.
    for (uint32_t i = 0; i < ms * 10; ++i) VideoPortStallExecution(100);
}

bool external(const DisplayContext* c) { return c->displayType == dtype::kDfpx; }
uint32_t transmitter(const DisplayContext* c) { return external(c) ? kExternal : kInternal; }
bool has(const DisplayContext* c, uint32_t capability) { return (c->dfp.capability & capability) != 0; }
bool has2(const DisplayContext* c, uint32_t capability) { return (c->dfp.capability2 & capability) != 0; }

bool romHas(const DisplayContext* c, uint32_t offset, uint32_t bytes) {
    // Offset 0 stands for an absent table. The offset is compared with the length before the
    // subtraction, which therefore cannot wrap: with a length of 0x10000 and offset 0xFFF0, 16
    // bytes remain and a request for 31 fails.
    return c->rom != nullptr && offset != 0 && offset < c->romLength && bytes <= c->romLength - offset;
}
uint16_t rom16(const DisplayContext* c, uint32_t offset) {
    // Little-endian and without a bounds check, so callers prove the range with romHas first.
    return static_cast<uint16_t>(c->rom[offset] | c->rom[offset + 1] << 8);
}
uint32_t rom32(const DisplayContext* c, uint32_t offset) { return rom16(c, offset) | uint32_t{rom16(c, offset + 2)} << 16; }

// Bit 12 of the internal transmitter's register reports the hot-plug sense.
void reportHotplug(DisplayContext* c) {
    // Without the hot-plug rule the report bit is cleared whatever the sense says, so queryHotplug
    // then answers 0 for the internal transmitter.
    const bool present = (c->rules & dfprule::kHotplugSupported) && (rd(c, kInternal) & kHotplugSense);
    change(c, kInternal, present ? 0 : kHotplugReport, present ? kHotplugReport : 0);
}

// ---- the external transmitter's power sequences ----

// Three steps {mask, value, delay in ms} after a leading byte, 31 bytes in all.
struct PowerSequence {
    // A set mask bit means the step leaves that pin alone. common() is therefore the pins no step
    // touches, and its complement the pins the sequence drives: masks ending in E, D and F, all
    // other bits set, give a complement of 0x3.
    uint32_t mask[3], value[3], delay[3];
    uint32_t common() const { return mask[0] & mask[1] & mask[2]; }
};
constexpr uint32_t kSequenceBytes = 31;

// The sequence whose offset is word `which` (1 on, 2 off) of the BIOS record;
// false when there is none or it does not lie wholly inside the image.
bool readSequence(const DisplayContext* c, uint32_t which, PowerSequence* out) {
    // The internal transmitter has no sequence, and the output is then switched without any GPIO
    // writes.
    if (!external(c) || !c->dfp.hasExternalRecord) return false;
    const uint8_t* r = c->dfp.externalRecord;
    // Word 1 is bytes 2-3 of the record and word 2 bytes 4-5; bytes 0x34, 0x12 give offset 0x1234.
    // An offset of 0 fails romHas.
    const uint32_t at = r[2 * which] | uint32_t{r[2 * which + 1]} << 8;
    if (!romHas(c, at, kSequenceBytes)) return false;
    for (uint32_t k = 0; k < 3; ++k) {
        // Each step takes 10 bytes: a 4-byte mask, a 4-byte value and a 2-byte delay. The third
        // step's delay occupies bytes 29-30, the last of the 31.
        out->mask[k] = rom32(c, at + 1 + 10 * k);
        out->value[k] = rom32(c, at + 5 + 10 * k);
        out->delay[k] = rom16(c, at + 9 + 10 * k);
    }
    return true;
}
// The step's GPIO writes; its delay is the caller's.
void writeStep(DisplayContext* c, const PowerSequence& s, uint32_t k) {
    // Pins under the mask keep their present level. The new level is written before the pins are
    // enabled, so a newly enabled pin does not first drive its old one.
    wr(c, kGpioValue, s.value[k] | (rd(c, kGpioValue) & s.mask[k]));
    change(c, kGpioEnable, 0, ~s.mask[k]);
}

// ---- output power ----

// The controller-source bits of a transmitter register.
void selectSource(DisplayContext* c, uint32_t reg, uint32_t controller) {
    // With kSourceBits the source is the two-bit field at bits 10-11. Controller 1 makes it 01;
    // any other controller makes it 00, unless bit 11 is already set, when the field stays as
    // found. Other families use bit 13 alone, set for controller 1.
    if (has(c, dfpcap::kSourceBits)) {
        if (controller == 1) change(c, reg, 1u << 11, 1u << 10);
        else if (!(rd(c, reg) & (1u << 11))) change(c, reg, 3u << 10, 0);
    } else {
        change(c, reg, 1u << 13, controller == 1 ? 1u << 13 : 0);
    }
}

void internalOn(DisplayContext* c, uint32_t controller) {
    if (has(c, dfpcap::kNewTransmitter)) {
        // Bit 1 is the blanking bit that blankDisplay sets, so switching on also unblanks. Only a
        // new transmitter gets a controller source here.
        change(c, kInternal, 0x2, 0x5);
        selectSource(c, kInternal, controller);
    } else {
        change(c, kInternal, 0x2, 0x4);
    }
    change(c, kSourceControl, 1u << 10, 0);
    // On LT40 this bit records that the output is on: internalOff clears it, and setUpInstance
    // reads it back as ConnectedAtEnable.
    if (c->chipFamily == family::LT40) change(c, kStatus, 0, 1u << 18);
    // A new transmitter gets bit 1 set here and cleared again just below, a pulse. Bit 0 ends set
    // on new transmitters without kSourceBits and clear on the rest. For KT52 (0x3E) the low two
    // bits go to 3 and then to 1.
    if (has(c, dfpcap::kNewTransmitter))
        change(c, kTransmitterControl, 0x1, 0x2 | (has(c, dfpcap::kSourceBits) ? 0 : 0x1));
    else
        change(c, kTransmitterControl, 0x1, 0);
    // The 0xE being cleared includes bit 1, so this branch ends the pulse as well.
    if (has2(c, dfpcap2::kExtraControl)) change(c, kTransmitterControl, 0xE | 0x80 | (1u << 29), 0x40);
    else change(c, kTransmitterControl, 0x2, 0);
}

void externalOn(DisplayContext* c, uint32_t controller) {
    change(c, kExternal, 0x2, 0x4);
    selectSource(c, kExternal, controller);
    if (has2(c, dfpcap2::kExternalPower)) change(c, kExternal, 0, 1u << 25);
}

// The whole field selectSource may write. The off paths clear all of it, including a bit 11 that
// selectSource would have preserved.
uint32_t sourceBits(const DisplayContext* c) { return has(c, dfpcap::kSourceBits) ? 3u << 10 : 1u << 13; }

void internalOff(DisplayContext* c) {
    // Drops the enable bits and the source and blanks in a single register change.
    change(c, kInternal, 0x4 | (has(c, dfpcap::kNewTransmitter) ? 0x1 | sourceBits(c) : 0), 0x2);
    change(c, kTransmitterControl, 0, 0x2);
    // The inverse of internalOn's final state for bit 0: cleared where switching on leaves it set,
    // and set where switching on leaves it clear.
    if (has(c, dfpcap::kNewTransmitter) && !has(c, dfpcap::kSourceBits)) change(c, kTransmitterControl, 0x1, 0);
    else change(c, kTransmitterControl, 0, 0x1);
    // With kExtraControl bit 1 stays set while the output is off; the next internalOn clears it.
    if (!has2(c, dfpcap2::kExtraControl)) change(c, kTransmitterControl, 0x2, 0);
    if (c->chipFamily == family::LT40) change(c, kStatus, 1u << 18, 0);
}

void externalOff(DisplayContext* c) {
    change(c, kExternal, 0x4 | sourceBits(c) | (has2(c, dfpcap2::kExternalPower) ? 1u << 25 : 0), 0x2);
}

uint32_t enableOutput(DisplayContext* c, uint32_t controller) {
    c->controller = controller;
    PowerSequence s{};
    const bool sequence = readSequence(c, 1, &s);
    if (sequence) {
        // The mask register is set for just the pins the steps drive and restored with the same
        // set after the last step, so both calls must use the same common().
        change(c, kGpioMask, 0, ~s.common());
        for (uint32_t k = 0; k < 2; ++k) writeStep(c, s, k), stallMs(s.delay[k]);
    }
    external(c) ? externalOn(c, controller) : internalOn(c, controller);
    if (sequence) {
        // Here the third delay comes before the third step, counted from the transmitter's
        // switch-on; disableOutput waits after that step instead.
        stallMs(s.delay[2]);
        writeStep(c, s, 2);
        change(c, kGpioMask, ~s.common(), 0);
    }
    return 1;
}

uint32_t disableOutput(DisplayContext* c, uint32_t) {
    PowerSequence s{};
    const bool sequence = readSequence(c, 2, &s);
    if (sequence) {
        change(c, kGpioMask, 0, ~s.common());
        // Only the first step runs while the transmitter is still on. The other two follow its
        // switch-off, the reverse of enableOutput, where two steps come first.
        writeStep(c, s, 0), stallMs(s.delay[0]);
    }
    external(c) ? externalOff(c) : internalOff(c);
    if (sequence) {
        // The transmitter settles before its supply goes.
        stallMs(25);
        writeStep(c, s, 1), stallMs(s.delay[1]);
        writeStep(c, s, 2);
        change(c, kGpioMask, ~s.common(), 0);
        stallMs(s.delay[2]);
    }
    return 1;
}

uint32_t blankDisplay(DisplayContext* c, uint32_t, uint32_t blank) {
    // Only the value 1 blanks; any other value clears the bit and shows the picture.
    change(c, transmitter(c), blank == 1 ? 0 : 0x2, blank == 1 ? 0x2 : 0);
    return 1;
}

// ---- modes ----

uint32_t setDisplayMode(DisplayContext* c, const VslModeRecord* mode, uint32_t controller, VslTimingCallback,
                        void*) {
    c->controller = controller;
    // A null mode keeps the stored one, though the controller and modulation state are still
    // updated.
    if (mode) c->mode = *mode;
    if (!external(c) && !has2(c, dfpcap2::kKeepCoherent)) change(c, kTransmitterControl, 0, 1u << 28);
    // Bits 4-5 are the field setFrameModulation writes. Reading the register keeps the stored
    // value in step with the hardware; the result is that field, 0 to 3.
    c->dfp.frameModulation = (rd(c, transmitter(c)) >> 4) & 3;
    return c->dfp.frameModulation;
}

uint32_t isModeSupported(DisplayContext* c, const VslModeRecord* mode, uint32_t) {
    // No limit accepts every mode, a null one included, without looking up a timing.
    if (c->dfp.maxClock == 0) return 1;
    // A mode the controller has no timing of its own for is not the limit's to refuse.
    const VslCrtcTiming* t = FindBuiltInTiming(mode);
    return t == nullptr || t->pixelClock <= c->dfp.maxClock;
}

uint32_t isModeSupportedEx(DisplayContext* c, const VslModeRecord*, const VslCrtcTiming* timing, uint32_t) {
    // The limit is applied to the caller's own timing rather than a built-in one; with 13300, a
    // clock of 10800 passes and 16200 is refused.
    return c->dfp.maxClock == 0 || timing == nullptr || timing->pixelClock <= c->dfp.maxClock;
}

// ---- detection, hot plug, identification ----

uint32_t detectDisplay(DisplayContext* c) {
    // Without an emulated block the panel is found by its own block over DDC.
    return (c->rules & dfprule::kUseEmulatedEdid) || (c->dfp.familyFlags & dfpfamily::kBiosEdid) ? 1 : 0;
}

uint32_t queryHotplug(DisplayContext* c) {
    // The external sense bit is returned directly, without consulting the hot-plug rule. The
    // internal path refreshes its report bit first, so its answer follows both the rule and the
    // present sense.
    if (external(c)) return (rd(c, kExternal) & kHotplugSense) ? 1 : 0;
    reportHotplug(c);
    return (rd(c, kInternal) & kHotplugReport) ? 1 : 0;
}

// Bit 3 of the transmitter register turns frame modulation off.
constexpr uint32_t kModulationOff = 0x8, kModulationBits = 0x30;

uint32_t initializeDevice(DisplayContext* c, EdidRecord edid) {
    const uint32_t reg = transmitter(c);
    // A first byte of 0x20 marks a version 2 identification block. Only such a block whose byte 75
    // has a low nibble of 6, such as 0x36, leaves modulation available; otherwise it is turned
    // off. The level is reset to 0 in each case.
    if (edid.bytes[0] == 0x20) {
        const bool dithered = (edid.bytes[75] & 0xF) == 6;
        change(c, reg, kModulationOff | kModulationBits, dithered ? 0 : kModulationOff);
    } else {
        change(c, reg, kModulationBits, kModulationOff);
    }
    return 1;
}

uint32_t frameModulationRange(DisplayContext* c, AdjustmentRange* out) {
    if (out == nullptr) return 0;
    *out = (rd(c, transmitter(c)) & kModulationOff) ? AdjustmentRange{0, 0, 0, 0} : AdjustmentRange{0, 0, 2, 1};
    return 1;
}

uint32_t setFrameModulation(DisplayContext* c, int32_t value, int32_t) {
    const uint32_t reg = transmitter(c);
    // While initializeDevice has modulation turned off, any request becomes 0. Otherwise the low
    // two bits count: 2 is written as 0x20, and 5 wraps to 1.
    const uint32_t v = (rd(c, reg) & kModulationOff) ? 0 : static_cast<uint32_t>(value) & 3;
    change(c, reg, kModulationBits, v << 4);
    c->dfp.frameModulation = v;
    return 1;
}

constexpr uint8_t kEdidHeader[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
constexpr uint32_t kEdidBytes = 256;

uint32_t emulatedEdid(DisplayContext* c, void* out) {
    auto* edid = static_cast<EdidRecord*>(out);
    if (edid == nullptr) return 0;
    // The registry supplies the block unless readBiosRecords found one in the ROM.
    if (!(c->dfp.familyFlags & dfpfamily::kBiosEdid)) {
        uint8_t bytes[kEdidBytes] = {};
        uint32_t length = 0;
        edid->version = 0;
        // A value longer than a block is no block.
        if (!ReadRegistryValuePrefix(c->handle, "DFPOption_EmulatedEdid", bytes, sizeof(bytes), &length) ||
            length > kEdidBytes || length < sizeof(kEdidHeader) || std::memcmp(bytes, kEdidHeader, 8) != 0)
            return 0;
        std::memcpy(edid->bytes, bytes, sizeof(bytes));
        // Bytes 18 and 19 hold version and revision, so 1 and 3 give 0x103. Version 0x101 is
        // reported as 128 bytes; other versions keep the registry value's length.
        edid->version = uint32_t{bytes[18]} << 8 | bytes[19];
        edid->length = edid->version == 0x101 ? 128 : length;
        return 1;
    }
    // No range check is needed here: kBiosEdid is set only after romHas has accepted all 256 bytes
    // at this offset.
    std::memcpy(edid->bytes, c->rom + c->dfp.emulatedEdid, kEdidBytes);
    if (std::memcmp(edid->bytes, kEdidHeader, 8) == 0) {
        edid->length = 128;
        edid->version = uint32_t{edid->bytes[18]} << 8 | edid->bytes[19];
    } else if (edid->bytes[0] == 0x20) {
        edid->length = kEdidBytes;
        edid->version = 0x200;
    } else {
        // A block of neither format still returns 1; the zero length and version tell the caller
        // that nothing usable was recognised.
        edid->length = 0;
        edid->version = 0;
    }
    return 1;
}

// ---- DDC ----

uint32_t selectDdcConnector(DisplayContext* c, uint32_t) {
    if (c->chipFamily == family::LT40) c->ddcPort = 2;
    else c->ddcPort = c->dfp.hasConnectorItem ? (c->dfp.connectorItem >> 8) & 0xF : 2;
    return 0;
}

uint32_t preDdcQuery(DisplayContext* c) {
    // Has to run before lines are written: writeDdcLine touches only the enable bits and depends
    // on the output values being 0.
    if (const uint32_t r = ddcport::Register(c->ddcPort)) change(c, r, ddcport::kDataOut | ddcport::kClockOut, 0);
    return 1;
}
uint32_t readDdcLine(DisplayContext* c, uint32_t line) {
    const uint32_t r = ddcport::Register(c->ddcPort);
    // With no port the line reads 1, the level of an idle bus.
    return r == 0 || (rd(c, r) & ddcport::InputBit(line)) ? 1 : 0;
}
void writeDdcLine(DisplayContext* c, uint32_t level, uint32_t line) {
    const uint32_t r = ddcport::Register(c->ddcPort);
    if (r == 0) return;
    const uint32_t enable = ddcport::EnableBit(line);
    // Level 1 releases the line and level 0 drives it low, so a 1 is never forced against a device
    // holding the line down.
    change(c, r, level ? enable : 0, level ? 0 : enable);
}
uint32_t postDdcQuery(DisplayContext* c, uint32_t result) {
    // After a successful query the internal report bit is refreshed from the sense.
    if (result == 1 && !external(c)) reportHotplug(c);
    return 1;
}

uint32_t connectorInfo(DisplayContext* c, void* out) {
    if (out == nullptr) return 0;
    // The caller's buffer must hold six 32-bit words. The third is 3 for item type 3, 2 for type
    // 4, and 0 without a connector item.
    uint32_t info[6] = {4, 0, 0, 0, 0, 0};
    if (c->dfp.hasConnectorItem) {
        const uint32_t type = (c->dfp.connectorItem >> 12) & 0xF;
        info[2] = type == 3 ? 3 : type == 4 ? 2 : 0;
    }
    std::memcpy(out, info, sizeof(info));
    return 1;
}

// ---- set-up ----

// The first connector entry's digital item (type 3 or 4) on the transmitter
// asked for (item bit 4: 0 internal, 1 external). The count byte's high
// nibble counts the entries; the first entry's count byte (low nibble: items)
// follows with its 16-bit items.
bool findDigitalItem(const DisplayContext* c, uint32_t table, uint32_t externalBit, uint32_t* item) {
    // Two bytes cover the table's count byte and the first entry's. An absent table or one with no
    // entries finds nothing, and the item is left unwritten.
    if (!romHas(c, table, 2) || (c->rom[table] >> 4) == 0) return false;
    const uint32_t items = c->rom[table + 1] & 0xF;
    if (!romHas(c, table + 2, 2 * items)) return false;
    for (uint32_t i = 0; i < items; ++i) {
        // In 0x4210, for example, the top nibble gives type 4 and bit 4 is set, which matches the
        // external transmitter.
        const uint32_t v = rom16(c, table + 2 + 2 * i);
        const uint32_t type = (v >> 12) & 0xF;
        if ((type == 3 || type == 4) && ((v >> 4) & 1) == externalBit) {
            *item = v;
            return true;
        }
    }
    return false;
}

// The external transmitter's table: a version above 5 and, at byte 23, the
// offset of its 6-byte record.
constexpr uint32_t kExternalRecordWord = 23, kExternalRecordBytes = 6;
void readBiosRecords(DisplayContext* c, const BiosTableDirectory& d) {
    const uint32_t at = d.externalTmdsTable;
    // The range reaches past the word at byte 23, so reading it below stays inside the image. Each
    // early return also skips the emulated block, which is looked for only once the external
    // record has been found.
    if (!romHas(c, at, kExternalRecordWord + 2) || c->rom[at] <= 5) return;
    const uint32_t record = rom16(c, at + kExternalRecordWord);
    if (!romHas(c, record, kExternalRecordBytes)) return;
    std::memcpy(c->dfp.externalRecord, c->rom + record, kExternalRecordBytes);
    c->dfp.hasExternalRecord = 1;
    if (romHas(c, d.emulatedEdid, kEdidBytes)) {
        c->dfp.emulatedEdid = d.emulatedEdid;
        c->dfp.familyFlags |= dfpfamily::kBiosEdid;
    }
}

// Declared ahead because installOperations publishes it, while its definition needs setUpInstance,
// which itself calls installOperations.
uint32_t enableNext(LibraryCell* handle, DisplayContext* next, DisplayContext* previous, const HcuAdapterRecord* a,
                    VslDisplayObject* o);

void installOperations(DisplayContext* c, VslDisplayObject& o, uint32_t position) {
    // Optional operations set their pointer and mask bit together; keep the two paired when adding
    // one.
    const uint32_t h = c->hooks;
    o.QueryReady = &DisplayNoOp;
    o.EnableDisplayObject = &DfpEnable;
    o.DisableOutput = &disableOutput;
    o.EnableOutput = &enableOutput;
    o.SetDisplayMode = &setDisplayMode;
    o.IsModeSupported = &isModeSupported;
    o.DetectDisplay = &detectDisplay;
    o.GetConnectorInfo = &connectorInfo;
    o.DisplayOperationMask |= dispop::kConnectorInfo;
    if (h & dfphook::kBlank) o.BlankDisplay = &blankDisplay, o.DisplayAdjustmentMask |= adjmask::kBlankDisplay;
    if (h & dfphook::kConnector) {
        o.SelectDdcConnector = &selectDdcConnector;
        o.DisplayOperationMask |= dispop::kSelectDdcConnector;
    }
    // Depends on readBiosRecords having run. An emulated block replaces DDC altogether: the line
    // operations are then not published.
    if ((c->rules & dfprule::kUseEmulatedEdid) || (c->dfp.familyFlags & dfpfamily::kBiosEdid)) {
        o.GetEmulatedEdid = &emulatedEdid;
        o.DisplayAdjustmentMask |= adjmask::kEmulatedEdid;
    } else if (c->testEnvironment != 1) {
        // A test environment drives no DDC lines.
        if (h & dfphook::kPreDdc) o.PreDdcQuery = &preDdcQuery, o.DisplayOperationMask |= dispop::kPreDdcQuery;
        if (h & dfphook::kReadLine) o.ReadDdcLine = &readDdcLine, o.DisplayOperationMask |= dispop::kReadDdcLine;
        if (h & dfphook::kWriteLine) o.WriteDdcLine = &writeDdcLine, o.DisplayOperationMask |= dispop::kWriteDdcLine;
        if (h & dfphook::kPostDdc) o.PostDdcQuery = &postDdcQuery, o.DisplayOperationMask |= dispop::kPostDdcQuery;
    }
    if (h & dfphook::kInitialize) {
        o.InitializeDevice = &initializeDevice;
        o.DisplayAdjustmentMask |= adjmask::kInitializeDevice;
    }
    if (h & dfphook::kHotplug) o.QueryHotplug = &queryHotplug, o.DisplayAdjustmentMask |= adjmask::kQueryHotplug;
    if (h & dfphook::kFrameModulation) {
        o.GetFrameModulationRange = &frameModulationRange;
        o.SetFrameModulation = &setFrameModulation;
        o.DisplayAdjustmentMask |= kFrameModulationAdjustment;
    }
    if (h & dfphook::kModeSupportedEx) {
        o.IsModeSupportedEx = &isModeSupportedEx;
        o.DisplayOperationMask |= dispop::kModeSupportedEx;
    }
    // Only the instance of the list's first entry offers a sibling.
    if ((h & dfphook::kSibling) && position == 0) {
        o.EnableSibling = &enableNext;
        o.DisplayOperationMask |= dispop::kEnableSibling;
    }
}

// One instance: 1 with the table filled, 0 when the display is unavailable.
uint32_t setUpInstance(LibraryCell* handle, DisplayContext* c, const HcuAdapterRecord* a, VslDisplayObject* table,
                       uint32_t type, uint32_t position) {
    if (table->Size != kDisplayObjectStamp) return 0;
    const FamilyRow* row = familyRow(a->chipFamily);
    if (row == nullptr || !(row->displays & type)) return 0;
    c->handle = handle;
    c->registers = a->registers;
    c->rom = a->rom;
    c->romLength = a->romLength;
    c->chipFamily = a->chipFamily;
    c->revision = a->revision;
    c->displayType = type;
    c->controller = 0;
    DfpState& s = c->dfp;
    s.capability = row->capability;
    s.capability2 = row->capability2;
    // Assigned whole, which drops a kBiosEdid left from an earlier set-up before readBiosRecords
    // can add it again.
    s.familyFlags = a->chipFamily == family::LT40 ? dfpfamily::kLt40 : dfpfamily::kConnectorTable;

    // The table is built in a local and copied out at the end, so a refused display leaves the
    // caller's table unchanged. The context may already have been written by then.
    VslDisplayObject o{};
    o.Size = table->Size;
    c->testEnvironment = ReadDwordOption(handle, "VSLTestEnvr");
    o.Version = kObjectVersion;
    o.DisplayType = type;
    o.DisplayProperties &= ~dprop::kDriveForDetection;
    c->hooks = ReadOptionTable(handle, kDfpHooks, RowRule::OneSets);
    c->rules = ReadOptionTable(handle, kDfpRules, RowRule::OneSets);
    const bool ext = type == dtype::kDfpx;
    o.DisplayObjectName = ext ? "V9 DFPx" : "V9 DFP";
    c->banner = "[KVL LIB=V9DFP.LIB,73.11.0]";
    if (c->rules & dfprule::kHotplugSupported) {
        o.DisplayFeatures = kHotplugFeature;
        o.HotplugSource = ext ? kExternalHotplugSource : kInternalHotplugSource;
    }

    const BiosTableDirectory d = ReadBiosTableDirectory(a);
    uint32_t limit = 0;
    // The registry limit comes first, and a stored 0 lifts the limit. Next is the BIOS table, for
    // the internal transmitter only, where bytes 0xF4, 0x33 give 13300. The family row comes last.
    if (ReadDword(handle, ext ? "DFPxOption_MaxFreq" : "DFPOption_MaxFreq", &limit)) s.maxClock = limit;
    else if (const uint8_t* tmds = ext ? nullptr : GetBiosTmdsTable(a->rom, a->romLength, d))
        s.maxClock = static_cast<uint32_t>(tmds[6] | tmds[7] << 8);
    else s.maxClock = row->maxClock;

    uint32_t any = 0;
    if (a->chipFamily == family::LT40) {
        // LT40 has no connector lookup; the presence of its TMDS table decides whether the display
        // is available.
        if (!romHas(c, d.tmdsTable, sizeof(vbios::TmdsInfoHead))) return 0;
        o.ConnectedAtEnable = (rd(c, kStatus) >> 18) & 1;
    } else {
        s.hasConnectorItem = findDigitalItem(c, d.connectorTable, ext ? 1 : 0, &s.connectorItem);
        // The option's presence is enough, as its value is not looked at. A display let in this
        // way has no connector item, so its DDC port falls back to 2.
        if (!s.hasConnectorItem && !ReadDword(handle, "EnableAllDevices", &any)) return 0;
    }
    // The order matters: installOperations needs the flag set here, and reportHotplug and
    // selectDdcConnector need the rules and connector item read above.
    readBiosRecords(c, d);
    installOperations(c, o, position);
    if (!ext) reportHotplug(c);
    // Called directly so that the port is valid even when the connector hook is off and the
    // operation is not published.
    selectDdcConnector(c, 0);
    *table = o;
    return 1;
}

// The internal display comes first, so it is the one whose table offers enableNext.
constexpr uint32_t kInstances[] = {dtype::kDfp, dtype::kDfpx};

uint32_t enableNext(LibraryCell* handle, DisplayContext* next, DisplayContext* previous, const HcuAdapterRecord* a,
                    VslDisplayObject* o) {
    return EnableSiblingInstance(handle, next, previous, a, o, &setUpInstance);
}

}  // namespace

uint32_t DfpEnable(LibraryCell* handle, DisplayContext* c, const HcuAdapterRecord* a, VslDisplayObject* o) {
    return EnableDisplayInstance(handle, c, a, o, kInstances, std::size(kInstances), &setUpInstance);
}

}  // namespace hlxqm
