// Mode changes of a display device: the caller's mode checked against the
// display driver's list, then the engine's hand-over from the old PDEV to
// the new one. The machine's display entry follows the mode, so monitors,
// DCs and GetDeviceCaps see the new size and depth.
#include <unordered_map>

#include "platform/core/lasterror.h"
#include "platform/engine/engine_control.h"
#include "platform/machine/machine.h"
#include "platform/user/display.h"
#include "platform/user/display_changes.h"
#include "platform/user/user_internal.h"

namespace platform::user {
namespace {

constexpr DWORD kKnownFlags = CDS_UPDATEREGISTRY | CDS_TEST | CDS_FULLSCREEN;

struct Mode {
    uint32_t bits, width, height, frequency;
    bool operator==(const Mode&) const = default;
};

Mode currentMode(const DisplayConfig& d) {
    return {d.bitsPerPixel, uint32_t(d.rect.right - d.rect.left), uint32_t(d.rect.bottom - d.rect.top), d.frequency};
}

// The mode each display had before its first change (a null mode goes back to it).
std::unordered_map<int, Mode>& registryModes() {
    static auto* m = new std::unordered_map<int, Mode>();
    return *m;
}

// A new machine starts from its own modes.
[[maybe_unused]] const bool kHookInstalled = [] {
    AddMachineInitHook([](const MachineConfig&) { registryModes().clear(); });
    return true;
}();

bool driverLists(uint32_t display, const Mode& m) {
    for (const DEVMODEW& w : engine::DriverModes(display))
        if (Mode{w.dmBitsPerPel, w.dmPelsWidth, w.dmPelsHeight, w.dmDisplayFrequency} == m) return true;
    return false;
}

void setMachineMode(int display, const Mode& m) {
    DisplayConfig& d = MachineMutable().displays[size_t(display)];
    d.bitsPerPixel = m.bits;
    d.rect.right = d.rect.left + LONG(m.width);
    d.rect.bottom = d.rect.top + LONG(m.height);
    d.frequency = m.frequency;
}

}  // namespace
}  // namespace platform::user

using namespace platform;
using namespace platform::user;

extern "C" {

LONG ChangeDisplaySettingsExA(LPCSTR device, DEVMODEA* mode, HWND, DWORD flags, LPVOID) {
    if (flags & ~kKnownFlags) return DISP_CHANGE_BADFLAGS;
    int index = device ? ResolveDisplayName(device) : kScreenName;
    if (index == kScreenName) index = PrimaryDisplay();
    if (index < 0 || index >= int(Machine().displays.size())) return DISP_CHANGE_BADPARAM;
    if (mode && mode->dmSize < offsetof(DEVMODEA, dmICMMethod)) return DISP_CHANGE_BADPARAM;

    const Mode now = currentMode(Machine().displays[size_t(index)]);
    Mode want = now;
    if (mode) {
        if (mode->dmFields & DM_BITSPERPEL) want.bits = mode->dmBitsPerPel;
        if (mode->dmFields & DM_PELSWIDTH) want.width = mode->dmPelsWidth;
        if (mode->dmFields & DM_PELSHEIGHT) want.height = mode->dmPelsHeight;
        if (mode->dmFields & DM_DISPLAYFREQUENCY) want.frequency = mode->dmDisplayFrequency;
    } else {
        auto it = registryModes().find(index);
        if (it == registryModes().end()) return DISP_CHANGE_SUCCESSFUL;
        want = it->second;
    }
    const auto display = uint32_t(index);
    if (!engine::Display(display)) return DISP_CHANGE_FAILED;
    if (!driverLists(display, want)) return DISP_CHANGE_BADMODE;
    if ((flags & CDS_TEST) || want == now) return DISP_CHANGE_SUCCESSFUL;

    DEVMODEW w = engine::DevModeFor(display);
    w.dmBitsPerPel = want.bits;
    w.dmPelsWidth = want.width;
    w.dmPelsHeight = want.height;
    w.dmDisplayFrequency = want.frequency;
    // The machine takes the mode first, so windows hearing of the change
    // see it; a refusal puts the old one back.
    registryModes().try_emplace(index, now);
    setMachineMode(index, want);
    if (!engine::ChangeMode(display, w, true)) {
        setMachineMode(index, now);
        return DISP_CHANGE_FAILED;
    }
    if (!mode) registryModes().erase(index);
    return DISP_CHANGE_SUCCESSFUL;
}

LONG ChangeDisplaySettingsA(DEVMODEA* mode, DWORD flags) {
    return ChangeDisplaySettingsExA(nullptr, mode, 0, flags, nullptr);
}

}  // extern "C"

namespace platform::user {
std::vector<DisplaySettingsCall> DisplaySettingsCalls() { return {}; }
void ClearDisplaySettingsCalls() {}
}  // namespace platform::user
