/*
 * Fits a graphics plug-in to each 3D host in kHosts. RunPluginInstaller resets the shared g_run,
 * loads the language library, looks for the driver key and hands one host after the other to
 * installForHost. The search for a host's folder also leaves the matching build in g_run.chosen,
 * so it has to come before the ini comparison and the copy that read the name. The registry
 * carries the user's refusal from run to run, and a NewDriver mark that allows a silent refresh;
 * the mark is deleted after the last host.
 */
#include "setup/installer/installer.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "pages/common/driver_key.h"
#include "platform/kernel/file_find.h"
#include "platform/kernel/lz.h"
#include "setup/common/language.h"

namespace setup {
namespace {

struct Host {
    const char* name;        // subkey of kInstallerKey
    const char* executable;  // "\3dsmax.exe"
    // Searched for in an upper-cased copy of the association command; its length is also what gets
    // cut off the command to leave the folder.
    const char* upperExecutable;
    const char* appPathsKey;
    const char* iniFile;
    LPARAM kind;  // the dialog's parameter
};
constexpr Host kHosts[] = {
    {"STUDIO_MAX", "\\3dsmax.exe", "\\3DSMAX.EXE", "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\3DSMAX.EXE",
     "\\3dsmax.ini", 0},
    {"STUDIO_VIZ", "\\3dsviz.exe", "\\3DSVIZ.EXE", "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\3DSVIZ.EXE",
     "\\3dsviz.ini", 1},
};
constexpr char kAssociationKey[] = "3DStudio.MAX\\shell\\open\\command";

struct PluginBuild {
    int minimum;
    const char* name;
};
// Newest first: the first row the version reaches.
constexpr PluginBuild kBuilds[] = {{5, "kvlom5gl.drv"}, {4, "kvlom4gl.drv"}, {3, "kvlom3gl.drv"}};

// One run's state; each process has its own copy of this library.
struct Run {
    HMODULE language = 0;
    char adapter[101] = {};
    // findHostFolder replaces this default before a copy can use it, since a host without a
    // matching build ends there.
    const char* chosen = "kvlom3gl.drv";
};
Run g_run;

// Succeeds only for a REG_DWORD of full size. The query writes straight into *out, which may have
// changed even when the result is false, so callers test the result before the number.
bool readDword(HKEY root, const char* path, const char* name, DWORD* out) {
    HKEY key = 0;
    if (RegOpenKeyExA(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    DWORD type = 0, size = sizeof *out;
    const LONG r = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(out), &size);
    RegCloseKey(key);
    return r == ERROR_SUCCESS && type == REG_DWORD && size == sizeof *out;
}

bool readString(HKEY root, const char* path, const char* name, char* out, DWORD size) {
    HKEY key = 0;
    std::memset(out, 0, size);
    if (RegOpenKeyExA(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    // One byte is held back and the buffer was zeroed, so the text ends in a zero even when the
    // stored value has no terminator.
    DWORD type = 0, bytes = size - 1;
    const LONG r = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(out), &bytes);
    RegCloseKey(key);
    return r == ERROR_SUCCESS && (type == REG_SZ || type == REG_EXPAND_SZ);
}

bool fileExists(const char* path) {
    OFSTRUCT of{};
    return OpenFile(path, &of, OF_EXIST) != HFILE_ERROR;
}

bool attachedInHardwareProfile(const char* driverKey) {
    char path[1200];
    std::snprintf(path, sizeof path, "SYSTEM\\CurrentControlSet\\Hardware Profiles\\Current\\%s", driverKey);
    DWORD attached = 0;
    return readDword(HKEY_LOCAL_MACHINE, path, "Attach.ToDesktop", &attached) && attached != 0;
}

// "HardwareInformation.AdapterString": UTF-16 of at most 200 bytes, narrowed
// to the low byte of each character.
void readAdapterName(const char* driverKey, char out[101]) {
    std::memset(out, 0, 101);
    HKEY key = 0;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, driverKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return;
    BYTE wide[200] = {};
    DWORD type = 0, size = sizeof wide;
    if (RegQueryValueExA(key, "HardwareInformation.AdapterString", nullptr, &type, wide, &size) == ERROR_SUCCESS) {
        // A size of 6 fills out[0] to out[2]; an odd last byte is ignored. The largest index is
        // 99, which leaves out[100] as the terminator.
        for (DWORD i = 0; i + 1 < size && i / 2 < 100 && wide[i]; i += 2) out[i / 2] = static_cast<char>(wide[i]);
    }
    RegCloseKey(key);
}

// Writes *name only on success, so a rejected executable leaves the earlier choice in place.
bool pluginOf(const char* executable, const char** name) {
    const char* build = PluginForVersion(HostMajorVersion(executable));
    if (!build) return false;
    *name = build;
    return true;
}

// The host's folder (and the chosen build); false when there is none.
bool findHostFolder(const Host& host, std::string* folder) {
    char path[261];
    // The App Paths entry is tried first. Both hosts' executable parts have 11 characters, so a
    // path of up to 248 passes (259 < 260). A file that does not exist or has no matching build
    // falls through to the association command.
    if (readString(HKEY_LOCAL_MACHINE, host.appPathsKey, "Path", path, sizeof path) &&
        std::strlen(path) + std::strlen(host.executable) < MAX_PATH) {
        const std::string executable = std::string(path) + host.executable;
        if (fileExists(executable.c_str()) && pluginOf(executable.c_str(), &g_run.chosen)) {
            *folder = path;
            return true;
        }
    }
    char command[261];
    if (!readString(HKEY_CLASSES_ROOT, kAssociationKey, "", command, sizeof command)) return false;
    size_t length = std::strlen(command);
    // "C:\3dsmax\3dsmax.exe %1" shrinks from 23 to 20 characters here; taking off the 11 of
    // "\3dsmax.exe" below leaves "C:\3dsmax".
    if (length >= 3 && std::strcmp(command + length - 3, " %1") == 0) command[length -= 3] = 0;
    std::string upper = command;
    for (char& c : upper) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    const size_t nameLength = std::strlen(host.upperExecutable);
    if (upper.find(host.upperExecutable) == std::string::npos || length < nameLength || !fileExists(command))
        return false;
    if (!pluginOf(command, &g_run.chosen)) return false;
    *folder = std::string(command, length - nameLength);
    return true;
}

// Stores the refusal under the host's own subkey, creating it if needed, so silencing one host
// does not silence the other. installForHost reads it before it asks.
void setDoNotNotify(const Host& host) {
    char path[128];
    std::snprintf(path, sizeof path, "%s\\%s", kInstallerKey, host.name);
    HKEY key = 0;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return;
    const DWORD one = 1;
    RegSetValueExA(key, "DoNotNotify", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof one);
    RegCloseKey(key);
}

// Control 0 stands for the dialog's caption. The zeroed format turns a string that does not load
// into an empty text.
void setFormatted(HWND dialog, int control, UINT stringId) {
    char format[512] = {}, text[1024] = {};
    LoadStringA(g_run.language, stringId, format, sizeof format);
    std::snprintf(text, sizeof text, format, g_run.adapter);
    if (control)
        SetDlgItemTextA(dialog, control, text);
    else
        SetWindowTextA(dialog, text);
}

INT_PTR notifyDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG: {
        const bool viz = lParam == 1;
        setFormatted(dialog, 0, viz ? 4 : 3);
        setFormatted(dialog, kTextMessage, viz ? 6 : 5);
        setFormatted(dialog, kTextAdapter, 11);
        CheckDlgButton(dialog, kRadioInstall, BST_CHECKED);
        CheckDlgButton(dialog, kRadioSkip, BST_UNCHECKED);
        CheckDlgButton(dialog, kCheckDoNotNotify, BST_UNCHECKED);
        // The check box can be used only while the skip button is chosen; the two radio cases
        // below keep it that way.
        EnableWindow(GetDlgItem(dialog, kCheckDoNotNotify), FALSE);
        return TRUE;
    }
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case kRadioInstall: EnableWindow(GetDlgItem(dialog, kCheckDoNotNotify), FALSE); return TRUE;
        case kRadioSkip: EnableWindow(GetDlgItem(dialog, kCheckDoNotNotify), TRUE); return TRUE;
        case IDOK:
            // The install button is tested first because the check box can keep its tick after the
            // user goes back from skip to install.
            EndDialog(dialog, IsDlgButtonChecked(dialog, kRadioInstall)       ? kRadioInstall
                              : IsDlgButtonChecked(dialog, kCheckDoNotNotify) ? kCheckDoNotNotify
                                                                              : kRadioSkip);
            return TRUE;
        default: return TRUE;  // Cancel too: only OK ends the dialog
        }
    default: return FALSE;
    }
}

// The build name serves as source file, target file and GFXDevice value alike. installForHost
// compares that last value on the next run to recognise its own plug-in.
void installPlugin(const std::string& source, const std::string& folder, const std::string& ini) {
    const std::string from = source + g_run.chosen;
    const std::string to = folder + "\\" + g_run.chosen;
    // The host is pointed at the plug-in only once the plug-in is there.
    if (!ExpandCopy(from.c_str(), to.c_str())) return;
    WritePrivateProfileStringA("WindowState", "GFXType", "Custom", ini.c_str());
    WritePrivateProfileStringA("WindowState", "GFXRenderer", "", ini.c_str());
    WritePrivateProfileStringA("WindowState", "GFXDevice", g_run.chosen, ini.c_str());
    WritePrivateProfileStringA("Performance", "DualPlanes", "1", ini.c_str());
}

void installForHost(const Host& host) {
    char own[MAX_PATH] = {};
    const DWORD n = GetModuleFileNameA(g_run.language, own, sizeof own);
    // A result that fills the buffer may be a cut-off path, so it counts as none. Otherwise the
    // file name is removed and the last backslash kept, ready for the build name to be appended.
    std::string source = n > 0 && n < sizeof own ? own : "";
    source.erase(source.find_last_of('\\') == std::string::npos ? 0 : source.find_last_of('\\') + 1);

    std::string folder;
    if (!findHostFolder(host, &folder)) return;
    const std::string ini = folder + host.iniFile;
    char current[260] = {};
    GetPrivateProfileStringA("WindowState", "GFXDevice", "", current, 259, ini.c_str());
    // An ini file naming another driver, or none, leads to the question. One that already names
    // the chosen build is refreshed without asking, and only while NewDriver is set.
    if (strcasecmp(current, g_run.chosen) != 0) {
        char path[128];
        std::snprintf(path, sizeof path, "%s\\%s", kInstallerKey, host.name);
        DWORD quiet = 0;
        if (readDword(HKEY_LOCAL_MACHINE, path, "DoNotNotify", &quiet) && quiet) return;
        const INT_PTR answer =
            DialogBoxParamA(g_run.language, MAKEINTRESOURCEA(kNotifyDialog), 0, notifyDialogProc, host.kind);
        if (answer == kRadioSkip) return;
        if (answer == kCheckDoNotNotify) {
            setDoNotNotify(host);
            return;
        }
    } else {
        DWORD newDriver = 0;
        if (!readDword(HKEY_LOCAL_MACHINE, kInstallerKey, "NewDriver", &newDriver) || !newDriver) return;
    }
    installPlugin(source, folder, ini);
}

}  // namespace

