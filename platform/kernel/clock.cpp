/*
 * Keeps one process-wide clock that reads either the host's steady clock plus an offset or a
 * counter moved by AdvanceClock. Readings and changes go through the one lock in ClockState. A
 * switch or an advance changes the state under that lock, releases it, and then runs the
 * registered hooks, which may therefore call back into the clock.
 */
#include "platform/kernel/clock.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/machine/machine.h"

namespace platform {
namespace {

struct ClockState {
    std::mutex lock;
    bool simulated = false;
    // While simulated: the reading. While on the host: the host reading's offset,
    // so that switching back and forth never makes time go back.
    uint64_t simulatedNow = 0;
    int64_t hostOffset = 0;
    std::vector<std::pair<int, std::function<void()>>> hooks;
    int nextHook = 1;
};

ClockState& clock() {
    static auto* c = new ClockState();
    return *c;
}

uint64_t hostMilliseconds() {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

uint64_t nowLocked(const ClockState& c) {
    return c.simulated ? c.simulatedNow : static_cast<uint64_t>(int64_t(hostMilliseconds()) + c.hostOffset);
}

// Works on a copy taken under the lock, since a hook that reads the clock or removes itself would
// deadlock on the non-recursive mutex. A hook removed while a round is running may thus still be
// called once in it.
void runHooks() {
    std::vector<std::function<void()>> hooks;
    {
        std::lock_guard<std::mutex> g(clock().lock);
        for (auto& [id, hook] : clock().hooks) hooks.push_back(hook);
    }
    for (auto& hook : hooks) hook();
}

// A new machine keeps time with the host again.
[[maybe_unused]] const bool kHookInstalled = [] {
    AddMachineInitHook([](const MachineConfig&) { SetClockSimulated(false); });
    return true;
}();

}  // namespace

uint64_t ClockMilliseconds() {
    std::lock_guard<std::mutex> g(clock().lock);
    return nowLocked(clock());
}

void SetClockSimulated(bool simulated) {
    {
        std::lock_guard<std::mutex> g(clock().lock);
        ClockState& c = clock();
        if (c.simulated == simulated) return;
        // Read before the mode changes, so the reading carries over. Leaving a simulated 6000 with
        // the host at 1200 sets the offset to 4800, and the next reading is 1200 + 4800 = 6000.
        const uint64_t now = nowLocked(c);
        c.simulated = simulated;
        if (simulated)
            c.simulatedNow = now;
        else
            c.hostOffset = int64_t(now) - int64_t(hostMilliseconds());
    }
    runHooks();
}

bool ClockSimulated() {
    std::lock_guard<std::mutex> g(clock().lock);
    return clock().simulated;
}

void AdvanceClock(uint64_t milliseconds) {
    {
        std::lock_guard<std::mutex> g(clock().lock);
        if (!clock().simulated) return;
        clock().simulatedNow += milliseconds;
    }
    runHooks();
}

int AddClockAdvanceHook(std::function<void()> hook) {
    std::lock_guard<std::mutex> g(clock().lock);
    const int id = clock().nextHook++;
    clock().hooks.emplace_back(id, std::move(hook));
    return id;
}

void RemoveClockAdvanceHook(int id) {
    std::lock_guard<std::mutex> g(clock().lock);
    std::erase_if(clock().hooks, [id](const auto& h) { return h.first == id; });
}

}  // namespace platform
