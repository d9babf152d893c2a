// Inside the board: one chip's register file and the PCI functions. Private to
// platform/board; everything else uses board.h.
#pragma once

#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/board/board.h"
#include "platform/board/ddc_bus.h"
#include "platform/board/multimedia_bus.h"
#include "platform/board/tiling.h"

namespace platform::board {

// Register words are read and written by several threads (drivers, clients,
// the command processor) with no lock around the plain ones, so every access
// to a register word is atomic.
inline uint32_t RegLoad(const uint32_t& r) { return __atomic_load_n(&r, __ATOMIC_ACQUIRE); }
inline void RegStore(uint32_t& r, uint32_t v) { __atomic_store_n(&r, v, __ATOMIC_RELEASE); }
// Replaces the bits of `mask`; returns the new value.
inline uint32_t RegMerge(uint32_t& r, uint32_t value, uint32_t mask) {
    // A whole-word write leaves nothing of the old value to merge: a store
    // orders the same and spares a locked exchange on a line that the other
    // side (a producer, the command processor) may hold.
    if (mask == 0xFFFFFFFFu) {
        RegStore(r, value);
        return value;
    }
    uint32_t old = RegLoad(r), next;
    do {
        next = (old & ~mask) | (value & mask);
    } while (!__atomic_compare_exchange_n(&r, &old, next, true, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE));
    return next;
}

struct Chip {
    uint32_t number = 0;
    uint16_t deviceId = 0;
    uint8_t revision = 0;
    uint32_t classWord = 0;         // PCI dword 8, mirrored at register 962
    std::vector<uint32_t> regs = std::vector<uint32_t>(kRegisterCount, 0);
    std::array<uint32_t, 64> pll{};
    std::array<uint32_t, 256> mc{};
    // Pixel-PLL atomic updates in flight: reads of PLL 0x03 / 0x2B left before bit 15 clears.
    uint32_t pllUpdateReads = 0;
    uint32_t pllUpdateLeft[2] = {0, 0};
    bool pllUpdateHeld = false;
    // The pixel PLLs' crystal (10 kHz units) and where the first PLL keeps
    // its reference divider: what the CRTCs' line counters run from.
    uint32_t crystal = 0;
    uint32_t referenceShift = 0;
    std::map<uint32_t, std::pair<uint32_t, uint32_t>> forced;  // index -> {clear, set}; under the lock
    bool anyForced = false;  // atomic access; set before the first entry goes in, then reads take the lock
    // Status bits that blink with the reads (a blank bit of a controller the
    // board does not run): mask set for setReads reads, then clear for
    // clearReads, counted from the blink's start; under the lock, with anyForced.
    struct Blink {
        uint32_t mask, setReads, clearReads, reads;
    };
    std::map<uint32_t, Blink> blinking;
    uint8_t* fb = nullptr;          // CPU view of the frame-buffer BAR
    uint32_t fbBarBytes = 0;
    uint32_t installed = 0;
    bool banked = false;
    uint32_t bank[2] = {0, 0};
    bool bus32 = false;
    void* registerAperture = nullptr;
    uint64_t fbPhysical = 0;
    uint64_t regPhysical = 0;
    std::vector<uint8_t> i2cPending;
    std::vector<std::vector<uint8_t>> i2cLog;
    MultimediaBus multimedia;  // under the lock
    uint64_t sequencerBusyUntil = 0;
    uint64_t overlayRequestFrame = 0;
    DdcBus ddc[kDdcPortCount];  // under the lock
    // The two CRTCs' colour lookup tables, 10 bits a component (red 20-29,
    // green 10-19, blue 0-9); under the lock.
    std::array<uint32_t, kLutEntries> lut[2]{};
    // A table once any data write reached it: until then direct-colour
    // scan-out passes its channels through unchanged; under the lock.
    bool lutLoaded[2]{};
    // The outputs with a display attached (display-type bits, as BoardConfig's
    // outputsAttached): what the DAC comparators sense.
    uint32_t loads = 0;
    // The panel's DDC slave on two GPIO pins (the BIOS's panel-DDC kinds 5
    // and 6: pin group 0 or 1), when the board wires one there; under the lock.
    DdcBus pinDdc;
    int pinGroup = -1;
    uint32_t pinClock = 0, pinData = 0;
    // The TV encoder: the loads on its connectors (bit 0 composite, bit 1
    // S-video) and its timing-code memory.
    uint32_t tvLoads = 0;
    std::array<uint32_t, 512> tvCodes{};
    // The surface registers applied to video memory (the CPU's linear view
    // of tiled ranges); held by pointer so that the chip stays movable.
    uint32_t tilingClass = 1;
    std::unique_ptr<SurfaceWindows> windows = std::make_unique<SurfaceWindows>();
    // The VIP host's registers and bus (its own lock; never under the board's).
    std::unique_ptr<VipHost> vip = std::make_unique<VipHost>();
};

struct PciFunction {
    uint32_t bus = 0;
    uint32_t slot = 0;
    int chip = -1;                        // the chip whose BARs these are; -1: none of its own
    std::array<uint8_t, 256> cfg{};
    std::array<uint8_t, 256> writable{};  // per-byte write masks
    uint32_t barLength[6] = {};
    uint32_t barFlags[6] = {};          // the read-only low bits of each BAR
    bool viaIdMask = false;               // hide the ids while dword 0xFC bit 0 is set
    uint16_t maskedVendor = 0, maskedDevice = 0;
};

// Every register access in order, taken without a lock: a writer claims a
// slot, fills it and then tags it with the log's generation; a reader takes
// the tagged prefix. Clearing starts a new generation. The slots are zeroed
// pages that cost nothing until the log reaches them.
class AccessLog {
public:
    static constexpr uint32_t kLimit = 1u << 20;
    AccessLog();
    ~AccessLog();
    AccessLog(const AccessLog&) = delete;
    AccessLog& operator=(const AccessLog&) = delete;
    void append(const RegisterAccess& a);
    std::vector<RegisterAccess> snapshot() const;
    void clear();

private:
    struct Slot {
        uint64_t tag;  // generation + 1 once the access is in
        RegisterAccess access;
    };
    Slot* slots_ = nullptr;
    std::atomic<uint64_t> next_{0};  // generation << 32 | next slot
};

struct Board::State {
    mutable std::mutex lock;              // registers with side effects, the arrays behind them, the ports
    std::vector<Chip> chips;
    std::vector<PciFunction> functions;
    AccessLog log;
    std::array<uint8_t, 0x30> vgaPorts{};  // 0x3B0-0x3DF
    uint64_t now = 0;
    std::atomic<bool> engineBusy{false};
    bool hotPlug[2] = {false, false};     // {register 161 bit 8, register 100 bit 25}
    bool lidClosed = false;
    std::mutex lineLock;
    InterruptLine line;
};

// Register side effects (registers.cpp). Accesses for which ChipNeedsLock
// answers true run under the board's lock; the others run without it.
bool ChipNeedsLock(const Chip& chip, uint32_t index, bool write);
uint32_t ChipRead(Board::State& s, Chip& chip, uint32_t index);
// A read as the forced bits show it; the caller holds the lock.
uint32_t ChipForced(const Chip& chip, uint32_t index, uint32_t value);
// A read as a blinking status shows it (counting the read); the caller holds the lock.
uint32_t ChipBlink(Chip& chip, uint32_t index, uint32_t value);
// Returns true when the interrupt line turned on.
bool ChipWrite(Board::State& s, Chip& chip, uint32_t index, uint32_t value, uint32_t mask);
bool ChipInterruptPending(const Chip& chip);
// Sets status bits as the chip's own events do; true when the line turned on.
bool ChipRaiseStatus(Chip& chip, uint32_t bits, uint32_t bank = 0);
void ChipPowerOn(Chip& chip, const BoardConfig& config, bool second);

// PCI set-up (pci.cpp).
void BuildPciFunctions(Board::State& s, const BoardConfig& config, uint32_t ioBase);

}  // namespace platform::board
