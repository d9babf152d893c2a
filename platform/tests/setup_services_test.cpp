// What the setup tools stand on: programs started as processes, file
// listing, attributes, delayed deletion and times, LZ expansion, tokens and
// shutdown, the device list and the service manager.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/kernel/create_process.h"
#include "platform/kernel/file_find.h"
#include "platform/kernel/lz.h"
#include "platform/kernel/token.h"
#include "platform/registry/registry.h"
#include "platform/setup/services.h"
#include "platform/setup/setupapi.h"
#include "platform/tests/drive_root_fixture.h"

namespace {

using platform::testing::DriveRootTest;
using platform::testing::TestMachine;

// Fixture for the tests that touch files: what writeReal puts under drive() on the host is what
// the Win32 calls then see as C:\, so one test can prepare a file on one side and check it from
// the other.
class SetupFiles : public DriveRootTest {
protected:
    SetupFiles() : DriveRootTest("hlx-setup-files-") {}
};

// Result of one start() call. The row is filled only after a successful start; after a refused one
// it stays empty and exitCode keeps its initial 99.
struct Started {
    BOOL ok;
    DWORD exitCode;
    platform::StartedProcess row;
};

// Runs one command line and waits up to ten seconds for the process to end. A refused start
// returns at once with no other Win32 call in between, so the caller can still read GetLastError.
// After a success the newest entry of StartedProcesses() is taken as this program's record, which
// holds only while nothing else starts programs at the same time.
Started start(const std::string& line) {
    // CreateProcessA takes the command line as a writable buffer, so it gets a copy and the
    // caller's text cannot change.
    std::string text = line;
    STARTUPINFOA startup{};
    PROCESS_INFORMATION process{};
    Started s{CreateProcessA(nullptr, text.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr, nullptr,
                             &startup, &process),
              99, {}};
    if (!s.ok) return s;
    EXPECT_EQ(WaitForSingleObject(process.hProcess, 10000), WAIT_OBJECT_0);
    GetExitCodeProcess(process.hProcess, &s.exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    s.row = platform::StartedProcesses().back();
    return s;
}

TEST(Programs, CommandLinesAreSplitRecordedAndEndWithTheirExitCode) {
    TestMachine machine;
    // Registered by bare file name, yet the first row below, which starts it by its full path,
    // must end with 7. Programs without a registered code end with 0.
    platform::SetProgramExitCode("Install.exe", 7);
    struct Row {
        const char* line;
        const char* program;
        const char* arguments;
        DWORD exitCode;
    };
    // A quoted program ends at its closing quote, an unquoted one at the first blank, so the
    // second row gives C:\Program and leaves "Files\HLX\Install.exe -us" as arguments; its exit
    // code is then 0, not 7. Leading blanks and the blanks before the arguments are dropped from
    // the parts, while commandLine keeps the text as passed.
    const Row rows[] = {
        {"\"C:\\Program Files\\HLX\\Install.exe\" -us", "C:\\Program Files\\HLX\\Install.exe", "-us", 7},
        {"C:\\Program Files\\HLX\\Install.exe -us", "C:\\Program", "Files\\HLX\\Install.exe -us", 0},
        {"  rundll32.exe   a,b 0 c", "rundll32.exe", "a,b 0 c", 0},
        {"notepad", "notepad", "", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line);
        const Started s = start(row.line);
        ASSERT_TRUE(s.ok);
        EXPECT_EQ(s.row.program, row.program);
        EXPECT_EQ(s.row.arguments, row.arguments);
        EXPECT_EQ(s.row.commandLine, row.line);
        EXPECT_EQ(s.row.flags, DWORD(DETACHED_PROCESS));
        EXPECT_FALSE(s.row.ranModule);
        EXPECT_EQ(s.exitCode, row.exitCode);
    }
    // No program name can be taken from an empty line, from blanks alone or from a quote that
    // never closes, and all three report the same error.
    for (const char* bad : {"", "   ", "\"C:\\open quote"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(start(bad).ok);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
    }
}

TEST_F(SetupFiles, FindListsMatchesInAnyCaseInNameOrder) {
    // The names mix upper and lower case, and the .PNF and .TXT files share the OEM prefix, so
    // both case-blind matching and the extension part of a pattern are put to the test.
    for (const char* name : {"OEM10.INF", "oem2.inf", "OEM3.PNF", "KVL1.INF", "OEMX.TXT"})
        writeReal(drive() / "WINDOWS" / "INF" / name, "x");
    struct Row {
        const char* pattern;
        std::vector<std::string> names;
    };
    // Matching ignores case but the order does not: capitals sort before small letters, so
    // oem2.inf comes after OEMX.TXT. The ? stands for one character, which is why oem?.* finds
    // OEM3.PNF but not OEM10.INF.
    const Row rows[] = {
        {"C:\\WINDOWS\\INF\\OEM*.INF", {"OEM10.INF", "oem2.inf"}},
        {"C:\\WINDOWS\\INF\\oem?.*", {"OEM3.PNF", "OEMX.TXT", "oem2.inf"}},
        {"C:\\WINDOWS\\INF\\*.INF", {"KVL1.INF", "OEM10.INF", "oem2.inf"}},
        {"C:\\WINDOWS\\INF\\NONE*.INF", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.pattern);
        WIN32_FIND_DATAA data{};
        std::vector<std::string> found;
        HANDLE find = FindFirstFileA(row.pattern, &data);
        if (find == INVALID_HANDLE_VALUE) {
            EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
        } else {
            // FindFirstFileA has already put the first match into data, so the name is stored
            // before the next one is asked for.
            do found.push_back(data.cFileName);
            while (FindNextFileA(find, &data));
            // Checked before FindClose, so that the error is still the one that ended the listing.
            EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_MORE_FILES));
            EXPECT_TRUE(FindClose(find));
        }
        EXPECT_EQ(found, row.names);
    }
    WIN32_FIND_DATAA data{};
    // A missing folder is told apart from a folder without matches: the first gives
    // ERROR_PATH_NOT_FOUND, the second ERROR_FILE_NOT_FOUND as in the loop above.
    EXPECT_EQ(FindFirstFileA("C:\\NOFOLDER\\*.INF", &data), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_PATH_NOT_FOUND));
}

