/*
 * Holds the one machine configuration of the program and completes whatever a caller left blank.
 * MachineInit stores a configuration, fills its gaps, rebuilds the registry and then runs the
 * hooks; Machine hands out the stored one and builds the default on first use. Both routes use the
 * same filling step, which supplies a display, a primary, device names and work areas.
 */
#include "platform/machine/machine.h"

#include <algorithm>
#include <cctype>
#include <mutex>

#include "platform/registry/registry_defaults.h"

namespace platform {
namespace {

struct State {
    std::mutex lock;
    MachineConfig config;
    bool initialised = false;
    std::vector<MachineInitHook> hooks;
};

// Allocated once and never freed, so static initialisers in other files may call in early and code
// running at exit still finds it.
State& state() {
    static State* s = new State();
    return *s;
}

constexpr LONG kTaskBarHeight = 30;

// The comparisons are strict, so rectangles sharing only an edge (0..1280 and 1280..2560) do not
// overlap.
bool overlaps(const RECT& a, const RECT& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

void offsetRect(RECT& r, LONG dx, LONG dy) {
    r.left += dx;
    r.right += dx;
    r.top += dy;
    r.bottom += dy;
}

// A display left at the origin on top of an earlier one goes to the right of
// the rightmost earlier display; its work area moves with it.
void placeSideBySide(std::vector<DisplayConfig>& displays) {
    for (size_t i = 1; i < displays.size(); ++i) {
        DisplayConfig& d = displays[i];
        if (d.rect.left != 0 || d.rect.top != 0) continue;
        bool covered = false;
        LONG right = 0;
        for (size_t j = 0; j < i; ++j) {
            covered |= overlaps(d.rect, displays[j].rect);
            right = std::max(right, displays[j].rect.right);
        }
        if (!covered) continue;
        // Earlier displays have already been moved, so three default displays start at 0, 1280 and
        // 2560.
        offsetRect(d.rect, right, 0);
        if (d.work.right > d.work.left) offsetRect(d.work, right, 0);
    }
}

// Placement must precede the work areas, which are derived from the final rectangles. A second run
// over a completed configuration changes nothing.
void fillDefaults(MachineConfig& c) {
    if (c.displays.empty()) c.displays.push_back(DisplayConfig{});
    if (std::none_of(c.displays.begin(), c.displays.end(), [](auto& d) { return d.primary; }))
        c.displays[0].primary = true;
    placeSideBySide(c.displays);
    for (size_t i = 0; i < c.displays.size(); ++i) {
        DisplayConfig& d = c.displays[i];
        if (d.deviceName.empty()) d.deviceName = "\\\\.\\DISPLAY" + std::to_string(i + 1);
        if (d.deviceKey.empty())
            d.deviceKey = "\\Registry\\Machine\\System\\CurrentControlSet\\Control\\Video\\"
                          "{7D2C3E10-5B1A-4F5E-9C3B-4B564C000001}\\000" + std::to_string(i);
        if (d.work.right <= d.work.left || d.work.bottom <= d.work.top) {
            d.work = d.rect;
            // A 1280x1024 primary gets a work area 994 high; the max keeps a display under 30
            // pixels from ending above its top.
            if (d.primary) d.work.bottom = std::max(d.work.top, d.work.bottom - kTaskBarHeight);
        }
    }
}

}  // namespace

const char* OsClassName(OsClass os) {
    switch (os) {
        case OsClass::Win95: return "Windows 95";
        case OsClass::Win98: return "Windows 98";
        case OsClass::WinMe: return "Windows Me";
        case OsClass::NT4: return "Windows NT 4.0";
        case OsClass::Win2000: return "Windows 2000";
        case OsClass::WinXP: return "Windows XP";
    }
    return "?";
}

bool ParseOsClass(const std::string& text, OsClass* out) {
    std::string t;
    for (char ch : text) t += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    static const struct { const char* name; OsClass os; } kRows[] = {
        {"95", OsClass::Win95}, {"98", OsClass::Win98}, {"me", OsClass::WinMe},
        {"nt4", OsClass::NT4},  {"2000", OsClass::Win2000}, {"xp", OsClass::WinXP},
    };
    for (auto& r : kRows)
        if (t == r.name) {
            *out = r.os;
            return true;
        }
    return false;
}

// Windows 95 and NT 4.0 both report 4.0, so platformId is what tells them apart.
OsVersion OsVersionOf(OsClass os) {
    static const struct {
        OsClass os;
        OsVersion version;
    } kRows[] = {
        {OsClass::Win95, {4, 0, 950, 1}},    {OsClass::Win98, {4, 10, 1998, 1}},
        {OsClass::WinMe, {4, 90, 3000, 1}},  {OsClass::NT4, {4, 0, 1381, 2}},
        {OsClass::Win2000, {5, 0, 2195, 2}}, {OsClass::WinXP, {5, 1, 2600, 2}},
    };
    for (const auto& r : kRows)
        if (r.os == os) return r.version;
    return {5, 1, 2600, 2};
}

MachineConfig DefaultMachineConfig() {
    MachineConfig c;
    fillDefaults(c);
    return c;
}

const MachineConfig& Machine() {
    State& s = state();
    std::lock_guard<std::mutex> g(s.lock);
    if (!s.initialised) {
        s.config = DefaultMachineConfig();
        s.initialised = true;
    }
    return s.config;
}

MachineConfig& MachineMutable() {
    // Called for its side effect of building the default. Edits through the returned reference run
    // neither fillDefaults nor the hooks.
    Machine();
    return state().config;
}

void MachineInit(const MachineConfig& config) {
    State& s = state();
    std::vector<MachineInitHook> hooks;
    {
        std::lock_guard<std::mutex> g(s.lock);
        s.config = config;
        fillDefaults(s.config);
        s.initialised = true;
        // The hooks run from a copy after the lock is released, because a hook that calls Machine
        // would otherwise block on this non-recursive mutex.
        hooks = s.hooks;
    }
    // The registry first: the other stand-ins' hooks may read it.
    RegistryRebuild(s.config);
    for (auto h : hooks) h(s.config);
}

void AddMachineInitHook(MachineInitHook hook) {
    State& s = state();
    std::lock_guard<std::mutex> g(s.lock);
    s.hooks.push_back(hook);
}

}  // namespace platform
