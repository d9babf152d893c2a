/*
 * Checks how a display index is turned into the registry path of its driver key, over simulated
 * machines that stand for different Windows layouts and installed drivers. machineFor builds a
 * machine configuration, a TestMachine puts it in force, and find runs one lookup and gathers the
 * result code, the path and the reported enumeration index. The machine must exist before find is
 * called, because the lookup takes no machine argument and reads the simulated system. Tables of
 * cases then compare all three outcomes, including what is left untouched on failure. The last
 * test checks the parsing of display names by itself.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "pages/common/driver_key.h"
#include "platform/registry/registry.h"
#include "platform/testing/test_machine.h"

namespace {

using pages::DriverKeyFormId;
using pages::FindDriverKey;
using platform::testing::TestMachine;

// Ends in a backslash so that a four-digit instance number can be appended. The capitals of
// CONTROL and VIDEO matter here: the tests compare paths exactly, although the registry texts
// below spell the same key as Control\Video.
constexpr char kGuidKey[] = "SYSTEM\\CurrentControlSet\\CONTROL\\VIDEO\\{7D2C3E10-5B1A-4F5E-9C3B-4B564C000001}\\";
// Put into the ordinal before each lookup. No case expects it as a real index, so finding it
// afterwards means that the lookup did not report one, which a start value of 0 could not show.
constexpr int kUntouched = -99;

// The three installations the lookup must tell apart, each a registry text
// over a two-display machine (display 1 primary).
enum class Layout { Xp, Win2000, OtherDriver };

// XP: the device keys lie under the video class; this package's service and
// both instances carry the same "drv" text (case aside).
constexpr char kXpText[] =
    "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\KVLHLXQ\\Device0]\n"
    "\"drv\"=\"hlxq\"\n"
    "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Video\\{7D2C3E10-5B1A-4F5E-9C3B-4B564C000001}\\0000]\n"
    "\"drv\"=\"HLXQ\"\n"
    "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Video\\{7D2C3E10-5B1A-4F5E-9C3B-4B564C000001}\\0001]\n"
    "\"drv\"=\"hlxq\"\n";
// 2000: the device keys lie under the service's own key.
constexpr char k2000Text[] =
    "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\KVLHLXQ\\Device0]\n"
    "\"drv\"=\"hlxq\"\n"
    "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\KVLHLXQ\\Device1]\n";
// XP, with the other product line's driver on the board.
constexpr char kOtherDriverText[] =
    "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\KVL2MTAG\\Device0]\n"
    "\"drv\"=\"kvl2mtag\"\n"
    "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Video\\{7D2C3E10-5B1A-4F5E-9C3B-4B564C000001}\\0000]\n"
    "\"drv\"=\"kvl2mtag\"\n"
    "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Video\\{7D2C3E10-5B1A-4F5E-9C3B-4B564C000001}\\0001]\n"
    "\"drv\"=\"kvl2mtag\"\n";

// Builds the configuration only; the caller may still change it before handing it to a
// TestMachine. Xp and OtherDriver differ in nothing but the registry text, so a different outcome
// between them comes from the "drv" values and service names.
platform::MachineConfig machineFor(Layout layout, size_t displays = 2) {
    platform::MachineConfig c = platform::DefaultMachineConfig();
    c.displays.resize(displays);
    for (auto& d : c.displays) d.rect = RECT{0, 0, 1024, 768};
    switch (layout) {
        case Layout::Xp: c.registryText = kXpText; break;
        case Layout::OtherDriver: c.registryText = kOtherDriverText; break;
        case Layout::Win2000:
            c.os = platform::OsClass::Win2000;
            // Display i gets the key Device<i> under the service, so display 1 ends in Device1.
            // The text assigned below describes Device0 and Device1 only, which fits the default
            // of two displays.
            for (size_t i = 0; i < displays; ++i)
                c.displays[i].deviceKey =
                    "\\Registry\\Machine\\System\\CurrentControlSet\\Services\\KVLHLXQ\\Device" + std::to_string(i);
            c.registryText = k2000Text;
            break;
    }
    return c;
}

// The three outcomes of one lookup, copied out of the local buffer so that they can be compared
// after find returns.
struct Lookup {
    int result;
    std::string path;
    int ordinal;
};

// Runs one lookup with a full-size buffer. The defaults suit the forms that take no service name
// and the display that is not asked to be non-primary.
Lookup find(DriverKeyFormId form, int index, const char* service = nullptr, int nonPrimary = 0) {
    char path[pages::kDriverKeyPathSize];
    // The filler makes sure that an empty path in the result was written by the lookup and not
    // left over from a zeroed buffer. The string returned below is read up to the first zero, so
    // FindDriverKey has to terminate the buffer on failure too.
    std::memset(path, 'x', sizeof path);
    int ordinal = kUntouched;
    int r = FindDriverKey(form, index, path, sizeof path, service, nonPrimary, &ordinal);
    return {r, path, ordinal};
}

// One row: the layout, the arguments of find, and the outcome. The result code has no field of its
// own, since it follows from whether a path is expected.
struct Case {
    Layout layout;
    DriverKeyFormId form;
    int displayIndex;
    const char* service;
    int nonPrimary;
    const char* path;  // "" when nothing is found
    int ordinal;
};

// Kept at namespace scope because the case table stores their c_str() pointers, which are valid
// only as long as the strings live.
const std::string kXp0 = std::string(kGuidKey) + "0000";
const std::string kXp1 = std::string(kGuidKey) + "0001";

// One table over both layouts and every form: the filters, -1, the reported
// enumeration index (also when the key then belongs to another service), and
// the result path with the device's own instance.
TEST(FindDriverKey, EveryFormOnEveryLayout) {
    // The expected spelling is DEVICE0 although machineFor writes Device0, and the comparison
    // minds case, so this pins the spelling the lookup returns. Both strings must outlive the
    // table that points into them.
    const std::string win0 = "SYSTEM\\CurrentControlSet\\Services\\KVLHLXQ\\DEVICE0";
    const std::string win1 = "SYSTEM\\CurrentControlSet\\Services\\KVLHLXQ\\DEVICE1";
    // Display 1 is primary, so Config with index 1 finds nothing until nonPrimary is 1. Index -1
    // leaves the choice to the filters: with nonPrimary 1 it skips instance 0000 and gives 0001.
    // In the OtherDriver rows, Adjust fails with an empty path yet reports index 1, while a form
    // that reports no index leaves kUntouched.
    const Case cases[] = {
        {Layout::Xp, DriverKeyFormId::Config, 0, "KVLHLXQ", 0, kXp0.c_str(), kUntouched},
        {Layout::Xp, DriverKeyFormId::Config, 1, "KVLHLXQ", 0, "", kUntouched},
        {Layout::Xp, DriverKeyFormId::Config, 1, "KVLHLXQ", 1, kXp1.c_str(), kUntouched},
        {Layout::Xp, DriverKeyFormId::Config, 0, "KVLHLXQ", 1, "", kUntouched},
        {Layout::Xp, DriverKeyFormId::Config, -1, "KVLHLXQ", 1, kXp1.c_str(), kUntouched},
        {Layout::Xp, DriverKeyFormId::Config, 0, "KVL2MTAG", 0, "", kUntouched},
        {Layout::Xp, DriverKeyFormId::Primary, 0, nullptr, 0, kXp0.c_str(), kUntouched},
        {Layout::Xp, DriverKeyFormId::Primary, 1, nullptr, 0, "", kUntouched},
        {Layout::Xp, DriverKeyFormId::Direct3D, 1, nullptr, 0, kXp1.c_str(), kUntouched},
        {Layout::Xp, DriverKeyFormId::Direct3D, 2, nullptr, 0, "", kUntouched},
        {Layout::Xp, DriverKeyFormId::Adjust, 1, nullptr, 0, kXp1.c_str(), 1},
        {Layout::Xp, DriverKeyFormId::Adjust, 2, nullptr, 0, "", kUntouched},
        {Layout::Xp, DriverKeyFormId::MultiScreen, 1, nullptr, 0, kXp1.c_str(), 1},
        {Layout::Xp, DriverKeyFormId::Tools, -1, nullptr, 0, kXp0.c_str(), kUntouched},
        {Layout::Win2000, DriverKeyFormId::Config, 0, "KVLHLXQ", 0, win0.c_str(), kUntouched},
        {Layout::Win2000, DriverKeyFormId::Config, 1, "KVLHLXQ", 1, win1.c_str(), kUntouched},
        {Layout::Win2000, DriverKeyFormId::Config, 0, "KVL2MTAG", 0, "", kUntouched},
        {Layout::Win2000, DriverKeyFormId::Direct3D, 1, nullptr, 0, win1.c_str(), kUntouched},
        {Layout::Win2000, DriverKeyFormId::MultiScreen, 0, nullptr, 0, win0.c_str(), 0},
        {Layout::Win2000, DriverKeyFormId::Tools, -1, nullptr, 0, win0.c_str(), kUntouched},
        {Layout::OtherDriver, DriverKeyFormId::Config, 0, "KVL2MTAG", 0, kXp0.c_str(), kUntouched},
        {Layout::OtherDriver, DriverKeyFormId::Config, 0, "KVLHLXQ", 0, "", kUntouched},
        {Layout::OtherDriver, DriverKeyFormId::Direct3D, 0, nullptr, 0, "", kUntouched},
        {Layout::OtherDriver, DriverKeyFormId::Adjust, 1, nullptr, 0, "", 1},
        {Layout::OtherDriver, DriverKeyFormId::Tools, -1, nullptr, 0, "", kUntouched},
    };
    // One machine serves all rows of its layout, and it is gone before the next layout's machine
    // is built. Rows may therefore stand in any order in the table.
    for (Layout layout : {Layout::Xp, Layout::Win2000, Layout::OtherDriver}) {
        TestMachine machine(machineFor(layout));
        for (const Case& c : cases) {
            if (c.layout != layout) continue;
            SCOPED_TRACE(testing::Message() << "layout " << static_cast<int>(layout) << " form "
                                            << static_cast<int>(c.form) << " display " << c.displayIndex << " "
                                            << (c.service ? c.service : "") << " nonPrimary " << c.nonPrimary);
            Lookup l = find(c.form, c.displayIndex, c.service, c.nonPrimary);
            // A non-empty expected path means result 1 and an empty one means 0, so a row cannot
            // ask for a path together with a failure.
            EXPECT_EQ(l.result, *c.path ? 1 : 0);
            EXPECT_EQ(l.path, c.path);
            EXPECT_EQ(l.ordinal, c.ordinal);
        }
    }
}

// Display names are matched whole: \\.\DISPLAY1 never takes the key of
// \\.\DISPLAY12 enumerated before it, and \\.\DISPLAY10 is display 10.
TEST(FindDriverKey, DisplayNamesMatchWhole) {
    // The display index follows the number in the name, while the instance and the ordinal follow
    // the place in the enumeration. DISPLAY12 stands first here, so index 11 leads to instance
    // 0000 and ordinal 0.
    platform::MachineConfig c = machineFor(Layout::Xp, 3);
    c.displays[0].deviceName = "\\\\.\\DISPLAY12";
    c.displays[1].deviceName = "\\\\.\\DISPLAY1";
    c.displays[2].deviceName = "\\\\.\\display10";
    // Drops the layout's text, which describes instances 0000 and 0001 only, while this test
    // expects a path for 0002 as well.
    c.registryText.clear();
    TestMachine machine(c);
    // Index 1 would be DISPLAY2, which is not on this machine. A search by prefix or substring
    // would instead go wrong at index 0, where DISPLAY12 comes before DISPLAY1.
    const struct {
        int displayIndex;
        std::string path;
        int ordinal;
    } cases[] = {
        {0, std::string(kGuidKey) + "0001", 1},
        {9, std::string(kGuidKey) + "0002", 2},
        {11, std::string(kGuidKey) + "0000", 0},
        {1, "", kUntouched},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.displayIndex);
        Lookup l = find(DriverKeyFormId::Adjust, k.displayIndex);
        EXPECT_EQ(l.path, k.path);
        EXPECT_EQ(l.ordinal, k.ordinal);
    }
}

// The XP layout's service test: instance 0000's "drv" against the service's
// Device0 "drv", compared without regard to case. A text that is absent or
// empty names no driver and matches nothing, even another empty one.
TEST(FindDriverKey, ServiceTextDecidesTheXpLayout) {
    // This and the next two strings are section headers. Each is followed by one "drv" line from
    // the case, and in registry text the form "drv"=- removes the value.
    const std::string service = "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\KVLHLXQ\\Device0]\n";
    const std::string first =
        "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Video\\{7D2C3E10-5B1A-4F5E-9C3B-4B564C000001}\\0000]"
        "\n";
    const std::string own =
        "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Video\\{7D2C3E10-5B1A-4F5E-9C3B-4B564C000001}\\0001]"
        "\n";
    // The lookup is for display 1, yet instance 0000 decides. The first row succeeds with display
    // 1's own "drv" removed, and the fifth fails although display 1's own "drv" matches the
    // service.
    const struct {
        const char* what;
        const char* serviceDrv;
        const char* firstDrv;
        const char* ownDrv;
        bool found;
    } cases[] = {
        {"equal but for case", "\"drv\"=\"Hlxq\"", "\"drv\"=\"hLXQ\"", "\"drv\"=-", true},
        {"both absent", "\"drv\"=-", "\"drv\"=-", "\"drv\"=-", false},
        {"both empty", "\"drv\"=\"\"", "\"drv\"=\"\"", "\"drv\"=\"\"", false},
        {"service absent, instance empty", "\"drv\"=-", "\"drv\"=\"\"", "\"drv\"=\"\"", false},
        {"instance 0000 absent, own instance set", "\"drv\"=\"hlxq\"", "\"drv\"=-", "\"drv\"=\"hlxq\"", false},
        {"different drivers", "\"drv\"=\"hlxq\"", "\"drv\"=\"kvl2mtag\"", "\"drv\"=\"hlxq\"", false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        platform::MachineConfig c = machineFor(Layout::Xp);
        c.registryText = service + k.serviceDrv + "\n" + first + k.firstDrv + "\n" + own + k.ownDrv + "\n";
        TestMachine machine(c);
        Lookup l = find(DriverKeyFormId::Direct3D, 1);
        EXPECT_EQ(l.result, k.found ? 1 : 0);
        // On success the path is that of the display asked for, instance 0001, and not that of
        // instance 0000 whose text was compared.
        EXPECT_EQ(l.path, k.found ? kXp1 : "");
    }
}

// The multi-screen form looks at enumeration indexes 0-9 only.
TEST(FindDriverKey, MultiScreenFormStopsAfterTenDevices) {
    // Eleven displays give enumeration indexes 0 to 10, one more than the form looks at.
    platform::MachineConfig c = machineFor(Layout::Xp, 11);
    for (auto& d : c.displays) d.rect = RECT{0, 0, 640, 480};
    c.registryText.clear();
    TestMachine machine(c);
    EXPECT_EQ(find(DriverKeyFormId::MultiScreen, 9).ordinal, 9);
    Lookup eleventh = find(DriverKeyFormId::MultiScreen, 10);
    EXPECT_EQ(eleventh.result, 0);
    EXPECT_EQ(eleventh.ordinal, kUntouched);
    // The Adjust form reaches the eleventh device on the same machine, which shows that the limit
    // belongs to the multi-screen form and not to the enumeration.
    EXPECT_EQ(find(DriverKeyFormId::Adjust, 10).ordinal, 10);
}

// No device map, an ordinal below -1, a buffer too small for the path, a
// missing service name: 0 and an empty path, never a partial one.
TEST(FindDriverKey, BadInputGivesNothing) {
    TestMachine machine(machineFor(Layout::Xp));
    // -2 is also what DisplayOrdinalOf returns for a name it cannot read, so passing such a result
    // on must find nothing, unlike -1, which matches a device.
    EXPECT_EQ(find(DriverKeyFormId::Direct3D, -2).result, 0);
    // Config needs a service name, so both null and an empty text fail for display 0, which
    // succeeds in the table above when the name is given.
    EXPECT_EQ(find(DriverKeyFormId::Config, 0, nullptr).result, 0);
    EXPECT_EQ(find(DriverKeyFormId::Config, 0, "").result, 0);
    // The full path for display 0 has 82 characters and a zero, far more than 20 bytes. The
    // ordinal argument is left out here, so the call also runs with its default.
    char small[20];
    EXPECT_EQ(FindDriverKey(DriverKeyFormId::Direct3D, 0, small, sizeof small), 0);
    EXPECT_STREQ(small, "");
    // This has to come last: once the device map is gone, the lookups above would fail for this
    // reason and prove nothing about their own input.
    platform::RegistryDeleteTree(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\VIDEO");
    EXPECT_EQ(find(DriverKeyFormId::Direct3D, 0).result, 0);
}

// The result is the number less one, so DISPLAY1 gives 0. Zero, a missing number, trailing text
// and a number too large for an int all give -2, which keeps them apart from -1, an index the
// lookup accepts.
TEST(DisplayOrdinal, WholeNumberAfterDisplay) {
    const struct {
        const char* name;
        int ordinal;
    } cases[] = {
        {"\\\\.\\DISPLAY1", 0},   {"\\\\.\\DISPLAY2", 1},       {"\\\\.\\DISPLAY10", 9},
        {"\\\\.\\display12", 11}, {"\\\\.\\DISPLAY", -2},       {"\\\\.\\DISPLAY0", -2},
        {"\\\\.\\DISPLAY1x", -2}, {"\\\\.\\DISPLAY99999999999", -2}, {nullptr, -2},
        {"", -2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name ? c.name : "null");
        EXPECT_EQ(pages::DisplayOrdinalOf(c.name), c.ordinal);
    }
}

}  // namespace
