// The chip's register file: plain storage with power-on values, plus the
// registers whose reads or writes do more (indexed PLL and memory-controller
// arrays, the frame-buffer window, write-1-to-clear status, the I2C engine,
// the frame counter and the other status bits the drivers poll).
#include <algorithm>
#include <cstring>

#include "platform/board/chip.h"

namespace platform::board {
namespace {

uint64_t FrameNumber(const Board::State& s) { return s.now / kFrameMicroseconds; }
constexpr uint64_t kOverlayLockPollMicroseconds = 100;

// The CRTCs' registers (dword indexes) and PLLs.
struct CrtcModel {
    uint32_t general, hTotal, vTotal, line, status;
    uint32_t control, source, referenceDivider, dividers;
};
constexpr CrtcModel kCrtcModels[2] = {
    {0x050 / 4, 0x200 / 4, 0x208 / 4, 0x210 / 4, 0x05C / 4, 0x02, 0x08, 0x03, 0x07},
    {0x3F8 / 4, 0x300 / 4, 0x308 / 4, 0x310 / 4, 0x3FC / 4, 0x2A, 0x2D, 0x2B, 0x2C},
};

// A CRTC's pixel clock in 10 kHz units: 0 in reset or from an unknown
// source, the crystal from the reference source.
uint32_t CrtcClock(const Chip& chip, uint32_t crtc) {
    static constexpr uint32_t kPost[8] = {1, 2, 4, 8, 3, 16, 6, 12};
    const CrtcModel& m = kCrtcModels[crtc];
    if (chip.pll[m.control] & 1) return 0;
    const uint32_t source = chip.pll[m.source] & 3;
    if (source == 0) return chip.crystal;
    if (source != 3) return 0;
    const uint32_t shift = crtc == 0 ? chip.referenceShift : 0;
    const uint32_t reference = (chip.pll[m.referenceDivider] >> shift) & 0x3FF;
    const uint32_t dividers = chip.pll[m.dividers];
    const uint64_t divisor = uint64_t{reference} * kPost[(dividers >> 16) & 7];
    return divisor ? static_cast<uint32_t>((uint64_t{dividers & 0x7FF} * chip.crystal + divisor / 2) / divisor) : 0;
}

// The line a running CRTC scans now: frames of (h total x v total) pixels
// at the pixel clock since the board started; -1 when it does not run.
int64_t CrtcLine(const Board::State& s, const Chip& chip, uint32_t crtc) {
    const CrtcModel& m = kCrtcModels[crtc];
    if (!(RegLoad(chip.regs[m.general]) & (1u << 25))) return -1;
    const uint64_t lineDots = ((RegLoad(chip.regs[m.hTotal]) & 0x3FF) + 1ull) * 8;
    const uint64_t lines = (RegLoad(chip.regs[m.vTotal]) & 0x7FF) + 1ull;
    const uint64_t clock = CrtcClock(chip, crtc);
    if (clock == 0) return -1;
    // Pixels since start: microseconds x clock x 10000 / 1e6.
    const uint64_t dots = s.now * clock / 100;
    return static_cast<int64_t>((dots / lineDots) % lines);
}

uint32_t Merge(uint32_t old, uint32_t value, uint32_t mask) { return (old & ~mask) | (value & mask); }

// Bytes of memory the frame-buffer window reaches under the current memory
// configuration. Addresses above it wrap, as a chip with fewer address lines
// populated would, so a probe that writes past the installed memory reads its
// own later writes back in the wrong places.
uint32_t VisibleBytes(const Chip& chip) {
    if (!chip.banked) return chip.installed;
    switch (RegLoad(chip.regs[reg::kMemoryConfig]) & 3) {
    case 0: return chip.bank[0];
    case 2: return chip.bank[1];
    default: return chip.bank[0] + chip.bank[1];
    }
}

// Offset of a window address in the frame-buffer backing, or -1 when no
// memory answers there.
int64_t WindowOffset(const Chip& chip, uint32_t address) {
    uint32_t a = address & 0x7FFFFFFCu;
    uint32_t visible = VisibleBytes(chip);
    if (visible == 0) return -1;
    // A 32-bit memory bus leaves the upper half of each 64-bit word unpopulated
    // until the controller is switched to 32-bit mode.
    if (chip.bus32 && !(RegLoad(chip.regs[reg::kMemoryConfig]) & 8) && (a & 4)) return -1;
    a %= visible;
    // With only the second bank enabled its own cells answer from address 0.
    if (chip.banked && (RegLoad(chip.regs[reg::kMemoryConfig]) & 3) == 2) a += chip.bank[0];
    if (!chip.fb || uint64_t(a) + 4 > chip.fbBarBytes) return -1;
    return a;
}

uint32_t WindowRead(const Chip& chip, uint32_t address) {
    int64_t off = WindowOffset(chip, address);
    if (off < 0) return 0;
    uint32_t v;
    std::memcpy(&v, chip.fb + off, 4);
    return v;
}

void WindowWrite(Chip& chip, uint32_t address, uint32_t value, uint32_t mask) {
    int64_t off = WindowOffset(chip, address);
    if (off < 0) return;
    uint32_t v;
    std::memcpy(&v, chip.fb + off, 4);
    v = Merge(v, value, mask);
    std::memcpy(chip.fb + off, &v, 4);
}

// Which surface register's info word (written last of the three) `index`
// is, or -1.
int SurfaceInfoRegister(uint32_t index) {
    const uint32_t first = (surfreg::kFirst + 8) / 4, stride = surfreg::kStride / 4;
    if (index < first || (index - first) % stride) return -1;
    const uint32_t i = (index - first) / stride;
    return i < surfreg::kCount ? static_cast<int>(i) : -1;
}

// Surface registers by chip family: tiling class 2, 4 or 8; 1 for none.
uint32_t TilingClassOf(Family family) {
    switch (family) {
        case Family::KT51: case Family::KT52: case Family::PZ3: return 4;
        case Family::MT61: return 8;
        default: return 2;
    }
}

bool IsReadOnly(uint32_t index) {
    return index == reg::kMemoryStatus || index == reg::kFrameCounter || index == reg::kChipId ||
           index == reg::kChipId + 1 || index == reg::kChipId + 2;
}

// The enable and status registers are neighbours in an 8-byte aligned pair
// (the register file starts 16-byte aligned): changing them with one 8-byte
// compare-exchange makes "the line just turned on" exact without a lock, so
// the command processor's interrupt and a driver's acknowledge or enable
// cannot both miss the edge or both report it.
static_assert(reg::kInterruptStatus == reg::kInterruptEnable + 1 && reg::kInterruptEnable % 2 == 0);
static_assert(reg::kInterruptStatus1 == reg::kInterruptEnable1 + 1 && reg::kInterruptEnable1 % 2 == 0);
using PairWord = uint64_t __attribute__((may_alias));

// Each bank asserts the line on its own edge.
template <typename Change>
bool ChangeInterruptPair(Chip& chip, Change change, uint32_t enableIndex = reg::kInterruptEnable) {
    auto* pair = reinterpret_cast<PairWord*>(&chip.regs[enableIndex]);
    uint64_t old = __atomic_load_n(pair, __ATOMIC_ACQUIRE), next;
    do {
        auto enable = static_cast<uint32_t>(old), status = static_cast<uint32_t>(old >> 32);
        change(enable, status);
        next = enable | uint64_t{status} << 32;
    } while (!__atomic_compare_exchange_n(pair, &old, next, true, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE));
    auto pending = [](uint64_t p) { return (static_cast<uint32_t>(p) & static_cast<uint32_t>(p >> 32)) != 0; };
    return !pending(old) && pending(next);
}

// The DDC port whose GPIO register `index` is, or -1.
int DdcPortIndex(uint32_t index) {
    for (uint32_t p = 0; p < kDdcPortCount; ++p)
        if (kDdcPortRegisters[p] == index) return static_cast<int>(p);
    return -1;
}

// The GPIO pin groups a panel's DDC lines may use: mask, value, output
// enable and input registers (dword indexes), group 0 at 0x198, group 1 at 0x1A8.
constexpr uint32_t kPinGroupBase[2] = {0x198 / 4, 0x1A8 / 4};
constexpr uint32_t kPinMask = 0, kPinValue = 1, kPinEnable = 2, kPinInput = 3;

// Which of the wired group's registers `index` is, or -1.
int PinRegister(const Chip& chip, uint32_t index) {
    if (chip.pinGroup < 0) return -1;
    const uint32_t base = kPinGroupBase[chip.pinGroup];
    return index >= base && index <= base + kPinInput ? static_cast<int>(index - base) : -1;
}

// A pin is pulled low while it is a GPIO (mask), its output is enabled and
// its value is 0; the slave sees that as a DDC port's enabled, cleared output.
void DrivePins(Chip& chip) {
    const uint32_t base = kPinGroupBase[chip.pinGroup];
    const uint32_t low = RegLoad(chip.regs[base + kPinMask]) & RegLoad(chip.regs[base + kPinEnable]) &
                         ~RegLoad(chip.regs[base + kPinValue]);
    chip.pinDdc.drive(((low & chip.pinData) ? ddcbit::kDataEnable : 0) |
                      ((low & chip.pinClock) ? ddcbit::kClockEnable : 0));
}

uint32_t PinInput(const Chip& chip, uint32_t v) {
    const uint32_t lines = chip.pinDdc.inputBits();
    v &= ~(chip.pinClock | chip.pinData);
    if (lines & ddcbit::kDataIn) v |= chip.pinData;
    if (lines & ddcbit::kClockIn) v |= chip.pinClock;
    return v;
}

// The pixel PLLs' reference-divider registers carry the atomic-update bit.
constexpr uint32_t kPllUpdateBit = 1u << 15;
int PllUpdateSlot(uint32_t pllIndex) { return pllIndex == 0x03 ? 0 : pllIndex == 0x2B ? 1 : -1; }

// Colour lookup tables: the table bit 5 of the second CRTC's control
// selects, at the index register's entry; each data write steps the index.
uint32_t LutTable(const Chip& chip) { return (RegLoad(chip.regs[reg::kCrtc2Control]) >> 5) & 1; }
uint32_t LutAt(const Chip& chip) { return RegLoad(chip.regs[reg::kLutIndex]) & 0xFF; }
uint32_t Widen8(uint32_t v) { return ((v << 2) | (v >> 6)) & 0x3FF; }

void LutWrite(Chip& chip, uint32_t index, uint32_t value) {
    uint32_t entry = index == reg::kLutData10
                         ? value & 0x3FFFFFFF
                         : Widen8(value >> 16 & 0xFF) << 20 | Widen8(value >> 8 & 0xFF) << 10 | Widen8(value & 0xFF);
    uint32_t at = LutAt(chip);
    chip.lut[LutTable(chip)][at] = entry;
    chip.lutLoaded[LutTable(chip)] = true;
    RegMerge(chip.regs[reg::kLutIndex], (at + 1) & 0xFF, 0xFF);
}

uint32_t LutRead(const Chip& chip, uint32_t index) {
    uint32_t e = chip.lut[LutTable(chip)][LutAt(chip)];
    if (index == reg::kLutData10) return e;
    return (e >> 22 & 0xFF) << 16 | (e >> 12 & 0xFF) << 8 | (e >> 2 & 0xFF);
}

// The frame CRC: FNV-1a over the bytes of the picture the CRTC's registers
// describe, folded to 30 bits.
uint32_t BytesPerPixel(uint32_t formatCode) {
    constexpr uint32_t kBytes[16] = {0, 0, 1, 2, 2, 3, 4, 2, 2};
    return kBytes[formatCode & 0xF];
}

uint32_t FrameDigest(const Chip& chip, uint32_t crtc) {
    uint32_t b = crtc * 0x40;
    uint32_t bytes = BytesPerPixel(RegLoad(chip.regs[crtc ? 0x3F8 / 4 : 0x050 / 4]) >> 8);
    uint64_t width = ((RegLoad(chip.regs[0x200 / 4 + b]) >> 16 & 0x1FF) + 1) * 8 * uint64_t{bytes};
    uint32_t height = (RegLoad(chip.regs[0x208 / 4 + b]) >> 16 & 0x7FF) + 1;
    uint64_t offset = RegLoad(chip.regs[0x224 / 4 + b]) & 0x0FFFFFFF;
    uint64_t pitch = uint64_t{RegLoad(chip.regs[0x22C / 4 + b]) & 0x7FF} * 8 * bytes;
    uint64_t end = std::min<uint64_t>(chip.fbBarBytes, chip.installed);
    uint32_t h = 2166136261u;
    for (uint32_t y = 0; chip.fb && bytes && y < height && offset + y * pitch + width <= end; ++y)
        for (const uint8_t *p = chip.fb + offset + y * pitch, *e = p + width; p < e; ++p) h = (h ^ *p) * 16777619u;
    return (h ^ h >> 30) & 0x3FFFFFFF;
}

uint32_t CrcWord(const Chip& chip, uint32_t index, uint32_t stored) {
    bool second = index == reg::kCrc2First || index == reg::kCrc2Second;
    uint32_t control = RegLoad(chip.regs[second ? reg::kCrtc2Control : reg::kDacControl]);
    if (!(control & (1u << 19))) return stored;
    uint32_t d = FrameDigest(chip, second ? 1 : 0);
    bool first = index == reg::kCrc1First || index == reg::kCrc2First;
    return first ? (d & 0x3FF) | (d >> 10 & 0x3FF) << 16 : d >> 20 & 0x3FF;
}

}  // namespace

bool ChipNeedsLock(const Chip& chip, uint32_t index, bool write) {
    if (!write && __atomic_load_n(&chip.anyForced, __ATOMIC_ACQUIRE)) return true;
    if (MultimediaNeedsLock(chip, index, write)) return true;
    if (DdcPortIndex(index) >= 0 || PinRegister(chip, index) >= 0) return true;  // the bus slave's state
    switch (index) {
    // Indexed arrays, the frame-buffer window and the registers that read the clock.
    case reg::kWindowData:
    case reg::kPllData:
    case reg::kMcData:
    case reg::kOverlayLock:
    case reg::kLutData8:
    case reg::kLutData10: return true;
    case reg::kMemoryStatus:
    case reg::kFrameCounter:
    case 0x210 / 4:
    case 0x310 / 4:
    case 0x05C / 4:
    case 0x3FC / 4:
    case reg::kHotPlug:
    case reg::kExternalTmds:
    case reg::kGpio: return !write;
    case reg::kI2cControl:
    case reg::kI2cData:
    case reg::kMemorySequencer: return write;
    default: return false;
    }
}

bool ChipInterruptPending(const Chip& chip) {
    return (RegLoad(chip.regs[reg::kInterruptStatus]) & RegLoad(chip.regs[reg::kInterruptEnable])) != 0 ||
           (RegLoad(chip.regs[reg::kInterruptStatus1]) & RegLoad(chip.regs[reg::kInterruptEnable1])) != 0;
}

bool ChipRaiseStatus(Chip& chip, uint32_t bits, uint32_t bank) {
    return ChangeInterruptPair(
        chip, [bits](uint32_t&, uint32_t& status) { status |= bits; },
        bank ? reg::kInterruptEnable1 : reg::kInterruptEnable);
}

// The outputs with a load attached (display-type bits), as the machine was configured.
namespace {
constexpr uint32_t kSenseCrt = 0x01, kSenseCrt2 = 0x10, kSenseCv = 0x40;
uint32_t Attached(const Chip& chip) { return chip.loads & 0x7F; }

// The TV encoder core's registers (dword indexes): the timing-code memory's
// data out, data in and command (its DAC control is the second DAC's 0x88C).
constexpr uint32_t kTvCodeOut = 528, kTvCodeIn = 529, kTvCodeCommand = 530;
constexpr uint32_t kTvCodeWrite = 0x4000, kTvCodeRead = 0x1000, kTvCodeWritten = 0x8000, kTvCodeReadDone = 0x2000;

// Bit 31 reads 1 for a composite load and bit 30 for an S-video load while
// the detect pattern (the sense bits 0x13 over the DAC pattern 0x68xxxx) is in place.
uint32_t TvDacRead(const Chip& chip, uint32_t v) {
    const bool sensing = (v & 0xFF0013u) == 0x680013u;
    v &= 0x3FFFFFFFu;
    if (sensing && (chip.tvLoads & 1)) v |= 0x80000000u;
    if (sensing && (chip.tvLoads & 2)) v |= 0x40000000u;
    return v;
}

// A command takes effect as it is written and reports done at once.
void TvCodeCommand(Chip& chip, uint32_t command) {
    const uint32_t address = command & 0x1FF;
    if (command & kTvCodeWrite) chip.tvCodes[address] = RegLoad(chip.regs[kTvCodeIn]) & 0xFFFFFFF;
    if (command & kTvCodeRead) RegStore(chip.regs[kTvCodeOut], chip.tvCodes[address]);
}
}  // namespace

uint32_t ChipRead(Board::State& s, Chip& chip, uint32_t index) {
    if (index >= kRegisterCount) return 0xFFFFFFFFu;
    uint32_t v = RegLoad(chip.regs[index]);
    switch (index) {
    case reg::kWindowData: {
        uint32_t windowIndex = RegLoad(chip.regs[reg::kWindowIndex]);
        if (windowIndex & 0x80000000u) {
            v = WindowRead(chip, windowIndex);
        } else {
            uint32_t target = (windowIndex & 0xFFFCu) >> 2;
            v = target > reg::kWindowData ? ChipForced(chip, target, ChipRead(s, chip, target)) : 0;
        }
        break;
    }
    case reg::kPllData: {
        uint32_t pllIndex = RegLoad(chip.regs[reg::kPllIndex]) & 0x3F;
        int update = PllUpdateSlot(pllIndex);
        // The update completes after a few reads, unless the test holds it.
        if (update >= 0 && (chip.pll[pllIndex] & kPllUpdateBit) && !chip.pllUpdateHeld) {
            if (chip.pllUpdateLeft[update] == 0) chip.pll[pllIndex] &= ~kPllUpdateBit;
            else --chip.pllUpdateLeft[update];
        }
        v = chip.pll[pllIndex];
        break;
    }
    case reg::kMcData: v = chip.mc[RegLoad(chip.regs[reg::kMcIndex]) & 0xFF]; break;
    case reg::kMemoryStatus:
        if (s.now < chip.sequencerBusyUntil) v &= ~0x1Fu;
        break;
    case reg::kFrameCounter: v = static_cast<uint32_t>(FrameNumber(s)); break;
    case 0x210 / 4:
    case 0x310 / 4:
        if (int64_t line = CrtcLine(s, chip, index == 0x210 / 4 ? 0 : 1); line >= 0)
            v = (v & ~0xFFF0000u) | static_cast<uint32_t>(line & 0xFFF) << 16;
        break;
    case 0x05C / 4:
    case 0x3FC / 4: {
        const uint32_t crtc = index == 0x05C / 4 ? 0 : 1;
        const int64_t line = CrtcLine(s, chip, crtc);
        const uint32_t shown = ((RegLoad(chip.regs[kCrtcModels[crtc].vTotal]) >> 16) & 0x7FF) + 1;
        v = (line >= 0 && static_cast<uint64_t>(line) >= shown) ? (v | 1) : (v & ~1u);
        // A status read takes a microsecond of the board's time, so a
        // driver polling for the blank sees the bit change; a status a test
        // holds stands for a stopped controller, whose reads take no time.
        if (line >= 0 && chip.forced.find(index) == chip.forced.end()) ++s.now;
        break;
    }
    case reg::kOverlayLock:
        // The update lock is granted at the next frame boundary after the request.
        if ((v & 1) && FrameNumber(s) > chip.overlayRequestFrame) {
            v |= 8;
        } else {
            v &= ~8u;
            // A poll of a pending request stands for the wait on the display:
            // it takes a tenth of a millisecond of the board's time.
            if (v & 1) s.now += kOverlayLockPollMicroseconds;
        }
        break;
    case reg::kEngineStatus:
        v = s.engineBusy.load(std::memory_order_acquire) ? (v | 0x80000000u) : (v & 0x7FFFFFFFu);
        break;
    case reg::kDacControl: {
        // The primary DAC's comparator: bit 7 reads 1 while a monitor loads it
        // and the detect set-up (bits 1 and 3 set, 0 and 15 clear) is in place.
        const bool setUp = (v & 0x800Bu) == 0xAu;
        v = (setUp && (Attached(chip) & kSenseCrt)) ? (v | 0x80u) : (v & ~0x80u);
        break;
    }
    case 0x88C / 4: {
        // The second DAC's comparator (bit 5), under its detect set-up (bits 0, 1, 4 and 9).
        const bool setUp = (v & 0x213u) == 0x213u;
        v = (setUp && (Attached(chip) & (kSenseCrt2 | kSenseCv))) ? (v | 0x20u) : (v & ~0x20u);
        // The same register is the TV encoder's DAC control.
        v = TvDacRead(chip, v);
        break;
    }
    case 0x1A4 / 4: {
        // The component connector's presence pin (bit 1), sensed while 0x198
        // bit 1 drives it and 0x1A0 bit 1 is low.
        const bool sensing = (RegLoad(chip.regs[0x198 / 4]) & 2) && !(RegLoad(chip.regs[0x1A0 / 4]) & 2);
        v = (sensing && (Attached(chip) & kSenseCv)) ? (v | 0x2u) : (v & ~0x2u);
        break;
    }
    case kTvCodeCommand:
        if (v & kTvCodeWrite) v |= kTvCodeWritten;
        if (v & kTvCodeRead) v |= kTvCodeReadDone;
        break;
    case reg::kHotPlug: v = s.hotPlug[0] ? (v | 0x100u) : (v & ~0x100u); break;
    case reg::kGpio: v = s.hotPlug[1] ? (v | 0x2000000u) : (v & ~0x2000000u); break;
    case reg::kExternalTmds: v = s.hotPlug[1] ? (v | 0x100u) : (v & ~0x100u); break;
    case reg::kChipId: v = (uint32_t(chip.deviceId) << 16) | kVendorId; break;
    case reg::kChipClass: v = chip.classWord; break;
    case reg::kLutData8:
    case reg::kLutData10: v = LutRead(chip, index); break;
    case reg::kCrc1First:
    case reg::kCrc1Second:
    case reg::kCrc2First:
    case reg::kCrc2Second: v = CrcWord(chip, index, v); break;
    default:
        if (int p = DdcPortIndex(index); p >= 0) v = (v & ~(ddcbit::kDataIn | ddcbit::kClockIn)) | chip.ddc[p].inputBits();
        break;
    }
    if (PinRegister(chip, index) == static_cast<int>(kPinInput)) v = PinInput(chip, v);
    return MultimediaRead(chip, index, v);
}

uint32_t ChipForced(const Chip& chip, uint32_t index, uint32_t value) {
    auto f = chip.forced.find(index);
    return f == chip.forced.end() ? value : (value & ~f->second.first) | f->second.second;
}

uint32_t ChipBlink(Chip& chip, uint32_t index, uint32_t value) {
    auto b = chip.blinking.find(index);
    if (b == chip.blinking.end()) return value;
    Chip::Blink& k = b->second;
    const bool set = k.reads++ % (k.setReads + k.clearReads) < k.setReads;
    return set ? (value | k.mask) : (value & ~k.mask);
}

bool ChipWrite(Board::State& s, Chip& chip, uint32_t index, uint32_t value, uint32_t mask) {
    if (index >= kRegisterCount || IsReadOnly(index)) return false;
    if (MultimediaWrite(chip, s.now, index, value, mask)) return false;
    uint32_t& r = chip.regs[index];
    switch (index) {
    case reg::kWindowData: {
        uint32_t windowIndex = RegLoad(chip.regs[reg::kWindowIndex]);
        if (windowIndex & 0x80000000u) {
            WindowWrite(chip, windowIndex, value, mask);
        } else {
            uint32_t target = (windowIndex & 0xFFFCu) >> 2;
            if (target > reg::kWindowData) return ChipWrite(s, chip, target, value, mask);
        }
        return false;
    }
    case reg::kPllData: {
        uint32_t pllIndex = RegLoad(chip.regs[reg::kPllIndex]);
        if (pllIndex & 0x80) {
            uint32_t& p = chip.pll[pllIndex & 0x3F];
            bool updating = p & kPllUpdateBit;
            p = Merge(p, value, mask);
            int update = PllUpdateSlot(pllIndex & 0x3F);
            if (update >= 0 && !updating && (p & kPllUpdateBit)) chip.pllUpdateLeft[update] = chip.pllUpdateReads;
        }
        RegMerge(r, value, mask);
        break;
    }
    case reg::kMcData: {
        uint32_t mcIndex = RegLoad(chip.regs[reg::kMcIndex]);
        if (mcIndex & 0x100) {
            uint32_t& m = chip.mc[mcIndex & 0xFF];
            m = Merge(m, value, mask);
        }
        RegMerge(r, value, mask);
        break;
    }
    case reg::kInterruptEnable:
        return ChangeInterruptPair(chip, [&](uint32_t& enable, uint32_t&) { enable = Merge(enable, value, mask); });
    case reg::kInterruptStatus:
        return ChangeInterruptPair(chip, [&](uint32_t&, uint32_t& status) { status &= ~(value & mask); });
    case reg::kInterruptEnable1:
        return ChangeInterruptPair(
            chip, [&](uint32_t& enable, uint32_t&) { enable = Merge(enable, value, mask); }, reg::kInterruptEnable1);
    case reg::kInterruptStatus1:
        return ChangeInterruptPair(
            chip, [&](uint32_t&, uint32_t& status) { status &= ~(value & mask); }, reg::kInterruptEnable1);
    case reg::kSoftReset:
        if (RegMerge(r, value, mask)) s.engineBusy.store(false, std::memory_order_release);  // a reset engine is idle
        break;
    case reg::kMemorySequencer:
        RegMerge(r, value, mask);
        chip.sequencerBusyUntil = s.now + kSequencerSettleMicroseconds;
        break;
    case reg::kLutData8:
    case reg::kLutData10: LutWrite(chip, index, RegMerge(r, value, mask)); break;
    case kTvCodeCommand: TvCodeCommand(chip, RegMerge(r, value, mask)); break;
    case reg::kOverlayLock: {
        bool wasRequested = RegLoad(r) & 1;
        uint32_t next = Merge(RegLoad(r), value, mask) & ~8u;
        RegStore(r, next);
        if (!wasRequested && (next & 1)) chip.overlayRequestFrame = FrameNumber(s);
        break;
    }
    default:
        if (int p = DdcPortIndex(index); p >= 0) {
            chip.ddc[p].drive(RegMerge(r, value, mask));
            break;
        }
        RegMerge(r, value, mask);
        if (const int w = SurfaceInfoRegister(index); w >= 0) {
            const uint32_t lower = RegLoad(chip.regs[index - 2]), upper = RegLoad(chip.regs[index - 1]);
            chip.windows->program(static_cast<uint32_t>(w), lower, upper, RegLoad(r));
        }
        if (const int pin = PinRegister(chip, index); pin >= 0 && pin != static_cast<int>(kPinInput)) DrivePins(chip);
        break;
    }
    return false;
}

void ChipPowerOn(Chip& chip, const BoardConfig& config, bool second) {
    chip.regs.assign(kRegisterCount, 0);
    chip.pll.fill(0);
    chip.mc.fill(0);
    chip.pllUpdateReads = config.pllUpdateReads;
    chip.pllUpdateLeft[0] = chip.pllUpdateLeft[1] = 0;
    chip.pllUpdateHeld = false;
    chip.crystal = config.bios.clock2;
    chip.referenceShift = config.family == Family::MT61 ? 18 : 0;
    chip.deviceId = second ? config.secondChipDeviceId : config.deviceId;
    chip.revision = config.revision;
    chip.classWord = config.revision | uint32_t{config.subClass} << 16 | uint32_t{config.baseClass} << 24;
    chip.installed = config.installedBytes;
    chip.banked = config.banked;
    chip.bank[0] = config.bankBytes[0];
    chip.bank[1] = config.bankBytes[1];
    chip.bus32 = config.bus32;
    chip.regs[reg::kStraps] = (config.revisionStrap & 0xF) << 16;
    chip.regs[reg::kMemorySize] = config.posted ? config.installedBytes : 0;
    // The video BIOS leaves the four-channel controller configured as its
    // tables describe; a driver that finds the chip posted sizes from that.
    if (config.posted && config.family == Family::MT61) {
        if (config.bios.hasMemoryInfo) chip.regs[reg::kMemoryConfig] = config.bios.memoryInfoConfiguration;
        else if (!config.bios.sizeEntries.empty()) chip.regs[reg::kMemoryConfig] = config.bios.sizeEntries[0].second;
    }
    chip.regs[76] = 1u << 23;  // full frame-buffer aperture decoded
    chip.regs[reg::kMemoryStatus] = 0x1F;
    chip.regs[reg::kMemoryStrap] = config.memoryStrapUsable ? 0x100 : 0;
    chip.regs[112] = 3u << 24;  // ROM clock prescale
    chip.regs[reg::kBiosScratch] = config.posted ? 0x00000101 : 0;
    chip.pll[20] = 0x80000;     // PLL lock reported, no calibration running
    if (config.pllsInReset) chip.pll[2] |= 3;
    chip.mc[12] = 1u << 24;
    chip.mc[14] = 1u << 24;
    chip.loads = config.outputsAttached & 0x7F;
    if (config.outputsFitted & kOutputLcd) chip.regs[kPanelRegister] |= kPanelFittedBit;
    for (DdcBus& bus : chip.ddc) bus = DdcBus{};
    chip.pinDdc = DdcBus{};
    chip.pinGroup = -1;
    chip.multimedia = MultimediaBus{};
    if (!second) chip.multimedia.bus.configure(config.multimediaI2c);
    for (auto& table : chip.lut) table.fill(0);
    for (bool& loaded : chip.lutLoaded) loaded = false;
    chip.tvCodes.fill(0);
    chip.tvLoads = 0;
    chip.tilingClass = TilingClassOf(config.family);
    chip.vip->powerOn(config.vip, chip.regs.data());
    if (config.outputsFitted & 0x04)
        chip.tvLoads = config.tvConnectors ? (config.tvConnectors & 3) : ((config.outputsAttached & 0x04) ? 1 : 0);
    if (second) return;
    for (uint32_t p = 0; p < kDdcPortCount; ++p) chip.ddc[p].attach(config.ddc.port[p]);
    const BiosSpec& b = config.bios;
    const bool pinSlave = !config.panelDdc.eepromA0.empty() || !config.panelDdc.eepromA2.empty();
    if (pinSlave && b.hasPanelDdc && (b.panelDdcKind == 5 || b.panelDdcKind == 6)) {
        chip.pinGroup = b.panelDdcKind - 5;
        chip.pinClock = b.panelDdcClockMask;
        chip.pinData = b.panelDdcDataMask;
        chip.pinDdc.attach(config.panelDdc);
    }
    for (const auto& [i, v] : config.registers)
        if (i < kRegisterCount) chip.regs[i] = v;
    for (const auto& [i, v] : config.plls) chip.pll[i & 0x3F] = v;
    for (const auto& [i, v] : config.mcs) chip.mc[i & 0xFF] = v;
}

}  // namespace platform::board
