#include "platform/registry/registry_defaults.h"

#include <cstdio>
#include <string>

#include "platform/core/debuglog.h"
#include "platform/registry/registry.h"
#include "platform/registry/registry_text.h"
#include "platform/setup/setupapi.h"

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

// The driver package's installation: the display driver's service with the
// "drv" text its installation writes alike into the service's Device0 key
// and every adapter instance key (so that the control-panel pages tell this
// driver's displays from others), the six property-sheet pages registered
// with the Display control panel, the default configuration profile, and
// the masks of capability bits whose change needs a restart (the drivers
// read their capability words when they start, so every bit does).
struct PagePackage {
    const char* library;
    const char* clsid;
    const char* description;
};
constexpr PagePackage kPageLibraries[] = {
    {"hlxqadj", "{3F6C21A2-7D44-4E19-A2B7-51C09E3D7710}", "HLX Q display adjustment page"},
    {"hlxqcfg", "{3F6C21A1-7D44-4E19-A2B7-51C09E3D7710}", "HLX Q configuration page"},
    {"hlxqd3d", "{3F6C21A5-7D44-4E19-A2B7-51C09E3D7710}", "HLX Q Direct3D page"},
    {"hlxqevi", "{3F6C21A6-7D44-4E19-A2B7-51C09E3D7710}", "HLX Q extended visuals page"},
    {"hlxqinf", "{3F6C21A0-7D44-4E19-A2B7-51C09E3D7710}", "HLX Q information page"},
    {"hlxqmul", "{3F6C21A3-7D44-4E19-A2B7-51C09E3D7710}", "HLX Q multi-screen page"},
};

void packageInstallation(const MachineConfig& config) {
    const std::string service = "SYSTEM\\CurrentControlSet\\Services\\KVLHLXQ";
    const char* drv = "hlxq";
    RegistrySetString(HKEY_LOCAL_MACHINE, service, "ImagePath", "System32\\DRIVERS\\hlxqm.sys", REG_EXPAND_SZ);
    RegistrySetString(HKEY_LOCAL_MACHINE, service + "\\Device0", "drv", drv);
    for (const auto& d : config.displays) {
        HKEY root;
        std::string path;
        if (!RegistrySplitKernelPath(d.deviceKey, &root, &path)) continue;
        RegistrySetString(root, path, "drv", drv);
        RegistrySetDword(root, path, "RebootFlags", 0xFFFFFFFFu);
        RegistrySetDword(root, path, "RebootFlagsEx", 0xFFFFFFFFu);
    }

    const std::string handlers =
        "Software\\Microsoft\\Windows\\CurrentVersion\\Controls Folder\\Display\\shellex\\PropertySheetHandlers\\";
    for (const PagePackage& page : kPageLibraries) {
        RegistrySetString(HKEY_LOCAL_MACHINE, handlers + page.library, "", page.clsid);
        const std::string clsid = std::string("CLSID\\") + page.clsid;
        RegistrySetString(HKEY_CLASSES_ROOT, clsid, "", page.description);
        RegistrySetString(HKEY_CLASSES_ROOT, clsid + "\\InprocServer32", "", std::string(page.library) + ".dll");
        RegistrySetString(HKEY_CLASSES_ROOT, clsid + "\\InprocServer32", "ThreadingModel", "Apartment");
    }

    const char* profile = "SOFTWARE\\NORVELCO\\HLX Q\\Profiles\\Default";
    for (const char* name : {"Capabilities", "CapabilitiesEx", "Deleteable"})
        RegistrySetDword(HKEY_LOCAL_MACHINE, profile, name, 0);

    // The device nodes: each adapter is a present display-class device of
    // the service, listed in the service's Enum key, with its class key
    // ("Driver") holding the page handlers the installation registered for
    // the display class; and the utility service's root device.
    const std::string enumRoot = "System\\CurrentControlSet\\Enum\\";
    RegistrySetDword(HKEY_LOCAL_MACHINE, service + "\\Enum", "Count", DWORD(config.displays.size()));
    for (size_t i = 0; i < config.displays.size(); ++i) {
        const std::string instance = DisplayInstancePath(i);
        char driver[64];
        std::snprintf(driver, sizeof driver, "%s\\%04zu", kDisplayClassGuid, i);
        const std::string node = enumRoot + instance;
        RegistrySetString(HKEY_LOCAL_MACHINE, node, "Service", "kvlhlxq");
        RegistrySetString(HKEY_LOCAL_MACHINE, node, "Driver", driver);
        RegistrySetString(HKEY_LOCAL_MACHINE, node, "ClassGUID", kDisplayClassGuid);
        RegistrySetString(HKEY_LOCAL_MACHINE, node, "DeviceDesc", config.displays[i].deviceString);
        RegistryCreateKey(HKEY_LOCAL_MACHINE, node + "\\Control");
        RegistrySetString(HKEY_LOCAL_MACHINE, service + "\\Enum", std::to_string(i), instance);
        const std::string classHandlers = std::string("System\\CurrentControlSet\\Control\\Class\\") + driver +
                                          "\\Display\\shellex\\PropertySheetHandlers\\";
        for (const PagePackage& page : kPageLibraries)
            RegistrySetString(HKEY_LOCAL_MACHINE, classHandlers + page.library, "", page.clsid);
    }
    const std::string utility = enumRoot + "ROOT\\LEGACY_HLXQUTIL\\0000";
    RegistrySetString(HKEY_LOCAL_MACHINE, utility, "Service", "HLXQUTIL");
    RegistryCreateKey(HKEY_LOCAL_MACHINE, utility + "\\Control");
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
    packageInstallation,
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