TEST_F(SetupFiles, ReadOnlyFilesStayUntilClearedAndDelayedDeletesAreListed) {
    writeReal(drive() / "f.txt", "x");
    ASSERT_TRUE(SetFileAttributesA("C:\\f.txt", FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(GetFileAttributesA("C:\\f.txt"), DWORD(FILE_ATTRIBUTE_READONLY));
    EXPECT_FALSE(DeleteFileA("C:\\f.txt"));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    // A null target together with the delay flag asks for deletion at the next start. The call
    // only records the request, so it succeeds on a file that DeleteFileA has just refused.
    ASSERT_TRUE(MoveFileExA("C:\\f.txt", nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
    EXPECT_TRUE(std::filesystem::exists(drive() / "f.txt")) << "only at the next start";
    ASSERT_EQ(platform::PendingFileMoves().size(), 1u);
    EXPECT_EQ(platform::PendingFileMoves()[0].from, "C:\\f.txt");
    // Clearing the read-only attribute is what lets the same DeleteFileA call succeed now.
    ASSERT_TRUE(SetFileAttributesA("C:\\f.txt", FILE_ATTRIBUTE_NORMAL));
    EXPECT_TRUE(DeleteFileA("C:\\f.txt"));
    // The file is gone, so there is nothing left to set attributes on.
    EXPECT_FALSE(SetFileAttributesA("C:\\f.txt", FILE_ATTRIBUTE_NORMAL));
}

TEST_F(SetupFiles, FileTimesGoFromOneFileToAnother) {
    writeReal(drive() / "a", "a");
    writeReal(drive() / "b", "b");
    // Both handles are opened for reading only, and SetFileTime must still succeed through them.
    HANDLE a = CreateFileA("C:\\a", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, 0);
    HANDLE b = CreateFileA("C:\\b", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, 0);
    // The three times differ in both halves, so a call that mixes up their order is noticed.
    const FILETIME created{0x11111111, 0x01C00000}, accessed{0x22222220, 0x01C10000}, written{0x33333330, 0x01C20000};
    ASSERT_TRUE(SetFileTime(a, &created, &accessed, &written));
    FILETIME c{}, x{}, w{};
    ASSERT_TRUE(GetFileTime(a, &c, &x, &w));
    ASSERT_TRUE(SetFileTime(b, &c, &x, &w));
    FILETIME c2{}, x2{}, w2{};
    ASSERT_TRUE(GetFileTime(b, &c2, &x2, &w2));
    EXPECT_EQ(c2.dwLowDateTime, created.dwLowDateTime);
    EXPECT_EQ(c2.dwHighDateTime, created.dwHighDateTime);
    EXPECT_EQ(w2.dwLowDateTime, written.dwLowDateTime);
    EXPECT_EQ(w2.dwHighDateTime, written.dwHighDateTime);
    // Only the high half of the access time is compared. One step of it is 2^32 units of 100 ns,
    // about 429 seconds, so a small change in the low half does not matter.
    EXPECT_EQ(x2.dwHighDateTime, accessed.dwHighDateTime);
    CloseHandle(a);
    CloseHandle(b);
    // The variable still holds the old value, but the handle was closed above and must be refused.
    EXPECT_FALSE(GetFileTime(a, &c, nullptr, nullptr));
}

// A compressed file of literals only: each group of eight bytes after a
// control byte of 0xFF.
std::string literalsCompressed(const std::string& text) {
    // The header is the eight signature bytes, the mode letter A and one more byte. That byte is
    // added as the character '\0', since a string literal "\0" would append nothing.
    std::string out = std::string("SZDD\x88\xF0\x27\x33", 8) + "A" + '\0';
    // The expanded size follows, lowest byte first: a text of 40 bytes gives 28 00 00 00 in hex
    // and completes a header of 14 bytes.
    for (int i = 0; i < 4; ++i) out += static_cast<char>((text.size() >> (8 * i)) & 0xFF);
    // Each set bit of the control byte marks one literal. 40 bytes make five groups of nine, 59
    // bytes with the header; substr shortens the last group when the length is no multiple of
    // eight.
    for (size_t i = 0; i < text.size(); i += 8) out += '\xFF' + text.substr(i, 8);
    return out;
}

TEST_F(SetupFiles, LzCopyExpandsCompressedFilesAndCopiesOthers) {
    const std::string text = "a plug-in build of some twenty-odd bytes";
    writeReal(drive() / "plain", text);
    writeReal(drive() / "packed", literalsCompressed(text));
    for (const char* name : {"C:\\plain", "C:\\packed"}) {
        SCOPED_TRACE(name);
        OFSTRUCT of{};
        std::string from = name, to = "C:\\out";
        // LZ handles are positive and errors negative, hence the checks for values above zero.
        const INT in = LZOpenFileA(from.data(), &of, OF_READ);
        const INT out = LZOpenFileA(to.data(), &of, OF_CREATE);
        ASSERT_GT(in, 0);
        ASSERT_GT(out, 0);
        // The result counts the bytes written, not those read: 40 for the packed file too,
        // although it is 59 bytes long.
        EXPECT_EQ(LZCopy(in, out), LONG(text.size()));
        LZClose(in);
        LZClose(out);
        EXPECT_EQ(readReal(drive() / "out"), text);
    }
    OFSTRUCT of{};
    std::string missing = "C:\\missing";
    EXPECT_EQ(LZOpenFileA(missing.data(), &of, OF_READ), LZERROR_BADINHANDLE);
    // LZ calls report failure through their return value, so GetLastError plays no part here.
    EXPECT_EQ(LZCopy(12345, 12346), LZERROR_BADINHANDLE);
}

TEST(Tokens, AdministratorsGroupAndShutdownPrivilege) {
    for (bool admin : {true, false}) {
        SCOPED_TRACE(admin);
        platform::MachineConfig config = platform::DefaultMachineConfig();
        config.userIsAdmin = admin;
        // Each round has its own machine. The check further down for exactly one shutdown request
        // depends on that, because both rounds make one.
        TestMachine machine(config);
        HANDLE token = 0;
        ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_READ, &token));
        DWORD needed = 0;
        // The first call passes no buffer: it has to fail, and in doing so it tells the size
        // needed.
        EXPECT_FALSE(GetTokenInformation(token, TokenGroups, nullptr, 0, &needed));
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
        // Storage in 64-bit words gives the alignment that TOKEN_GROUPS needs for its pointers.
        // The size is rounded up, so 20 bytes would take three words.
        std::vector<uint64_t> buffer((needed + 7) / 8);
        ASSERT_TRUE(GetTokenInformation(token, TokenGroups, buffer.data(), needed, &needed));
        PSID administrators = nullptr;
        ASSERT_TRUE(AllocateAndInitializeSid(&SECURITY_NT_AUTHORITY_VALUE, 2, SECURITY_BUILTIN_DOMAIN_RID,
                                             DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0, &administrators));
        const auto* groups = reinterpret_cast<const TOKEN_GROUPS*>(buffer.data());
        bool member = false;
        // EqualSid compares the contents, since the SID in the token and the one built here lie at
        // different addresses.
        for (DWORD i = 0; i < groups->GroupCount; ++i) member |= EqualSid(groups->Groups[i].Sid, administrators) != 0;
        EXPECT_EQ(member, admin);
        EXPECT_EQ(FreeSid(administrators), nullptr);
        CloseHandle(token);

        // Switching off needs the shutdown privilege enabled first.
        EXPECT_FALSE(ExitWindowsEx(EWX_POWEROFF, 0));
        EXPECT_EQ(GetLastError(), DWORD(ERROR_PRIVILEGE_NOT_HELD));
        ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token));
        TOKEN_PRIVILEGES p{};
        p.PrivilegeCount = 1;
        p.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
        ASSERT_TRUE(LookupPrivilegeValueA(nullptr, SE_SHUTDOWN_NAME, &p.Privileges[0].Luid));
        ASSERT_TRUE(AdjustTokenPrivileges(token, FALSE, &p, 0, nullptr, nullptr));
        // AdjustTokenPrivileges returns TRUE even when it could not assign a privilege and tells
        // so only through the last error, so this check is the one that proves the change.
        EXPECT_EQ(GetLastError(), DWORD(ERROR_SUCCESS));
        CloseHandle(token);
        // The same call was refused above; only the enabled privilege differs. It works for both
        // values of admin, so membership in the group is not what decides.
        EXPECT_TRUE(ExitWindowsEx(EWX_POWEROFF, 0));
        ASSERT_EQ(platform::ExitWindowsRequests().size(), 1u);
        EXPECT_EQ(platform::ExitWindowsRequests()[0].flags, UINT(EWX_POWEROFF));
    }
    LUID luid{};
    EXPECT_FALSE(LookupPrivilegeValueA(nullptr, "SeNoSuchPrivilege", &luid));
}

