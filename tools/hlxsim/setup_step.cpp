// The setup tools on the simulated machine: the system's device installation
// runs the adapter's co-installer after the install, then the plug-in
// installer runs as at the first log-on against a 3D Studio MAX 5 folder.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/core/win32.h"
#include "platform/kernel/create_process.h"
#include "platform/kernel/module.h"
#include "platform/kernel/version.h"
#include "platform/registry/registry.h"
#include "platform/setup/services.h"
#include "platform/setup/setupapi.h"
#include "platform/user/display.h"
#include "platform/user/display_changes.h"
#include "tools/hlxsim/steps.h"

namespace hlxsim {
namespace {

// Where the page handlers are expected after the co-installer has run. coInstall lists the subkeys
// found here.
constexpr char kHandlers[] =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Controls Folder\\Display\\shellex\\PropertySheetHandlers";
// A path on the simulated C: drive, which SetupStep places in a scratch folder.
constexpr char kHostFolder[] = "C:\\3dsmax5";
// The same name serves for the file beside the installer, for its copy in the host folder and for
// the GFXDevice value in 3dsmax.ini.
constexpr char kBuild[] = "kvlom5gl.drv";

std::string modeText(const DEVMODEA& m) {
    return std::to_string(m.dmPelsWidth) + " x " + std::to_string(m.dmPelsHeight) + ", " +
           std::to_string(m.dmBitsPerPel) + " bits per pixel, " + std::to_string(m.dmDisplayFrequency) + " Hz";
}

// A missing section or key reads as "(none)", so the report can show it. Values longer than 259
// characters are cut to fit the buffer.
std::string entry(const std::string& ini, const char* section, const char* key) {
    char value[260] = {};
    GetPrivateProfileStringA(section, key, "(none)", value, sizeof value, ini.c_str());
    return value;
}

// The co-installer's half: the device installation's calls and what they left.
bool coInstall(StepContext& ctx) {
    // The package's setup registered the plug-in installer to run at log-ons.
    platform::RegistrySetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run", "hqymxins",
                                "C:\\WINDOWS\\system32\\kvlimxgl.exe");
    // dmSize must be set before the call, as it tells EnumDisplaySettingsA which size of structure
    // it was given. The mode is taken before the installation so that the report can name the mode
    // that was kept.
    DEVMODEA before{};
    before.dmSize = sizeof before;
    EnumDisplaySettingsA("\\\\.\\DISPLAY1", ENUM_CURRENT_SETTINGS, &before);
    // Empties the record of mode changes, so that the calls listed after the installation do not
    // include earlier ones.
    platform::user::ClearDisplaySettingsCalls();

    const auto calls = platform::RunDeviceInstallFunction("hlxqco", "HLXQCoInstaller", DIF_INSTALLDEVICE,
                                                          platform::DisplayInstancePath(0));
    // Two calls are expected: the one before the install, which asks for post-processing, and the
    // one after it. The size is tested first, so calls[1] is read only when it exists.
    if (calls.size() != 2 || calls[1].result != NO_ERROR) {
        ctx.error = "the co-installer hlxqco did not run its post-processing (" + std::to_string(calls.size()) +
                    " call(s))";
        return false;
    }
    char result[16];
    // "0x", eight digits and the terminating null take 11 of the 16 bytes.
    std::snprintf(result, sizeof result, "0x%08X", calls[0].result);
    ctx.out << "  device installation of " << platform::DisplayInstancePath(0) << ": the co-installer answered "
            << result << " (post-processing required), then " << calls[1].result << " after the install\n";

    // A changed mode and a kept one are both accepted; this part only reports which it was.
    const auto modeCalls = platform::user::DisplaySettingsCalls();
    DEVMODEA after{};
    after.dmSize = sizeof after;
    EnumDisplaySettingsA("\\\\.\\DISPLAY1", ENUM_CURRENT_SETTINGS, &after);
    if (modeCalls.empty())
        ctx.out << "  mode: kept at " << modeText(before) << "\n";
    else
        ctx.out << "  mode: " << modeCalls.size() << " change call(s), now " << modeText(after) << "\n";

