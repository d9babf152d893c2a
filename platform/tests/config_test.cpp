#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>

#include "platform/machine/config.h"
#include "platform/registry/registry.h"
#include "platform/testing/test_machine.h"

namespace {

using platform::MachineConfig;
using platform::OsClass;

const char kGoodConfig[] = R"(; a two-headed XP workstation
[machine]
os = 2000            ; comment after a value
service_pack = 4
memory_mb = 512
processors = 4
board = HLX 5100
computer_name = CAD-07
multimon_api = no
admin = no
get_version_fails = yes

[display 1]
rect = 0 0 1600 1200
bpp = 16
frequency = 60

[display 2]
primary = yes
description = Second head

[HKEY_LOCAL_MACHINE\SOFTWARE\Generic\OpenGL]
"ErrorLog"=dword:00000001
"Name"="text with \"escapes\"; and a semicolon"
"List"=multi:"a","b"
)";

TEST(MachineConfigFile, GoodFileSetsEveryField) {
    MachineConfig c;
    std::string error;
    ASSERT_TRUE(platform::ParseMachineConfig(kGoodConfig, "machine.cfg", &c, &error)) << error;
    EXPECT_EQ(c.os, OsClass::Win2000);
    EXPECT_EQ(c.servicePack, 4u);
    EXPECT_EQ(c.physicalMemory, 512ull << 20);
    EXPECT_EQ(c.processorCount, 4u);
    EXPECT_EQ(c.board, "HLX 5100");
    EXPECT_EQ(c.computerName, "CAD-07");
    EXPECT_FALSE(c.multiMonitorApi);
    EXPECT_FALSE(c.userIsAdmin);
    EXPECT_TRUE(c.getVersionFails);
    ASSERT_EQ(c.displays.size(), 2u);
    EXPECT_EQ(c.displays[0].bitsPerPixel, 16u);
    EXPECT_EQ(c.displays[0].frequency, 60u);
    EXPECT_FALSE(c.displays[0].primary);
    EXPECT_TRUE(c.displays[1].primary);
    EXPECT_EQ(c.displays[1].deviceString, "Second head");

    // The machine built from it: the second display, given no rectangle,
    // sits to the right of the first; the registry section is applied.
    platform::testing::TestMachine machine(c);
    const auto& d = platform::Machine().displays;
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(d[0].rect.right, 1600);
    EXPECT_EQ(d[0].work.bottom, 1200);  // not the primary: no task bar
    EXPECT_EQ(d[1].rect.left, 1600);
    EXPECT_EQ(d[1].rect.right, 1600 + 1280);
    EXPECT_EQ(d[1].work.left, 1600);
    EXPECT_EQ(d[1].work.bottom, 1024 - 30);
    EXPECT_EQ(d[1].deviceName, "\\\\.\\DISPLAY2");
    EXPECT_EQ(platform::RegistryGetDword(HKEY_LOCAL_MACHINE, "SOFTWARE\\Generic\\OpenGL", "ErrorLog"), 1u);
    EXPECT_EQ(platform::RegistryGetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Generic\\OpenGL", "Name"),
              "text with \"escapes\"; and a semicolon");
}

TEST(MachineConfigFile, EmptyTextIsTheDefaultMachine) {
    MachineConfig c;
    std::string error;
    ASSERT_TRUE(platform::ParseMachineConfig("; nothing\n\n", "empty.cfg", &c, &error)) << error;
    MachineConfig d = platform::DefaultMachineConfig();
    EXPECT_EQ(c.os, d.os);
    EXPECT_EQ(c.physicalMemory, d.physicalMemory);
    EXPECT_EQ(c.displays.size(), 1u);
    EXPECT_TRUE(c.registryText.empty());
}