TEST(Services, CreateOpenStartAndTheirRefusals) {
    TestMachine machine;
    SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    ASSERT_NE(manager, nullptr);
    SC_HANDLE s = CreateServiceA(manager, "UTIL", "Utility", SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                                 SERVICE_AUTO_START, SERVICE_ERROR_IGNORE, "C:\\u.exe", nullptr, nullptr, nullptr,
                                 nullptr, nullptr);
    ASSERT_NE(s, nullptr);
    // The name differs from the first one only in case and still counts as taken.
    EXPECT_EQ(CreateServiceA(manager, "util", "Utility", SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                             SERVICE_AUTO_START, SERVICE_ERROR_IGNORE, "C:\\u.exe", nullptr, nullptr, nullptr, nullptr,
                             nullptr),
              nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SERVICE_EXISTS));
    EXPECT_TRUE(StartServiceA(s, 0, nullptr));
    EXPECT_FALSE(StartServiceA(s, 0, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SERVICE_ALREADY_RUNNING));
    EXPECT_TRUE(CloseServiceHandle(s));
    EXPECT_FALSE(CloseServiceHandle(s));
    EXPECT_EQ(OpenServiceA(manager, "NOSUCH", SERVICE_ALL_ACCESS), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SERVICE_DOES_NOT_EXIST));
    // The display driver's service is there from boot.
    SC_HANDLE driver = OpenServiceA(manager, "KVLHLXQ", SERVICE_QUERY_STATUS);
    ASSERT_NE(driver, nullptr);
    // The user is an administrator here, but the handle was opened with SERVICE_QUERY_STATUS
    // alone, so its missing start right decides.
    EXPECT_FALSE(StartServiceA(driver, 0, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    CloseServiceHandle(driver);
    CloseServiceHandle(manager);
    // Refused starts leave no entry: UTIL is listed once despite its second StartServiceA, and the
    // driver not at all.
    EXPECT_EQ(platform::StartedServices(), std::vector<std::string>{"UTIL"});

    // Changed on the running machine, so the next OpenSCManagerA must look at the current setting.
    // Full access is then refused while a plain connection is still allowed.
    machine.config().userIsAdmin = false;
    EXPECT_EQ(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    SC_HANDLE connect = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT);
    EXPECT_NE(connect, nullptr);
    CloseServiceHandle(connect);
}

// Lists the service name of each device in the set that the flags select, in enumeration order. It
// also checks that the enumeration ends because the items ran out and not through another failure.
std::vector<std::string> services(DWORD flags) {
    std::vector<std::string> out;
    HDEVINFO set = SetupDiGetClassDevsA(nullptr, nullptr, 0, flags);
    SP_DEVINFO_DATA device{};
    // SetupAPI recognises the structure by its size, so this must be set before the first
    // enumeration call.
    device.cbSize = sizeof device;
    for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &device); ++i) {
        char text[64] = {};
        DWORD needed = 0;
        EXPECT_TRUE(SetupDiGetDeviceRegistryPropertyA(set, &device, SPDRP_SERVICE, nullptr,
                                                      reinterpret_cast<BYTE*>(text), sizeof text, &needed));
        out.push_back(text);
    }
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_MORE_ITEMS));
    EXPECT_TRUE(SetupDiDestroyDeviceInfoList(set));
    return out;
}