    const auto once = platform::RegistryGetString(HKEY_LOCAL_MACHINE,
                                                  "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce", "hqymxins");
    ctx.out << "  RunOnce \"hqymxins\" = \"" << once.value_or("(none)") << "\"\n";
    platform::ServiceRecord service;
    const auto started = platform::StartedServices();
    const bool running = std::find(started.begin(), started.end(), "HLXQUTIL") != started.end();
    // A service record shows only that the service was created, so the list of started services is
    // checked as well. FindService also fills the record whose type, path and account are printed
    // below.
    if (!platform::FindService("HLXQUTIL", &service) || !running || !once) {
        ctx.error = "the co-installer left no RunOnce entry or no running utility service";
        return false;
    }
    char type[16];
    std::snprintf(type, sizeof type, "0x%X", service.type);
    ctx.out << "  service HLXQUTIL: created (type " << type << ", automatic start, " << service.binaryPath << ", "
            << service.account << ") and started\n";
    // The handlers' former place, under the display class. The check below wants this key itself
    // gone, not just emptied.
    const std::string classKey =
        std::string("System\\CurrentControlSet\\Control\\Class\\") + platform::kDisplayClassGuid +
        "\\0000\\Display\\shellex\\PropertySheetHandlers";
    // The number of handlers found is only printed. Whether the move succeeded is judged by the
    // absence of the class key.
    const auto moved = platform::RegistrySubkeys(HKEY_LOCAL_MACHINE, kHandlers);
    ctx.out << "  page handlers: " << moved.size() << " under the Display control panel (";
    for (size_t i = 0; i < moved.size(); ++i) ctx.out << (i ? ", " : "") << moved[i];
    ctx.out << "), " << (platform::RegistryKeyExists(HKEY_LOCAL_MACHINE, classKey) ? "still" : "none left")
            << " under the display class\n";
    if (platform::RegistryKeyExists(HKEY_LOCAL_MACHINE, classKey)) {
        ctx.error = "the page handlers were not moved";
        return false;
    }
    return true;
}

// The plug-in installer's half: a MAX 5 host, the build beside the
// installer, the first log-on.
bool installPlugin(StepContext& ctx) {
    const std::string executable = std::string(kHostFolder) + "\\3dsmax.exe";
    const std::string ini = std::string(kHostFolder) + "\\3dsmax.ini";
    const std::string target = std::string(kHostFolder) + "\\" + kBuild;
    const std::string source = std::string("C:\\WINDOWS\\system32\\") + kBuild;
    CreateDirectoryA(kHostFolder, nullptr);
    // A fresh host each run.
    DeleteFileA(ini.c_str());
    // The target must not exist beforehand, since a copy left there would pass the size check at
    // the end without the installer having done anything.
    DeleteFileA(target.c_str());
    {
        // The temporary stream closes at the end of the statement, so the file is complete before
        // its version is registered. The standard stream needs the host's own path, hence
        // MapWindowsPath.
        std::ofstream(platform::MapWindowsPath(executable), std::ios::binary) << "3D Studio MAX";
        platform::FileVersionInfo version;
        // The executable holds only a line of text, so the version it should report is registered
        // separately.
        version.fileVersionText = "5.1.0.0";
        version.productName = "3D Studio MAX";
        platform::RegisterFileVersion(executable, version);
    }
    // The version-5 plug-in build, as the installation put it beside the installer.
    std::vector<char> build;
    // If no module file is found, or it cannot be read, build stays empty and the short text below
    // is used instead.
    const std::string real = platform::FindModuleFile("kvlom5gl");
    if (!real.empty()) {
        std::ifstream in(real, std::ios::binary);
        build.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    if (build.empty()) {
        const char stub[] = "plug-in build";
        // Leaving out the terminating null gives 13 bytes, so build is never empty from here on.
        build.assign(stub, stub + sizeof stub - 1);
    }
    // The parent comes first, because CreateDirectoryA makes only the last folder of a path. Both
    // must exist before the stream below opens its file, as a stream creates no folders.
    CreateDirectoryA("C:\\WINDOWS", nullptr);
    CreateDirectoryA("C:\\WINDOWS\\system32", nullptr);
    std::ofstream(platform::MapWindowsPath(source), std::ios::binary).write(build.data(), std::streamsize(build.size()));
    platform::RegistrySetString(HKEY_LOCAL_MACHINE,
                                "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\3DSMAX.EXE", "Path",
                                kHostFolder);

    // The host runs an earlier copy of the plug-in, and the installation
    // that brought the new driver marked it: the plug-in is updated
    // without asking (a question would be a dialog on the screen's picture).
    WritePrivateProfileStringA("WindowState", "GFXDevice", kBuild, ini.c_str());
    platform::RegistrySetDword(HKEY_LOCAL_MACHINE, "SOFTWARE\\NORVELCO\\hqymxins", "NewDriver", 1);

    // CreateProcessA takes a writable command line, so this is a string of its own and not a
    // literal.
    std::string line = "\"C:\\WINDOWS\\system32\\kvlimxgl.exe\" FirstInstall";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // Starts at a value other than 0, so an exit code that could not be read does not pass for
    // success.
    DWORD code = 99;
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        ctx.error = "the plug-in installer kvlimxgl could not be started";
        return false;
    }
    // Waits at most 60000 milliseconds. The exit code is read while the process handle is still
    // open, and both handles are closed before the result is judged, so a timeout closes them too.
    const DWORD waited = WaitForSingleObject(process.hProcess, 60000);
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    if (waited != WAIT_OBJECT_0) {
        ctx.error = "the plug-in installer kvlimxgl did not end within a minute";
        return false;
    }
    // Only the presence of the value counts, not its number. The outcome is printed and does not
    // decide the step.
    const bool newDriverLeft =
        platform::RegistryGetDword(HKEY_LOCAL_MACHINE, "SOFTWARE\\NORVELCO\\hqymxins", "NewDriver").has_value();
    ctx.out << "  kvlimxgl FirstInstall: host " << kHostFolder
            << " (3dsmax.exe version 5.1.0.0, already on " << kBuild << ", a new driver installed): updated "
            << "without asking; exit code " << code << ", \"NewDriver\" " << (newDriverLeft ? "kept" : "deleted")
            << "\n";
    // These entries are reported as found; of the four, only GFXDevice is checked below.
    for (const auto& [section, key] : {std::pair{"WindowState", "GFXDevice"}, std::pair{"WindowState", "GFXType"},
                                       std::pair{"WindowState", "GFXRenderer"}, std::pair{"Performance", "DualPlanes"}})
        ctx.out << "  3dsmax.ini [" << section << "] " << key << " = \"" << entry(ini, section, key) << "\"\n";
    // A missing file counts as size 0. As build holds at least 13 bytes, that can never match it
    // and the check below fails.
    const DWORD size = GetFileAttributesA(target.c_str()) == INVALID_FILE_ATTRIBUTES ? 0 : [&] {
        HANDLE h = CreateFileA(target.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, 0);
        const DWORD s = GetFileSize(h, nullptr);
        CloseHandle(h);
        return s;
    }();
    ctx.out << "  copied " << target << ": " << size << " bytes (the build is " << build.size() << ")\n";
    // Comes before the verdict, so the registered version is removed whether or not the check
    // below passes.
    platform::UnregisterFileVersion(executable);
    // The copy is compared by size, not byte by byte; the exit code and the GFXDevice entry must
    // agree as well.
    if (code != 0 || size != build.size() || entry(ini, "WindowState", "GFXDevice") != kBuild) {
        ctx.error = "the plug-in installer did not install the version-5 build";
        return false;
    }
    return true;
}

}  // namespace

