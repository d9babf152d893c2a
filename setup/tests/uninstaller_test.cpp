// The uninstaller: who may run it, what each command line does, which
// devices and INF files go, and the prompt to switch off.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/kernel/create_process.h"
#include "platform/kernel/file_find.h"
#include "platform/kernel/token.h"
#include "platform/registry/registry.h"
#include "platform/setup/setupapi.h"
#include "platform/user/message_box.h"
#include "setup/tests/setup_fixture.h"
#include "setup/uninstaller/uninstaller.h"

namespace {

using setup::testing::SetupMachine;

// The trailing backslash lets devicePresent append an instance path directly.
constexpr char kEnum[] = "System\\CurrentControlSet\\Enum\\";
// A display device the system still knows but that is not present, and a
// device of another driver.
constexpr char kDevices[] =
    "[HKLM\\System\\CurrentControlSet\\Enum\\PCI\\VEN_1A2B&DEV_5A21\\old]\n\"Service\"=\"kvlhlxq\"\n"
    "[HKLM\\System\\CurrentControlSet\\Enum\\PCI\\VEN_9999&DEV_0001\\net]\n\"Service\"=\"netcard\"\n"
    "[HKLM\\System\\CurrentControlSet\\Enum\\PCI\\VEN_9999&DEV_0001\\net\\Control]\n";
// Backslashes are escaped twice, once for C++ and once for the registry text, so the stored value
// reads C:\Program Files\HLX. The tests also recognise this text by its address, so a row must
// name this array and not a copy.
constexpr char kSetupPath[] =
    "[HKLM\\SOFTWARE\\NORVELCO\\Install.hlxq]\n\"Setup Path\"=\"C:\\\\Program Files\\\\HLX\"\n";

// Puts `text` after kDevices, which ends in a newline, so `text` may open with a section of its
// own. The two extra devices are therefore in each machine made here.
platform::MachineConfig machineWith(const std::string& text, bool admin = true, const char* language = "ENU") {
    platform::MachineConfig c = platform::DefaultMachineConfig();
    c.registryText = std::string(kDevices) + text;
    c.userIsAdmin = admin;
    c.language = language;
    return c;
}

// The INF folder's files: ours in any case, another vendor's, read-only.
void writeInfFiles(SetupMachine& machine) {
    // The marker stands here in lower case, so the match with "HLXQ" depends on the line being
    // upper-cased first. The .PNF beside it holds no marker and goes only as this file's twin.
    machine.writeFile("C:\\WINDOWS\\INF\\OEM1.INF", "[Version]\nProvider=KVL\n[Files]\nhlxqm.sys\n");
    machine.writeFile("C:\\WINDOWS\\INF\\OEM1.PNF", "compiled");
    machine.writeFile("C:\\WINDOWS\\INF\\OEM2.INF", "[Version]\nProvider=Other\n[Files]\nnet.sys\n");
    machine.writeFile("C:\\WINDOWS\\INF\\OEM2.PNF", "compiled");
    // Lower case in the name and mixed case in the text: both the pattern and the marker have to
    // match regardless of case. It has no .PNF twin.
    machine.writeFile("C:\\WINDOWS\\INF\\oem3.inf", "; for the HlXq boards\n");
    machine.writeFile("C:\\WINDOWS\\INF\\KVL4.INF", "[Strings]\nService=\"HLXQUTIL\"\n");
    // The name fits KVL*.INF but no line holds HLXQ, so the file stays.
    machine.writeFile("C:\\WINDOWS\\INF\\KVL5.INF", "[Strings]\nService=\"KVL2MTAG\"\n");
    // The marker is there but the name fits neither pattern, so the file stays.
    machine.writeFile("C:\\WINDOWS\\INF\\DISPLAY.INF", "hlxq\n");
    SetFileAttributesA("C:\\WINDOWS\\INF\\KVL4.INF", FILE_ATTRIBUTE_READONLY);
}

// Directory iteration has no fixed order, so the names are sorted to compare with the lists below.
// The sort goes by character code, which puts oem3.inf after the upper-case names.
std::vector<std::string> infFiles(const SetupMachine& machine) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(machine.realPath("C:\\WINDOWS\\INF")))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Looks only for the registry key, so it is also true for a device the system knows but that is
// not present.
bool devicePresent(const std::string& instance) {
    return platform::RegistryKeyExists(HKEY_LOCAL_MACHINE, kEnum + instance);
}

