#include "platform/registry/registry_defaults.h"

#include <string>

#include "platform/core/debuglog.h"
#include "platform/registry/registry.h"
#include "platform/registry/registry_text.h"

namespace platform {
namespace {

// The skeleton every Windows installation has, and the version key that
// installers and drivers read.
void baseHives(const MachineConfig& config) {
    for (const char* path : {"HARDWARE\\DESCRIPTION\\System", "SOFTWARE\\Classes",
                             "SYSTEM\\CurrentControlSet\\Control\\Video", "SYSTEM\\CurrentControlSet\\Services"})
        RegistryCreateKey(HKEY_LOCAL_MACHINE, path);
    RegistryCreateKey(HKEY_CURRENT_USER, "Software");
    RegistryCreateKey(HKEY_USERS, ".DEFAULT");

    const OsVersion v = OsVersionOf(config.os);
    const bool nt = v.platformId == 2;
    const std::string key = nt ? "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion"
                               : "SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
    RegistrySetString(HKEY_LOCAL_MACHINE, key, "ProductName", OsClassName(config.os));
    RegistrySetString(HKEY_LOCAL_MACHINE, key, "CurrentVersion",
                      std::to_string(v.major) + "." + std::to_string(v.minor));
    RegistrySetString(HKEY_LOCAL_MACHINE, key, "CurrentBuildNumber", std::to_string(v.build));
    if (nt && config.servicePack)
        RegistrySetString(HKEY_LOCAL_MACHINE, key, "CSDVersion", "Service Pack " + std::to_string(config.servicePack));
    RegistrySetString(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Control\\ComputerName\\ComputerName",
                      "ComputerName", config.computerName);
}

// The video port publishes one "\Device\Video<i>" per adapter instance,
// naming its device key, and the highest number in use.
void videoDeviceMap(const MachineConfig& config) {
    const char* map = "HARDWARE\\DEVICEMAP\\VIDEO";
    RegistryCreateKey(HKEY_LOCAL_MACHINE, map);
    for (size_t i = 0; i < config.displays.size(); ++i)
        RegistrySetString(HKEY_LOCAL_MACHINE, map, "\\Device\\Video" + std::to_string(i), config.displays[i].deviceKey);
    if (!config.displays.empty())
        RegistrySetDword(HKEY_LOCAL_MACHINE, map, "MaxObjectNumber", static_cast<DWORD>(config.displays.size() - 1));
}

void videoDeviceKeys(const MachineConfig& config) {
    for (const auto& d : config.displays) {
        HKEY root;
        std::string path;
        if (!RegistrySplitKernelPath(d.deviceKey, &root, &path)) {
            OutputDebugStringA(("registry: device key outside the registry: " + d.deviceKey + "\n").c_str());
            continue;
        }
        RegistrySetString(root, path, "Device Description", d.deviceString);
    }
}

// The system OpenGL library finds a display's OpenGL driver by the name the
// display driver gives it: the installed package registers its driver under
// the display driver's workstation name "KVLHLXWS"; "hlxqgl" is the name the
// OpenGL tests' recording escape service answers.
void openGLDrivers(const MachineConfig&) {
    for (const char* name : {"hlxqgl", "KVLHLXWS"})
        RegistrySetString(HKEY_LOCAL_MACHINE,
                          std::string("SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\OpenGLDrivers\\") + name,
                          "Dll", "hlxqgl");
}

// The machine's choice of the timestamp interrupt, written where the
// miniport reads its options: each adapter's device key.
void timestampInterrupt(const MachineConfig& config) {
    if (!config.timestampInterrupt) return;
    for (const auto& d : config.displays) {
        HKEY root;
        std::string path;
        if (RegistrySplitKernelPath(d.deviceKey, &root, &path))
            RegistrySetDword(root, path, "DisablePK3TSInterrupt", 0);
    }
}

// The software road: the OpenGL driver's fast-paths-off value in every
// display device's OpenGL\Private key, where the driver reads its options.
void openGLRoad(const MachineConfig& config) {
    if (config.openGl != OpenGlRoad::Software) return;
    for (const auto& d : config.displays) {
        HKEY root;
        std::string path;
        if (RegistrySplitKernelPath(d.deviceKey, &root, &path))
            RegistrySetDword(root, path + "\\OpenGL\\Private", "Fp8Off3Hw", 1);
    }
}

// One row per group of boot-time keys; a group the system does not write yet
// has no row.
constexpr RegistryDefaultsFn kDefaults[] = {
    baseHives,
    videoDeviceMap,
    videoDeviceKeys,
    openGLDrivers,
    timestampInterrupt,
    openGLRoad,
};

}  // namespace

void RegistryRebuild(const MachineConfig& config) {
    RegistryClear();
    for (RegistryDefaultsFn fn : kDefaults) fn(config);
    std::string error;
    if (!ApplyRegistryText(config.registryText, "registry text", &error))
        OutputDebugStringA(("registry: " + error + "\n").c_str());
}

}  // namespace platform
