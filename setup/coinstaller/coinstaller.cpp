/*
 * Runs the extra steps of a display driver's installation and removal when the Windows device
 * installer calls CoInstallerEntry. After an install it finds the driver's display, moves it to a
 * usable mode if needed, schedules the installer for the next start, sets up a service and moves
 * property sheet registrations to a shared key. On a removal it runs an uninstall command and
 * waits for it. The steps report little upwards: most failures just end the step concerned. Mode
 * changes, key creation and key deletion go through the table g_system points to, while the other
 * registry, service and process calls go straight to Windows.
 */
#include "setup/coinstaller/coinstaller.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "pages/common/driver_key.h"
#include "platform/kernel/create_process.h"
#include "platform/setup/services.h"

namespace setup {

const CoInstallerSystem kMachineSystem = {EnumDisplaySettingsA, ChangeDisplaySettingsExA, RegCreateKeyExA,
                                          RegDeleteKeyA};

namespace {

// Never null: UseCoInstallerSystem puts the machine's own table back when handed null, so callers
// use it unchecked.
const CoInstallerSystem* g_system = &kMachineSystem;

// CDS_TEST makes the call judge the mode without switching to it, so a failed try leaves the
// screen as it was.
constexpr DWORD kTestFlags = CDS_TEST | CDS_SET_PRIMARY | 0x40;                                 // 0x52
// CDS_NORESET with CDS_UPDATEREGISTRY writes the mode to the registry without applying it; the
// later call with no device and no mode applies what was stored.
constexpr DWORD kStoreFlags = CDS_NORESET | CDS_UPDATEREGISTRY | CDS_SET_PRIMARY | 0x40;        // 0x10000051
constexpr DWORD kApplyStoredFlags = 0x40;
constexpr DWORD kResetFlags = CDS_RESET | CDS_UPDATEREGISTRY;                                   // 0x40000001
// Windows heeds just the DEVMODE members named in dmFields, so a member filled in without its flag
// here has no effect.
constexpr DWORD kTestFields = DM_POSITION | DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT | DM_DISPLAYFLAGS |
                              DM_DISPLAYFREQUENCY;                                              // 0x7C0020
constexpr DWORD kResetFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT | DM_DISPLAYFREQUENCY;  // 0x5C0000

// The defaults stand when the display lists no mode that meets CheckDisplayMode's minimum.
struct Mode {
    DWORD width = 640, height = 480, frequency = 60;
};

// The four "DefaultSettings." values of an open key; a missing one leaves its field.
void readDefaultSettings(HKEY key, DEVMODEA* mode) {
    struct Field {
        const char* name;
        DWORD DEVMODEA::*field;
    };
    static constexpr Field kFields[] = {
        {"DefaultSettings.XResolution", &DEVMODEA::dmPelsWidth},
        {"DefaultSettings.YResolution", &DEVMODEA::dmPelsHeight},
        {"DefaultSettings.BitsPerPel", &DEVMODEA::dmBitsPerPel},
        {"DefaultSettings.VRefresh", &DEVMODEA::dmDisplayFrequency},
    };
    for (const Field& f : kFields) {
        DWORD value = 0, size = sizeof value, type = 0;
        // The size check keeps out values shorter than a DWORD; a longer one already fails the
        // query for want of room. Either way the caller's field stays as it was.
        if (RegQueryValueExA(key, f.name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) == ERROR_SUCCESS &&
            size == sizeof value)
            mode->*f.field = value;
    }
}

// Reads the settings of `keyPath` into `mode` and tests the result; false
// when the key does not open (*opened false) or the test fails.
bool tryKey(const char* device, const char* keyPath, DEVMODEA* mode, bool* opened) {
    HKEY key = 0;
    *opened = RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyPath, 0, KEY_READ, &key) == ERROR_SUCCESS;
    if (!*opened) return false;
    readDefaultSettings(key, mode);
    RegCloseKey(key);
    // The test flags ask for the primary display, whose top left corner is the desktop's origin.
    mode->dmPosition = POINT{0, 0};
    // These fields stay set in the caller's mode, so the store call that follows a passed test
    // covers the same members.
    mode->dmFields = kTestFields;
    return g_system->changeDisplaySettingsEx(device, mode, 0, kTestFlags, nullptr) == DISP_CHANGE_SUCCESSFUL;
}

// True only for a string value that fits in size - 1 bytes. Registry strings need not end in a
// zero, so the buffer is cleared and its last byte held back. REG_EXPAND_SZ text comes back with
// its variables unexpanded. Use `out` only after true: it is untouched when the key does not open.
bool readString(HKEY root, const char* path, const char* name, char* out, DWORD size) {
    HKEY key = 0;
    if (RegOpenKeyExA(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    DWORD type = 0, bytes = size - 1;
    std::memset(out, 0, size);
    const LONG r = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(out), &bytes);
    RegCloseKey(key);
    return r == ERROR_SUCCESS && (type == REG_SZ || type == REG_EXPAND_SZ);
}

}  // namespace

// The pointer is kept, not the table's contents, so a table passed in must outlive its use here.
void UseCoInstallerSystem(const CoInstallerSystem* system) { g_system = system ? system : &kMachineSystem; }

// Takes the first of ten indices that has a driver key. Key indices count from 0 and display names
// from 1, so a key found at index 2 gives \\.\DISPLAY3. On false `device` is not written.
bool FindDriverDisplay(char device[32], char* driverKey, size_t driverKeySize) {
    for (int i = 0; i <= 9; ++i) {
        if (pages::FindDriverKey(pages::DriverKeyFormId::Tools, i, driverKey, driverKeySize)) {
            std::snprintf(device, 32, "\\\\.\\DISPLAY%d", i + 1);
            return true;
        }
    }
    return false;
}

// Leaves a usable current mode alone; otherwise tries the profile's settings, then the driver
// key's, and stores the first that passes the test. When neither passes, nothing is changed.
void CheckDisplayMode(const char* device, const char* driverKey) {
    Mode standard;
    for (DWORD n = 0;; ++n) {
        DEVMODEA m{};
        m.dmSize = sizeof m;
        if (!g_system->enumDisplaySettings(device, n, &m)) break;
        // The first listed mode that meets the minimum is taken, not the largest, and it becomes
        // the fallback for both tries below.
        if (m.dmPelsWidth >= 640 && m.dmPelsHeight >= 480 && m.dmBitsPerPel >= 32) {
            standard = Mode{m.dmPelsWidth, m.dmPelsHeight, m.dmDisplayFrequency};
            break;
        }
    }

    DEVMODEA current{};
    current.dmSize = sizeof current;
    // A failed query also goes on to the repair. For example, 1024x768 with 8 bits at 75 Hz
    // returns here, while 640x480 with 4 bits does not.
    if (g_system->enumDisplaySettings(device, ENUM_CURRENT_SETTINGS, &current) && current.dmBitsPerPel > 4 &&
        current.dmPelsWidth >= 640 && current.dmPelsHeight >= 480 && current.dmDisplayFrequency >= 60)
        return;

    // The first try starts from the current width and height, with 32 bits and the fallback's
    // frequency; values found in the profile key replace these.
    DEVMODEA mode = current;
    mode.dmSize = sizeof mode;
    mode.dmBitsPerPel = 32;
    mode.dmDisplayFrequency = standard.frequency;
    bool opened = false;
    bool passed = tryKey(device, kProfileSettingsKey, &mode, &opened);
    if (!passed) {
        // tryKey may have overwritten these members before its test failed, so they are set
        // afresh; otherwise rejected profile values would show through wherever the driver key
        // lacks a value.
        mode.dmPelsWidth = standard.width;
        mode.dmPelsHeight = standard.height;
        mode.dmBitsPerPel = 32;
        mode.dmDisplayFrequency = standard.frequency;
        passed = tryKey(device, driverKey, &mode, &opened);
    }
    if (!passed) return;

    if (g_system->changeDisplaySettingsEx(device, &mode, 0, kStoreFlags, nullptr) != DISP_CHANGE_SUCCESSFUL) return;
    // Null device and mode mean "apply what the registry holds", which brings the mode stored just
    // above into force.
    if (g_system->changeDisplaySettingsEx(nullptr, nullptr, 0, kApplyStoredFlags, nullptr) != DISP_CHANGE_SUCCESSFUL)
        return;
    // The last call leaves position and display flags out, and CDS_RESET makes Windows set the
    // mode even if it equals the current one. Its result is not needed, as the mode is already
    // stored.
    mode.dmFields = kResetFields;
    g_system->changeDisplaySettingsEx(device, &mode, 0, kResetFlags, nullptr);
}

// Writes the run-once command only when the installer already has an entry under the Run key; that
// entry's data is not read, just its presence.
void ScheduleInstaller() {
    HKEY run = 0;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kRunKey, 0, KEY_READ, &run) != ERROR_SUCCESS) return;
    const bool registered = RegQueryValueExA(run, kInstallerEntry, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
    RegCloseKey(run);
    if (!registered) return;
    HKEY once = 0;
    if (g_system->createKey(HKEY_LOCAL_MACHINE, kRunOnceKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                            nullptr, &once, nullptr) != ERROR_SUCCESS)
        return;
    // sizeof has to count the whole text with its ending zero, so kInstallerCommand must stay an
    // array; a pointer would give the pointer's size.
    RegSetValueExA(once, kInstallerEntry, 0, REG_SZ, reinterpret_cast<const BYTE*>(kInstallerCommand),
                   sizeof kInstallerCommand);
    RegCloseKey(once);
}