// Relies on the descending order of kBuilds: version 6 stops at the row for 5, version 4 at its
// own, and version 2 reaches none.
const char* PluginForVersion(int major) {
    for (const PluginBuild& b : kBuilds)
        if (major >= b.minimum) return b.name;
    return nullptr;
}

int HostMajorVersion(const char* file) {
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeA(file, &handle);
    if (!size) return 0;
    std::vector<BYTE> block(size);
    if (!GetFileVersionInfoA(file, handle, size, block.data())) return 0;
    void* value = nullptr;
    UINT length = 0;
    if (!VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", &value, &length) || length < 4) return 0;
    WORD pair[2];
    std::memcpy(pair, value, sizeof pair);
    char query[64];
    // The text sits under the file's first language and code page pair: 0x0409 and 0x04B0 give
    // "\StringFileInfo\040904B0\FileVersion".
    std::snprintf(query, sizeof query, "\\StringFileInfo\\%04X%04X\\FileVersion", pair[0], pair[1]);
    if (!VerQueryValueA(block.data(), query, &value, &length) || length == 0) return 0;
    const char first = *static_cast<const char*>(value);
    // Only a digit is a version; anything else reads as no version.
    return first >= '0' && first <= '9' ? first - '0' : 0;
}

bool ExpandCopy(const char* source, const char* target) {
    OFSTRUCT inInfo{}, outInfo{};
    // LZOpenFileA takes a mutable name, hence the copies.
    std::string from = source, to = target;
    const INT in = LZOpenFileA(from.data(), &inInfo, OF_READ);
    if (in < 0) return false;
    const INT out = LZOpenFileA(to.data(), &outInfo, OF_CREATE);
    if (out < 0) {
        LZClose(in);
        return false;
    }
    if (LZCopy(in, out) < 0) {
        // Both files are closed before the delete, since Windows refuses to delete a file that is
        // open without delete sharing.
        LZClose(in);
        LZClose(out);
        DeleteFileA(target);
        return false;
    }
    LZClose(out);
    // The contents are complete by now, so failing to reopen the target or to read the source's
    // times does not fail the copy.
    const INT reopened = LZOpenFileA(to.data(), &outInfo, OF_READ);
    FILETIME created{}, accessed{}, written{};
    if (reopened >= 0 && GetFileTime(LZFileHandle(in), &created, &accessed, &written))
        SetFileTime(LZFileHandle(reopened), &created, &accessed, &written);
    if (reopened >= 0) LZClose(reopened);
    LZClose(in);
    return true;
}

int RunPluginInstaller(const char* commandLine) {
    g_run = Run{};
    g_run.language = LoadToolLanguageLibrary("kvrimxgl");
    const bool firstInstall = commandLine && std::strcmp(commandLine, "FirstInstall") == 0;
    char driverKey[pages::kDriverKeyPathSize] = {};
    const bool found = pages::FindDriverKey(pages::DriverKeyFormId::Tools, -1, driverKey, sizeof driverKey) != 0;
    // A start by hand needs a driver key. FirstInstall goes on without one, but stops when the
    // key's adapter is attached in the current hardware profile. Both exits come before the
    // deletion below and leave NewDriver set.
    if (!firstInstall && !found) return 1;
    if (firstInstall && found && attachedInHardwareProfile(driverKey)) return 1;
    if (found) readAdapterName(driverKey, g_run.adapter);
    for (const Host& host : kHosts) installForHost(host);
    HKEY key = 0;
    // Deleted only after the loop, because each host consults the mark.
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kInstallerKey, 0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS) {
        RegDeleteValueA(key, "NewDriver");
        RegCloseKey(key);
    }
    return 0;
}

}  // namespace setup
