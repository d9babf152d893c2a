// The device co-installer: which installation functions it acts on, the
// mode it keeps or sets, the plug-in installer's RunOnce entry, the utility
// service, the move of the page handlers and the removal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/kernel/create_process.h"
#include "platform/kernel/token.h"
#include "platform/registry/registry.h"
#include "platform/setup/services.h"
#include "platform/setup/setupapi.h"
#include "setup/coinstaller/coinstaller.h"
#include "setup/tests/setup_fixture.h"

namespace {

using platform::MachineConfig;
using setup::testing::DisplaySettingsStandIn;
using setup::testing::ModeCall;
using setup::testing::RegistryRefusals;
using setup::testing::SetupMachine;

// Where the simulated machine registers the page handlers before the co-installer moves them to
// kDisplayHandlersKey.
constexpr char kClassHandlers[] =
    "System\\CurrentControlSet\\Control\\Class\\{4D36E968-E325-11CE-BFC1-08002BE10318}\\0000\\Display\\shellex\\"
    "PropertySheetHandlers";

// Builds a machine description with the given registry text. Passing false for admin gives a user
// for whom the service control manager does not open.
MachineConfig withRegistry(const std::string& text, bool admin = true) {
    MachineConfig c = platform::DefaultMachineConfig();
    c.registryText = text;
    c.userIsAdmin = admin;
    return c;
}

// Calls the entry directly with no device set or device data, so these tests depend on the
// function code and the context's PostProcessing flag alone.
DWORD callEntry(DI_FUNCTION function, BOOL post) {
    COINSTALLER_CONTEXT_DATA context{post, NO_ERROR, nullptr};
    return setup::CoInstallerEntry(function, nullptr, nullptr, &context);
}

// Covers both directions: an installation leaves a service key or a started service, a removal
// leaves a started process. One of the three is enough to count as acting.
bool installedAnything() {
    return !platform::StartedServices().empty() ||
           platform::RegistryKeyExists(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\HLXQUTIL") ||
           !platform::StartedProcesses().empty();
}

// Only the post-processing of DIF_INSTALLDEVICE and DIF_REMOVE do anything;
// the installation itself asks for post-processing.
TEST(CoInstaller, ActsOnlyOnInstallPostProcessingAndRemoval) {
    struct Row {
        DI_FUNCTION function;
        BOOL post;
        DWORD result;
        bool acts;
    };
    // The last column is compared with installedAnything. Two rows set the post flag for other
    // functions, so an entry that looked at the flag without the function would fail.
    const Row rows[] = {
        {DIF_INSTALLDEVICE, FALSE, ERROR_DI_POSTPROCESSING_REQUIRED, false},
        {DIF_INSTALLDEVICE, TRUE, NO_ERROR, true},
        {DIF_REMOVE, FALSE, NO_ERROR, true},
        {DIF_SELECTDEVICE, FALSE, NO_ERROR, false},
        {DIF_ASSIGNRESOURCES, TRUE, NO_ERROR, false},
        {DIF_PROPERTIES, FALSE, NO_ERROR, false},
        {DIF_FIRSTTIMESETUP, FALSE, NO_ERROR, false},
        {DIF_INSTALLDEVICEFILES, FALSE, NO_ERROR, false},
        {DIF_REGISTER_COINSTALLERS, TRUE, NO_ERROR, false},
        {DIF_NEWDEVICEWIZARD_FINISHINSTALL, FALSE, NO_ERROR, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "function " << row.function << " post " << row.post);
        // A fresh machine for each row keeps the service or process of an acting row from being
        // counted in the next.
        SetupMachine machine;
        EXPECT_EQ(callEntry(row.function, row.post), row.result);
        EXPECT_EQ(installedAnything(), row.acts);
    }
}

// The system's installation driver calls the library's export twice for an
// installation: the second call, after the install, does the work.
TEST(CoInstaller, TheInstallationDriverRunsTheExportAroundTheInstall) {
    SetupMachine machine;
    // Goes through the exported name, unlike callEntry, and so covers the export as well as the
    // hand-over of the post-processing flag between the two calls.
    const auto calls = platform::RunDeviceInstallFunction("hlxqco", "HLXQCoInstaller", DIF_INSTALLDEVICE,
                                                          platform::DisplayInstancePath(0));
    // An assertion rather than an expectation, because the lines below index both entries.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_FALSE(calls[0].postProcessing);
    EXPECT_EQ(calls[0].result, ERROR_DI_POSTPROCESSING_REQUIRED);
    EXPECT_TRUE(calls[1].postProcessing);
    EXPECT_EQ(calls[1].result, NO_ERROR);
    EXPECT_EQ(platform::StartedServices(), std::vector<std::string>{"HLXQUTIL"});

    // Removal: one call, the uninstaller run and waited for, then the device goes.
    const auto removal = platform::RunDeviceInstallFunction("hlxqco", "HLXQCoInstaller", DIF_REMOVE,
                                                            platform::DisplayInstancePath(0));
    ASSERT_EQ(removal.size(), 1u);
    EXPECT_EQ(removal[0].result, NO_ERROR);
    // The same machine is used again. Its registry records no setup folder, so the package's own
    // uninstaller is the program expected here.
    ASSERT_FALSE(platform::StartedProcesses().empty());
    EXPECT_EQ(platform::StartedProcesses()[0].program, "C:\\WINDOWS\\system32\\hlxqdel.exe");
    EXPECT_FALSE(platform::ProcessAlive(platform::StartedProcesses()[0].pid));
    EXPECT_FALSE(platform::RegistryKeyExists(HKEY_LOCAL_MACHINE,
                                             "System\\CurrentControlSet\\Enum\\" + platform::DisplayInstancePath(0)));
}

// The mode check against a display that can be put in modes the simulated
// displays never run (4 bits, 56 Hz).
struct ModeCase {
    const char* name;
    // The mode the display reports as running, given apart from the mode list so that it can be
    // one the list does not contain.
    DisplaySettingsStandIn::ModeRow current;
    const char* registry;   // the two keys' "DefaultSettings." values
    std::vector<DWORD> refusedWidths;
    // The exact sequence of mode changes. An empty list demands that not even a trial call is
    // made.
    std::vector<ModeCall> expected;
};

// 1280 x 1024 at 75 Hz in hexadecimal. BitsPerPel is left out on purpose: the 32 bits expected in
// the cases must come from the mode list.
constexpr char kProfileMode[] =
    "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Hardware Profiles\\Current\\System\\CurrentControlSet\\Services\\"
    "kvlhlxq\\Device0]\n"
    "\"DefaultSettings.XResolution\"=dword:00000500\n"
    "\"DefaultSettings.YResolution\"=dword:00000400\n"
    "\"DefaultSettings.VRefresh\"=dword:0000004b\n";
// 1024 x 768 with 16 bits. Here VRefresh is left out, so the expected 72 Hz has to come from the
// mode list.
constexpr char kDriverMode[] =
    "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Video\\{7D2C3E10-5B1A-4F5E-9C3B-4B564C000001}\\0000]\n"
    "\"DefaultSettings.XResolution\"=dword:00000400\n"
    "\"DefaultSettings.YResolution\"=dword:00000300\n"
    "\"DefaultSettings.BitsPerPel\"=dword:00000010\n";

constexpr DWORD kTest = 0x52, kStore = 0x10000051, kApplyStored = 0x40, kReset = 0x40000001;
// The closing call of applied() carries a smaller field mask than the trial and the store call, so
// the two masks are compared separately.
constexpr DWORD kTestFields = 0x7C0020, kResetFields = 0x5C0000;

// The trial call that precedes a change: it names the device, carries a full mode and has position
// 0, 0.
ModeCall tested(DWORD w, DWORD h, DWORD bits, DWORD hz) { return {true, true, kTestFields, 0, 0, w, h, bits, hz, kTest}; }
// An accepted mode takes three calls in this order: store it for the device, apply what is stored
// with neither device nor mode, then set the same mode again with the reset flags. Leaving one out
// or swapping two fails the comparison.
std::vector<ModeCall> applied(DWORD w, DWORD h, DWORD bits, DWORD hz) {
    return {{true, true, kTestFields, 0, 0, w, h, bits, hz, kStore},
            {false, false, 0, 0, 0, 0, 0, 0, 0, kApplyStored},
            {true, true, kResetFields, 0, 0, w, h, bits, hz, kReset}};
}
// The first list is taken by value, so it can be extended without touching the caller's.
std::vector<ModeCall> join(std::vector<ModeCall> a, const std::vector<ModeCall>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(CoInstaller, ModeCheckKeepsAUsableModeAndSetsTheConfiguredOne) {
    // Has to outlive the table below, whose rows keep the pointer from c_str() and not a copy of
    // the text.
    const std::string both = std::string(kProfileMode) + kDriverMode;
    // The mode list's first mode of at least 640 x 480 x 32 is 800 x 600 at 72 Hz.
    const ModeCase cases[] = {
        {"16 colours: the profile's mode, 32 bits at the list's rate", {640, 480, 4, 60}, both.c_str(), {},
         join({tested(1280, 1024, 32, 75)}, applied(1280, 1024, 32, 75))},
        {"16 colours, the profile's mode refused: the driver key's from the list's size", {640, 480, 4, 60},
         both.c_str(), {1280}, join({tested(1280, 1024, 32, 75), tested(1024, 768, 16, 72)}, applied(1024, 768, 16, 72))},
        {"1024 x 768 x 32 at 60 Hz is kept", {1024, 768, 32, 60}, both.c_str(), {}, {}},
        {"the same at 56 Hz is replaced", {1024, 768, 32, 56}, both.c_str(), {},
         join({tested(1280, 1024, 32, 75)}, applied(1280, 1024, 32, 75))},
        {"no profile key: the driver key's", {1024, 768, 32, 56}, kDriverMode, {},
         join({tested(1024, 768, 16, 72)}, applied(1024, 768, 16, 72))},
        {"both tests refused: nothing applied", {640, 480, 4, 60}, kProfileMode, {1280, 800},
         {tested(1280, 1024, 32, 75), tested(800, 600, 32, 72)}},
    };
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetupMachine machine(withRegistry(c.registry));
        // The first two modes have the size but only 8 and 16 bits, so the third, 800 x 600 x 32
        // at 72 Hz, supplies whatever a key leaves out. With the profile key alone, the driver key
        // supplies nothing and the second trial is that whole mode.
        DisplaySettingsStandIn display({{640, 480, 8, 60}, {640, 480, 16, 60}, {800, 600, 32, 72}, {1024, 768, 32, 60}},
                                       true, c.current);
        display.refuseWidths(c.refusedWidths);
        char device[32], key[1000];
        // The driver key found here is handed on to CheckDisplayMode, so each case also exercises
        // the lookup that the mode check depends on.
        ASSERT_TRUE(setup::FindDriverDisplay(device, key, sizeof key));
        EXPECT_STREQ(device, "\\\\.\\DISPLAY1");
        setup::CheckDisplayMode(device, key);
        const auto& calls = display.calls();
        // Stops the case on a different number of calls, which keeps the index into c.expected
        // within range.
        ASSERT_EQ(calls.size(), c.expected.size());
        for (size_t i = 0; i < calls.size(); ++i) {
            SCOPED_TRACE(i);
            const ModeCall& a = calls[i];
            const ModeCall& e = c.expected[i];
            EXPECT_EQ(a.hasDevice, e.hasDevice);
            EXPECT_EQ(a.hasMode, e.hasMode);
            EXPECT_EQ(a.flags, e.flags);
            // The apply call passes no mode, so there are no fields to compare.
            if (!e.hasMode) continue;
            EXPECT_EQ(a.fields, e.fields);
            EXPECT_EQ(a.x, 0);
            EXPECT_EQ(a.y, 0);
            EXPECT_EQ(a.width, e.width);
            EXPECT_EQ(a.height, e.height);
            EXPECT_EQ(a.bits, e.bits);
            EXPECT_EQ(a.frequency, e.frequency);
        }
    }
}

TEST(CoInstaller, RunOnceEntryOnlyWhenSetupRegisteredTheInstallerUnderRun) {
    for (bool registered : {true, false}) {
        SCOPED_TRACE(registered);
        // The data under Run is a full path while the RunOnce entry must hold kInstallerCommand,
        // so an implementation that merely copied the value across would fail below.
        SetupMachine machine(withRegistry(registered ? "[HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run]\n"
                                                       "\"hqymxins\"=\"C:\\\\WINDOWS\\\\system32\\\\kvlimxgl.exe\"\n"
                                                     : ""));
        setup::ScheduleInstaller();
        const auto value =
            platform::RegistryGetValue(HKEY_LOCAL_MACHINE, setup::kRunOnceKey, "hqymxins");
        // Covers both directions: the entry must appear when the installer is registered and must
        // not appear otherwise.
        ASSERT_EQ(value.has_value(), registered);
        if (!registered) continue;
        EXPECT_EQ(value->type, DWORD(REG_SZ));
        // The 21 characters of the command plus the terminator, which has to be stored with a
        // REG_SZ value.
        ASSERT_EQ(value->data.size(), 22u);
        EXPECT_STREQ(reinterpret_cast<const char*>(value->data.data()), "hqymxins FirstInstall");
    }
}

TEST(CoInstaller, UtilityServiceIsCreatedOrReusedAndStarted) {
    {
        SCOPED_TRACE("new");
        SetupMachine machine;
        ASSERT_TRUE(setup::InstallUtilityService());
        platform::ServiceRecord record;
        ASSERT_TRUE(platform::FindService("HLXQUTIL", &record));
        EXPECT_EQ(record.displayName, "HLXQUTIL");
        EXPECT_EQ(record.type, 0x110u);
        EXPECT_EQ(record.startType, DWORD(SERVICE_AUTO_START));
        EXPECT_EQ(record.errorControl, DWORD(SERVICE_ERROR_IGNORE));
        EXPECT_EQ(record.binaryPath, "C:\\WINDOWS\\system32\\hqyhser.exe");
        EXPECT_EQ(record.account, "LocalSystem");
        EXPECT_EQ(platform::StartedServices(), std::vector<std::string>{"HLXQUTIL"});
    }
    {
        SCOPED_TRACE("a reinstallation opens the existing service");
        // The path and start type differ from those a new service gets, so creating the service
        // over the old one would show in binaryPath.
        SetupMachine machine(withRegistry("[HKLM\\SYSTEM\\CurrentControlSet\\Services\\HLXQUTIL]\n"
                                          "\"Start\"=dword:00000003\n"
                                          "\"ImagePath\"=\"D:\\\\old\\\\hqyhser.exe\"\n"));
        ASSERT_TRUE(setup::InstallUtilityService());
        platform::ServiceRecord record;
        ASSERT_TRUE(platform::FindService("HLXQUTIL", &record));
        EXPECT_EQ(record.binaryPath, "D:\\old\\hqyhser.exe") << "opened, not created again";
        EXPECT_EQ(platform::StartedServices(), std::vector<std::string>{"HLXQUTIL"});
    }
    {
        SCOPED_TRACE("no manager for a user: the handlers stay where they are");
        SetupMachine machine(withRegistry("", false));
        // The entry reports success even though the service could not be installed; a refused
        // service manager must not fail the device installation.
        EXPECT_EQ(callEntry(DIF_INSTALLDEVICE, TRUE), NO_ERROR);
        EXPECT_TRUE(platform::StartedServices().empty());
        EXPECT_TRUE(platform::RegistryKeyExists(HKEY_LOCAL_MACHINE, std::string(kClassHandlers) + "\\hlxqinf"));
    }
}

TEST(CoInstaller, PageHandlersMoveToTheDisplayControlPanelWhole) {
    const std::string target = setup::kDisplayHandlersKey;
    // Long enough that a copy cut to a short fixed buffer would show when the whole text is
    // compared.
    const std::string longValue(299, 'x');  // 300 bytes with the terminator
    // Adds a key two levels below the handlers, with a string and a number, to check that the copy
    // descends and keeps value types. The last line, with its leading minus, removes the target
    // key, so the copy has to create it.
    const std::string text = std::string("[HKLM\\") + kClassHandlers + "\\hlxqextra\\options]\n\"Long\"=\"" + longValue +
                             "\"\n\"Mode\"=dword:00000007\n[-HKLM\\" + target + "]\n";
    {
        SCOPED_TRACE("moved");
        SetupMachine machine(withRegistry(text));
        setup::CopyPropertySheetHandlers();
        // The source goes as a whole after the copy, the added subkeys included.
        EXPECT_FALSE(platform::RegistryKeyExists(HKEY_LOCAL_MACHINE, kClassHandlers));
        EXPECT_EQ(platform::RegistryGetString(HKEY_LOCAL_MACHINE, target + "\\hlxqinf", ""),
                  "{3F6C21A0-7D44-4E19-A2B7-51C09E3D7710}");
        EXPECT_EQ(platform::RegistryGetString(HKEY_LOCAL_MACHINE, target + "\\hlxqextra\\options", "Long"), longValue);
        EXPECT_EQ(platform::RegistryGetDword(HKEY_LOCAL_MACHINE, target + "\\hlxqextra\\options", "Mode"), 7u);
        // The target did not exist beforehand, so all seven subkeys come from the copy, hlxqextra
        // among them.
        EXPECT_EQ(platform::RegistrySubkeys(HKEY_LOCAL_MACHINE, target).size(), 7u);
    }
    {
        SCOPED_TRACE("the target cannot be made: the registrations stay");
        SetupMachine machine(withRegistry(text));
        // Refuses a nested key, so the copy fails partway down rather than at the top of the
        // target.
        RegistryRefusals refusals("hlxqextra\\options", "");
        setup::CopyPropertySheetHandlers();
        // One failed subkey must keep the entire source, including hlxqinf, which could be copied
        // without trouble. Deleting just the copied part would split the registrations between two
        // places.
        EXPECT_TRUE(platform::RegistryKeyExists(HKEY_LOCAL_MACHINE, std::string(kClassHandlers) + "\\hlxqextra\\options"));
        EXPECT_TRUE(platform::RegistryKeyExists(HKEY_LOCAL_MACHINE, std::string(kClassHandlers) + "\\hlxqinf"));
    }
}

// A key that cannot be deleted ends the deletion instead of stalling it;
// what can go goes.
TEST(CoInstaller, DeletingATreeStopsAtAKeyThatStays) {
    // The locked key lies a level below b, between two siblings that can be deleted, and the top
    // key has values of its own.
    SetupMachine machine(withRegistry("[HKLM\\SOFTWARE\\Tree\\a]\n\"v\"=\"1\"\n"
                                      "[HKLM\\SOFTWARE\\Tree\\b\\locked]\n"
                                      "[HKLM\\SOFTWARE\\Tree\\c]\n"
                                      "[HKLM\\SOFTWARE\\Tree]\n\"one\"=\"1\"\n\"two\"=dword:00000002\n"));
    RegistryRefusals refusals("", "locked");
    // The call has to return at all: a loop that kept asking for the first remaining subkey would
    // meet the same one forever.
    EXPECT_FALSE(setup::DeleteRegTree(HKEY_LOCAL_MACHINE, "SOFTWARE\\Tree"));
    EXPECT_FALSE(platform::RegistryKeyExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\Tree\\a"));
    // A key with subkeys cannot be deleted, so b and Tree remain as well, which is why the result
    // is false. Tree's own two values must still be gone.
    EXPECT_TRUE(platform::RegistryKeyExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\Tree\\b\\locked"));
    EXPECT_TRUE(platform::RegistryValueNames(HKEY_LOCAL_MACHINE, "SOFTWARE\\Tree").empty());
}

// Removal: the setup program's uninstaller when the setup recorded its
// folder, else the package's own with the INF action; both quoted, both
// waited for.
TEST(CoInstaller, RemovalStartsTheQuotedUninstallerAndWaits) {
    {
        SCOPED_TRACE("setup program");
        // The folder contains a space and has no trailing backslash. The program is found as one
        // path only if the command quotes it and adds the separator.
        SetupMachine machine(withRegistry("[HKLM\\SOFTWARE\\NORVELCO\\Install.hlxq]\n"
                                          "\"Setup Path\"=\"C:\\\\Program Files\\\\HLX\"\n"));
        EXPECT_EQ(callEntry(DIF_REMOVE, FALSE), NO_ERROR);
        const auto started = platform::StartedProcesses();
        // Exactly one process: the package's uninstaller must not run in addition to the setup
        // program's.
        ASSERT_EQ(started.size(), 1u);
        EXPECT_EQ(started[0].program, "C:\\Program Files\\HLX\\Install.exe");
        EXPECT_EQ(started[0].arguments, "-us");
        EXPECT_EQ(started[0].flags, DWORD(DETACHED_PROCESS));
        // The entry has already returned, so a process still alive at this point would mean that
        // it did not wait.
        EXPECT_FALSE(platform::ProcessAlive(started[0].pid)) << "waited for";
    }
    {
        SCOPED_TRACE("the package's uninstaller");
        SetupMachine machine;
        EXPECT_EQ(callEntry(DIF_REMOVE, FALSE), NO_ERROR);
        const auto started = platform::StartedProcesses();
        // The uninstaller itself and the rundll32 it starts in turn, in that order.
        ASSERT_EQ(started.size(), 2u);
        EXPECT_EQ(started[0].program, "C:\\WINDOWS\\system32\\hlxqdel.exe");
        EXPECT_EQ(started[0].arguments,
                  "rundll32.exe syssetup.dll,SetupInfObjectInstallAction DefaultUnInstall 0 C:\\WINDOWS\\hlxqdel.in");
        EXPECT_TRUE(started[0].ranModule);
        EXPECT_FALSE(platform::ProcessAlive(started[0].pid)) << "waited for";
        // The uninstaller ran the INF action it was given.
        EXPECT_EQ(started[1].program, "rundll32.exe");
        // The uninstaller ends with 1 while the entry above returned NO_ERROR, so the exit code is
        // not passed on to the device installation.
        EXPECT_EQ(platform::ProcessExitCode(started[0].pid), 1u);
    }
}

}  // namespace
