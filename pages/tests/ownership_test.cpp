// Whether the shell's display belongs to this driver, in the three forms the
// framework offers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "pages/common/framework.h"
#include "pages/tests/test_library.h"
#include "platform/testing/test_machine.h"

namespace {

using pages::Library;

// Ends in a backslash so that a four-digit instance number can be appended directly, as the last
// test does with "0000".
constexpr char kVideoKey[] = "System\\CurrentControlSet\\Control\\Video\\{7D2C3E10-5B1A-4F5E-9C3B-4B564C000001}\\";

// Lays two 1024 by 768 displays side by side, the second starting at x = 1024 where the first
// ends. Their order in the list matters: the tests expect them to answer to DISPLAY1 and DISPLAY2.
platform::MachineConfig Displays(bool secondAttached, bool firstAttached = true) {
    platform::MachineConfig config = platform::DefaultMachineConfig();
    platform::DisplayConfig first, second;
    first.rect = RECT{0, 0, 1024, 768};
    first.attached = firstAttached;
    second.rect = RECT{1024, 0, 2048, 768};
    second.attached = secondAttached;
    config.displays = {first, second};
    return config;
}

// Counts calls of the callback below, which takes no argument and so can only report through a
// global. It outlives a test case, so a test that checks it must zero it first.
int gSecondTests = 0;
bool secondDisplayAccepted() {
    ++gSecondTests;
    return true;
}

TEST(Ownership, PrimaryAndOrdinalForms) {
    struct Case {
        const char* device;
        bool primaryForm, ordinalForm;
        const char* key;  // the driver key kept, "" when none
    };
    const Case cases[] = {
        {"\\\\.\\DISPLAY1", true, true, "0000"},
        // The second display is this driver's, but not the primary one.
        {"\\\\.\\DISPLAY2", false, true, "0001"},
        // Display 12 is not display 1 or 2.
        {"\\\\.\\DISPLAY12", false, false, ""},
        {"\\\\.\\DISPLAY", false, false, ""},
    };
    platform::testing::TestMachine machine(Displays(true));
    platform::testing::TestProcess process;
    process.run([&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.device);
            // All rows share one process, so the reset keeps a driver key left by one row from
            // being read in the next: DISPLAY12 expects an empty key right after DISPLAY2 kept
            // 0001.
            pages::testing::ResetLibrary();
            std::strcpy(Library().deviceName, c.device);
            EXPECT_EQ(pages::IsOwnPrimaryDisplay(), c.primaryForm);
            EXPECT_EQ(pages::IsOwnOrdinalDisplay(), c.ordinalForm);
            std::string key = Library().driverKey;
            if (*c.key) {
                // The leading backslash ties the match to the start of a path component, so 0001
                // inside a longer number such as 10001 does not count.
                EXPECT_NE(key.find(std::string("\\") + c.key), std::string::npos) << key;
            } else {
                EXPECT_EQ(key, "");
            }
        }
    });
}

TEST(Ownership, AttachedFormTakesTheAttachedDisplay) {
    struct Case {
        const char* name;
        bool secondAttached;
        const char* device;
        bool own;
        int secondDisplay;
        const char* nameAfter;
        int secondTests;
    };
    const Case cases[] = {
        {"attached display", true, "\\\\.\\DISPLAY2", true, 0, "\\\\.\\DISPLAY2", 0},
        // Not attached: the first attached display of this driver stands in
        // and the second-display test decides.
        {"detached display", false, "\\\\.\\DISPLAY2", true, 1, "\\\\.\\DISPLAY1", 1},
        {"no display of that number", true, "\\\\.\\DISPLAY7", false, 0, "\\\\.\\DISPLAY7", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each row, because whether the second display is attached is part of the
        // machine's configuration.
        platform::testing::TestMachine machine(Displays(c.secondAttached));
        platform::testing::TestProcess process;
        process.run([&] {
            pages::testing::ResetLibrary();
            gSecondTests = 0;
            std::strcpy(Library().deviceName, c.device);
            EXPECT_EQ(pages::IsOwnAttachedDisplay(secondDisplayAccepted), c.own);
            EXPECT_EQ(Library().secondDisplay, c.secondDisplay);
            EXPECT_STREQ(Library().deviceName, c.nameAfter);
            // For DISPLAY7 a count of 0 shows that the refusal came without asking the callback,
            // which would have accepted.
            EXPECT_EQ(gSecondTests, c.secondTests);
        });
    }
}

TEST(Ownership, AnotherDriversDisplayIsNotOwn) {
    platform::testing::TestMachine machine(Displays(true));
    // Instance 0000 of the adapter names another driver: neither display is this driver's.
    platform::RegistrySetString(HKEY_LOCAL_MACHINE, std::string(kVideoKey) + "0000", "drv", "other");
    platform::testing::TestProcess process;
    process.run([&] {
        for (const char* device : {"\\\\.\\DISPLAY1", "\\\\.\\DISPLAY2"}) {
            SCOPED_TRACE(device);
            pages::testing::ResetLibrary();
            std::strcpy(Library().deviceName, device);
            EXPECT_FALSE(pages::IsOwnOrdinalDisplay());
            // The callback passed here accepts whatever it is asked, so a false result cannot come
            // from its answer.
            EXPECT_FALSE(pages::IsOwnAttachedDisplay(secondDisplayAccepted));
        }
    });
}

}  // namespace
