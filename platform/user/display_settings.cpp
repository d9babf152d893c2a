// Mode changes of a display device: the caller's mode checked against the
// display driver's list, then the engine's hand-over from the old PDEV to
// the new one. The machine's display entry follows the mode, so monitors,
// DCs and GetDeviceCaps see the new size and depth. Beside the mode, a
// display has a place on the desktop, may be detached from it, may be the
// primary one, and has registry settings (display_changes.h).
#include <algorithm>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "platform/core/lasterror.h"
#include "platform/engine/display_attach.h"
#include "platform/engine/engine_control.h"
#include "platform/machine/machine.h"
#include "platform/user/display.h"
#include "platform/user/display_changes.h"
#include "platform/user/user_internal.h"

namespace platform::user {
namespace {

// 0x40 has no name; callers pass it along with others and it changes nothing.
constexpr DWORD kUnnamedFlag = 0x00000040;
constexpr DWORD kKnownFlags = CDS_UPDATEREGISTRY | CDS_TEST | CDS_FULLSCREEN | CDS_GLOBAL | CDS_SET_PRIMARY |
                              kUnnamedFlag | CDS_NORESET | CDS_RESET;

struct Mode {
    uint32_t bits, width, height, frequency;
    bool operator==(const Mode&) const = default;
};

// Everything a display's settings say: the mode, the place, whether it is
// on the desktop and whether it is the primary display.
struct Settings {
    Mode mode{};
    POINT position{};
    bool attached = true;
    bool primary = false;
};

Mode currentMode(const DisplayConfig& d) {
    return {d.bitsPerPixel, uint32_t(d.rect.right - d.rect.left), uint32_t(d.rect.bottom - d.rect.top), d.frequency};
}

Settings currentSettings(const DisplayConfig& d) {
    return {currentMode(d), POINT{d.rect.left, d.rect.top}, d.attached, d.primary};
}

struct SettingsState {
    std::recursive_mutex lock;
    // The registry settings of each display that has been asked about or
    // changed; the others' are the settings they booted with.
    std::unordered_map<int, Settings> registry;
    std::vector<DisplaySettingsCall> calls;
};

SettingsState& settings() {
    static auto* s = new SettingsState();
    return *s;
}

// A new machine starts from its own settings and an empty log.
[[maybe_unused]] const bool kHookInstalled = [] {
    AddMachineInitHook([](const MachineConfig&) {
        std::lock_guard<std::recursive_mutex> g(settings().lock);
        settings().registry.clear();
        settings().calls.clear();
    });
    return true;
}();

Settings& registryLocked(int display) {
    auto [it, fresh] = settings().registry.try_emplace(display);
    if (fresh) it->second = currentSettings(Machine().displays[size_t(display)]);
    return it->second;
}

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
    d.work.right = std::min(d.work.right, d.rect.right);
    d.work.bottom = std::min(d.work.bottom, d.rect.bottom);
    d.frequency = m.frequency;
}

void moveRect(RECT& r, LONG dx, LONG dy) {
    r.left += dx;
    r.right += dx;
    r.top += dy;
    r.bottom += dy;
}

// Puts a display at `to`; its work area moves with it.
void placeDisplay(int display, POINT to) {
    DisplayConfig& d = MachineMutable().displays[size_t(display)];
    const LONG dx = to.x - d.rect.left, dy = to.y - d.rect.top;
    moveRect(d.rect, dx, dy);
    moveRect(d.work, dx, dy);
}

// Makes a display the primary one: the task bar (the part of the old
// primary's height outside its work area) moves to it, and the desktop's
// origin with it, so every display shifts by the new primary's place.
void makePrimary(int display) {
    auto& displays = MachineMutable().displays;
    LONG taskBar = 0;
    for (DisplayConfig& d : displays)
        if (d.primary) {
            taskBar = std::max<LONG>(0, d.rect.bottom - d.work.bottom);
            d.work = d.rect;
            d.primary = false;
        }
    DisplayConfig& chosen = displays[size_t(display)];
    chosen.primary = true;
    chosen.work = chosen.rect;
    chosen.work.bottom = std::max(chosen.work.top, chosen.work.bottom - taskBar);
    const LONG dx = -chosen.rect.left, dy = -chosen.rect.top;
    for (DisplayConfig& d : displays) {
        moveRect(d.rect, dx, dy);
        moveRect(d.work, dx, dy);
    }
}

// Brings a display to `want`: the mode through the engine's hand-over, then
// the place, the desktop and the primary role.
LONG applySettings(int index, const Settings& want) {
    const auto display = uint32_t(index);
    const DisplayConfig& d = Machine().displays[size_t(index)];
    const Mode now = currentMode(d);
    // A display leaving the desktop lets its driver and miniport instance go,
    // so the controller it held is free for the others; one coming back is
    // brought up again in its registry mode.
    if (!want.attached && d.attached && !engine::DetachDisplay(display)) return DISP_CHANGE_FAILED;
    if (want.attached && !d.attached && !engine::Display(display) && engine::DriverLoaded()) {
        setMachineMode(index, want.mode);
        if (!engine::AttachDisplay(display)) {
            setMachineMode(index, now);
            return DISP_CHANGE_FAILED;
        }
    } else if (want.attached && want.mode != now) {
        if (!engine::Display(display)) return DISP_CHANGE_FAILED;
        DEVMODEW w = engine::DevModeFor(display);
        w.dmBitsPerPel = want.mode.bits;
        w.dmPelsWidth = want.mode.width;
        w.dmPelsHeight = want.mode.height;
        w.dmDisplayFrequency = want.mode.frequency;
        // The machine takes the mode first, so windows hearing of the change
        // see it; a refusal puts the old one back.
        setMachineMode(index, want.mode);
        if (!engine::ChangeMode(display, w, true)) {
            setMachineMode(index, now);
            return DISP_CHANGE_FAILED;
        }
    }
    const Settings before = currentSettings(Machine().displays[size_t(index)]);
    if (want.attached) placeDisplay(index, want.position);
    MachineMutable().displays[size_t(index)].attached = want.attached;
    if (want.primary && !before.primary) makePrimary(index);
    const Settings after = currentSettings(Machine().displays[size_t(index)]);
    if (after.position.x != before.position.x || after.position.y != before.position.y ||
        after.attached != before.attached || after.primary != before.primary)
        RegionsChanged();
    return DISP_CHANGE_SUCCESSFUL;
}

// A call with neither device nor mode: every display takes its registry settings.
LONG applyRegistry() {
    std::vector<std::pair<int, Settings>> wanted;
    {
        std::lock_guard<std::recursive_mutex> g(settings().lock);
        for (const auto& entry : settings().registry) wanted.push_back(entry);
    }
    // The primary first, so the others are placed on its desktop.
    std::stable_sort(wanted.begin(), wanted.end(), [](const auto& a, const auto& b) {
        return a.second.primary > b.second.primary || (a.second.primary == b.second.primary && a.first < b.first);
    });
    LONG result = DISP_CHANGE_SUCCESSFUL;
    for (const auto& [index, want] : wanted) {
        if (want.attached && !driverLists(uint32_t(index), want.mode)) {
            result = DISP_CHANGE_BADMODE;
            continue;
        }
        const LONG r = applySettings(index, want);
        if (r != DISP_CHANGE_SUCCESSFUL) result = r;
    }
    return result;
}

LONG changeSettings(LPCSTR device, const DEVMODEA* mode, DWORD flags) {
    if (flags & ~kKnownFlags) return DISP_CHANGE_BADFLAGS;
    if ((flags & CDS_NORESET) && !(flags & CDS_UPDATEREGISTRY)) return DISP_CHANGE_BADFLAGS;
    if (!device && !mode && !(flags & (CDS_UPDATEREGISTRY | CDS_TEST))) return applyRegistry();
    int index = device ? ResolveDisplayName(device) : kScreenName;
    if (index == kScreenName) index = PrimaryDisplay();
    if (index < 0 || index >= int(Machine().displays.size())) return DISP_CHANGE_BADPARAM;
    if (mode && mode->dmSize < offsetof(DEVMODEA, dmICMMethod)) return DISP_CHANGE_BADPARAM;

    std::lock_guard<std::recursive_mutex> g(settings().lock);
    const DisplayConfig& d = Machine().displays[size_t(index)];
    const Settings stored = registryLocked(index);
    // A detached display starts from its registry settings: asking for its
    // place alone puts it back on the desktop in its last mode.
    Settings want = mode ? (d.attached ? currentSettings(d) : stored) : stored;
    if (mode) {
        const DWORD f = mode->dmFields;
        if (f & DM_BITSPERPEL) want.mode.bits = mode->dmBitsPerPel;
        if (f & DM_PELSWIDTH) want.mode.width = mode->dmPelsWidth;
        if (f & DM_PELSHEIGHT) want.mode.height = mode->dmPelsHeight;
        if (f & DM_DISPLAYFREQUENCY) want.mode.frequency = mode->dmDisplayFrequency;
        if (f & DM_POSITION) want.position = mode->dmPosition;
        // A width and height of 0 take the display off the desktop; it keeps
        // its last mode for when it comes back.
        const bool detach = (f & DM_PELSWIDTH) && (f & DM_PELSHEIGHT) && !mode->dmPelsWidth && !mode->dmPelsHeight;
        want.attached = !detach;
        if (detach) want.mode = stored.mode.width ? stored.mode : currentMode(d);
    }
    if (flags & CDS_SET_PRIMARY) want.primary = true;
    if (!want.attached && want.primary) return DISP_CHANGE_BADPARAM;
    // A detached display has no PDEV until it comes back.
    const bool comesBack = !d.attached && engine::DriverLoaded();
    if (want.attached && !engine::Display(uint32_t(index)) && !comesBack) return DISP_CHANGE_FAILED;
    if (want.attached && !driverLists(uint32_t(index), want.mode)) return DISP_CHANGE_BADMODE;
    if (flags & CDS_TEST) return DISP_CHANGE_SUCCESSFUL;
    if (flags & CDS_UPDATEREGISTRY) {
        // A new primary takes the desktop's origin: every display's
        // registered place shifts with it, and it is the only primary.
        if (want.primary && !stored.primary) {
            const POINT origin = want.position;
            for (int i = 0; i < int(Machine().displays.size()); ++i) {
                Settings& other = registryLocked(i);
                other.primary = false;
                other.position.x -= origin.x;
                other.position.y -= origin.y;
            }
            want.position = POINT{0, 0};
        }
        registryLocked(index) = want;
    }
    if (flags & CDS_NORESET) return DISP_CHANGE_SUCCESSFUL;
    return applySettings(index, want);
}

}  // namespace

