#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "include/registry_pipe.h"
#include "platform/core/win32.h"
#include "platform/kernel/pipe.h"
#include "platform/registry/registry.h"
#include "platform/registry/registry_proxy.h"
#include "platform/testing/test_machine.h"

namespace {

using platform::testing::TestMachine;
using platform::testing::TestProcess;

constexpr char kDriverKey[] = "SYSTEM\\CurrentControlSet\\Control\\Video\\{7D2C3E10-5B1A-4F5E-9C3B-4B564C000001}\\0000";

RegistryPipeMessage ask(uint32_t pid, uint32_t op, HKEY key, const std::string& name = "", uint32_t access = 0) {
    RegistryPipeMessage req{}, reply{};
    req.operation = op;
    req.key = key;
    req.access = access;
    std::memcpy(req.name, name.c_str(), name.size() + 1);
    platform::RegistryProxyServe(req, pid, &reply);
    return reply;
}

// What the service does for whom: only the pages' own keys, only for the
// user's processes, only with handles it gave that same process.
TEST(RegistryProxyService, ServesOnlyThePagesKeys) {
    platform::MachineConfig config = platform::DefaultMachineConfig();
    config.userIsAdmin = false;
    TestMachine machine(config);
    TestProcess user, other;
    const uint32_t pid = user.pid();

    const HKEY vendor = ask(pid, kRegPipeCreateKey, HKEY_LOCAL_MACHINE, "SOFTWARE\\NORVELCO\\HLXQADJUSTMENT", KEY_ALL_ACCESS).key;
    ASSERT_NE(vendor, 0u);
    const HKEY system = ask(pid, kRegPipeOpenKey, HKEY_LOCAL_MACHINE, "System", KEY_ALL_ACCESS).key;
    ASSERT_NE(system, 0u);
    const HKEY theirs = ask(other.pid(), kRegPipeOpenKey, HKEY_LOCAL_MACHINE, "SOFTWARE\\NORVELCO\\HLXQADJUSTMENT",
                            KEY_READ).key;
    ASSERT_NE(theirs, 0u);

    const std::string belowDriverKey = std::string(kDriverKey) + "\\OpenGL";
    const struct {
        const char* what;
        uint32_t pid, op;
        HKEY key;
        const char* name;
        uint32_t result;
    } cases[] = {
        {"create below the vendor key", pid, kRegPipeCreateKey, HKEY_LOCAL_MACHINE, "SOFTWARE\\NORVELCO\\HLX Q\\Profiles\\New", 0},
        {"the vendor key itself", pid, kRegPipeOpenKey, HKEY_LOCAL_MACHINE, "SOFTWARE\\NORVELCO", 5},
        {"another vendor's key", pid, kRegPipeOpenKey, HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft", 5},
        {"a driver key", pid, kRegPipeOpenKey, HKEY_LOCAL_MACHINE, kDriverKey, 0},
        {"below a driver key", pid, kRegPipeCreateKey, HKEY_LOCAL_MACHINE, belowDriverKey.c_str(), 0},
        {"deleting a driver key", pid, kRegPipeDeleteKey, HKEY_LOCAL_MACHINE, kDriverKey, 5},
        {"deleting the services", pid, kRegPipeDeleteKey, HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services", 5},
        {"creating below System", pid, kRegPipeCreateKey, HKEY_LOCAL_MACHINE, "System\\Evil", 5},
        {"a value on the System test key", pid, kRegPipeSetValue, system, "V", 5},
        {"a value on the machine root", pid, kRegPipeSetValue, HKEY_LOCAL_MACHINE, "V", 5},
        {"the user's hive", pid, kRegPipeOpenKey, HKEY_CURRENT_USER, "Software", 5},
        {"a value on a served key", pid, kRegPipeSetValue, vendor, "GammaOnly", 0},
        {"another process's handle", pid, kRegPipeQueryValue, theirs, "GammaOnly", 6},
        {"a handle never given", pid, kRegPipeCloseKey, 0x1234, "", 6},
        {"the system's own process", platform::kSystemPid, kRegPipeOpenKey, HKEY_LOCAL_MACHINE, "SOFTWARE\\NORVELCO\\HLXQADJUSTMENT", 5},
        {"an unknown operation", pid, 10, vendor, "", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ask(c.pid, c.op, c.key, c.name, KEY_ALL_ACCESS).result, c.result);
    }
    EXPECT_TRUE(platform::RegistryGetValue(HKEY_LOCAL_MACHINE, "SOFTWARE\\NORVELCO\\HLXQADJUSTMENT", "GammaOnly"));
    EXPECT_FALSE(platform::RegistryKeyExists(HKEY_LOCAL_MACHINE, "System\\Evil"));

    // Data beyond the field is refused, not cut.
    RegistryPipeMessage req{}, reply{};
    req.operation = kRegPipeSetValue;
    req.key = vendor;
    std::strcpy(req.name, "Big");
    req.type = REG_BINARY;
    req.dataLength = 3000;
    platform::RegistryProxyServe(req, pid, &reply);
    EXPECT_EQ(reply.result, static_cast<uint32_t>(ERROR_INVALID_PARAMETER));

    // A client's keys close when it ends.
    other.end();
    EXPECT_EQ(ask(other.pid(), kRegPipeCloseKey, theirs).result, 5u);
    EXPECT_EQ(ask(pid, kRegPipeCloseKey, vendor).result, 0u);
    EXPECT_EQ(ask(pid, kRegPipeCloseKey, vendor).result, 6u);
}

// Adapters of several drivers beside the default one (this package's, under
// the video class): the other product line's driver under its service key
// and under the video class, this package's under its service key, and a
// third driver's in both layouts. The device map also lists an adapter that
// is no display device, whose service name merely contains this package's.
constexpr char kMixedAdapters[] = R"(
[HKEY_LOCAL_MACHINE\HARDWARE\DEVICEMAP\VIDEO]
"\\Device\\Video1"="\\Registry\\Machine\\System\\CurrentControlSet\\Services\\KVL2MTAG\\Device0"
"\\Device\\Video2"="\\Registry\\Machine\\System\\CurrentControlSet\\Control\\Video\\{5B0E2A40-1C2D-4E3F-8A9B-0C1D2E3F4A5B}\\0001"
"\\Device\\Video3"="\\Registry\\Machine\\System\\CurrentControlSet\\Services\\KVLHLXQ\\Device1"
"\\Device\\Video4"="\\Registry\\Machine\\System\\CurrentControlSet\\Control\\Video\\{0C4F7E21-9A3B-4C5D-8E6F-7A8B9C0D1E2F}\\0000"
"\\Device\\Video5"="\\Registry\\Machine\\System\\CurrentControlSet\\Services\\OTHERVGA\\Device0"
"\\Device\\Video6"="\\Registry\\Machine\\System\\CurrentControlSet\\Services\\KVLHLXQX\\Device0"
[HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Services\KVL2MTAG\Device0]
"drv"="kvl2mtag"
[HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Control\Video\{5B0E2A40-1C2D-4E3F-8A9B-0C1D2E3F4A5B}\0000]
"drv"="KVL2MTAG"
[HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Control\Video\{5B0E2A40-1C2D-4E3F-8A9B-0C1D2E3F4A5B}\0001]
[HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Services\KVLHLXQ\Device1]
[HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Services\OTHERVGA\Device0]
"drv"="othervga"
[HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Control\Video\{0C4F7E21-9A3B-4C5D-8E6F-7A8B9C0D1E2F}\0000]
"drv"="othervga"
[HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Services\KVLHLXQX\Device0]
)";

// Only the driver keys of the pages' two drivers are served, in both
// layouts; another driver's adapter is refused whatever the operation, and
// a client cannot make one look like the pages' own by rewriting a "drv"
// text.
TEST(RegistryProxyService, ServesOnlyThePagesDriversAdapters) {
    platform::MachineConfig config = platform::DefaultMachineConfig();
    config.userIsAdmin = false;
    config.registryText = kMixedAdapters;
    // The display devices of the first six device-map entries: the pages
    // find their adapters' keys through these.
    config.displays.resize(6);
    const char* const deviceKeys[] = {
        "", "Services\\KVL2MTAG\\Device0", "Control\\Video\\{5B0E2A40-1C2D-4E3F-8A9B-0C1D2E3F4A5B}\\0001",
        "Services\\KVLHLXQ\\Device1", "Control\\Video\\{0C4F7E21-9A3B-4C5D-8E6F-7A8B9C0D1E2F}\\0000",
        "Services\\OTHERVGA\\Device0"};
    for (size_t i = 1; i < config.displays.size(); ++i)
        config.displays[i].deviceKey = std::string("\\Registry\\Machine\\System\\CurrentControlSet\\") + deviceKeys[i];
    TestMachine machine(config);
    TestProcess user;
    const uint32_t pid = user.pid();
    const std::string control = "SYSTEM\\CurrentControlSet\\Control\\Video\\";
    const std::string services = "SYSTEM\\CurrentControlSet\\Services\\";

    const std::string served[] = {
        kDriverKey,                                                  // this package's, video class
        services + "KVLHLXQ\\Device1",                                // this package's, service key
        services + "KVL2MTAG\\Device0",                               // the other line's, service key
        control + "{5B0E2A40-1C2D-4E3F-8A9B-0C1D2E3F4A5B}\\0001",     // the other line's, video class
    };
    for (const std::string& key : served) {
        SCOPED_TRACE(key);
        const HKEY k = ask(pid, kRegPipeCreateKey, HKEY_LOCAL_MACHINE, key, KEY_ALL_ACCESS).key;
        ASSERT_NE(k, 0u);
        EXPECT_EQ(ask(pid, kRegPipeCreateKey, k, "OpenGL", KEY_ALL_ACCESS).result, 0u);
        EXPECT_EQ(ask(pid, kRegPipeDeleteKey, k, "OpenGL").result, 0u);
        EXPECT_EQ(ask(pid, kRegPipeDeleteKey, HKEY_LOCAL_MACHINE, key).result, 5u);
        // The texts that tell whose an adapter is stay as installed.
        EXPECT_EQ(ask(pid, kRegPipeSetValue, k, "DRV").result, 5u);
        EXPECT_EQ(ask(pid, kRegPipeDeleteValue, k, "drv").result, 5u);
        EXPECT_EQ(ask(pid, kRegPipeCloseKey, k).result, 0u);
    }
    EXPECT_EQ(platform::RegistryGetString(HKEY_LOCAL_MACHINE, services + "KVL2MTAG\\Device0", "drv"), "kvl2mtag");

    const std::string refused[] = {
        control + "{0C4F7E21-9A3B-4C5D-8E6F-7A8B9C0D1E2F}\\0000",  // a third driver's, video class
        services + "OTHERVGA\\Device0",                             // its service key
        services + "KVLHLXQX\\Device0",                             // in the device map only
        services + "KVL2MTAG",                                      // a service key itself
    };
    const uint32_t ops[] = {kRegPipeOpenKey,    kRegPipeCreateKey,  kRegPipeEnumValue,  kRegPipeSetValue,
                            kRegPipeEnumKey,    kRegPipeQueryValue, kRegPipeDeleteValue, kRegPipeDeleteKey};
    const platform::RegistryCounts before = platform::RegistryCount(HKEY_LOCAL_MACHINE);
    for (const std::string& key : refused) {
        for (const std::string& name : {key, key + "\\OpenGL"})
            for (uint32_t op : ops) {
                SCOPED_TRACE(testing::Message() << name << " op " << op);
                EXPECT_EQ(ask(pid, op, HKEY_LOCAL_MACHINE, name, KEY_ALL_ACCESS).result, 5u);
            }
    }
    const platform::RegistryCounts after = platform::RegistryCount(HKEY_LOCAL_MACHINE);
    EXPECT_EQ(after.keys, before.keys);
    EXPECT_EQ(after.values, before.values);
}

// The running service answers over the pipe, one 4,132-byte reply per
// request, and a request of any other size gets ERROR_INVALID_PARAMETER.
TEST(RegistryProxyService, AnswersOverThePipe) {
    TestMachine machine;
    ASSERT_TRUE(platform::RegistryProxyStart());
    EXPECT_TRUE(platform::RegistryProxyStart());
    RegistryPipeMessage req{}, reply{};
    req.operation = kRegPipeOpenKey;
    req.key = HKEY_LOCAL_MACHINE;
    req.access = KEY_READ;
    std::strcpy(req.name, "System");
    DWORD got = 0;
    ASSERT_TRUE(CallNamedPipeA(kRegistryPipeName, &req, sizeof req, &reply, sizeof reply, &got, NMPWAIT_WAIT_FOREVER));
    EXPECT_EQ(got, sizeof reply);
    EXPECT_EQ(reply.result, 0u);
    EXPECT_NE(reply.key, 0u);

    char shortRequest[8] = {1};
    ASSERT_TRUE(CallNamedPipeA(kRegistryPipeName, shortRequest, sizeof shortRequest, &reply, sizeof reply, &got,
                               NMPWAIT_WAIT_FOREVER));
    EXPECT_EQ(reply.result, static_cast<uint32_t>(ERROR_INVALID_PARAMETER));

    platform::RegistryProxyStop();
    EXPECT_FALSE(platform::RegistryProxyRunning());
    EXPECT_FALSE(CallNamedPipeA(kRegistryPipeName, &req, sizeof req, &reply, sizeof reply, &got, NMPWAIT_WAIT_FOREVER));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

// The package's installation at boot: the service, the same "drv" text in
// the service's Device0 key and every adapter instance key, the six pages
// registered from the Display control panel down to their libraries, the
// default profile and the restart masks.
TEST(RegistryMachine, PackageInstallationRows) {
    platform::MachineConfig config = platform::DefaultMachineConfig();
    config.displays.resize(2);
    TestMachine machine(config);
    const std::string service = "SYSTEM\\CurrentControlSet\\Services\\KVLHLXQ";
    EXPECT_EQ(platform::RegistryGetString(HKEY_LOCAL_MACHINE, service, "ImagePath"), "System32\\DRIVERS\\hlxqm.sys");
    auto drv = platform::RegistryGetString(HKEY_LOCAL_MACHINE, service + "\\Device0", "drv");
    ASSERT_TRUE(drv);
    EXPECT_FALSE(drv->empty());
    for (const auto& d : platform::Machine().displays) {
        SCOPED_TRACE(d.deviceName);
        HKEY root;
        std::string path;
        ASSERT_TRUE(platform::RegistrySplitKernelPath(d.deviceKey, &root, &path));
        EXPECT_EQ(platform::RegistryGetString(root, path, "drv"), *drv);
        EXPECT_TRUE(platform::RegistryGetDword(root, path, "RebootFlags"));
        EXPECT_TRUE(platform::RegistryGetDword(root, path, "RebootFlagsEx"));
    }

    const std::string handlers =
        "Software\\Microsoft\\Windows\\CurrentVersion\\Controls Folder\\Display\\shellex\\PropertySheetHandlers";
    const struct {
        const char* library;
        const char* clsid;
    } pages[] = {
        {"hlxqinf", "{3F6C21A0-7D44-4E19-A2B7-51C09E3D7710}"}, {"hlxqcfg", "{3F6C21A1-7D44-4E19-A2B7-51C09E3D7710}"},
        {"hlxqadj", "{3F6C21A2-7D44-4E19-A2B7-51C09E3D7710}"}, {"hlxqmul", "{3F6C21A3-7D44-4E19-A2B7-51C09E3D7710}"},
        {"hlxqd3d", "{3F6C21A5-7D44-4E19-A2B7-51C09E3D7710}"}, {"hlxqevi", "{3F6C21A6-7D44-4E19-A2B7-51C09E3D7710}"},
    };
    EXPECT_EQ(platform::RegistrySubkeys(HKEY_LOCAL_MACHINE, handlers).size(), std::size(pages));
    for (const auto& p : pages) {
        SCOPED_TRACE(p.library);
        EXPECT_EQ(platform::RegistryGetString(HKEY_LOCAL_MACHINE, handlers + "\\" + p.library, ""), p.clsid);
        EXPECT_EQ(platform::RegistryGetString(HKEY_CLASSES_ROOT, std::string("CLSID\\") + p.clsid + "\\InprocServer32", ""),
                  std::string(p.library) + ".dll");
    }
    const char* profile = "SOFTWARE\\NORVELCO\\HLX Q\\Profiles\\Default";
    for (const char* name : {"Capabilities", "CapabilitiesEx", "Deleteable"})
        EXPECT_EQ(platform::RegistryGetDword(HKEY_LOCAL_MACHINE, profile, name), 0u) << name;
}

}  // namespace
