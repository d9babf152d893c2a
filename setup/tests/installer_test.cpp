// The plug-in installer: when it runs, which host gets which build, when it
// asks, and how the build is copied and the host pointed at it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "pages/common/driver_key.h"
#include "platform/kernel/create_process.h"
#include "platform/kernel/version.h"
#include "platform/registry/registry.h"
#include "platform/user/input.h"
#include "setup/installer/installer.h"
#include "setup/tests/setup_fixture.h"

namespace {

using setup::testing::DialogUser;
using setup::testing::SetupMachine;

// machineWith puts this in front of every registry text it is given, so each machine built that
// way has a display adapter with a name. The texts added after it may open the same video key
// again, as kOtherDriver does, to put a further value beside this one.
constexpr char kAdapterName[] =
    "[HKLM\\SYSTEM\\CurrentControlSet\\Control\\Video\\{7D2C3E10-5B1A-4F5E-9C3B-4B564C000001}\\0000]\n"
    "\"HardwareInformation.AdapterString\"=hex:48,00,4c,00,58,00,20,00,35,00,33,00,30,00,30,00,00,00\n";
// Makes the display belong to another driver, once under that driver's service and once under the
// same video key as kAdapterName. The start-check rows with otherDriver set use it.
constexpr char kOtherDriver[] =
    "[HKLM\\SYSTEM\\CurrentControlSet\\Services\\KVL2MTAG\\Device0]\n\"drv\"=\"kvl2mtag\"\n"
    "[HKLM\\SYSTEM\\CurrentControlSet\\Control\\Video\\{7D2C3E10-5B1A-4F5E-9C3B-4B564C000001}\\0000]\n"
    "\"drv\"=\"kvl2mtag\"\n";
// Marks that a new driver has arrived. A run that passes the start checks removes the value, so
// tests look it up afterwards to see how far the run got.
constexpr char kNewDriver[] = "[HKLM\\SOFTWARE\\NORVELCO\\hqymxins]\n\"NewDriver\"=dword:00000001\n";

// Registry text treats a backslash as an escape, so each one in the folder is doubled: C:\3dsmax5
// is written as C:\\3dsmax5. The entry gives the folder alone, without the program name.
std::string appPath(const std::string& folder) {
    std::string escaped;
    for (char c : folder) escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
    return "[HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\3DSMAX.EXE]\n\"Path\"=\"" + escaped + "\"\n";
}

// The text follows a complete value line, so it must be empty or begin with a key in brackets. A
// bare value would land under the adapter's key.
platform::MachineConfig machineWith(const std::string& text) {
    platform::MachineConfig c = platform::DefaultMachineConfig();
    c.registryText = std::string(kAdapterName) + text;
    return c;
}

// A machine with a 3D Studio MAX of `version` in `folder`, and the three
// builds beside the installer's language library.
class Host {
public:
    // The version is registered with the platform under the executable's path, because the file
    // itself holds only the word "host". An empty gfxDevice means that no ini file is written.
    Host(SetupMachine& machine, const std::string& folder, const std::string& version, const std::string& gfxDevice)
        : executable_(folder + "\\3dsmax.exe") {
        machine.writeFile(executable_, "host");
        platform::FileVersionInfo info;
        info.fileVersionText = version;
        platform::RegisterFileVersion(executable_, info);
        if (!gfxDevice.empty()) machine.writeFile(folder + "\\3dsmax.ini", "[WindowState]\nGFXDevice=" + gfxDevice + "\n");
    }
    // The version was registered by path and not stored in the machine's files, so it has to be
    // taken back here. Declare the Host after its machine, so that it goes first.
    ~Host() { platform::UnregisterFileVersion(executable_); }
    // Each build's content carries its number, so kvlom4gl.drv holds "build 4" and a copy shows
    // which source it came from. A test that leaves this call out has a host but nothing to
    // install.
    static void addBuilds(SetupMachine& machine) {
        for (int v : {3, 4, 5})
            machine.writeFile("C:\\WINDOWS\\system32\\kvlom" + std::to_string(v) + "gl.drv", "build " + std::to_string(v));
    }

private:
    std::string executable_;
};

std::string ini(const SetupMachine& machine, const std::string& folder) { return machine.readFile(folder + "\\3dsmax.ini"); }

// The value of `missing` comes back when the key is absent. Passing a word such as "unset" lets a
// caller tell an absent key from one that is present but empty.
std::string entry(const std::string& file, const char* section, const char* key, const char* missing = "") {
    char value[260] = {};
    GetPrivateProfileStringA(section, key, missing, value, sizeof value, file.c_str());
    return value;
}

// Started as the system starts programs: the exit code.
DWORD runProgram(const std::string& arguments) {
    // With no arguments nothing follows the closing quote, not even a blank, since blanks in the
    // command line are part of what is tested.
    std::string line = "\"C:\\WINDOWS\\system32\\kvlimxgl.exe\"" + (arguments.empty() ? "" : " " + arguments);
    // A trailing blank is part of the command line.
    if (arguments == "FirstInstall ") line = "\"C:\\WINDOWS\\system32\\kvlimxgl.exe\" FirstInstall ";
    STARTUPINFOA startup{};
    PROCESS_INFORMATION process{};
    // CreateProcessA may write into the command line, so it gets the string's own writable buffer.
    // A failed start returns 99, which no row expects, so it cannot pass for an exit code of the
    // installer.
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return 99;
    // Asked before the process has ended, GetExitCodeProcess would report STILL_ACTIVE instead of
    // the real code.
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 99;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return code;
}

// The start checks: the first-install mode only for the exact word, and a
// display of this driver (or, at the first log-on, none) to work for.
TEST(PluginInstaller, StartChecksByCommandLineAndDisplay) {
    struct Row {
        const char* name;
        bool otherDriver;
        const char* attach;  // "Attach.ToDesktop" under the profile's copy of the driver key
        const char* arguments;
        DWORD exitCode;
        bool installs;
    };
    // Exit code 0 goes with an installed build in each row, and 1 with none. The attach value "1"
    // stops only the FirstInstall run; by hand the same profile passes. A foreign display does the
    // reverse: it stops the run by hand and lets FirstInstall through.
    const Row rows[] = {
        {"by hand", false, nullptr, "", 0, true},
        {"first log-on", false, nullptr, "FirstInstall", 0, true},
        {"first log-on, display attached in the profile", false, "1", "FirstInstall", 1, false},
        {"first log-on, display detached in the profile", false, "0", "FirstInstall", 0, true},
        {"by hand with a display attached in the profile", false, "1", "", 0, true},
        {"first log-on without this driver's display", true, nullptr, "FirstInstall", 0, true},
        {"by hand without this driver's display", true, nullptr, "", 1, false},
        {"letter case is not the first log-on", true, nullptr, "firstinstall", 1, false},
        {"a trailing blank is not the first log-on", true, nullptr, "FirstInstall ", 1, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string text = appPath("C:\\3dsmax5") + kNewDriver + (row.otherDriver ? kOtherDriver : "");
        if (row.attach) {
            char key[pages::kDriverKeyPathSize];
            // The path of the driver key is needed to write the registry text, but finding it
            // takes a machine that already has the adapter. A plain machine is therefore set up
            // first, and the SetupMachine below replaces it with the full text.
            platform::MachineInit(machineWith(""));
            ASSERT_TRUE(pages::FindDriverKey(pages::DriverKeyFormId::Tools, -1, key, sizeof key));
            // The digit from the row completes the eight of the dword, so "1" gives
            // dword:00000001. A longer attach string would spoil the value.
            text += std::string("[HKLM\\SYSTEM\\CurrentControlSet\\Hardware Profiles\\Current\\") + key +
                    "]\n\"Attach.ToDesktop\"=dword:0000000" + row.attach + "\n";
        }
        SetupMachine machine(machineWith(text));
        Host::addBuilds(machine);
        // The host already uses its own build and NewDriver is set, so the update needs no
        // question. No dialog can hold up the process, and the outcome depends on the start checks
        // alone.
        Host host(machine, "C:\\3dsmax5", "5.1.0.0", "kvlom5gl.drv");
        // Starts the real program, where the other tests call RunPluginInstaller directly, so that
        // the handling of the raw command line is covered too.
        EXPECT_EQ(runProgram(row.arguments), row.exitCode);
        // Host puts no build into the folder, so a file found there was copied by this run.
        EXPECT_EQ(machine.fileExists("C:\\3dsmax5\\kvlom5gl.drv"), row.installs);
        // "NewDriver" goes with every run that passed the start checks.
        EXPECT_EQ(platform::RegistryGetDword(HKEY_LOCAL_MACHINE, setup::kInstallerKey, "NewDriver").has_value(),
                  row.exitCode != 0);
    }
}

// Which build each host version takes, found through App Paths or the file
// association.
TEST(PluginInstaller, EachHostVersionGetsItsBuild) {
    struct Row {
        const char* version;
        bool association;
        const char* build;  // nullptr: the host is skipped
    };
    // Versions 3 and 4 have builds of their own, and 5 to 9 share the one for 5. Anything below 3
    // or from 10 up is skipped, which is tested at both edges: 9.0 gets kvlom5gl.drv, 10.0 gets
    // nothing.
    const Row rows[] = {
        {"2.5", false, nullptr}, {"3.1", false, "kvlom3gl.drv"}, {"4.2", false, "kvlom4gl.drv"},
        {"5.0", false, "kvlom5gl.drv"}, {"6.0", false, "kvlom5gl.drv"}, {"9.0", false, "kvlom5gl.drv"},
        {"10.0", false, nullptr}, {"4.0", true, "kvlom4gl.drv"}, {"10.0", true, nullptr},
    };
    const std::string folder = "C:\\Program Files\\3dsmax";
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.version << (row.association ? " by association" : ""));
        // The association holds a whole command with an unquoted path, a blank inside that path
        // and a trailing %1. Cutting it at the first blank would give the wrong folder. App Paths
        // names the folder directly.
        const std::string where =
            row.association ? "[HKCR\\3DStudio.MAX\\shell\\open\\command]\n@=\"C:\\\\Program Files\\\\3dsmax\\\\3dsmax.exe %1\"\n"
                            : appPath(folder);
        SetupMachine machine(machineWith(where + kNewDriver));
        Host::addBuilds(machine);
        // A skipped host is also set up as using one of our builds, with NewDriver present. Its
        // version is then the only reason left for not updating it.
        const std::string name = row.build ? row.build : "kvlom3gl.drv";
        Host host(machine, folder, row.version, name);
        const std::string before = ini(machine, folder);
        EXPECT_EQ(setup::RunPluginInstaller(""), 0);
        // Skipping a host is not an error: the run still returns 0, and neither the ini file nor
        // the folder may show a trace of it.
        if (!row.build) {
            EXPECT_EQ(ini(machine, folder), before);
            for (const char* b : {"kvlom3gl.drv", "kvlom4gl.drv", "kvlom5gl.drv"})
                EXPECT_FALSE(machine.fileExists(folder + "\\" + b));
            continue;
        }
        // The character at index 5 of the build's name is its number, so kvlom4gl.drv must contain
        // "build 4".
        EXPECT_EQ(machine.readFile(folder + "\\" + row.build), std::string("build ") + row.build[5]);
        const std::string file = folder + "\\3dsmax.ini";
        EXPECT_EQ(entry(file, "WindowState", "GFXDevice"), row.build);
        EXPECT_EQ(entry(file, "WindowState", "GFXType"), "Custom");
        // The default "unset" would come back if the key were absent, so this demands a
        // GFXRenderer entry that is present and empty.
        EXPECT_EQ(entry(file, "WindowState", "GFXRenderer", "unset"), "");
        EXPECT_EQ(entry(file, "Performance", "DualPlanes"), "1");
    }
}

