// A system power change as the engine and the video port carry it out for
// one display: the display driver gives up the hardware (DrvAssertMode
// FALSE), the port powers the display children and then the adapter down;
// on the way back the adapter comes first, then the children, and the
// driver takes the hardware again (DrvAssertMode TRUE).
#include "platform/engine/engine_state.h"
#include "platform/videoport/vport.h"

using platform::engine::detail::Log;

namespace platform::engine {

namespace {
constexpr uint32_t kAdapter = 0xFFFFFFFFu;
constexpr uint32_t kPowerOn = 1;
}  // namespace

PowerCycleResult PowerCycle(uint32_t index, uint32_t state) {
    PowerCycleResult r;
    std::lock_guard<std::recursive_mutex> g(detail::DeviceLock(index));
    const DisplayState* d = Display(index);
    auto assertMode = reinterpret_cast<PFN_DrvAssertMode>(Hook(INDEX_DrvAssertMode));
    if (!d || !assertMode) return r;
    r.suspended = assertMode(d->pdev, 0) != 0;
    Log("DrvAssertMode(display %u, FALSE) = %d", index, r.suspended ? 1 : 0);
    // A driver that keeps the hardware keeps the adapter powered.
    if (!r.suspended) return r;
    const std::vector<vport::Child> children = vport::Children(index);
    for (const vport::Child& c : children) r.childrenDown += vport::SetPowerState(index, c.uid, state) == 0;
    r.downStatus = vport::SetPowerState(index, kAdapter, state);
    r.upStatus = vport::SetPowerState(index, kAdapter, kPowerOn);
    for (const vport::Child& c : children) r.childrenUp += vport::SetPowerState(index, c.uid, kPowerOn) == 0;
    r.resumed = assertMode(d->pdev, 1) != 0;
    Log("DrvAssertMode(display %u, TRUE) = %d", index, r.resumed ? 1 : 0);
    return r;
}

}  // namespace platform::engine
