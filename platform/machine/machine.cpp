#include "platform/machine/machine.h"

#include <algorithm>
#include <cctype>
#include <mutex>

namespace platform {
namespace {

struct State {
    std::mutex lock;
    MachineConfig config;
    bool initialised = false;
    std::vector<MachineInitHook> hooks;
};

State& state() {
    static State* s = new State();
    return *s;
}

void fillDefaults(MachineConfig& c) {
    if (c.displays.empty()) c.displays.push_back(DisplayConfig{});
    LONG x = 0;
    for (size_t i = 0; i < c.displays.size(); ++i) {
        DisplayConfig& d = c.displays[i];
        if (d.deviceName.empty()) d.deviceName = "\\\\.\\DISPLAY" + std::to_string(i + 1);
        if (d.deviceKey.empty())
            d.deviceKey = "\\Registry\\Machine\\System\\CurrentControlSet\\Control\\Video\\"
                          "{7D2C3E10-5B1A-4F5E-9C3B-4B564C000001}\\000" + std::to_string(i);
        (void)x;
    }
    if (std::none_of(c.displays.begin(), c.displays.end(), [](auto& d) { return d.primary; }))
        c.displays[0].primary = true;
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
        hooks = s.hooks;
    }
    for (auto h : hooks) h(s.config);
}

void AddMachineInitHook(MachineInitHook hook) {
    State& s = state();
    std::lock_guard<std::mutex> g(s.lock);
    s.hooks.push_back(hook);
}

}  // namespace platform