// A host already on our build is updated only after a new driver, without
// asking; the run forgets the new driver, so the next one changes nothing.
TEST(PluginInstaller, OurBuildIsUpdatedOnlyAfterANewDriver) {
    SetupMachine machine(machineWith(appPath("C:\\3dsmax5") + kNewDriver));
    Host::addBuilds(machine);
    Host host(machine, "C:\\3dsmax5", "5.0", "kvlom5gl.drv");
    // No dialog is expected. Should one open all the same, Return is pressed on it so that the run
    // has a chance to end, and sawDialog makes the test fail.
    DialogUser nobody([](HWND dialog) { platform::user::UserPressesKey(VK_RETURN), (void)dialog; });
    EXPECT_EQ(setup::RunPluginInstaller("FirstInstall"), 0);
    EXPECT_TRUE(machine.fileExists("C:\\3dsmax5\\kvlom5gl.drv"));
    EXPECT_FALSE(platform::RegistryGetDword(HKEY_LOCAL_MACHINE, setup::kInstallerKey, "NewDriver"));
    // With the first copy removed, a second run that wrongly updated the host would put the file
    // back and be noticed.
    std::remove(machine.realPath("C:\\3dsmax5\\kvlom5gl.drv").c_str());
    EXPECT_EQ(setup::RunPluginInstaller("FirstInstall"), 0);
    EXPECT_FALSE(machine.fileExists("C:\\3dsmax5\\kvlom5gl.drv"));
    EXPECT_FALSE(nobody.sawDialog());
}