// Runs the co-installer's half, then the plug-in installer's, which is skipped if the first fails.
bool SetupStep(StepContext& ctx) {
    // The step's C: drive is a folder of its own for the run, so that two
    // runs side by side never share the host folder.
    const std::string previousRoot = platform::FileSystemRoot();
    // mkdtemp replaces the six X characters in place with a unique ending, so this must be a
    // writable array. From then on it holds the folder's real name.
    char folder[] = "/tmp/hlxsim-setup-XXXXXX";
    if (!mkdtemp(folder)) {
        ctx.error = "no scratch folder for the simulated drive";
        return false;
    }
    platform::SetFileSystemRoot(folder);
    const bool ok = coInstall(ctx) && installPlugin(ctx);
    // The previous root is restored before the folder is deleted and before ok is tested, so a
    // failed half does not leave later steps on a drive that is gone.
    platform::SetFileSystemRoot(previousRoot);
    std::error_code ignored;
    // With an error code this call reports trouble there instead of throwing, so a folder that
    // cannot be removed does not fail the step.
    std::filesystem::remove_all(folder, ignored);
    if (!ok) return false;
    ctx.facts.ran.push_back(
        "the co-installer set up the utility service and the page handlers, and the plug-in installer put the "
        "version-5 plug-in into a 3D Studio MAX 5 folder");
    return true;
}

}  // namespace hlxsim
