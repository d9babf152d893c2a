// The memory and engine clocks: their limits, requests for new clocks, the
// Ecodrive power states, and the one change sequence every clock change goes
// through (display parked, memory/engine PLL reprogrammed, the BIOS
// memory-controller scripts for the new memory clock replayed).
#pragma once

#include <cstdint>

#include "miniport/hcu/hcu.h"
#include "miniport/hcu/pll.h"

namespace hlxqm {

// Enable steps: the limits (after the family step) and the Ecodrive table
// (`full` 0: the short set-up that only records the present state).
void HcuReadClockLimits(HcuContext* c);
void HcuSetUpEcodrive(HcuContext* c, uint32_t full);
// Whether `SetClockInfo` has anything to offer on this adapter.
uint32_t HcuClockProgrammingOffered(const HcuContext* c);

// Dividers for a memory or engine clock (10 kHz units); 0 when no post
// divider brings it inside the memory PLL's range.
uint32_t HcuClockDividers(HcuContext* c, uint32_t clock, PllDividers* out);
// The change sequence; `memory`/`engine` null or zero for a PLL left alone;
// flags 1: memory clock from the engine PLL, 2: engine clock from the memory
// PLL. 0 when the memory controller did not acknowledge the change in time
// (the old clocks stay), else 1.
uint32_t HcuChangeClocks(HcuContext* c, const PllDividers* memory, const PllDividers* engine, uint32_t flags);
uint32_t HcuSwitchEcodriveState(HcuContext* c, uint32_t index);
void HcuApplyRequestedClocks(HcuContext* c);

// Slots (context, controller, in, out).
// out: 20 words, the first the record size (at least 80).
uint32_t HcuGetClockInfo(HcuContext* c, uint32_t controller, const void* in, void* out);
// in: {size, clock-source relation, memory clock, engine clock}.
uint32_t HcuSetClockInfo(HcuContext* c, uint32_t controller, const void* in, void* out);
// out HcuEcodriveTable.
uint32_t HcuGetEcodriveStates(HcuContext* c, uint32_t controller, const void* in, void* out);
// in: the state index (u32).
uint32_t HcuSetEcodriveState(HcuContext* c, uint32_t controller, const void* in, void* out);
// in HcuEcodriveQuery; out VslCrtcTiming.
uint32_t HcuSelectEcodriveState(HcuContext* c, uint32_t controller, const void* in, void* out);
// in HcuEventRequest.
uint32_t HcuEnableSetEvent(HcuContext* c, uint32_t controller, const void* in, void* out);

// Dynamic clock gating after a mode set: off (`state` null; only chips with
// ChipCaps 0x800000 have the gating bits), or on with the dynamic-clock bits
// of `state` (1: PLL 0x35 bit 16 and PLL 0x34 bit 27, 2: PLL 0x35 bit 17,
// 8: PLL 0x35 bit 10 clear, 4: PLL 0x0D bit 17 clear).
inline void HcuSetDynamicClocking(HcuContext* c, const HcuPowerState* state) {
    constexpr uint32_t kDynamic = 0x35, kDynamic2 = 0x34;
    if (state == nullptr) {
        if (!(c->ChipCaps & 0x800000)) return;
        HcuWritePll(c, kDynamic, 0, ~(3u << 16));
        HcuWritePll(c, kDynamic2, 0, ~(1u << 27));
        HcuWritePll(c, kDynamic, 1u << 10, ~0u);
        HcuWritePll(c, pll::kEngineControl, 1u << 17, ~0u);
        return;
    }
    if (state->dynamicBits & 1) {
        HcuWritePll(c, kDynamic, 1u << 16, ~0u);
        HcuWritePll(c, kDynamic2, 1u << 27, ~0u);
        if (state->dynamicBits & 2) HcuWritePll(c, kDynamic, 1u << 17, ~0u);
    }
    HcuWritePll(c, kDynamic, (state->dynamicBits & 8) ? 0 : 1u << 10, ~(1u << 10));
    HcuWritePll(c, pll::kEngineControl, (state->dynamicBits & 4) ? 0 : 1u << 17, ~(1u << 17));
}

// The change sequence's limit on each wait for the chip (simulated time).
constexpr uint32_t kHcuClockWaitMicroseconds = 100000;

}  // namespace hlxqm