// True means the service manager could be opened, not that the service exists or runs.
// CoInstallerEntry takes it as the go-ahead for moving the property sheet handlers.
bool InstallUtilityService() {
    SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    if (!manager) return false;
    // The directory takes at most 259 characters and the file name adds 12, so 272 bytes with the
    // ending zero fit in the 276.
    char program[MAX_PATH + 16] = {};
    const UINT n = GetSystemDirectoryA(program, MAX_PATH);
    // GetSystemDirectoryA answers 0 on failure and the size it needs when the buffer is too small,
    // so both ends are checked before appending.
    if (n > 0 && n < MAX_PATH) {
        std::strcat(program, "\\hqyhser.exe");
        SC_HANDLE service = CreateServiceA(manager, kUtilityService, kUtilityService, SERVICE_ALL_ACCESS,
                                           SERVICE_WIN32_OWN_PROCESS | SERVICE_INTERACTIVE_PROCESS, SERVICE_AUTO_START,
                                           SERVICE_ERROR_IGNORE, program, nullptr, nullptr, nullptr, nullptr, nullptr);
        // Creation fails when the service is already there, as on a repeated install; the existing
        // one is then opened and keeps its configuration.
        if (!service) service = OpenServiceA(manager, kUtilityService, SERVICE_ALL_ACCESS);
        if (service) {
            StartServiceA(service, 0, nullptr);
            CloseServiceHandle(service);
        }
    }
    CloseServiceHandle(manager);
    return true;
}

