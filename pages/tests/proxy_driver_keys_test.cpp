// The registry-proxy service against the pages' own driver-key lookup: on
// each machine every key the lookup gives, in any form, for any display and
// either service, is one the service works on, and keys the lookup cannot
// give are refused.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "include/registry_pipe.h"
#include "pages/common/driver_key.h"
#include "platform/registry/registry_proxy.h"
#include "platform/testing/test_machine.h"

namespace {

using platform::testing::TestMachine;
using platform::testing::TestProcess;

// Display rows name their device keys in this long form, while the expected keys are written
// relative to HKLM with kHklmSet in front. The same tail, such as kClass plus "0000", can follow
// either prefix.
constexpr char kMachine[] = "\\Registry\\Machine\\System\\CurrentControlSet\\";
constexpr char kClass[] = "Control\\Video\\{7D2C3E10-5B1A-4F5E-9C3B-4B564C000001}\\";
constexpr char kOtherClass[] = "Control\\Video\\{0C4F7E21-9A3B-4C5D-8E6F-7A8B9C0D1E2F}\\";
// A std::string, unlike the char arrays above, so that it can stand first in a chain of + with
// them. Where kMachine leads, the next part is wrapped in std::string for the same reason.
const std::string kHklmSet = "SYSTEM\\CurrentControlSet\\";

struct Display {
    std::string name;  // empty: \\.\DISPLAY<position>
    std::string key;   // empty: the default instance key
    bool primary;
};

// One machine to build and what to expect of it. An empty displays list keeps the displays of the
// default configuration; a filled one replaces them.
struct MachineRow {
    const char* what;
    bool win2000;
    std::vector<Display> displays;
    std::string registryText;
    // Compared with the size of a std::set of path texts, so a key found by several lookups counts
    // once, but two spellings of one key would count twice.
    size_t keysGiven;                  // distinct keys the lookup gives there
    // Each is tried twice: opened by itself, and as the parent of a new OpenGL subkey. Both must
    // be refused.
    std::vector<std::string> foreign;  // keys below HKLM it never gives
};

// The path goes into the header with single backslashes, while backslashes inside quoted values in
// the rows are doubled, as registry text files need. Each value line in `values` must bring its
// own line end, since sections are simply joined one after another.
std::string section(const std::string& path, const std::string& values = "") {
    return "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\" + path + "]\n" + values;
}

