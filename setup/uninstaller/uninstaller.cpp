/*
 * Removes a display driver's devices and INF files from a machine and offers to power it off.
 * RunUninstaller first asks IsAdministrator, then takes one of three ways: without a command it
 * only cleans up; with a command and a recorded setup path it starts Install.exe; otherwise it
 * cleans up, runs the command, waits for it and calls RestartPrompt. The cleanup functions
 * upper-case what they read and compare it with their argument as given, so service names and
 * markers must be passed in upper case. No changing state is shared between the functions.
 */
#include "setup/uninstaller/uninstaller.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "platform/kernel/create_process.h"
#include "platform/kernel/file_find.h"
#include "platform/kernel/token.h"
#include "platform/setup/setupapi.h"
#include "setup/common/language.h"

namespace setup {
namespace {

constexpr char kSetupKey[] = "SOFTWARE\\NORVELCO\\Install.hlxq";
constexpr UINT kPromptFlags = MB_SYSTEMMODAL | MB_ICONINFORMATION | MB_OKCANCEL;  // 0x1041

// The English texts stand for every group until it is translated.
constexpr RestartTexts kEnglish = {
    "Removal complete",
    "You have successfully removed the software for your KVL HLX product.",
    "After shutting down and turning off your computer, you can remove the hardware.\nClick on 'OK' to shut down "
    "your computer.",
};
// The text goes to MessageBoxA, so accented letters are single bytes of the Western code page:
// \xFC is u with diaeresis.
constexpr RestartTexts kGermanTexts = {
    "Entfernen abgeschlossen",
    "Die Software f\xFCr Ihr KVL HLX-Produkt wurde erfolgreich entfernt.",
    "Nachdem Sie den Computer heruntergefahren und ausgeschaltet haben, k\xF6nnen Sie die Hardware ausbauen.\n"
    "Klicken Sie auf 'OK', um den Computer herunterzufahren.",
};
// The caption is split after \xE9 because a hex escape takes in all hex digits that follow, and
// the final "e" is one.
constexpr RestartTexts kFrenchTexts = {
    "Suppression termin\xE9"
    "e",
    "Le logiciel de votre produit KVL HLX a \xE9t\xE9 supprim\xE9 avec succ\xE8s.",
    "Apr\xE8s avoir arr\xEAt\xE9 et \xE9teint votre ordinateur, vous pouvez retirer le mat\xE9riel.\n"
    "Cliquez sur 'OK' pour arr\xEAter votre ordinateur.",
};
// Indexed by language group: 0 English, 1 German, 2 French. A group without an entry would get
// null texts, so the list must grow with kLanguageGroupCount.
constexpr RestartTexts kGroupTexts[kLanguageGroupCount] = {
    kEnglish, kGermanTexts, kFrenchTexts, kEnglish, kEnglish, kEnglish, kEnglish,
    kEnglish, kEnglish,     kEnglish,     kEnglish, kEnglish, kEnglish, kEnglish,
};

bool readSetupPath(char* out, DWORD size) {
    HKEY key = 0;
    std::memset(out, 0, size);
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSetupKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    // One byte less than the buffer, which was zeroed above, so the text ends in a zero even if
    // the stored value has none.
    DWORD type = 0, bytes = size - 1;
    const LONG r = RegQueryValueExA(key, "Setup Path", nullptr, &type, reinterpret_cast<BYTE*>(out), &bytes);
    RegCloseKey(key);
    return r == ERROR_SUCCESS && (type == REG_SZ || type == REG_EXPAND_SZ);
}

// Reads the file line by line (999 characters a line) and looks for the
// marker in each upper-cased line.
bool fileContainsText(const char* path, const char* marker) {
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, 0);
    // A file that cannot be opened counts as not holding the marker and is therefore kept.
    if (file == INVALID_HANDLE_VALUE) return false;
    char line[1000];
    size_t used = 0;
    bool found = false;
    // Closes the collected line, searches it and starts the next. `used` is at most 999 here, so
    // the ending zero fits. A line cut by the end of a chunk is simply continued from the next
    // chunk.
    auto check = [&] {
        line[used] = 0;
        for (size_t i = 0; i < used; ++i) line[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(line[i])));
        found = found || std::strstr(line, marker) != nullptr;
        used = 0;
    };
    char chunk[4096];
    DWORD got = 0;
    while (!found && ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0) {
        for (DWORD i = 0; i < got && !found; ++i) {
            if (chunk[i] == '\n') {
                check();
                continue;
            }
            // A zero byte would end the string early for strstr and hide the rest of the line, so
            // it becomes a space.
            line[used++] = chunk[i] ? chunk[i] : ' ';
            // A longer line goes on as the next one, as a 999-character read would.
            if (used == sizeof line - 1) check();
        }
    }
    // The last line may have no newline after it.
    if (!found && used) check();
    CloseHandle(file);
    return found;
}

// The attributes are reset first because DeleteFileA refuses a read-only file.
void deleteFile(const std::string& path) {
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    // Deletion fails for a missing file too; the attribute query tells the cases apart, so only a
    // file that still exists is scheduled. The null target means delete at the next start.
    if (!DeleteFileA(path.c_str()) && GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES)
        MoveFileExA(path.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
}

// `command` is taken by value because CreateProcessA may write into the command line it is given.
// On success the caller owns both handles in `process`.
bool startDetached(std::string command, PROCESS_INFORMATION* process) {
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    return CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr, nullptr,
                          &startup, process);
}

}  // namespace