// Copies values first, then each subkey by calling itself with both paths extended. An entry that
// fails does not stop the rest, but makes the answer false, so the caller knows the source must be
// kept. What was copied stays in the target.
bool CopyRegTree(const char* source, const char* target) {
    HKEY from = 0, to = 0;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, source, 0, KEY_READ, &from) != ERROR_SUCCESS) return false;
    if (g_system->createKey(HKEY_LOCAL_MACHINE, target, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                            &to, nullptr) != ERROR_SUCCESS) {
        RegCloseKey(from);
        return false;
    }
    // Buffers sized by the key itself, so that no value is too long to copy.
    DWORD subKeys = 0, longestSubKey = 0, values = 0, longestName = 0, longestData = 0;
    bool whole = RegQueryInfoKeyA(from, nullptr, nullptr, nullptr, &subKeys, &longestSubKey, nullptr, &values,
                                  &longestName, &longestData, nullptr, nullptr) == ERROR_SUCCESS;
    if (whole) {
        // The reported lengths leave out the ending zero: a longest name of 12 characters needs
        // 13. The extra data byte also keeps that buffer from being empty.
        std::vector<char> name(longestName + 1);
        std::vector<BYTE> data(longestData + 1);
        for (DWORD i = 0; i < values; ++i) {
            // Each call overwrites the sizes with the lengths it found, so they are set to the
            // full buffers again for every value.
            DWORD nameSize = DWORD(name.size()), dataSize = DWORD(data.size()), type = 0;
            if (RegEnumValueA(from, i, name.data(), &nameSize, nullptr, &type, data.data(), &dataSize) != ERROR_SUCCESS ||
                RegSetValueExA(to, name.data(), 0, type, data.data(), dataSize) != ERROR_SUCCESS)
                whole = false;
        }
        std::vector<char> child(longestSubKey + 1);
        for (DWORD i = 0; i < subKeys; ++i) {
            DWORD childSize = DWORD(child.size());
            if (RegEnumKeyExA(from, i, child.data(), &childSize, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
                whole = false;
                continue;
            }
            const std::string a = std::string(source) + "\\" + child.data();
            const std::string b = std::string(target) + "\\" + child.data();
            if (!CopyRegTree(a.c_str(), b.c_str())) whole = false;
        }
    }
    RegCloseKey(from);
    RegCloseKey(to);
    return whole;
}

