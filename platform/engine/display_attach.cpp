// The engine's part of a display leaving the desktop or joining it again.
// The miniport must know of a detach before the display driver lets the
// hardware go: its reset releases the instance's controller only while the
// detach is pending.
#include "platform/engine/display_attach.h"

#include <mutex>

#include "include/kvl_ioctl.h"
#include "platform/engine/engine.h"
#include "platform/engine/engine_control.h"
#include "platform/engine/engine_state.h"

namespace platform::engine {
namespace {

using platform::engine::detail::kMaxDisplays;

uint32_t switchDualView(uint32_t index, uint32_t word) {
    DWORD returned = 0;
    const DWORD status =
        EngDeviceIoControl(MiniportHandle(index), kvl::IOCTL_VIDEO_SWITCH_DUALVIEW, &word, 4, nullptr, 0, &returned);
    detail::Log("dual-view %s (display %u) = %u", word == kvl::kDualViewAttach ? "attach" : "detach", index, status);
    return status;
}

}  // namespace

bool DetachDisplay(uint32_t index) {
    if (index >= kMaxDisplays) return false;
    std::lock_guard<std::recursive_mutex> g(detail::DeviceLock(index));
    const DisplayState* d = Display(index);
    if (!d) return true;
    switchDualView(index, kvl::kDualViewDetach);
    if (auto assertMode = reinterpret_cast<PFN_DrvAssertMode>(Hook(INDEX_DrvAssertMode))) {
        const int32_t off = assertMode(d->pdev, FALSE);
        detail::Log("DrvAssertMode(display %u, FALSE) = %d", index, off);
        if (!off) return false;
    }
    DisableDisplay(index);
    return true;
}

bool AttachDisplay(uint32_t index) {
    if (index >= kMaxDisplays || !DriverLoaded()) return false;
    std::lock_guard<std::recursive_mutex> g(detail::DeviceLock(index));
    if (Display(index)) return true;
    switchDualView(index, kvl::kDualViewAttach);
    return EnableDisplay(index);
}

}  // namespace platform::engine