// Each row pairs a setup with its count. In "the 2000 layout", for example, three displays are
// listed, two on KVLHLXQ and one on OTHERVGA, so 2 keys are given; the OTHERVGA key and the
// unlisted KVLHLXQ Device2 must be refused.
std::vector<MachineRow> machines() {
    // A text of 1000 characters under a value name that other rows fill with a few letters. The
    // row using it puts it under both the service key and the class key, and expects 0 keys.
    const std::string longText = "\"drv\"=\"" + std::string(1000, 'q') + "\"\n";
    return {
        {"the default machine", false, {}, "", 1,
         {kHklmSet + "Services\\KVLHLXQ\\Device0", kHklmSet + kClass + "0001", kHklmSet + "Services\\KVL2MTAG"}},
        {"a device map a registry section changed", false,
         {{"", "", true}, {"", "", false}},
         "[HKEY_LOCAL_MACHINE\\HARDWARE\\DEVICEMAP\\VIDEO]\n"
         "\"\\\\Device\\\\Video1\"=\"\\\\Registry\\\\Machine\\\\System\\\\CurrentControlSet\\\\Services\\\\KVLHLXQ\\\\Device1\"\n"
         "\"\\\\Device\\\\Video2\"=\"\\\\Registry\\\\Machine\\\\System\\\\CurrentControlSet\\\\Services\\\\KVL2MTAG\\\\Device0\"\n" +
             section("Services\\KVL2MTAG\\Device0", "\"drv\"=\"kvl2mtag\"\n"),
         2, {kHklmSet + "Services\\KVLHLXQ\\Device1", kHklmSet + "Services\\KVL2MTAG\\Device0"}},
        {"a device map that lost its first adapter", false, {{"", "", true}},
         "[HKEY_LOCAL_MACHINE\\HARDWARE\\DEVICEMAP\\VIDEO]\n\"\\\\Device\\\\Video0\"=-\n", 1, {}},
        {"a foreign adapter beside the package's", false,
         {{"", "", true}, {"", kMachine + std::string(kOtherClass) + "0000", false}},
         section(std::string(kOtherClass) + "0000", "\"drv\"=\"othervga\"\n"), 1,
         {kHklmSet + kOtherClass + "0000"}},
        {"the other line's adapter", false,
         {{"", kMachine + std::string(kOtherClass) + "0001", true}, {"", kMachine + std::string(kClass) + "0000", false}},
         section("Services\\KVL2MTAG\\Device0", "\"drv\"=\"KVL2mtag\"\n") +
             section(std::string(kOtherClass) + "0000", "\"drv\"=\"kvl2MTAG\"\n"),
         2, {kHklmSet + kOtherClass + "0000"}},
        {"the 2000 layout", true,
         {{"", kMachine + std::string("Services\\KVLHLXQ\\Device0"), true},
          {"", kMachine + std::string("Services\\KVLHLXQ\\Device1"), false},
          {"", kMachine + std::string("Services\\OTHERVGA\\Device0"), false}},
         "", 2, {kHklmSet + "Services\\OTHERVGA\\Device0", kHklmSet + "Services\\KVLHLXQ\\Device2"}},
        {"service names inside other texts", false,
         {{"", kMachine + std::string("Services\\XKVLHLXQ\\Device0"), true},
          {"", kMachine + std::string("Services\\KVLHLXQX\\Device0"), false},
          {"", "\\Registry\\Machine\\Software\\OEMKVL2MTAG\\Device0", false},
          {"", "System\\CurrentControlSet\\Services\\KVLHLXQ\\Device3", false},
          {"", "\\Registry\\User\\KVLHLXQ\\Device4", false},
          {"", kMachine + std::string("Services\\KVLHLXQ"), false}},
         "", 6,
         {kHklmSet + "Services\\XKVLHLXQ\\Device0", "SOFTWARE\\OEMKVL2MTAG\\Device0", kHklmSet + "Services\\OTHERVGA"}},
        {"class keys of odd shapes", false,
         {{"", kMachine + std::string("Control\\Video\\0000"), true},
          {"", kMachine + std::string(kClass) + "0002\\", false},
          {"", kMachine + std::string(kOtherClass) + "0001", false}},
         section("Control\\Video\\0000", "\"drv\"=\"hlxq\"\n") +
             section(std::string(kClass) + "00000", "\"drv\"=\"hlxq\"\n") +
             section(std::string(kOtherClass) + "0000", "\"drv\"=hex:68,6c,78,71,00,41\n"),
         3, {kHklmSet + kClass + "0000", kHklmSet + "Control\\Video"}},
        {"texts of other types", false, {{"", "", true}},
         section("Services\\KVLHLXQ\\Device0", "\"drv\"=hex:68,6c,78,71,00\n") +
             section(std::string(kClass) + "0000", "\"drv\"=multi:\"HLXQ\"\n"),
         1, {}},
        {"texts longer than the pages read", false, {{"", "", true}},
         section("Services\\KVLHLXQ\\Device0", longText) + section(std::string(kClass) + "0000", longText), 0,
         {kHklmSet + kClass + "0000"}},
        {"names the pages cannot ask for", false,
         {{"\\\\.\\DISPLAY0", kMachine + std::string(kClass) + "0005", true},
          {"\\\\.\\DISPLAY01", kMachine + std::string(kClass) + "0006", false},
          {"\\\\.\\DISPLAY2", kMachine + std::string(kClass) + "0007", false},
          {"\\\\.\\display2", kMachine + std::string(kClass) + "0008", false},
          {"\\\\.\\DISPLAY2", kMachine + std::string(kClass) + "0009", true},
          {"\\\\.\\DISPLAY2X", kMachine + std::string(kClass) + "0004", false}},
         section(std::string(kClass) + "0000", "\"drv\"=\"hlxq\"\n"), 2,
         {kHklmSet + kClass + "0005", kHklmSet + kClass + "0006", kHklmSet + kClass + "0008",
          kHklmSet + kClass + "0004"}},
    };
}

// Starts from the default machine and changes what the row states, so a row needs to spell out
// just its differences.
platform::MachineConfig configFor(const MachineRow& row) {
    platform::MachineConfig c = platform::DefaultMachineConfig();
    // A user without administrator rights is the one for whom the pages switch to the service, so
    // each row is tried as that user.
    c.userIsAdmin = false;
    if (row.win2000) c.os = platform::OsClass::Win2000;
    // Cleared before the row's displays are added: an unnamed display takes its name from its
    // position, and default displays left in front would shift it.
    if (!row.displays.empty()) c.displays.clear();
    for (const Display& d : row.displays) {
        platform::DisplayConfig display;
        display.deviceName = d.name;
        display.deviceKey = d.key;
        display.primary = d.primary;
        c.displays.push_back(display);
    }
    c.registryText = row.registryText;
    return c;
}