// Works from the leaves upwards, because RegDeleteKeyA refuses a key that still has subkeys. The
// answer is that of the last deletion, of subKey itself.
bool DeleteRegTree(HKEY root, const char* subKey) {
    HKEY key = 0;
    if (RegOpenKeyExA(root, subKey, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return false;
    // Subkey 0 again and again; one that stays ends the loop instead of
    // being tried for ever.
    for (;;) {
        char child[256];
        DWORD size = sizeof child;
        // Deleting a subkey moves the next one to index 0; counting up would skip every second
        // one.
        if (RegEnumKeyExA(key, 0, child, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        if (!DeleteRegTree(key, child)) break;
    }
    DWORD index = 0;
    for (;;) {
        char name[256];
        DWORD size = sizeof name;
        if (RegEnumValueA(key, index, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        // The index moves on only past a value that stays. With three values of which the second
        // cannot be deleted, it goes 0, 0, 1 and the third is still removed.
        if (RegDeleteValueA(key, name) != ERROR_SUCCESS) ++index;
    }
    RegCloseKey(key);
    return g_system->deleteKey(root, subKey) == ERROR_SUCCESS;
}

// Follows each device listed under the service's Enum key to its Driver value, and from there to
// its class key. A Driver of {class}\0000 leads to
// Control\Class\{class}\0000\Display\shellex\PropertySheetHandlers. The first missing number ends
// the walk; a device without a Driver string is passed over.
void CopyPropertySheetHandlers() {
    char enumKey[128];
    std::snprintf(enumKey, sizeof enumKey, "System\\CurrentControlSet\\Services\\%s\\Enum", pages::kPackageService);
    HKEY list = 0;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, enumKey, 0, KEY_READ, &list) != ERROR_SUCCESS) return;
    for (int i = 0; i <= 9; ++i) {
        char number[4], instance[1000] = {};
        std::snprintf(number, sizeof number, "%d", i);
        DWORD type = 0, size = sizeof instance - 1;
        if (RegQueryValueExA(list, number, nullptr, &type, reinterpret_cast<BYTE*>(instance), &size) != ERROR_SUCCESS)
            break;
        const std::string node = std::string("System\\CurrentControlSet\\Enum\\") + instance;
        char driver[1000];
        if (!readString(HKEY_LOCAL_MACHINE, node.c_str(), "Driver", driver, sizeof driver)) continue;
        const std::string handlers =
            std::string("System\\CurrentControlSet\\Control\\Class\\") + driver + "\\Display\\shellex\\PropertySheetHandlers";
        // The registrations leave the class key only once they are all in place.
        if (CopyRegTree(handlers.c_str(), kDisplayHandlersKey)) DeleteRegTree(HKEY_LOCAL_MACHINE, handlers.c_str());
    }
    RegCloseKey(list);
}

// Prefers the installed setup program: a Setup Path of C:\X gives "C:\X\Install.exe" -us, quoted
// so that spaces in the path do not split it. Without that value it builds a command from the
// system and Windows directories.
std::string RemovalCommand() {
    char setupPath[1000];
    if (readString(HKEY_LOCAL_MACHINE, kSetupKey, "Setup Path", setupPath, sizeof setupPath))
        return std::string("\"") + setupPath + "\\Install.exe\" -us";
    char windows[500] = {};
    UINT n = GetWindowsDirectoryA(windows, sizeof windows);
    if (n == 0 || n >= sizeof windows) windows[0] = 0;
    std::string folder = windows;
    // The Windows directory comes without a closing backslash unless it is a drive's root, so one
    // is added only when absent.
    if (folder.empty() || folder.back() != '\\') folder += '\\';
    char system[MAX_PATH] = {};
    n = GetSystemDirectoryA(system, sizeof system);
    if (n == 0 || n >= sizeof system) system[0] = 0;
    return std::string("\"") + system + "\\hlxqdel.exe\" rundll32.exe syssetup.dll,SetupInfObjectInstallAction "
                                        "DefaultUnInstall 0 " +
           folder + "hlxqdel.in";
}

void RunRemoval() {
    std::string command = RemovalCommand();
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // The command line parameter is a writable buffer, hence a local string and data() rather than
    // c_str().
    if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr, nullptr, &startup,
                        &process))
        return;
    // Holds up the answer to the removal request until the uninstall program has ended, however
    // long that takes.
    WaitForSingleObject(process.hProcess, INFINITE);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
}

DWORD CoInstallerEntry(DI_FUNCTION function, HDEVINFO, SP_DEVINFO_DATA*, COINSTALLER_CONTEXT_DATA* context) {
    if (function == DIF_INSTALLDEVICE) {
        // The first call comes before the device is installed; this answer asks for a second one
        // afterwards, and the work is done then.
        if (!context || !context->PostProcessing) return ERROR_DI_POSTPROCESSING_REQUIRED;
        char device[32];
        char driverKey[pages::kDriverKeyPathSize];
        // Both buffers are filled only when a display was found, so the mode check hangs on that;
        // the later steps run regardless.
        if (FindDriverDisplay(device, driverKey, sizeof driverKey)) CheckDisplayMode(device, driverKey);
        ScheduleInstaller();
        if (InstallUtilityService()) CopyPropertySheetHandlers();
        return NO_ERROR;
    }
    if (function == DIF_REMOVE) RunRemoval();
    // Requests not handled here, and removals whose command could not start, also answer success,
    // so the device installer carries on.
    return NO_ERROR;
}

}  // namespace setup
