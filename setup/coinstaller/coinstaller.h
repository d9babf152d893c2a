// hlxqco, the display adapter's device co-installer: after the device is
// installed it makes sure the display runs a usable mode, schedules the
// plug-in installer for the next log-on, installs and starts the utility
// service and moves the page handlers to the Display control panel; when the
// device is removed it runs the uninstaller and waits for it.
#pragma once

#include "platform/core/win32.h"
#include "platform/setup/setupapi.h"

namespace setup {

// The system calls whose failures the co-installer must ride out, as a
// table, so that a machine that cannot run a given mode or refuses a key can
// be set up for it.
struct CoInstallerSystem {
    BOOL (*enumDisplaySettings)(LPCSTR device, DWORD modeNumber, DEVMODEA* mode);
    LONG (*changeDisplaySettingsEx)(LPCSTR device, DEVMODEA* mode, HWND window, DWORD flags, LPVOID parameter);
    LONG (*createKey)(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR keyClass, DWORD options, REGSAM access,
                      void* security, PHKEY result, LPDWORD disposition);
    LONG (*deleteKey)(HKEY key, LPCSTR subKey);
};
// The machine's own calls.
extern const CoInstallerSystem kMachineSystem;
// The table in force (kMachineSystem unless replaced); null restores it.
void UseCoInstallerSystem(const CoInstallerSystem* system);

constexpr char kRunKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr char kRunOnceKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce";
constexpr char kInstallerEntry[] = "hqymxins";
constexpr char kInstallerCommand[] = "hqymxins FirstInstall";
constexpr char kUtilityService[] = "HLXQUTIL";
constexpr char kProfileSettingsKey[] =
    "SYSTEM\\CurrentControlSet\\Hardware Profiles\\Current\\System\\CurrentControlSet\\Services\\kvlhlxq\\Device0";
constexpr char kDisplayHandlersKey[] =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Controls Folder\\Display\\shellex\\PropertySheetHandlers";
constexpr char kSetupKey[] = "SOFTWARE\\NORVELCO\\Install.hlxq";

// The co-installer entry.
DWORD CoInstallerEntry(DI_FUNCTION function, HDEVINFO set, SP_DEVINFO_DATA* device,
                       COINSTALLER_CONTEXT_DATA* context);

// The post-installation steps, each on its own.
// This driver's first display: its device name ("\\.\DISPLAY<n>") and driver key; false when none.
bool FindDriverDisplay(char device[32], char* driverKey, size_t driverKeySize);
void CheckDisplayMode(const char* device, const char* driverKey);
void ScheduleInstaller();
// false when the service control manager does not open (the handlers then stay).
bool InstallUtilityService();
void CopyPropertySheetHandlers();
// Copies every value and subkey of `source` to `target` (both below
// HKEY_LOCAL_MACHINE); true only when everything was copied.
bool CopyRegTree(const char* source, const char* target);
// Deletes `subKey` of `root` with everything below it, as far as it can;
// true when the key itself is gone.
bool DeleteRegTree(HKEY root, const char* subKey);
// The removal: the command it runs (quoted program first), then runs it and waits.
std::string RemovalCommand();
void RunRemoval();

}  // namespace setup