// Every key the lookup gives on the current machine: each form, each display
// ordinal (and "all"), both services and both filters.
std::set<std::string> keysTheLookupGives(int displays) {
    // Many combinations lead to the same key; the set folds them into one entry.
    std::set<std::string> keys;
    // The indexes run from -1 to one past the display count, so ordinals with no display behind
    // them are asked for too. With two displays that is -1 to 3: five indexes, two services and
    // two filters, or 20 lookups for each form. A form numbered above Tools would not be covered.
    for (int form = 0; form <= static_cast<int>(pages::DriverKeyFormId::Tools); ++form)
        for (int index = -1; index <= displays + 1; ++index)
            for (const char* service : {"KVLHLXQ", "KVL2MTAG"})
                for (int nonPrimary : {0, 1}) {
                    char path[pages::kDriverKeyPathSize];
                    int ordinal = 0;
                    // The path is read only after a nonzero answer; the buffer is not initialised
                    // before the call.
                    if (pages::FindDriverKey(static_cast<pages::DriverKeyFormId>(form), index, path, sizeof path,
                                             service, nonPrimary, &ordinal))
                        keys.insert(path);
                }
    return keys;
}

// Hands one request straight to the service's function, with no pipe between, on behalf of process
// `pid`. Returns the service's result code: 0 for success, 5 for access denied.
uint32_t ask(uint32_t pid, uint32_t op, HKEY key, const std::string& name, RegistryPipeMessage* out = nullptr) {
    // Zeroed, so fields that are not set below go out as 0. A set-value request therefore carries
    // type 0 and no data.
    RegistryPipeMessage req{}, reply{};
    req.operation = op;
    req.key = key;
    req.access = KEY_ALL_ACCESS;
    // Copies the terminator too and checks no length, so the name and its zero must fit the
    // message's name field.
    std::memcpy(req.name, name.c_str(), name.size() + 1);
    platform::RegistryProxyServe(req, pid, &reply);
    if (out) *out = reply;
    return reply.result;
}

TEST(RegistryProxyDriverKeys, ServesExactlyTheKeysTheLookupGives) {
    for (const MachineRow& row : machines()) {
        SCOPED_TRACE(row.what);
        // A new machine for each row, so keys created while testing one row cannot affect the
        // next. The lookup below runs against this machine and must come after it.
        TestMachine machine(configFor(row));
        TestProcess user;
        const uint32_t pid = user.pid();
        const std::set<std::string> given = keysTheLookupGives(static_cast<int>(row.displays.size()));
        // Without this count, a lookup that found nothing would leave the loop below empty and the
        // row would pass untested.
        EXPECT_EQ(given.size(), row.keysGiven);
        for (const std::string& key : given) {
            SCOPED_TRACE(key);
            RegistryPipeMessage reply;
            // Creating instead of opening also works for a key that does not exist yet. The
            // reply's handle is what the next requests go through.
            if (ask(pid, kRegPipeCreateKey, HKEY_LOCAL_MACHINE, key, &reply) != 0) {
                ADD_FAILURE() << "the service refuses a key the lookup gives";
                continue;
            }
            // Below a served key the user may create a subkey, set a value and delete the subkey
            // again, in that order, since the delete needs the subkey to exist.
            EXPECT_EQ(ask(pid, kRegPipeCreateKey, reply.key, "OpenGL"), 0u);
            EXPECT_EQ(ask(pid, kRegPipeSetValue, reply.key, "Capabilities"), 0u);
            EXPECT_EQ(ask(pid, kRegPipeDeleteKey, reply.key, "OpenGL"), 0u);
            // The driver key itself must survive: deleting it by name is refused, although it was
            // just opened with full access.
            EXPECT_EQ(ask(pid, kRegPipeDeleteKey, HKEY_LOCAL_MACHINE, key), 5u);
            EXPECT_EQ(ask(pid, kRegPipeCloseKey, reply.key, ""), 0u);
        }
        for (const std::string& key : row.foreign) {
            SCOPED_TRACE(key);
            EXPECT_EQ(ask(pid, kRegPipeOpenKey, HKEY_LOCAL_MACHINE, key), 5u);
            // The refusal must reach below the key as well. OpenGL is the same subkey that was
            // allowed under a served key above.
            EXPECT_EQ(ask(pid, kRegPipeCreateKey, HKEY_LOCAL_MACHINE, key + "\\OpenGL"), 5u);
        }
    }
}

}  // namespace