bool RegistrySettingsOf(int display, DEVMODEA* mode) {
    if (display < 0 || display >= int(Machine().displays.size())) return false;
    std::lock_guard<std::recursive_mutex> g(settings().lock);
    const Settings s = registryLocked(display);
    mode->dmFields = DM_POSITION | DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT | DM_DISPLAYFLAGS | DM_DISPLAYFREQUENCY;
    mode->dmPosition = s.position;
    mode->dmBitsPerPel = s.mode.bits;
    mode->dmPelsWidth = s.mode.width;
    mode->dmPelsHeight = s.mode.height;
    mode->dmDisplayFrequency = s.mode.frequency;
    return true;
}

std::vector<DisplaySettingsCall> DisplaySettingsCalls() {
    std::lock_guard<std::recursive_mutex> g(settings().lock);
    return settings().calls;
}

void ClearDisplaySettingsCalls() {
    std::lock_guard<std::recursive_mutex> g(settings().lock);
    settings().calls.clear();
}

}  // namespace platform::user

using namespace platform;
using namespace platform::user;

extern "C" {

LONG ChangeDisplaySettingsExA(LPCSTR device, DEVMODEA* mode, HWND, DWORD flags, LPVOID) {
    DisplaySettingsCall call;
    call.device = device ? device : "";
    call.flags = flags;
    if (mode) {
        call.hasMode = true;
        std::memcpy(&call.mode, mode, std::min<size_t>(mode->dmSize, sizeof(DEVMODEA)));
    }
    call.result = changeSettings(device, mode, flags);
    std::lock_guard<std::recursive_mutex> g(settings().lock);
    settings().calls.push_back(call);
    return call.result;
}

LONG ChangeDisplaySettingsA(DEVMODEA* mode, DWORD flags) {
    return ChangeDisplaySettingsExA(nullptr, mode, 0, flags, nullptr);
}

}  // extern "C"
