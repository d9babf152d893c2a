/*
 * Checks the way from configuration text to a running test machine. Tests parse text into a
 * MachineConfig or fill one by hand, and several then build a TestMachine from it and read the
 * displays and registry back through platform::Machine() and the registry getters. The parsed
 * config shows what the text stated; the built machine shows what was worked out from it, such as
 * places for displays and values in device keys. Machine() is read while a TestMachine is alive.
 * Errors are compared as whole messages, file name included.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <unistd.h>

#include "platform/machine/config.h"
#include "platform/registry/registry.h"
#include "platform/testing/test_machine.h"

namespace {

using platform::MachineConfig;
using platform::OsClass;

// Gathers the awkward spots of the syntax in one text: a comment after a value, and a semicolon
// inside a quoted string that has to stay part of the value. Display 2 states no rectangle, so the
// machine has to supply one, and it, not display 1, claims the primary role.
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
    // Megabytes in the text become bytes in the config: 512 shifted left by 20 is 536870912.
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
    // No size was given, so the width is the default 1280 and the display runs from 1600 to 2880.
    EXPECT_EQ(d[1].rect.right, 1600 + 1280);
    EXPECT_EQ(d[1].work.left, 1600);
    // The default height is 1024, and the task bar takes 30 rows from the primary display, so its
    // work area ends at 994.
    EXPECT_EQ(d[1].work.bottom, 1024 - 30);
    // The number in the device name counts from 1, as the section names do, while the vector index
    // counts from 0.
    EXPECT_EQ(d[1].deviceName, "\\\\.\\DISPLAY2");
    EXPECT_EQ(platform::RegistryGetDword(HKEY_LOCAL_MACHINE, "SOFTWARE\\Generic\\OpenGL", "ErrorLog"), 1u);
    EXPECT_EQ(platform::RegistryGetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Generic\\OpenGL", "Name"),
              "text with \"escapes\"; and a semicolon");
}

// A text without settings has to succeed. System and memory size are compared with
// DefaultMachineConfig() rather than with literals, so a change of those defaults needs no edit
// here.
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
        // Compared as a whole string, so rewording a message or changing a list of allowed values
        // in the parser means changing the row here as well.
        const char* error;
    } cases[] = {
        {"[machine]\nfoo = 1\n", "machine.cfg:2: unknown key 'foo'"},
        {"os = xp\n", "machine.cfg:1: setting outside a section"},
        {"[machine]\nos = vista\n", "machine.cfg:2: unknown os 'vista' (95, 98, me, nt4, 2000, xp)"},
        {"[machine]\nmemory_mb = lots\n", "machine.cfg:2: bad number 'lots'"},
        {"[machine]\nmemory_mb = 0\n", "machine.cfg:2: number 0 is out of range (16-65536)"},
        {"[machine]\nprocessors = 2x\n", "machine.cfg:2: bad number '2x'"},
        {"[machine]\nservice_pack = -1\n", "machine.cfg:2: number -1 is out of range (0-9)"},
        {"[machine]\nadmin = maybe\n", "machine.cfg:2: expected yes or no, got 'maybe'"},
        {"[machine]\nos = xp\nopengl = hardware\n", "machine.cfg:3: unknown opengl 'hardware' (software, chip)"},
        {"[machine]\nopengl =\n", "machine.cfg:2: unknown opengl '' (software, chip)"},
        {"[machine]\ntv = scart\n", "machine.cfg:2: unknown tv 'scart' (none, composite, s-video, both)"},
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
        {"[display 1]\nbpp = 12\n", "machine.cfg:2: bits per pixel 12 is not one the board and monitor can set (8, 16, 32)"},
        {"[display 1]\nbpp = 24\n", "machine.cfg:2: bits per pixel 24 is not one the board and monitor can set (8, 16, 32)"},
        {"[display 1]\nfrequency = 72\n", "machine.cfg:2: refresh rate 72 is not one the board and monitor can set (60 Hz, 75 Hz)"},
        {"[display 1]\nrect = 0 0 1280 960\n",
         "machine.cfg:2: display size 1280x960 is not a mode the board and monitor can set (sizes: 640x480, "
         "800x600, 1024x768, 1280x1024, 1600x1200)"},
        {"[machine]\nboard = HLX 9\n", "machine.cfg:2: unknown board 'HLX 9' (boards: HLX 5300, HLX 5100, HLX 5300 DC)"},
        {"[machine]\nboard = HLX 1700\n",
         "machine.cfg:2: board 'HLX 1700' is a test profile of an older chip generation that the miniport does not "
         "support (boards: HLX 5300, HLX 5100, HLX 5300 DC)"},
        {"[display 1]\nprimary = yes\n[display 2]\nprimary = yes\n", "machine.cfg:4: more than one primary display"},
        {"[display 1]\nmode = 3\n", "machine.cfg:2: unknown key 'mode'"},
        {"[machine]\n[HKLM\\SOFTWARE\\X]\n\"V\"=dword:xyz\n", "machine.cfg:3: bad hex number"},
        {"[HKEY_BOGUS\\X]\n", "machine.cfg:1: unknown registry root 'HKEY_BOGUS'"},
        {"[machine]\nos = xp\n\n[HKCU\\X]\n\"A\"=\"ok\"\n[machine2]\n", "machine.cfg:6: unknown section [machine2]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        MachineConfig out;
        // A marker that no row sets. It has to survive the failed parse, even where valid lines
        // came before the bad one.
        out.computerName = "UNCHANGED";
        std::string error;
        EXPECT_FALSE(platform::ParseMachineConfig(c.text, "machine.cfg", &out, &error));
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(out.computerName, "UNCHANGED");
    }
}

// Quotes around a value are delimiters and are dropped, while the space between them is kept: the
// computer name is stored as the five characters CAD 7.
TEST(MachineConfigFile, QuotedValuesLoseTheirQuotes) {
    MachineConfig c;
    std::string error;
    ASSERT_TRUE(platform::ParseMachineConfig("[machine]\nboard = \"HLX 5300 DC\"\ncomputer_name = \"CAD 7\"\n"
                                             "[display 1]\ndescription = \"Left head\"\n",
                                             "machine.cfg", &c, &error))
        << error;
    EXPECT_EQ(c.board, "HLX 5300 DC");
    EXPECT_EQ(c.computerName, "CAD 7");
    EXPECT_EQ(c.displays[0].deviceString, "Left head");
}

// A file read over a base keeps what it does not state, the timestamp
// interrupt and the base's registry text included.
TEST(MachineConfigFile, AFileReadOverABaseKeepsTheBase) {
    MachineConfig base = platform::DefaultMachineConfig();
    base.timestampInterrupt = true;
    base.registryText = "[HKLM\\SOFTWARE\\Base]\n\"B\"=dword:2\n";
    MachineConfig c;
    std::string error;
    // The base is the optional last argument.
    ASSERT_TRUE(platform::ParseMachineConfig("", "empty.cfg", &c, &error, &base)) << error;
    EXPECT_TRUE(c.timestampInterrupt);
    EXPECT_EQ(c.registryText, base.registryText);
    // Both c and the base say true at this point, so the false below can come only from the line
    // in the text.
    ASSERT_TRUE(platform::ParseMachineConfig("[machine]\ntimestamp_interrupt = no\n", "m.cfg", &c, &error, &base));
    EXPECT_FALSE(c.timestampInterrupt);
}

// The timestamp interrupt reaches the miniport as its option in every
// adapter's device key; without it the key holds no such value.
TEST(MachineConfigFile, TimestampInterruptIsWrittenToEveryDeviceKey) {
    MachineConfig c = platform::DefaultMachineConfig();
    // Two displays, so that writing to the first adapter's key alone would not pass.
    c.displays.assign(2, platform::DisplayConfig{});
    c.timestampInterrupt = true;
    {
        // The inner block ends this machine before the plain one below is built.
        platform::testing::TestMachine machine(c);
        for (const auto& d : platform::Machine().displays) {
            HKEY root;
            std::string path;
            // Splits the kernel path of the device key into the root handle and subkey path that
            // the registry getters take.
            ASSERT_TRUE(platform::RegistrySplitKernelPath(d.deviceKey, &root, &path));
            // The sense is inverted: the interrupt is on, so its Disable value is 0. The getter
            // returns an optional, and a missing value does not equal 0, so this also proves that
            // the value was written.
            EXPECT_EQ(platform::RegistryGetDword(root, path, "DisablePK3TSInterrupt"), 0u) << path;
        }
    }
    platform::testing::TestMachine plain;
    HKEY root;
    std::string path;
    ASSERT_TRUE(platform::RegistrySplitKernelPath(platform::Machine().displays[0].deviceKey, &root, &path));
    EXPECT_FALSE(platform::RegistryGetDword(root, path, "DisablePK3TSInterrupt").has_value());
}

// The software road writes the OpenGL driver's fast-paths-off value into
// every display device's OpenGL\Private key; the chip's road (the tests'
// base machine) leaves it unset; a registry section in the file still wins.
TEST(MachineConfigFile, OpenGlRoadWritesTheFastPathsOffValue) {
    // In the optional, nullopt means that the value must not exist, 1 is what the software road
    // writes, and 0 is what a registry section put in place of that 1. The row with a capital S
    // shows that the word is matched without regard to case.
    struct Case {
        const char* text;
        platform::OpenGlRoad road;
        std::optional<DWORD> value;  // on both displays
    } cases[] = {
        {"", platform::OpenGlRoad::Chip, std::nullopt},
        {"[machine]\nopengl = chip\n", platform::OpenGlRoad::Chip, std::nullopt},
        {"[machine]\nopengl = software\n", platform::OpenGlRoad::Software, 1u},
        {"[machine]\nopengl = Software\n", platform::OpenGlRoad::Software, 1u},
        {"[machine]\nopengl = software\n"
         "[HKLM\\System\\CurrentControlSet\\Control\\Video\\{7D2C3E10-5B1A-4F5E-9C3B-4B564C000001}\\0000\\OpenGL\\Private]\n"
         "\"Fp8Off3Hw\"=dword:0\n"
         "[HKLM\\System\\CurrentControlSet\\Control\\Video\\{7D2C3E10-5B1A-4F5E-9C3B-4B564C000001}\\0001\\OpenGL\\Private]\n"
         "\"Fp8Off3Hw\"=dword:0\n",
         platform::OpenGlRoad::Software, 0u},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.text);
        MachineConfig c;
        std::string error;
        // The display sections are appended after the row's own text, so that they start new
        // sections whatever the row ends with. They give each row two adapters, even the one with
        // empty text.
        ASSERT_TRUE(platform::ParseMachineConfig(std::string(k.text) + "[display 1]\n[display 2]\n", "m.cfg", &c, &error))
            << error;
        EXPECT_EQ(c.openGl, k.road);
        platform::testing::TestMachine machine(c);
        ASSERT_EQ(platform::Machine().displays.size(), 2u);
        for (const auto& d : platform::Machine().displays) {
            HKEY root;
            std::string path;
            ASSERT_TRUE(platform::RegistrySplitKernelPath(d.deviceKey, &root, &path));
            // Two empty optionals compare equal, so this line covers both the absent and the
            // written value.
            EXPECT_EQ(platform::RegistryGetDword(root, path + "\\OpenGL\\Private", "Fp8Off3Hw"), k.value) << path;
        }
    }
}

TEST(MachineConfigFile, LoadReadsTheFileAndNamesItInErrors) {
    // The process id keeps test processes that run side by side in one directory from sharing the
    // file.
    std::string path = "config_test_" + std::to_string(getpid()) + ".cfg";
    {
        // The block closes the stream, which flushes the text before the loader opens the file.
        std::ofstream f(path);
        f << "[machine]\nos = me\nspeed = 3\n";
    }
    MachineConfig c;
    std::string error;
    EXPECT_FALSE(platform::LoadMachineConfigFile(path, &c, &error));
    EXPECT_EQ(error, path + ":3: unknown key 'speed'");
    {
        // Opening the stream again truncates the file, so the bad speed line is gone.
        std::ofstream f(path);
        f << "[machine]\nos = me\n";
    }
    ASSERT_TRUE(platform::LoadMachineConfigFile(path, &c, &error)) << error;
    EXPECT_EQ(c.os, OsClass::WinMe);
    // Removed before the next check, which needs a path that does not exist.
    std::remove(path.c_str());

    EXPECT_FALSE(platform::LoadMachineConfigFile(path, &c, &error));
    EXPECT_EQ(error, path + ": cannot open the file");

    EXPECT_FALSE(platform::LoadMachineConfigFile(".", &c, &error));
    EXPECT_EQ(error, ".: is a directory, not a configuration file");
}

TEST(MachineLayout, DisplaysWithoutAPlaceGoSideBySide) {
    MachineConfig c = platform::DefaultMachineConfig();
    c.displays.assign(3, platform::DisplayConfig{});
    // Starts at 0,0 like the first display, so only its size is kept: it moves to the first one's
    // right edge and spans 1280 to 2304.
    c.displays[1].rect = RECT{0, 0, 1024, 768};
    c.displays[2].rect = RECT{-800, 0, 0, 600};  // placed by hand, left of the primary
    platform::testing::TestMachine machine(c);
    const auto& d = platform::Machine().displays;
    ASSERT_EQ(d.size(), 3u);
    // Nothing above names a primary display; the first one takes the role.
    EXPECT_TRUE(d[0].primary);
    EXPECT_EQ(d[1].rect.left, 1280);
    EXPECT_EQ(d[1].rect.right, 1280 + 1024);
    EXPECT_EQ(d[1].rect.bottom, 768);
    EXPECT_EQ(d[2].rect.left, -800);
    EXPECT_EQ(d[2].rect.right, 0);
    EXPECT_EQ(d[0].work.bottom, 1024 - 30);
    // The device key ends in the adapter's four-digit index, counted from 0, so the third display
    // has 0002.
    EXPECT_EQ(d[2].deviceKey.substr(d[2].deviceKey.size() - 4), "0002");
}

}  // namespace
