// The machine's clock for user-mode time: GetTickCount, Sleep and the
// message loops' timers read it. It follows the host's steady clock until a
// test or the main job makes it simulated; from then on it moves only when
// advanced (AdvanceClock) or slept on (Sleep moves it by the time asked), so
// timer-driven behaviour runs at once and the same way every time. A new
// machine (MachineInit) goes back to the host's clock.
#pragma once

#include <cstdint>
#include <functional>

namespace platform {

// Milliseconds since an arbitrary start; never goes back.
uint64_t ClockMilliseconds();
// Switches between the host's clock and the simulated one; the reading
// carries on from where it stands.
void SetClockSimulated(bool simulated);
bool ClockSimulated();
// Moves the simulated clock on (ignored while the host's clock runs) and
// wakes whoever waits on it: message loops with timers, simulated sleepers.
void AdvanceClock(uint64_t milliseconds);

// Called after each advance, outside any clock lock; returns an id.
int AddClockAdvanceHook(std::function<void()> hook);
void RemoveClockAdvanceHook(int id);

}  // namespace platform
