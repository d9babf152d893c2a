// Memory and engine clocks, their limits and requests, the Ecodrive power
// states and the clock change sequence. Clocks are in 10 kHz units. Scripts
// and limits come from the ROM, so every script is walked inside the image
// and every register or PLL it names is checked before it is written.
#include "miniport/hcu/clocks.h"

#include <cstring>
#include <iterator>

#include "miniport/core/services.h"
#include "miniport/displays/shared.h"
#include "miniport/hcu/bandwidth.h"
#include "miniport/hcu/bios_tables.h"
#include "miniport/hcu/pll.h"
#include "miniport/hcu/timing.h"

namespace hlxqm {

namespace {

constexpr uint32_t kCapsBiosCalls = 0x40, kCapsClockProgramming = 0x1000, kCapsStateSwitching = 0x2000,
                   kCapsDual = 0x400000, kCapsDynamicClocks = 0x800000;
constexpr uint32_t kRuleDynamicClockSetting = 0x2000, kRuleHotKeyOffExclusive = 0x1000;
constexpr uint32_t kFlagsDoubleRateFifo = 0x2;

constexpr uint32_t kRegGeneralControl = 0x050, kRegGeneralControl2 = 0x3F8, kRegScratch10 = 0x028,
                   kRegMemoryConfig = 0x144, kRegMemoryStatus = 0x150, kRegSequencer = 0x158,
                   kRegDualConfig = 0x178, kRegPhyIndex = 0x1F8, kRegPhyData = 0x1FC, kRegEngineStatus = 0xE40;
constexpr uint32_t kPllClockControl = 0x0F, kPllMemoryReset = 0x10, kPllMemoryReset2 = 0x11, kPllSource = 0x1F,
                   kPllDynamic2 = 0x34, kPllDynamic = 0x35;
// Value of the low 3-bit field in the memory or engine control PLL register that makes that clock
// run from the other clock's PLL. The codes from postCode() go into the same field when the clock
// uses its own PLL.
constexpr uint32_t kFromOtherPll = 7;
constexpr uint32_t kMemoryTypeDgn1 = 0x314E4744;
// playClockProgram copies the stored Ecodrive words into a buffer of kMaxSequenceWords, so
// kMaxEcodriveWords must not grow beyond it.
constexpr uint32_t kMaxSequenceWords = 20, kMaxEcodriveWords = 8;
// In 10 kHz units, 66 MHz and 400 MHz. Registry overrides must stay below the upper bound, while
// HcuSetClockInfo also accepts the bound itself.
constexpr uint32_t kLowClock = 6600, kHighClock = 40000;
constexpr uint32_t kHotKeysOff = 1u << 30;
constexpr uint32_t kPhyWrite = 0x100;

// Rounds to the nearest integer and gives 0 for a zero divisor, so callers need no check of their
// own. The 64-bit operands keep products such as clock * post * divider from overflowing.
uint32_t rdiv(uint64_t a, uint64_t b) { return b == 0 ? 0 : static_cast<uint32_t>((a + b / 2) / b); }
uint32_t rd16(const uint8_t* p) { return uint32_t{p[0]} | uint32_t{p[1]} << 8; }
uint32_t rd32(const uint8_t* p) { return rd16(p) | rd16(p + 2) << 16; }

// Can still be 0 when neither source has a value; HcuClockDividers refuses to work in that case.
uint32_t reference(const HcuContext* c) {
    return c->pllBlock.referenceFrequency ? c->pllBlock.referenceFrequency : c->adapter.referenceFrequency;
}

// Read-modify-write: bits set in andMask are kept, then orValue is added, so a mask of ~0u only
// sets bits. An offset past the register aperture is ignored, without telling the caller.
void writeMasked(HcuContext* c, uint32_t byteOffset, uint32_t andMask, uint32_t orValue) {
    if (byteOffset / 4 >= kHcuRegisterDwords) return;
    HcuRegisterWrite(c, byteOffset, (HcuRegisterRead(c, byteOffset) & andMask) | orValue);
}

void stallMs(uint32_t ms) {
    for (uint32_t i = 0; i < ms; ++i) VideoPortStallExecution(1000);
}

// Polls `byteOffset` until (value & mask) == want, at most the change
// sequence's limit of simulated time; false when it ran out.
bool waitFor(HcuContext* c, uint32_t byteOffset, uint32_t mask, uint32_t want) {
    constexpr uint32_t kStep = 100;
    for (uint32_t waited = 0;; waited += kStep) {
        // The register is tested before the time limit, so a condition met during the last stall
        // still counts as success.
        if ((HcuRegisterRead(c, byteOffset) & mask) == want) return true;
        if (waited >= kHcuClockWaitMicroseconds) return false;
        VideoPortStallExecution(kStep);
    }
}

// Memory-clock table: each range and its script items, walked inside the image.
struct ClockTableItem {
    uint32_t kind, offset;
};
// The range is half-open: a clock equal to `lowest` belongs to it, one equal to `limit` does not.
// With ranges 6600..11000 and 11000..16600, clock 11000 falls in the second.
struct MemoryRange {
    uint32_t lowest, limit;
    ClockTableItem items[8];
    uint32_t itemCount;
};
// Calls `visit` per range until it answers true; false when none did.
template <typename Visit>
bool forEachRange(const HcuContext* c, Visit visit) {
    uint32_t at = c->bios.header.memoryClockTable;
    if (at == 0) return false;
    for (;;) {
        // A range is a marker byte and two u16 clocks, 5 bytes, followed by 3-byte items of a kind
        // byte and a u16 ROM offset. The first byte outside the item kinds ends the items; unless
        // it is another range marker, it ends the table too.
        const uint8_t* head = HcuRomBlock(c, at, 5);
        if (head == nullptr || head[0] != vbios::kMemoryRange) return false;
        MemoryRange r{rd16(head + 1), rd16(head + 3), {}, 0};
        at += 5;
        for (;;) {
            const uint8_t* item = HcuRomBlock(c, at, 3);
            if (item == nullptr || item[0] < vbios::script::kSequence || item[0] > vbios::script::kPhy) break;
            // Items beyond the array's size are dropped, but `at` still moves past them so that
            // the next range head is found.
            if (r.itemCount < std::size(r.items)) r.items[r.itemCount++] = {item[0], rd16(item + 1)};
            at += 3;
        }
        if (visit(r)) return true;
    }
}

// Gives the ROM offset of the script of this kind for the first range that holds the clock, or 0
// when there is no table, range or item. Callers therefore read 0 as "no script". If a range lists
// a kind twice, the later item wins.
uint32_t findClockProgram(const HcuContext* c, uint32_t clock, uint32_t kind) {
    uint32_t found = 0;
    forEachRange(c, [&](const MemoryRange& r) {
        if (clock < r.lowest || clock >= r.limit) return false;
        for (uint32_t i = 0; i < r.itemCount; ++i)
            if (r.items[i].kind == kind) found = r.items[i].offset;
        return true;
    });
    return found;
}

bool rangeCovers(const HcuContext* c, uint32_t clock) {
    return forEachRange(c, [&](const MemoryRange& r) { return clock >= r.lowest && clock < r.limit; });
}

// Sequence words: 0xFF ends, 0x0F is skipped, any other byte is followed by
// a u16 word; a word equal to the previous one is dropped.
uint32_t readWords(const HcuContext* c, uint32_t at, uint16_t* out, uint32_t capacity) {
    uint32_t n = 0;
    while (n < capacity) {
        const uint8_t* p = HcuRomBlock(c, at, 1);
        // The marker is fetched alone, so an end byte in the last byte of the image is still
        // recognised; asking for three bytes at once would run off the end there.
        if (p == nullptr || p[0] == 0xFF) break;
        if (p[0] == 0x0F) {
            ++at;
            continue;
        }
        const uint8_t* w = HcuRomBlock(c, at, 3);
        if (w == nullptr) break;
        uint16_t word = static_cast<uint16_t>(rd16(w + 1));
        // The comparison is with the last stored word only: 0x31, 0x31, 0x32 becomes 0x31, 0x32,
        // while 0x31, 0x32, 0x31 is kept whole.
        if (n == 0 || out[n - 1] != word) out[n++] = word;
        at += 3;
    }
    return n;
}

// Feeds the words to the sequencer one at a time. Bit 28 is cleared for the whole run and set
// again at the end, and bit 31 is pulsed for each word. Every word costs at least 3 ms of
// stalling, so 20 words take 60 ms or more.
void runSequence(HcuContext* c, const uint16_t* words, uint32_t n) {
    const bool dual = c->ChipCaps & kCapsDual;
    writeMasked(c, kRegSequencer, ~(1u << 28), 0);
    for (uint32_t i = 0; i < n; ++i) {
        // Only the low 15 bits of a word are sent. They are written 1 ms before the bit 31 pulse,
        // so the word is already in place when the pulse starts.
        writeMasked(c, kRegSequencer, ~0x7FFFu, words[i] & 0x7FFFu);
        stallMs(1);
        writeMasked(c, kRegSequencer, ~0u, 1u << 31);
        stallMs(1);
        writeMasked(c, kRegSequencer, ~(1u << 31), 0);
        stallMs(1);
        const uint32_t ready = dual ? 0x3 : 0x1;
        // Polls for at most 60 microseconds and then goes on with the next word whether or not the
        // memory reports ready. Dual chips must show both status bits.
        for (uint32_t k = 0; k < 6 && (HcuRegisterRead(c, kRegMemoryStatus) & ready) != ready; ++k)
            VideoPortStallExecution(10);
    }
    writeMasked(c, kRegSequencer, ~0u, 1u << 28);
}

// PHY registers are reached through an index and data pair. The old value is read with the write
// bit off, then the index is written again with kPhyWrite before the new data goes in. The index
// ends at 0, so the write bit does not stay on.
void phyWrite(HcuContext* c, uint32_t index, uint32_t andMask, uint32_t orValue) {
    HcuRegisterWrite(c, kRegPhyIndex, index & 0xFF);
    const uint32_t old = HcuRegisterRead(c, kRegPhyData);
    HcuRegisterWrite(c, kRegPhyIndex, (index & 0xFF) | kPhyWrite);
    HcuRegisterWrite(c, kRegPhyData, (old & andMask) | orValue);
    HcuRegisterWrite(c, kRegPhyIndex, 0);
}
uint32_t phyRead(HcuContext* c, uint32_t index) {
    HcuRegisterWrite(c, kRegPhyIndex, index & 0xFF);
    const uint32_t v = HcuRegisterRead(c, kRegPhyData);
    HcuRegisterWrite(c, kRegPhyIndex, 0);
    return v;
}

// Kinds 3, 4 and 6: {index, AND mask, OR value} entries. PLL indexes above
// 0x3F and registers outside the aperture are skipped.
void runWrites(HcuContext* c, uint32_t kind, uint32_t at) {
    const bool wide = kind == vbios::script::kRegister;
    // Register entries have a u16 index and take 10 bytes; PLL and PHY entries have a one-byte
    // index and take 9. An index of all ones ends the script, as does the end of the image or 4096
    // entries.
    const uint32_t size = wide ? 10 : 9;
    for (uint32_t n = 0; n < 4096; ++n, at += size) {
        const uint8_t* e = HcuRomBlock(c, at, size);
        if (e == nullptr) return;
        const uint32_t index = wide ? rd16(e) : e[0];
        if (index == (wide ? 0xFFFFu : 0xFFu)) return;
        const uint32_t andMask = rd32(e + (wide ? 2 : 1)), orValue = rd32(e + (wide ? 6 : 5));
        if (kind == vbios::script::kPll) {
            // HcuWritePll takes the value before the keep mask, the reverse of the script's AND,
            // OR order.
            if (index <= pll::kLastIndex) HcuWritePll(c, index, orValue, andMask);
        } else if (kind == vbios::script::kRegister) {
            // Script register indexes count dwords, hence the factor of 4 to reach the byte offset
            // that writeMasked expects.
            if (index < kHcuRegisterDwords) writeMasked(c, index * 4, andMask, orValue);
        } else {
            phyWrite(c, index, andMask, orValue);
        }
    }
}

// Sequence kinds go to the sequencer, the other kinds are write lists. A missing script is
// skipped, except for the final sequence, which has fallbacks. Those apply only when the range
// names no script: one that is present but empty runs nothing.
void playClockProgram(HcuContext* c, uint32_t clock, uint32_t kind) {
    const uint32_t at = findClockProgram(c, clock, kind);
    if (kind == vbios::script::kSequence || kind == vbios::script::kFinalSequence) {
        uint16_t words[kMaxSequenceWords];
        uint32_t n = 0;
        if (at != 0) {
            n = readWords(c, at, words, kMaxSequenceWords);
        } else if (kind == vbios::script::kFinalSequence) {
            // No script: the Ecodrive table's words, else the default for the memory.
            n = c->clocks.sequenceCount;
            // sequenceCount comes from readWords with a capacity of kMaxEcodriveWords, so the copy
            // fits `words`. A count of 0 copies nothing and leads to the defaults below.
            std::memcpy(words, c->clocks.sequence, n * sizeof(uint16_t));
            if (n == 0) {
                static constexpr uint16_t kSingle[] = {0x31}, kDgn1[] = {0x32}, kDouble[] = {0x2000, 0x132, 0x32};
                const bool ddr = HcuDoubleRateMemory(c);
                const uint16_t* list = !ddr ? kSingle : c->adapter.memoryType == kMemoryTypeDgn1 ? kDgn1 : kDouble;
                n = !ddr ? 1 : c->adapter.memoryType == kMemoryTypeDgn1 ? 1 : 3;
                std::memcpy(words, list, n * sizeof(uint16_t));
            }
        }
        if (n) runSequence(c, words, n);
        return;
    }
    if (at != 0) runWrites(c, kind, at);
}

// Dividers 1, 2, 4 and 8 become codes 1, 2, 3 and 4. Anything else also gives 1, which covers the
// 0 that comes from halving a post divider of 1.
uint32_t postCode(uint32_t post) { return post == 2 ? 2 : post == 4 ? 3 : post == 8 ? 4 : 1; }

// Replaces `width` bits at `shift` and leaves the rest of the PLL register alone; excess bits of
// the value are cut off. Shift 8, width 8 and value 0x5A write 0x5A00 and keep everything outside
// 0xFF00. The width must stay below 32.
void setField(HcuContext* c, uint32_t index, uint32_t shift, uint32_t width, uint32_t value) {
    const uint32_t mask = ((1u << width) - 1) << shift;
    HcuWritePll(c, index, (value << shift) & mask, ~mask);
}

// A null pointer and all-zero dividers both mean "leave this clock as it is".
bool given(const PllDividers* d) { return d && (d->referenceDivider || d->feedbackDivider); }

// A registry value counts only from kLowClock up to but not including kHighClock. A missing or
// out-of-range value leaves the fallback in force.
uint32_t readDword(LibraryCell* handle, const char* name, uint32_t fallback) {
    uint32_t v = 0;
    return ReadDword(handle, name, &v) && v >= kLowClock && v < kHighClock ? v : fallback;
}

}  // namespace

// Finds dividers for clock = 2 * reference * feedback / (reference divider * post). The reference
// divider is the one already in the PLL. With reference 2700, divider 12 and PLL limits 20000 to
// 40000, clock 16600 gets post 2 (33200), then 16600 * 2 * 12 / 5400 = 73.8, so feedback 74, which
// really makes 16650. On failure it returns 0 and leaves `out` zeroed.
uint32_t HcuClockDividers(HcuContext* c, uint32_t clock, PllDividers* out) {
    *out = PllDividers{};
    const uint32_t rd = HcuReadPll(c, pll::kMemoryEngine) & 0xFF;
    const uint32_t lo = c->bios.pll.minMemoryPll, hi = c->bios.pll.maxMemoryPll;
    uint32_t post = 0;
    // Goes from the largest divider down and takes the first whose PLL frequency is above the
    // lower limit and not above the upper one. The products are 64-bit because a large requested
    // clock times 8 could wrap.
    for (uint32_t p : {8u, 4u, 2u, 1u})
        if (lo < uint64_t{clock} * p && uint64_t{clock} * p <= hi) {
            post = p;
            break;
        }
    if (post == 0 || rd == 0 || reference(c) == 0) return 0;
    // The feedback field is 8 bits wide: a larger divider would program another clock.
    const uint32_t fb = rdiv(uint64_t{clock} * post * rd, 2ull * reference(c));
    if (fb > 0xFF) return 0;
    out->referenceDivider = static_cast<uint16_t>(rd);
    out->postDivider = static_cast<uint8_t>(post);
    out->feedbackDivider = static_cast<uint16_t>(fb);
    return 1;
}

namespace {
uint32_t clockOf(const HcuContext* c, const PllDividers& d) {
    return rdiv(uint64_t{reference(c)} * d.feedbackDivider * 2, uint64_t{d.referenceDivider} * d.postDivider);
}
// What the PLL makes of `clock`: the clock read back from its dividers.
uint32_t rounded(HcuContext* c, uint32_t clock) {
    PllDividers d{};
    // A clock the PLL cannot make comes back unchanged. Ecodrive states store the rounded figure
    // because HcuSwitchEcodriveState compares it with the present clocks to decide what to
    // program.
    return HcuClockDividers(c, clock, &d) ? clockOf(c, d) : clock;
}
}  // namespace

// Everything starts at the ROM's default clock, so minimum equals maximum until the table or the
// registry widens it. The sources are applied in order: defaults, memory table, shared PLL,
// registry. Later ones win. A pending clock request is discarded.
void HcuReadClockLimits(HcuContext* c) {
    HcuClockState& k = c->clocks;
    k.maxMemory = k.minMemory = k.memory = k.defaultMemory = c->pllBlock.defaultMemoryClock;
    k.maxEngine = k.minEngine = k.engine = k.defaultEngine = c->pllBlock.defaultEngineClock;
    k.requestedMemory = k.requestedEngine = k.requested = 0;
    k.relation = 0;
    if ((c->ChipCaps & kCapsClockProgramming) && (c->rules & kRuleDynamicClockSetting)) {
        bool any = false;
        // The table's ranges together give the memory range.
        forEachRange(c, [&](const MemoryRange& r) {
            // The first range replaces the default instead of being merged with it, so a default
            // outside the table does not stretch the limits. Ranges 6600..11000 and 11000..16600
            // give 6600 and 16600.
            if (!any || r.limit > k.maxMemory) k.maxMemory = r.limit;
            if (!any || r.lowest < k.minMemory) k.minMemory = r.lowest;
            any = true;
            // False keeps the walk going; true would stop after the first range.
            return false;
        });
        // Relation 2 means the engine runs from the memory PLL, 1 that the memory runs from the
        // engine PLL. The numbers match the `flags` of HcuChangeClocks, and
        // HcuApplyRequestedClocks passes them on directly.
        if ((HcuReadPll(c, pll::kEngineControl) & 7) == kFromOtherPll) k.relation = 2;
        else if ((HcuReadPll(c, pll::kMemoryControl) & 7) == kFromOtherPll) k.relation = 1;
        // Both clocks come from one PLL here, so the engine must share the memory's limits.
        if (k.relation != 0 && c->bios.header.memoryClockTable != 0) {
            k.maxEngine = k.maxMemory;
            k.minEngine = k.minMemory;
        }
    }
    k.maxMemory = readDword(c->handle, "HCUOPTION_MaxMemClock", k.maxMemory);
    k.minMemory = readDword(c->handle, "HCUOPTION_MinMemClock", k.minMemory);
    k.maxEngine = readDword(c->handle, "HCUOPTION_MaxCoreClock", k.maxEngine);
    k.minEngine = readDword(c->handle, "HCUOPTION_MinCoreClock", k.minEngine);
}

uint32_t HcuClockProgrammingOffered(const HcuContext* c) {
    const HcuClockState& k = c->clocks;
    return (c->ChipCaps & kCapsClockProgramming) && c->bios.header.memoryClockTable != 0 &&
           (k.maxMemory > k.minMemory || k.maxEngine > k.minEngine);
}

// Builds the list of power states, numbered from 1, with state 1 holding the clocks found running.
// Without `full` the list shrinks to state 1, whose clocks stay as they were. With it, further
// states come from the BIOS table, or from the registry when the image has no usable table.
void HcuSetUpEcodrive(HcuContext* c, uint32_t full) {
    HcuClockState& k = c->clocks;
    k.current = k.selected = k.count = 1;
    HcuPowerState& s1 = k.states[1];
    if (!full) {
        if ((c->ChipCaps & kCapsDynamicClocks) && (HcuReadPll(c, kPllDynamic) & (1u << 16))) s1.dynamicBits |= 1;
        return;
    }
    s1 = HcuPowerState{};
    if ((HcuReadPll(c, pll::kEngineControl) & 7) == kFromOtherPll) {
        s1.flags = 2;
        s1.memoryClock = s1.engineClock = HcuGetMemoryClock(c, nullptr);
    } else if ((HcuReadPll(c, pll::kMemoryControl) & 7) == kFromOtherPll) {
        s1.flags = 1;
        s1.memoryClock = s1.engineClock = HcuGetEngineClock(c, nullptr);
    } else {
        s1.memoryClock = HcuGetMemoryClock(c, nullptr);
        s1.engineClock = HcuGetEngineClock(c, nullptr);
    }
    if (c->ChipCaps & kCapsDynamicClocks) {
        const uint32_t d = HcuReadPll(c, kPllDynamic), e = HcuReadPll(c, pll::kEngineControl);
        // Bits 0 and 1 follow their register bits, while bits 2 and 3 are inverted: they are set
        // when the register bit is clear. HcuSwitchEcodriveState uses the same inversion when it
        // writes them back, so the two must change together.
        s1.dynamicBits = ((d & (1u << 16)) ? 1 : 0) | ((d & (1u << 17)) ? 2 : 0) | ((e & (1u << 17)) ? 0 : 4) |
                         ((d & (1u << 10)) ? 0 : 8);
    }
    const uint32_t tableAt = c->bios.power.ecodriveTable;
    const uint8_t* table = HcuRomBlock(c, tableAt, sizeof(vbios::EcodriveTableHead));
    if (table != nullptr && table[2] != 0) {
        vbios::EcodriveTableHead head{};
        std::memcpy(&head, table, sizeof(head));
        // A table with several states is used only when its version is above 2. Otherwise no state
        // is added, yet the sequence words below are still read and the registry states are still
        // skipped.
        if (head.StateCount == 1 || head.Version > 2) {
            // The 69 bytes read hold four states; the rest of a longer count is ignored.
            constexpr uint32_t kRead = (vbios::kEcodriveTableBytes - sizeof(head)) / sizeof(vbios::EcodriveStateEntry);
            const uint32_t n = head.StateCount < kRead ? head.StateCount : kRead;
            // The count is tested before it is incremented, so the highest index written is
            // kHcuPowerStates and the array needs an element there.
            for (uint32_t i = 0; i < n && k.count < kHcuPowerStates; ++i) {
                vbios::EcodriveStateEntry e{};
                const uint8_t* p = HcuRomBlock(c, tableAt + sizeof(head) + i * sizeof(e), sizeof(e));
                if (p == nullptr) break;
                std::memcpy(&e, p, sizeof(e));
                if (e.MemoryClock == 0 && e.EngineClock == 0) continue;
                const HcuPowerState& prev = k.states[k.count];
                // A zero clock in an entry means "same as state 1"; an entry with both clocks zero
                // has already been skipped.
                const uint32_t memory = e.MemoryClock ? rounded(c, e.MemoryClock) : s1.memoryClock;
                // A new memory clock needs a range in the memory table, since that is where its
                // scripts come from. One clock without a range drops all the states added so far
                // and leaves only state 1. A memory clock equal to the preceding state's passes
                // without the test.
                if (head.StateCount > 1 && memory != prev.memoryClock && !rangeCovers(c, memory)) {
                    k.count = 1;
                    break;
                }
                HcuPowerState& s = k.states[++k.count];
                s = HcuPowerState{};
                s.flags = e.Flags;
                s.dynamicBits = ((e.Flags & 0x100) ? 1 : 0) | ((e.Flags & 0x200) ? 2 : 0);
                s.memoryClock = memory;
                s.engineClock = e.EngineClock ? rounded(c, e.EngineClock) : s1.engineClock;
                s.refreshCode = e.RefreshCode;
                s.gpioRegister = e.GpioRegister;
                s.gpioBit = e.GpioBit;
                if (e.GpioRegister != 0) {
                    // State 1 remembers the last GPIO named by an entry, because the switch to a
                    // state that does not use the pin takes it from here to release it.
                    s1.gpioRegister = e.GpioRegister;
                    s1.gpioBit = e.GpioBit;
                }
            }
        }
        // These words are the first fallback for the closing memory sequence when a range has no
        // script of its own.
        k.sequenceCount = readWords(c, head.SequenceWords, k.sequence, kMaxEcodriveWords);
        return;
    }
    // Without a BIOS table, two registry states of exactly 16 bytes each.
    for (const char* name : {"HCUOPTION_PowerLevel1", "HCUOPTION_PowerLevel2"}) {
        uint8_t bytes[sizeof(vbios::EcodriveStateEntry)] = {};
        uint32_t length = 0;
        if (ReadRegistryValuePrefix(c->handle, name, bytes, sizeof(bytes), &length) != 1 || length != sizeof(bytes))
            continue;
        vbios::EcodriveStateEntry e{};
        std::memcpy(&e, bytes, sizeof(e));
        HcuPowerState& s = k.states[++k.count];
        // Registry clocks are kept as written, without rounding, and the state starts with no
        // dynamic bits, whatever its flags say.
        s = HcuPowerState{e.Flags, e.MemoryClock, e.EngineClock, e.RefreshCode, e.GpioRegister, e.GpioBit, 0};
    }
}

// Changes one or both clocks. Null or zero dividers leave a clock alone; flag 2 runs the engine
// from the memory PLL, flag 1 the memory from the engine PLL. All failures happen before the first
// divider is touched: either the engine does not go idle or the memory controller does not
// acknowledge. Past that point the sequence runs to its end and returns 1.
uint32_t HcuChangeClocks(HcuContext* c, const PllDividers* memoryDividers, const PllDividers* engineDividers,
                         uint32_t flags) {
    if (!(c->ChipCaps & kCapsClockProgramming)) return 0;
    const bool memory = given(memoryDividers), engine = given(engineDividers);
    const bool dual = c->ChipCaps & kCapsDual, ddr = HcuDoubleRateMemory(c);
    // Dynamic clocking off; what it was is put back when the change fails.
    const bool dynamic = c->ChipCaps & kCapsDynamicClocks;
    const uint32_t dynamicWas = dynamic ? HcuReadPll(c, kPllDynamic) : 0;
    const uint32_t dynamic2Was = dynamic ? HcuReadPll(c, kPllDynamic2) : 0;
    const uint32_t engineWas = dynamic ? HcuReadPll(c, pll::kEngineControl) : 0;
    if (dynamic) {
        HcuWritePll(c, kPllDynamic, 0, ~(3u << 16));
        HcuWritePll(c, kPllDynamic2, 0, ~(1u << 27));
        HcuWritePll(c, kPllDynamic, 1u << 10, ~0u);
        HcuWritePll(c, pll::kEngineControl, 1u << 17, ~0u);
    }
    auto restoreDynamic = [&] {
        if (!dynamic) return;
        // Puts back only the bits changed above and leaves the others in these registers as they
        // are now.
        HcuWritePll(c, kPllDynamic, dynamicWas & ((3u << 16) | (1u << 10)), ~((3u << 16) | (1u << 10)));
        HcuWritePll(c, kPllDynamic2, dynamic2Was & (1u << 27), ~(1u << 27));
        HcuWritePll(c, pll::kEngineControl, engineWas & (1u << 17), ~(1u << 17));
    };
    // Engine idle, display requests parked.
    if (!waitFor(c, kRegEngineStatus, 1u << 31, 0)) {
        restoreDynamic();
        return 0;
    }
    const uint32_t saved0 = HcuRegisterRead(c, kRegGeneralControl), saved1 = HcuRegisterRead(c, kRegGeneralControl2);
    HcuRegisterWrite(c, kRegGeneralControl, (saved0 & ~(1u << 16)) | (1u << 26));
    HcuRegisterWrite(c, kRegGeneralControl2, (saved1 & ~(1u << 16)) | (1u << 26));
    // Serves both the failure path and the normal end. The request bit is withdrawn before the
    // display registers return to their saved values, the reverse of the order in which they were
    // set.
    auto undo = [&] {
        if (memory) {
            if (dual) writeMasked(c, kRegDualConfig, ~(1u << 8), 0);
            else writeMasked(c, kRegMemoryConfig, ~(1u << 20), 0);
        }
        HcuRegisterWrite(c, kRegGeneralControl, saved0);
        HcuRegisterWrite(c, kRegGeneralControl2, saved1);
    };
    // Change request, then the controller's acknowledgement.
    if (memory) {
        stallMs(16);
        if (dual) writeMasked(c, kRegDualConfig, ~0u, 1u << 8);
        else writeMasked(c, kRegMemoryConfig, ~0u, 1u << 20);
    }
    // The acknowledgement is awaited even for an engine-only change. This is the last point of
    // failure: clock sources and dividers are still untouched, so undo and restoreDynamic are
    // enough to go back.
    if (!waitFor(c, kRegMemoryStatus, 1u << 2, 1u << 2)) {
        undo();
        restoreDynamic();
        return 0;
    }
    // The new memory clock, its refresh value and speed class.
    const uint32_t m = memory ? clockOf(c, *memoryDividers) : 0;
    if (memory) {
        // The refresh value grows with the clock and is halved for double-rate memory. At 16600,
        // 16600 * 1562 / 640000 rounds to 41, and with 1280000 to 20. Only 8 bits fit the field.
        const uint32_t r = rdiv(uint64_t{m} * 1562, ddr ? 1280000 : 640000) & 0xFF;
        uint32_t speed;
        if (dual) {
            speed = m < 8000 ? 1 : 2;
            writeMasked(c, kRegDualConfig, ~0xFFu, r);
        } else {
            // Clocks from 11000 up are class 3 and those below 8000 class 1; dual chips stop at
            // class 2. So 16600 is class 3 here but class 2 on a dual chip.
            speed = m >= 11000 ? 3 : m < 8000 ? 1 : 2;
            writeMasked(c, kRegMemoryConfig, ~0xFF000000u, r << 24);
        }
        setField(c, kPllClockControl, 2, 2, speed);
        if (dual) setField(c, kPllClockControl, 18, 2, speed);
        HcuWritePll(c, kPllMemoryReset, 0x30003, ~0u);
        if (dual) HcuWritePll(c, kPllMemoryReset2, 0x30003, ~0u);
        stallMs(1);
        HcuWritePll(c, kPllClockControl, dual ? 0x30003 : 0x3, ~0u);
        stallMs(1);
        // The range's sequence words before the PLL changes.
        playClockProgram(c, m, vbios::script::kSequence);
        // Memory post codes cleared, the new memory feedback divider.
        if (flags & 2) setField(c, pll::kEngineControl, 0, 3, 0);
        // Clears the 3-bit source fields at bits 0 and 4, and on dual chips also those at 8 and
        // 12. They stay 0 while the dividers change and are filled again only after the settling
        // stall further down.
        HcuWritePll(c, pll::kMemoryControl, 0, dual ? ~0x7777u : ~0x77u);
        // One PLL register holds all three dividers: the shared reference in bits 0 to 7, memory
        // feedback in 8 to 15 and engine feedback in 16 to 23. Each is written as a separate field
        // so that the other clock's divider survives.
        setField(c, pll::kMemoryEngine, 8, 8, memoryDividers->feedbackDivider);
        if (flags & 2) setField(c, pll::kMemoryEngine, 0, 8, memoryDividers->referenceDivider);
    }
    // The engine's source and feedback divider.
    if (engine) {
        if (flags & 1) HcuWritePll(c, pll::kMemoryControl, 0, dual ? ~0x707u : ~0x7u);
        setField(c, pll::kEngineControl, 0, 3, 0);
        setField(c, pll::kMemoryEngine, 16, 8, engineDividers->feedbackDivider);
        if (flags & 1) setField(c, pll::kMemoryEngine, 0, 8, engineDividers->referenceDivider);
    }
    // With separate PLLs the reference divider still serves both clocks, so it is written only
    // when the two requests agree on it.
    if (memory && engine && !(flags & 3) && memoryDividers->referenceDivider == engineDividers->referenceDivider)
        setField(c, pll::kMemoryEngine, 0, 8, memoryDividers->referenceDivider);
    if (memory || engine) stallMs(1);
    // Memory post codes (halved for double-rate memory), or the engine from the memory PLL.
    if (memory && !(flags & 1)) {
        const uint32_t post = memoryDividers->postDivider;
        // The second field runs at half the post divider for double-rate memory: post 4 gives
        // codes 3 and 2. Post 1 halves to 0, which postCode turns into code 1.
        const uint32_t code = postCode(post), half = postCode(ddr ? post / 2 : post);
        setField(c, pll::kMemoryControl, 0, 3, code);
        setField(c, pll::kMemoryControl, 4, 3, half);
        if (dual) {
            setField(c, pll::kMemoryControl, 8, 3, code);
            setField(c, pll::kMemoryControl, 12, 3, half);
        }
    }
    if (flags & 2) {
        HcuWritePll(c, kPllSource, 0xA, ~0x1u);
        setField(c, pll::kEngineControl, 0, 3, kFromOtherPll);
    }
    // Engine post code, or the memory from the engine PLL.
    if (engine && !(flags & 2)) setField(c, pll::kEngineControl, 0, 3, postCode(engineDividers->postDivider));
    if (flags & 1) {
        // Both callers that use this flag pass no memory dividers, so the memory scripts and the
        // controller reset below do not run for them.
        setField(c, pll::kMemoryControl, 0, 3, kFromOtherPll);
        if (dual) setField(c, pll::kMemoryControl, 8, 3, 0);
        if (!ddr) {
            setField(c, pll::kMemoryControl, 4, 3, kFromOtherPll);
            if (dual) setField(c, pll::kMemoryControl, 12, 3, kFromOtherPll);
        }
    }
    if (memory) {
        // The range's PLL, register and PHY scripts.
        playClockProgram(c, m, vbios::script::kPll);
        playClockProgram(c, m, vbios::script::kRegister);
        playClockProgram(c, m, vbios::script::kPhy);
        // Memory-controller reset.
        for (uint32_t index : {kPllMemoryReset, kPllMemoryReset2}) {
            if (index == kPllMemoryReset2 && !dual) break;
            // Bit 16, set before the PLL change, is dropped here. The next write sets bits 0, 1
            // and 17 but not 16, so it stays clear.
            HcuWritePll(c, index, 0, ~(1u << 16));
            stallMs(1);
            HcuWritePll(c, index, 0x20003, ~0u);
            stallMs(1);
        }
        HcuWritePll(c, kPllClockControl, 0, dual ? ~(1u << 16) : ~1u);
        stallMs(1);
        HcuWritePll(c, kPllClockControl, dual ? 0x30000 : 0x3, ~0u);
        stallMs(1);
        if (dual) {
            for (uint32_t phy : {12u, 14u}) {
                // Saves bits 24 and 25, so the PHY register ends with its own setting after the
                // field has been taken through zero.
                const uint32_t keep = phyRead(c, phy) & (3u << 24);
                phyWrite(c, phy, ~(3u << 24), 0);
                phyWrite(c, phy, ~(3u << 24), keep);
            }
        }
        stallMs(1);
        if (dual) {
            for (uint32_t phy : {12u, 14u}) {
                const uint32_t keep = phyRead(c, phy) & (3u << 24);
                phyWrite(c, phy, ~(3u << 24), 0);
                // The second pass differs from the first by this step: the field goes from 0 to 1
                // before its saved value returns.
                phyWrite(c, phy, ~0u, 1u << 24);
                phyWrite(c, phy, ~(3u << 24), keep);
            }
        }
        // The closing memory-controller sequence.
        playClockProgram(c, m, vbios::script::kFinalSequence);
    }
    // Change request withdrawn, display requests back.
    undo();
    // restoreDynamic is not called on success, so the dynamic clock bits stay as set at the start.
    // HcuSwitchEcodriveState writes the bits of its new state afterwards.
    return 1;
}

// Carries out the request that HcuSetClockInfo stored. The memory clock is read before the change
// because the bandwidth rescale needs the old value.
void HcuApplyRequestedClocks(HcuContext* c) {
    HcuClockState& k = c->clocks;
    if (!k.requested) return;
    const uint32_t before = HcuGetMemoryClock(c, nullptr);
    PllDividers mem{}, eng{};
    const uint32_t a = k.requestedMemory, b = k.requestedEngine;
    bool ran = false, hasMem = false, hasEng = false;
    if (k.relation == 2 || k.relation == 1) {
        // Linked clocks share one PLL, so the request runs only when both values are equal and not
        // zero. The single set of dividers is passed for the clock that owns the PLL.
        if (a == b && a != 0 && HcuClockDividers(c, a, &mem)) {
            ran = HcuChangeClocks(c, k.relation == 2 ? &mem : nullptr, k.relation == 1 ? &mem : nullptr, k.relation);
            hasMem = hasEng = true;
        }
    } else {
        // Independent clocks are judged separately: one the PLL cannot make is left out while the
        // other is still programmed.
        hasMem = a != 0 && HcuClockDividers(c, a, &mem);
        hasEng = b != 0 && HcuClockDividers(c, b, &eng);
        if (hasMem || hasEng) ran = HcuChangeClocks(c, hasMem ? &mem : nullptr, hasEng ? &eng : nullptr, 0);
    }
    // The request is cleared even when the change failed, so it is not tried again on the next
    // call.
    k.requested = k.requestedMemory = k.requestedEngine = 0;
    if (!ran) return;
    RescaleAvailableBandwidth(c, 1, before);
    // Only the clocks actually programmed are recorded.
    if (a && hasMem) k.memory = a;
    if (b && hasEng) k.engine = b;
}

// Works in a fixed order: dividers for all clocks, clock change, voltage pin, dynamic clocking,
// bandwidth, then the records. Selecting the current state returns 1 without touching the
// hardware.
uint32_t HcuSwitchEcodriveState(HcuContext* c, uint32_t index) {
    HcuClockState& k = c->clocks;
    if (!(c->ChipCaps & kCapsStateSwitching) || index < 1 || index > k.count) return 0;
    if (index == k.current) return 1;
    const HcuPowerState& s = k.states[index];
    const uint32_t presentMemory = HcuGetMemoryClock(c, nullptr), presentEngine = HcuGetEngineClock(c, nullptr);
    PllDividers mem{}, eng{};
    bool hasMem = false, hasEng = false;
    uint32_t flags = 0;
    // A clock the PLL cannot make fails the switch: nothing is programmed and
    // the present clocks and state stay recorded.
    if ((s.flags & 0x2) && s.memoryClock == s.engineClock) {
        if (!HcuClockDividers(c, s.memoryClock, &mem)) return 0;
        hasMem = true;
        flags = 2;
    } else if ((s.flags & 0x1) && s.memoryClock == s.engineClock) {
        if (!HcuClockDividers(c, s.engineClock, &eng)) return 0;
        hasEng = true;
        flags = 1;
    } else {
        // Only a clock that differs from the present one is programmed. If neither differs,
        // HcuChangeClocks is skipped and just the pin and the dynamic bits are updated.
        if (s.memoryClock != presentMemory && !(hasMem = HcuClockDividers(c, s.memoryClock, &mem))) return 0;
        if (s.engineClock != presentEngine && !(hasEng = HcuClockDividers(c, s.engineClock, &eng))) return 0;
    }
    if ((hasMem || hasEng) && !HcuChangeClocks(c, hasMem ? &mem : nullptr, hasEng ? &eng : nullptr, flags)) return 0;
    // Voltage GPIO: data register, enable and direction one dword above and below.
    auto gpio = [&](uint32_t reg, uint32_t bit, bool set, bool dataHigh) {
        // `reg` is a dword index and both neighbours are written too, so 0 and the last register
        // are refused.
        if (reg == 0 || reg + 1 >= kHcuRegisterDwords || bit > 31) return;
        const uint32_t m = 1u << bit;
        // The data bit goes first, so the pin already has its level when the enable and direction
        // bits turn on.
        writeMasked(c, reg * 4, ~m, dataHigh ? m : 0);
        writeMasked(c, (reg + 1) * 4, ~m, set ? m : 0);
        writeMasked(c, (reg - 1) * 4, ~m, set ? m : 0);
    };
    if (s.flags & 0x4) {
        // HcuChangeClocks clears these bits only if it ran, so they are cleared here for a switch
        // that leaves both clocks alone.
        if (c->ChipCaps & kCapsDynamicClocks) HcuWritePll(c, kPllDynamic, 0, ~(3u << 16));
        gpio(s.gpioRegister, s.gpioBit, true, (s.flags & 0x8) != 0);
    } else {
        // A state that does not use the pin releases the one remembered in state 1; register 0
        // there means there is none and nothing is written.
        gpio(k.states[1].gpioRegister, k.states[1].gpioBit, false, false);
    }
    if (s.dynamicBits & 1) {
        HcuWritePll(c, kPllDynamic, 1u << 16, ~0u);
        HcuWritePll(c, kPllDynamic2, 1u << 27, ~0u);
        if (s.dynamicBits & 2) HcuWritePll(c, kPllDynamic, 1u << 17, ~0u);
    }
    // Inverted bits again: a set state bit clears the register bit. States from the BIOS table
    // never set bits 2 or 3, so these two writes set both register bits for them.
    HcuWritePll(c, kPllDynamic, (s.dynamicBits & 8) ? 0 : 1u << 10, ~(1u << 10));
    HcuWritePll(c, pll::kEngineControl, (s.dynamicBits & 4) ? 0 : 1u << 17, ~(1u << 17));
    // The load in use stays; what is left of the total follows the new clock.
    RescaleAvailableBandwidth(c, 1, presentMemory);
    k.memory = s.memoryClock;
    k.engine = s.engineClock;
    k.current = index;
    return 1;
}

uint32_t HcuGetClockInfo(HcuContext* c, uint32_t, const void*, void* out) {
    if (c == nullptr || out == nullptr) return 0;
    uint32_t record[20];
    // The first dword is the caller's record size. It is read alone, so a shorter buffer is
    // refused before the full 80 bytes are copied.
    std::memcpy(record, out, sizeof(record[0]));
    if (record[0] < sizeof(record)) return 0;
    std::memcpy(record, out, sizeof(record));
    const HcuClockState& k = c->clocks;
    const uint32_t memory[5] = {k.relation, k.defaultMemory, k.memory, k.maxMemory, k.minMemory};
    const uint32_t engine[4] = {k.defaultEngine, k.engine, k.maxEngine, k.minEngine};
    // Memory values fill dwords 1 to 5 and engine values 10 to 13. The others, including the size,
    // go back as the caller sent them.
    std::memcpy(&record[1], memory, sizeof(memory));
    std::memcpy(&record[10], engine, sizeof(engine));
    std::memcpy(out, record, sizeof(record));
    return 1;
}

// Checks a request and stores it for HcuApplyRequestedClocks; nothing is programmed here. Returns
// 1 when stored, 2 when nothing would change, 3 without clock programming, 4 for a clock out of
// range, 5 when the bandwidth test fails and 6 when the caller's relation differs.
uint32_t HcuSetClockInfo(HcuContext* c, uint32_t, const void* in, void*) {
    if (c == nullptr || in == nullptr) return 0;
    if (!(c->ChipCaps & kCapsClockProgramming)) return 3;
    uint32_t r[4];
    std::memcpy(r, in, sizeof(r));
    HcuClockState& k = c->clocks;
    if (r[1] != k.relation) return 6;
    // Zero means "keep the present clock", and the checks below then use that clock in its place.
    const uint32_t a = r[2] ? r[2] : k.memory, b = r[3] ? r[3] : k.engine;
    if (a == k.memory && b == k.engine) return 2;
    auto inside = [](uint32_t v) { return v >= kLowClock && v <= kHighClock; };
    if (!inside(a) || !inside(b)) return 4;
    if (k.relation != 0 && a != b) return 4;
    if (r[2] && (a < k.minMemory || a >= k.maxMemory)) return 4;
    if (k.relation != 0 && r[3] && (b < k.minEngine || b >= k.maxEngine)) return 4;
    if (!MemoryClockFits(c, a, nullptr, nullptr)) return 5;
    // The raw values are stored, not `a` and `b`, so that a zero still tells
    // HcuApplyRequestedClocks to leave that clock alone.
    k.requestedMemory = r[2];
    k.requestedEngine = r[3];
    k.requested = 1;
    return 1;
}

uint32_t HcuGetEcodriveStates(HcuContext* c, uint32_t, const void*, void* out) {
    auto* t = static_cast<HcuEcodriveTable*>(out);
    if (c == nullptr || t == nullptr) return 0;
    const HcuClockState& k = c->clocks;
    *t = HcuEcodriveTable{};
    t->count = k.count;
    t->current = k.current;
    const HcuPowerState& s1 = k.states[1];
    // Reports state 1 when the present clocks are those of state 1, whatever number is recorded.
    // With linked clocks the memory comparison is enough.
    if (k.count >= 1 && HcuGetMemoryClock(c, nullptr) == s1.memoryClock &&
        (k.relation != 0 || HcuGetEngineClock(c, nullptr) == s1.engineClock))
        t->current = 1;
    for (uint32_t i = 1; i <= k.count && i <= kMaxEcodriveStates; ++i) {
        const HcuPowerState& s = k.states[i];
        HcuEcodriveState& o = t->states[i - 1];
        // Translates the table's flags into the caller's: flags 0x16 become 2 + 4 + 8 = 14. Flag
        // 0x1 takes precedence over 0x2.
        o.kind = ((s.flags & 0x1) ? 1 : (s.flags & 0x2) ? 2 : 0) | ((s.flags & 0x4) ? 4 : 0) |
                 ((s.flags & 0x10) ? 8 : 0) | ((s.flags & 0x80) ? 16 : 0);
        o.memoryClock = s.memoryClock;
        o.engineClock = s.engineClock;
        if (s.flags & 0x10) o.refreshRate = RefreshRateFromCode(s.refreshCode);
    }
    return 1;
}

// Only records the choice; the clocks do not change here. An unknown state and the current one
// both return 8.
uint32_t HcuSetEcodriveState(HcuContext* c, uint32_t, const void* in, void*) {
    if (c == nullptr || in == nullptr) return 0;
    uint32_t index = 0;
    std::memcpy(&index, in, sizeof(index));
    HcuClockState& k = c->clocks;
    if (index == 0 || index > k.count || index == k.current) return 8;
    k.selected = index;
    return 1;
}

// Tests whether a mode fits the memory clock of the given state and selects nothing, despite the
// name. Returns 1 when it fits, 7 when it does not and 8 for an unknown state.
uint32_t HcuSelectEcodriveState(HcuContext* c, uint32_t, const void* in, void* out) {
    if (c == nullptr || in == nullptr) return 0;
    HcuEcodriveQuery q{};
    std::memcpy(&q, in, sizeof(q));
    const HcuClockState& k = c->clocks;
    if (q.state == 0 || q.state > k.count) return 8;
    VslModeRecord mode = q.mode;
    // A panel always runs its native size: the load is the panel's, and the
    // caller gets the panel's BIOS timing.
    if ((q.displayTypes & dtype::kLcd) && c->bios.lcd.present) {
        mode.width = c->bios.lcd.panelWidth;
        mode.height = c->bios.lcd.panelHeight;
        // The timing lookup takes the flags by pointer, so it gets a copy.
        uint32_t flags = q.displayTypes;
        HcuCrtcTiming native{};
        if (out != nullptr && HcuGetBiosModeTiming(c, &mode, &flags, &native))
            *static_cast<VslCrtcTiming*>(out) = HcuTimingToVsl(native);
    }
    return MemoryClockFits(c, k.states[q.state].memoryClock, &mode, nullptr) ? 1 : 7;
}

uint32_t HcuEnableSetEvent(HcuContext* c, uint32_t controller, const void* in, void*) {
    if (c == nullptr || in == nullptr || controller > 1) return 0;
    HcuEventRequest r{};
    std::memcpy(&r, in, sizeof(r));
    HcuClockState& k = c->clocks;
    // Without both the rule and the capability, events 1 and 2 do nothing but still report
    // success.
    const bool hotKeys = (c->rules & kRuleHotKeyOffExclusive) && (c->ChipCaps & kCapsBiosCalls);
    switch (r.event) {
    case 1:
        if (hotKeys) {
            c->hotKeyExclusiveMark = 1;
            writeMasked(c, kRegScratch10, ~0u, kHotKeysOff);
        }
        return 1;
    case 2:
        if (hotKeys) {
            c->hotKeyExclusiveMark = 0;
            // The overlay shares this scratch bit, so it is cleared only when the overlay mark is
            // not set either.
            if (!c->hotKeyOverlayMark) writeMasked(c, kRegScratch10, ~kHotKeysOff, 0);
        }
        return 1;
    case 3: writeMasked(c, kRegScratch10, ~0u, 0x8); return 1;
    case 4: writeMasked(c, kRegScratch10, ~0x8u, 0); return 1;
    case 5:
        if (k.current != 1) {
            const uint32_t old = k.current;
            HcuSwitchEcodriveState(c, 1);
            // HcuSwitchEcodriveState records state 1 when it succeeds, so the old number is
            // written back. The event then continues as event 6 and stores the load mode.
            k.current = old;
        }
        [[fallthrough]];
    case 6: {
        if ((c->ChipFlags & kFlagsDoubleRateFifo) && r.value > 3) return 0;
        const uint32_t before = c->displayLoadMode[controller];
        c->displayLoadMode[controller] = r.value;
        // The FIFO is reprogrammed only when the load mode crosses 2: a change from 1 to 2 does
        // it, one from 2 to 3 does not.
        if ((c->ChipFlags & kFlagsDoubleRateFifo) && (before >= 2) != (r.value >= 2)) HcuProgramDisplayFifo2(c);
        return 1;
    }
    default: return 0;
    }
}

}  // namespace hlxqm