// The ini file points at the build only once the build is there.
TEST(PluginInstaller, AMissingBuildLeavesTheIniFileAlone) {
    SetupMachine machine(machineWith(appPath("C:\\3dsmax5") + kNewDriver));
    // addBuilds is not called, so the update that NewDriver asks for finds no source to copy. The
    // run still returns 0.
    Host host(machine, "C:\\3dsmax5", "5.0", "kvlom5gl.drv");
    // Replaces the shorter ini file that Host wrote. The text is later compared as a whole, so
    // even an added section or key would fail the test.
    machine.writeFile("C:\\3dsmax5\\3dsmax.ini", "[WindowState]\nGFXDevice=kvlom5gl.drv\nGFXType=Custom\n");
    const std::string before = ini(machine, "C:\\3dsmax5");
    EXPECT_EQ(setup::RunPluginInstaller(""), 0);
    EXPECT_EQ(ini(machine, "C:\\3dsmax5"), before);
    EXPECT_FALSE(machine.fileExists("C:\\3dsmax5\\kvlom5gl.drv"));
}

// Another graphics driver in use: the user is asked, unless the user asked
// not to be asked again for that host.
TEST(PluginInstaller, TheUsersAnswerDecides) {
    struct Row {
        const char* name;
        bool doNotNotify;
        std::vector<int> clicks;  // controls clicked before OK
        bool escapeFirst;
        bool asked, installs, remembers;
    };
    // Control 1000 installs, 1001 keeps the current driver and 1002 asks for silence, which can be
    // chosen only after 1001. Going back to 1000 drops that wish: clicks 1001, 1002, 1000 install
    // the build and remember nothing. In the last row DoNotNotify is set beforehand, so it is
    // still there afterwards.
    const Row rows[] = {
        {"OK as offered installs", false, {}, false, true, true, false},
        {"Cancel is ignored", false, {}, true, true, true, false},
        {"keep the current driver", false, {1001}, false, true, false, false},
        {"keep it and do not ask again", false, {1001, 1002}, false, true, false, true},
        {"do not ask again, then install after all", false, {1001, 1002, 1000}, false, true, true, false},
        {"asked not to ask", true, {}, false, false, false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // NewDriver is left out on purpose: a host on a foreign driver such as oglgfx.drv is asked
        // about without it.
        SetupMachine machine(machineWith(appPath("C:\\3dsmax5") +
                                         (row.doNotNotify ? "[HKLM\\SOFTWARE\\NORVELCO\\hqymxins\\STUDIO_MAX]\n"
                                                            "\"DoNotNotify\"=dword:00000001\n"
                                                          : "")));
        Host::addBuilds(machine);
        Host host(machine, "C:\\3dsmax5", "5.0", "oglgfx.drv");
        // The user's thread fills these through references, so they must be declared before
        // `user`, whose destructor joins that thread. They are all set before OK is pressed, hence
        // before the run returns.
        std::string caption, adapterLine;
        bool offeredDisabled = false, openAfterEscape = false;
        DialogUser user([&](HWND dialog) {
            char text[256] = {};
            GetWindowTextA(dialog, text, sizeof text);
            caption = text;
            GetDlgItemTextA(dialog, setup::kTextAdapter, text, sizeof text);
            adapterLine = text;
            offeredDisabled = IsDlgButtonChecked(dialog, 1000) == BST_CHECKED &&
                              !IsWindowEnabled(GetDlgItem(dialog, 1002));
            if (row.escapeFirst) {
                // This row takes the full time limit of waitFor, since the dialog is expected to
                // stay open.
                platform::user::UserPressesKey(VK_ESCAPE);
                // Given time to end, the dialog is still there: only OK ends it.
                openAfterEscape = !DialogUser::waitFor([&] { return !IsWindow(dialog); });
            }
            for (int control : row.clicks) {
                DialogUser::click(dialog, control);
                // The dialog handles input on the installer's thread, so each click must take
                // effect before the next. Otherwise 1002 could be clicked while still disabled,
                // and the click would be lost.
                DialogUser::waitFor([&] { return IsDlgButtonChecked(dialog, control) == BST_CHECKED; });
                if (control == 1001) DialogUser::waitFor([&] { return IsWindowEnabled(GetDlgItem(dialog, 1002)); });
            }
            DialogUser::pressOk(dialog);
        });
        EXPECT_EQ(setup::RunPluginInstaller(""), 0);
        EXPECT_EQ(user.sawDialog(), row.asked);
        if (row.asked) {
            EXPECT_EQ(caption, "3D Studio MAX and the HLX 5300");
            EXPECT_EQ(adapterLine, "Install the driver for the HLX 5300?");
            EXPECT_TRUE(offeredDisabled);
            // Rows without Escape leave the flag at false, so one comparison serves both cases.
            EXPECT_EQ(openAfterEscape, row.escapeFirst);
        }
        EXPECT_EQ(machine.fileExists("C:\\3dsmax5\\kvlom5gl.drv"), row.installs);
        // An absent value counts as 0, so "not remembered" holds whether DoNotNotify is missing or
        // cleared.
        EXPECT_EQ(platform::RegistryGetDword(HKEY_LOCAL_MACHINE, "SOFTWARE\\NORVELCO\\hqymxins\\STUDIO_MAX",
                                             "DoNotNotify")
                      .value_or(0) == 1,
                  row.remembers);
    }
}

// Copies, plain or compressed, keep the source's times; a failed copy
// leaves nothing behind.
TEST(PluginInstaller, ExpandCopyExpandsAndKeepsTheTimes) {
    SetupMachine machine;
    // The repeated "abc" makes CompressedFile emit back-references, so unpacking is tested on more
    // than plain bytes.
    const std::string text = "plug-in build abcabcabc and the rest of it";
    machine.writeFile("C:\\src\\plain.drv", text);
    machine.writeFile("C:\\src\\packed.drv", setup::testing::CompressedFile(text));
    for (const char* name : {"plain.drv", "packed.drv"}) {
        SCOPED_TRACE(name);
        const std::string source = std::string("C:\\src\\") + name;
        // The first entry is the access time and the second the modification time. They differ, so
        // a copy that swapped them would be caught.
        struct timespec times[2] = {{1000000000, 0}, {1100000000, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, machine.realPath(source).c_str(), times, 0), 0);
        const std::string target = std::string("C:\\dst\\") + name;
        // The old file shows that an existing target is replaced, and writing it also creates
        // C:\dst. The failures tested further down therefore cannot come from a missing target
        // folder.
        machine.writeFile(target, "old");
        ASSERT_TRUE(setup::ExpandCopy(source.c_str(), target.c_str()));
        EXPECT_EQ(machine.readFile(target), text);
        struct stat st {};
        ASSERT_EQ(stat(machine.realPath(target).c_str(), &st), 0);
        EXPECT_EQ(st.st_mtim.tv_sec, 1100000000);
        // Reading the source for the copy touched its access time; the copy has that one.
        struct stat from {};
        ASSERT_EQ(stat(machine.realPath(source).c_str(), &from), 0);
        EXPECT_EQ(st.st_atim.tv_sec, from.st_atim.tv_sec);
    }
    EXPECT_FALSE(setup::ExpandCopy("C:\\src\\missing.drv", "C:\\dst\\missing.drv"));
    EXPECT_FALSE(machine.fileExists("C:\\dst\\missing.drv"));
    // A compressed file cut short cannot be expanded: no partial copy stays.
    const std::string packed = setup::testing::CompressedFile(text);
    // Ten bytes keep the signature and the two bytes after it, and stop just before the four-byte
    // length.
    machine.writeFile("C:\\src\\cut.drv", packed.substr(0, 10));
    EXPECT_FALSE(setup::ExpandCopy("C:\\src\\cut.drv", "C:\\dst\\cut.drv"));
    EXPECT_FALSE(machine.fileExists("C:\\dst\\cut.drv"));
}

}  // namespace