bool IsAdministrator() {
    HANDLE token = 0;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_READ, &token)) return false;
    // Aligned because it is read as TOKEN_GROUPS, which holds pointers. The SIDs lie in this
    // buffer too, so the token can be closed before they are compared.
    alignas(8) BYTE buffer[1024];
    DWORD needed = 0;
    const bool read = GetTokenInformation(token, TokenGroups, buffer, sizeof buffer, &needed);
    CloseHandle(token);
    if (!read) return false;
    PSID administrators = nullptr;
    // Builds S-1-5-32-544, the Administrators group, from two subauthorities: 32 and 544.
    if (!AllocateAndInitializeSid(&SECURITY_NT_AUTHORITY_VALUE, 2, SECURITY_BUILTIN_DOMAIN_RID,
                                  DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0, &administrators))
        return false;
    const auto* groups = reinterpret_cast<const TOKEN_GROUPS*>(buffer);
    bool member = false;
    for (DWORD i = 0; i < groups->GroupCount && !member; ++i) member = EqualSid(groups->Groups[i].Sid, administrators);
    FreeSid(administrators);
    return member;
}

void RemoveDevicesByService(const char* name) {
    // Without DIGCF_PRESENT the set also lists devices that are not attached now.
    HDEVINFO set = SetupDiGetClassDevsA(nullptr, nullptr, 0, DIGCF_ALLCLASSES);
    if (set == INVALID_HANDLE_VALUE_DEVINFO || !set) return;
    std::vector<char> service(10000);
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &device); ++i) {
        DWORD type = 0;
        // Cleared for each device, so no rest of a longer name remains after a shorter one.
        std::fill(service.begin(), service.end(), 0);
        // A device with no service fails here and is passed over.
        if (!SetupDiGetDeviceRegistryPropertyA(set, &device, SPDRP_SERVICE, &type,
                                               reinterpret_cast<BYTE*>(service.data()), DWORD(service.size() - 1),
                                               nullptr))
            continue;
        for (char& c : service) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (std::strcmp(service.data(), name) == 0) SetupDiRemoveDevice(set, &device);
    }
    SetupDiDestroyDeviceInfoList(set);
}

void DeleteInfFiles(const char* folder, const char* pattern, const char* marker) {
    const std::string base = std::string(folder) + "\\";
    WIN32_FIND_DATAA data{};
    HANDLE find = FindFirstFileA((base + pattern).c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return;
    do {
        const std::string path = base + data.cFileName;
        // In a do-while loop `continue` goes to the condition, so the next file is still fetched.
        if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || !fileContainsText(path.c_str(), marker)) continue;
        deleteFile(path);
        // Swaps the last three characters: OEM1.INF gives OEM1.PNF. The twin need not exist.
        if (path.size() >= 3) deleteFile(path.substr(0, path.size() - 3) + "PNF");
    } while (FindNextFileA(find, &data));
    FindClose(find);
}

RestartTexts RestartPromptTexts(int group) {
    // A group outside the table gets the English texts of group 0.
    return kGroupTexts[group >= 0 && group < kLanguageGroupCount ? group : 0];
}

void RestartPrompt() {
    const RestartTexts texts = RestartPromptTexts(UserLanguageGroup());
    char message[1024];
    std::snprintf(message, sizeof message, "%s\n\n\n%s", texts.text1, texts.text2);
    if (MessageBoxA(0, message, texts.caption, kPromptFlags) != IDOK) return;
    HANDLE token = 0;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) return;
    TOKEN_PRIVILEGES privileges{};
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    // AdjustTokenPrivileges also succeeds when the privilege was not granted; only GetLastError
    // tells. It has to be read before CloseHandle, which could change it.
    const bool enabled = LookupPrivilegeValueA(nullptr, SE_SHUTDOWN_NAME, &privileges.Privileges[0].Luid) &&
                         AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr) &&
                         GetLastError() == ERROR_SUCCESS;
    CloseHandle(token);
    if (enabled) ExitWindowsEx(EWX_POWEROFF, 0);
}

int RunUninstaller(const char* commandLine) {
    if (!IsAdministrator()) return 1;
    char windows[500] = {};
    const UINT n = GetWindowsDirectoryA(windows, sizeof windows);
    // A result of the buffer's size or more is the length needed, not a filled buffer.
    std::string inf = n > 0 && n < sizeof windows ? windows : "";
    if (!inf.empty() && inf.back() == '\\') inf.pop_back();
    inf += "\\INF";
    const char* command = commandLine ? commandLine : "";
    if (!*command) {
        DeleteInfFiles(inf.c_str(), "OEM*.INF", "HLXQ");
        DeleteInfFiles(inf.c_str(), "KVL*.INF", "HLXQ");
        RemoveDevicesByService("HLXQUTIL");
        RemoveDevicesByService("KVLHLXQ");
        return 1;
    }
    char setupPath[1000];
    PROCESS_INFORMATION process{};
    if (readSetupPath(setupPath, sizeof setupPath)) {
        // The quotes keep a path with spaces, such as C:\Program Files\HLX, together as one
        // program name.
        if (startDetached(std::string("\"") + setupPath + "\\Install.exe\" -ucr", &process)) {
            CloseHandle(process.hThread);
            CloseHandle(process.hProcess);
        }
        return 1;
    }
    // Done before the command, so a command that does not start still leaves the machine cleaned.
    RemoveDevicesByService("HLXQUTIL");
    RemoveDevicesByService("KVLHLXQ");
    DeleteInfFiles(inf.c_str(), "OEM*.INF", "HLXQ");
    DeleteInfFiles(inf.c_str(), "KVL*.INF", "HLXQ");
    if (!startDetached(command, &process)) return 1;
    // The offer to switch off must not come while the command is still working.
    WaitForSingleObject(process.hProcess, INFINITE);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    RestartPrompt();
    return 1;
}

}  // namespace setup