const std::vector<std::string> kAllInf = {"DISPLAY.INF", "KVL4.INF", "KVL5.INF", "OEM1.INF",
                                          "OEM1.PNF",    "OEM2.INF", "OEM2.PNF", "oem3.inf"};
// What a full cleanup leaves: OEM1 with its twin, oem3.inf and the read-only KVL4.INF are gone.
const std::vector<std::string> kOthersInf = {"DISPLAY.INF", "KVL5.INF", "OEM2.INF", "OEM2.PNF"};

TEST(Uninstaller, TheCommandLineDecidesWhatRuns) {
    struct Row {
        const char* name;
        bool admin;
        const char* registry;
        const char* command;
        bool cleans;
        std::vector<std::string> started;  // programs, in order
        bool prompts;
    };
    // A command alone leads to cleanup and prompt; with a setup path recorded it leads to
    // Install.exe and no cleanup. An empty command cleans up in either case. In the last row the
    // quote is never closed, so nothing starts, yet the cleanup has already been done.
    const Row rows[] = {
        {"not an administrator", false, "", "rundll32.exe x", false, {}, false},
        {"no command: cleanup only", true, "", "", true, {}, false},
        {"a command: cleanup, the command, the prompt", true, "", "rundll32.exe syssetup.dll,Action 0 C:\\x.in", true,
         {"rundll32.exe"}, true},
        {"the setup program takes over", true, kSetupPath, "rundll32.exe x", false,
         {"C:\\Program Files\\HLX\\Install.exe"}, false},
        {"the setup program without a command: cleanup only", true, kSetupPath, "", true, {}, false},
        {"a command that does not start: no prompt", true, "", "\"rundll32.exe", true, {}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh machine for each row, since the started programs and message boxes below are
        // counted from zero.
        SetupMachine machine(machineWith(row.registry, row.admin));
        writeInfFiles(machine);
        // The result is 1 on each path, so the rows are told apart only by their effects on the
        // machine.
        EXPECT_EQ(setup::RunUninstaller(row.command), 1);
        EXPECT_EQ(infFiles(machine), row.cleans ? kOthersInf : kAllInf);
        // This node and the legacy one below are not in kDevices; the simulated machine brings
        // them itself.
        EXPECT_EQ(devicePresent(platform::DisplayInstancePath(0)), !row.cleans);
        EXPECT_EQ(devicePresent("ROOT\\LEGACY_HLXQUTIL\\0000"), !row.cleans);
        EXPECT_EQ(devicePresent("PCI\\VEN_1A2B&DEV_5A21\\old"), !row.cleans) << "not present, still removed";
        EXPECT_TRUE(devicePresent("PCI\\VEN_9999&DEV_0001\\net"));
        const auto started = platform::StartedProcesses();
        // Asserted, not just expected, because the loop indexes row.started by the number of
        // programs started.
        ASSERT_EQ(started.size(), row.started.size());
        for (size_t i = 0; i < started.size(); ++i) {
            EXPECT_EQ(started[i].program, row.started[i]);
            EXPECT_EQ(started[i].flags, DWORD(DETACHED_PROCESS));
        }
        // Compares addresses, which works because the rows hold kSetupPath itself.
        if (!started.empty() && row.registry == kSetupPath) {
            EXPECT_EQ(started[0].arguments, "-ucr");
        }
        EXPECT_EQ(platform::user::MessageBoxesShown().size(), row.prompts ? 1u : 0u);
    }
}

// A file that cannot go now goes at the next start; the read-only one goes now.
TEST(Uninstaller, AFileThatStaysIsDeletedAtTheNextStart) {
    SetupMachine machine;
    writeInfFiles(machine);
    // The twin is in use: here a folder of that name, which no deletion takes.
    std::filesystem::remove(machine.realPath("C:\\WINDOWS\\INF\\OEM1.PNF"));
    // Made in place of the file writeInfFiles put there, which had to be removed first.
    std::filesystem::create_directory(machine.realPath("C:\\WINDOWS\\INF\\OEM1.PNF"));
    setup::DeleteInfFiles("C:\\WINDOWS\\INF", "OEM*.INF", "HLXQ");
    const auto pending = platform::PendingFileMoves();
    // Only one entry: oem3.inf's twin cannot be deleted either, but it does not exist, so nothing
    // is scheduled for it.
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0].from, "C:\\WINDOWS\\INF\\OEM1.PNF");
    // An empty target stands for deletion instead of a move.
    EXPECT_EQ(pending[0].to, "");
    setup::DeleteInfFiles("C:\\WINDOWS\\INF", "KVL*.INF", "HLXQ");
    EXPECT_FALSE(machine.fileExists("C:\\WINDOWS\\INF\\KVL4.INF")) << "read-only, cleared first";
    // KVL4.INF has no twin, so the second call adds nothing to the list.
    EXPECT_EQ(platform::PendingFileMoves().size(), 1u);
}