TEST(Devices, DisplaysUtilityAndDevicesThatAreNotPresent) {
    platform::MachineConfig config = platform::DefaultMachineConfig();
    // Adds a device known only from the registry. It is listed among all classes, first in order,
    // but DIGCF_PRESENT filters it out.
    config.registryText = "[HKLM\\System\\CurrentControlSet\\Enum\\PCI\\VEN_1A2B&DEV_5A21\\gone]\n"
                          "\"Service\"=\"kvlhlxq\"\n";
    TestMachine machine(config);
    EXPECT_EQ(services(DIGCF_ALLCLASSES), (std::vector<std::string>{"kvlhlxq", "kvlhlxq", "HLXQUTIL"}));
    EXPECT_EQ(services(DIGCF_ALLCLASSES | DIGCF_PRESENT), (std::vector<std::string>{"kvlhlxq", "HLXQUTIL"}));

    HDEVINFO set = SetupDiGetClassDevsA(nullptr, nullptr, 0, DIGCF_ALLCLASSES);
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    ASSERT_TRUE(SetupDiEnumDeviceInfo(set, 0, &device));
    char text[8];
    DWORD needed = 0;
    // The buffer is declared as 3 bytes long. "kvlhlxq" has seven letters and a terminating null,
    // so the call must fail and report 8.
    EXPECT_FALSE(SetupDiGetDeviceRegistryPropertyA(set, &device, SPDRP_SERVICE, nullptr,
                                                   reinterpret_cast<BYTE*>(text), 3, &needed));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(needed, 8u);
    EXPECT_TRUE(SetupDiRemoveDevice(set, &device));
    EXPECT_FALSE(SetupDiRemoveDevice(set, &device)) << "gone already";
    SetupDiDestroyDeviceInfoList(set);
    EXPECT_FALSE(SetupDiDestroyDeviceInfoList(set));
    EXPECT_EQ(platform::RemovedDevices(), std::vector<std::string>{"PCI\\VEN_1A2B&DEV_5A21\\gone"});
    // Three devices less the removed one. The set is fetched anew, so the removal reaches beyond
    // the list it was made through.
    EXPECT_EQ(services(DIGCF_ALLCLASSES).size(), 2u);
}

}  // namespace
