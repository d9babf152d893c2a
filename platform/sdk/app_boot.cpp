#include "platform/sdk/app_boot.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/core/current.h"
#include "platform/engine/engine_control.h"
#include "platform/kernel/module.h"
#include "platform/machine/config.h"
#include "platform/machine/machine.h"
#include "platform/user/window.h"
#include "platform/videoport/vport.h"

namespace {

constexpr char kConfigVariable[] = "HLX_MACHINE_CONFIG";

bool g_started = false;

void Say(const std::string& line) { std::fprintf(stderr, "hlxapp: %s\n", line.c_str()); }

std::string Hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

// The deliverables are built beside this library, wherever the program itself
// lives, so a program outside the build folder still finds them.
void FindDeliverablesBesideThisLibrary() {
    Dl_info self{};
    if (!dladdr(reinterpret_cast<void*>(&HlxApplicationStart), &self) || !self.dli_fname) return;
    std::string path = self.dli_fname;
    const size_t slash = path.find_last_of('/');
    if (slash != std::string::npos) platform::AddModuleDirectory(path.substr(0, slash));
}

platform::MachineConfig ConfiguredMachine() {
    platform::MachineConfig config = platform::DefaultMachineConfig();
    const char* path = std::getenv(kConfigVariable);
    if (!path || !*path) return config;
    std::string error;
    if (!platform::LoadMachineConfigFile(path, &config, &error)) {
        Say(std::string(kConfigVariable) + ": " + error);
        // Before main(): nothing is up yet that an orderly exit would have to stop.
        _exit(2);
    }
    return config;
}

// As the system starts its drivers before anyone logs on: the miniport on
// the board, then the display driver on every display, in the system process.
// A machine without a working display driver still runs the program; its
// OpenGL calls then say why they find no driver.
void BringUpDrivers() {
    platform::ScopedProcess system(platform::kSystemPid);
    const uint32_t entry = platform::vport::Load("hlxqm");
    if (entry != 0) {
        Say("the miniport hlxqm did not load: DriverEntry answered " + Hex(entry));
        return;
    }
    if (platform::vport::InstanceCount() == 0) {
        const auto& tried = platform::vport::Instances();
        Say("the miniport hlxqm started no adapter on the board \"" + platform::Machine().board + "\"" +
            (tried.empty() ? std::string(" (no display function on the bus)")
                           : " (HwFindAdapter answered " + Hex(tried[0].findStatus) + ")"));
        return;
    }
    if (!platform::engine::LoadDriver("hlxq")) {
        Say("the display driver hlxq did not load (DrvEnableDriver refused or missing)");
        return;
    }
    const size_t displays = platform::Machine().displays.empty() ? 1 : platform::Machine().displays.size();
    for (uint32_t i = 0; i < displays; ++i)
        if (!platform::engine::EnableDisplay(i))
            Say("the display driver did not come up on \\\\.\\DISPLAY" + std::to_string(i + 1));
}

}  // namespace

// The application header declares these records again for C, with the same
// sizes and offsets asserted there; the platform's must not drift from them.
static_assert(sizeof(::WNDCLASSA) == 56 && offsetof(::WNDCLASSA, lpszClassName) == 48);
static_assert(sizeof(::WNDCLASSEXA) == 64 && offsetof(::WNDCLASSEXA, lpszClassName) == 48);

extern "C" void HlxApplicationStart(void) {
    if (g_started) return;
    g_started = true;
    FindDeliverablesBesideThisLibrary();
    platform::MachineInit(ConfiguredMachine());
    BringUpDrivers();
}
