// The memory and engine clocks: their limits, requests for new clocks, the
// Ecodrive power states, and the one change sequence every clock change goes
// through (display parked, memory/engine PLL reprogrammed, the BIOS
// memory-controller scripts for the new memory clock replayed).
#pragma once

#include <cstdint>

#include "miniport/hcu/hcu.h"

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

// The change sequence's limit on each wait for the chip (simulated time).
constexpr uint32_t kHcuClockWaitMicroseconds = 100000;

}  // namespace hlxqm