TEST(Uninstaller, RestartPromptTextsFlagsAndPowerOff) {
    struct Row {
        const char* language;
        int answer;
        const char* caption;
        bool powersOff;
    };
    // XYZ is no known language and JPN has no translation; both come out in English. Only the
    // answer decides about the power-off, not the language.
    const Row rows[] = {
        {"ENU", IDOK, "Removal complete", true},
        {"ENG", IDCANCEL, "Removal complete", false},
        {"XYZ", IDOK, "Removal complete", true},
        {"DEU", IDOK, "Entfernen abgeschlossen", true},
        {"JPN", IDOK, "Removal complete", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.language);
        SetupMachine machine(machineWith("", true, row.language));
        // Queued before the prompt, because the call below returns only once the box has its
        // answer.
        platform::user::QueueMessageBoxAnswer(row.answer);
        setup::RestartPrompt();
        const auto shown = platform::user::MessageBoxesShown();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].owner, 0u);
        EXPECT_EQ(shown[0].caption, row.caption);
        // 0x1000 system modal, 0x40 information icon and 0x1 for OK and Cancel.
        EXPECT_EQ(shown[0].type, 0x1041u);
        const auto english = setup::RestartPromptTexts(0);
        // The full text is checked for the English rows only; the German row is checked by its
        // caption.
        if (std::string(row.caption) == english.caption) {
            EXPECT_EQ(shown[0].text,
                      "You have successfully removed the software for your KVL HLX product.\n\n\n"
                      "After shutting down and turning off your computer, you can remove the hardware.\n"
                      "Click on 'OK' to shut down your computer.");
        }
        const auto requests = platform::ExitWindowsRequests();
        ASSERT_EQ(requests.size(), row.powersOff ? 1u : 0u);
        // After Cancel the list is empty, so there is no first request to look at.
        if (row.powersOff) {
            EXPECT_EQ(requests[0].flags, UINT(EWX_POWEROFF));
            EXPECT_EQ(requests[0].reason, 0u);
        }
    }
}

TEST(Uninstaller, AdministratorsAreTheBuiltinGroupsMembers) {
    // Both values are tried, so an answer that is the same for each user fails one of them.
    for (bool admin : {true, false}) {
        SCOPED_TRACE(admin);
        SetupMachine machine(machineWith("", admin));
        EXPECT_EQ(setup::IsAdministrator(), admin);
    }
}

}  // namespace