TEST(MachineConfigFile, BadLinesNameFileAndLine) {
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {"[machine]\nfoo = 1\n", "machine.cfg:2: unknown key 'foo'"},
        {"os = xp\n", "machine.cfg:1: setting outside a section"},
        {"[machine]\nos = vista\n", "machine.cfg:2: unknown os 'vista' (95, 98, me, nt4, 2000, xp)"},
        {"[machine]\nmemory_mb = lots\n", "machine.cfg:2: bad number 'lots'"},
        {"[machine]\nmemory_mb = 0\n", "machine.cfg:2: bad number '0'"},
        {"[machine]\nprocessors = 2x\n", "machine.cfg:2: bad number '2x'"},
        {"[machine]\nservice_pack = -1\n", "machine.cfg:2: bad number '-1'"},
        {"[machine]\nadmin = maybe\n", "machine.cfg:2: expected yes or no, got 'maybe'"},
        {"[machine]\nboard =\n", "machine.cfg:2: empty value"},
        {"[machine]\nos xp\n", "machine.cfg:2: expected 'key = value'"},
        {"[machine]\nos = xp\nOS = 98\n", "machine.cfg:3: duplicate key 'os'"},
        {"[machine]\n[Machine]\n", "machine.cfg:2: duplicate section [Machine]"},
        {"[gpu]\n", "machine.cfg:1: unknown section [gpu]"},
        {"[machine\n", "machine.cfg:1: bad section header"},
        {"[display 2]\n", "machine.cfg:1: display sections must run 1, 2, ... in order (got 2)"},
        {"[display 0]\n", "machine.cfg:1: unknown section [display 0]"},
        {"[display 1]\nrect = 0 0 100\n", "machine.cfg:2: bad rectangle '0 0 100' (left top right bottom)"},
        {"[display 1]\nrect = 0 0 0 100\n", "machine.cfg:2: bad rectangle '0 0 0 100' (left top right bottom)"},
        {"[display 1]\nrect = 0 0 10 10 10\n", "machine.cfg:2: bad rectangle '0 0 10 10 10' (left top right bottom)"},
        {"[display 1]\nbpp = 12\n", "machine.cfg:2: bad bits per pixel '12' (8, 16, 24, 32)"},
        {"[display 1]\nprimary = yes\n[display 2]\nprimary = yes\n", "machine.cfg:4: more than one primary display"},
        {"[display 1]\nmode = 3\n", "machine.cfg:2: unknown key 'mode'"},
        {"[machine]\n[HKLM\\SOFTWARE\\X]\n\"V\"=dword:xyz\n", "machine.cfg:3: bad hex number"},
        {"[HKEY_BOGUS\\X]\n", "machine.cfg:1: unknown registry root 'HKEY_BOGUS'"},
        {"[machine]\nos = xp\n\n[HKCU\\X]\n\"A\"=\"ok\"\n[machine2]\n", "machine.cfg:6: unknown section [machine2]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        MachineConfig out;
        out.computerName = "UNCHANGED";
        std::string error;
        EXPECT_FALSE(platform::ParseMachineConfig(c.text, "machine.cfg", &out, &error));
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(out.computerName, "UNCHANGED");
    }
}

TEST(MachineConfigFile, LoadReadsTheFileAndNamesItInErrors) {
    std::string path = "config_test_" + std::to_string(getpid()) + ".cfg";
    {
        std::ofstream f(path);
        f << "[machine]\nos = me\nspeed = 3\n";
    }
    MachineConfig c;
    std::string error;
    EXPECT_FALSE(platform::LoadMachineConfigFile(path, &c, &error));
    EXPECT_EQ(error, path + ":3: unknown key 'speed'");
    {
        std::ofstream f(path);
        f << "[machine]\nos = me\n";
    }
    ASSERT_TRUE(platform::LoadMachineConfigFile(path, &c, &error)) << error;
    EXPECT_EQ(c.os, OsClass::WinMe);
    std::remove(path.c_str());

    EXPECT_FALSE(platform::LoadMachineConfigFile(path, &c, &error));
    EXPECT_EQ(error, path + ": cannot open the file");
}

TEST(MachineLayout, DisplaysWithoutAPlaceGoSideBySide) {
    MachineConfig c = platform::DefaultMachineConfig();
    c.displays.assign(3, platform::DisplayConfig{});
    c.displays[1].rect = RECT{0, 0, 1024, 768};
    c.displays[2].rect = RECT{-800, 0, 0, 600};  // placed by hand, left of the primary
    platform::testing::TestMachine machine(c);
    const auto& d = platform::Machine().displays;
    ASSERT_EQ(d.size(), 3u);
    EXPECT_TRUE(d[0].primary);
    EXPECT_EQ(d[1].rect.left, 1280);
    EXPECT_EQ(d[1].rect.right, 1280 + 1024);
    EXPECT_EQ(d[1].rect.bottom, 768);
    EXPECT_EQ(d[2].rect.left, -800);
    EXPECT_EQ(d[2].rect.right, 0);
    EXPECT_EQ(d[0].work.bottom, 1024 - 30);
    EXPECT_EQ(d[2].deviceKey.substr(d[2].deviceKey.size() - 4), "0002");
}

}  // namespace
