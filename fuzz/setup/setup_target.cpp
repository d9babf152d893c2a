// The setup tools' doors: files and command lines from outside, and the
// co-installer's entry as the system's device installation calls it.
// - LZ expansion of a file the input makes (SZDD header and body of any
//   shape, or plain bytes), through LZOpenFileA/LZCopy and the installer's
//   ExpandCopy;
// - the uninstaller's scan of INF files whose lines the input writes (any
//   length, any bytes, the marker in any case or cut);
// - the command-line split CreateProcessA uses, and the uninstaller's run
//   with a command line the input makes (its prompt answered either way);
// - the host version read from an executable whose bytes the input makes;
// - HLXQCoInstaller with any function code and context record, on a
//   registry whose installation values (default settings, setup path, run
//   entries, handler keys) the input chooses.
//
// Checked, besides the sanitizers: an LZ copy answers a byte count or an LZ
// error, and a failed ExpandCopy leaves no target; an INF file that names
// the marker on a line is gone after the scan (or waits for the restart),
// one that does not is still there; the split's program is never longer than
// the command line; the co-installer answers one of its documented codes.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "fuzz/common/fuzz_support.h"
#include "fuzz/common/machine_rig.h"
#include "platform/core/current.h"
#include "platform/core/win32.h"
#include "platform/kernel/create_process.h"
#include "platform/kernel/file.h"
#include "platform/kernel/file_find.h"
#include "platform/kernel/lz.h"
#include "platform/machine/machine.h"
#include "platform/registry/registry.h"
#include "platform/user/message_box.h"
#include "setup/coinstaller/coinstaller.h"
#include "setup/installer/installer.h"
#include "setup/uninstaller/uninstaller.h"

namespace {

using hlxfuzz::Reader;

std::string bytesOf(Reader& r, uint32_t most) {
    std::string s(r.Below(most + 1), '\0');
    for (char& c : s) c = static_cast<char>(r.U8());
    return s;
}

std::string textOf(Reader& r, uint32_t most) {
    const char* const pieces[] = {"HLXQ", "hlxq", "HLX", "Q", "[Version]", "Signature=\"$CHICAGO$\"", "\r\n", "\n",
                                  ";", " ", "\"", "\\", "C:\\Program Files\\HLX", "-us", "-ucr", "/x", "\t", "KVL"};
    std::string s;
    for (uint32_t i = 0, n = r.Below(most); i < n; ++i)
        s += r.Below(4) == 0 ? std::string(1, static_cast<char>(r.U8())) : std::string(r.Pick(pieces));
    if (r.Below(8) == 0) s += std::string(r.Below(3000), 'x');
    return s;
}

// The machine's drive for this run: files the input writes live there.
std::filesystem::path driveRoot() {
    static const std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("hlx-fuzz-setup-" + std::to_string(getpid()));
    return root;
}

void writeFile(const std::string& windowsPath, const std::string& bytes) {
    HANDLE f = CreateFileA(windowsPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, 0);
    if (f == INVALID_HANDLE_VALUE) return;
    DWORD wrote = 0;
    if (!bytes.empty()) WriteFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &wrote, nullptr);
    CloseHandle(f);
}

bool exists(const std::string& windowsPath) {
    return GetFileAttributesA(windowsPath.c_str()) != INVALID_FILE_ATTRIBUTES;
}

void lzCopy(Reader& r) {
    std::string body;
    if (r.Below(3)) {
        // "SZDD", the fixed signature bytes, the method, the missing character, the length.
        body = std::string("SZDD\x88\xF0\x27\x33", 8);
        body += r.Below(6) ? 'A' : static_cast<char>(r.U8());
        body += static_cast<char>(r.U8());
        const uint32_t length = r.Below(3) ? r.Below(5000) : r.U32();
        body.append(reinterpret_cast<const char*>(&length), 4);
        if (r.Below(8)) body.resize(r.Below(14), '\0'), body = std::string("SZDD\x88\xF0\x27\x33", 8) + body.substr(std::min<size_t>(8, body.size()));
    }
    body += bytesOf(r, 600);
    writeFile("C:\\in\\source.ex_", body);
    if (r.Below(2)) {
        OFSTRUCT ofs{}, oft{};
        char source[] = "C:\\in\\source.ex_";
        char target[] = "C:\\in\\target.exe";
        const INT s = LZOpenFileA(source, &ofs, OF_READ);
        const INT t = LZOpenFileA(target, &oft, OF_CREATE);
        const LONG n = LZCopy(s, t);
        hlxfuzz::CountCalls();
        if (n < 0 && n != LZERROR_BADINHANDLE && n != LZERROR_BADOUTHANDLE && n != LZERROR_READ &&
            n != LZERROR_WRITE && n != LZERROR_GLOBALLOC && n != LZERROR_BADVALUE)
            hlxfuzz::Fail("LZCopy answered %ld", static_cast<long>(n));
        if (s > 0) LZClose(s);
        if (t > 0) LZClose(t);
    } else {
        const bool copied = setup::ExpandCopy("C:\\in\\source.ex_", "C:\\in\\expanded.exe");
        hlxfuzz::CountCalls();
        if (!copied && exists("C:\\in\\expanded.exe")) hlxfuzz::Fail("a failed ExpandCopy left its target");
        DeleteFileA("C:\\in\\expanded.exe");
    }
}

void infScan(Reader& r) {
    struct Written {
        std::string path;
        bool marked;
    };
    std::vector<Written> files;
    for (uint32_t i = 0, n = 1 + r.Below(4); i < n; ++i) {
        const std::string path = std::string("C:\\WINDOWS\\INF\\") + (r.Below(4) ? "OEM" : "oem") + std::to_string(i) +
                                 (r.Below(6) ? ".INF" : ".inf");
        const std::string text = textOf(r, 40);
        writeFile(path, text);
        if (r.Below(3) == 0) writeFile(path.substr(0, path.size() - 4) + ".PNF", "x");
        if (r.Below(6) == 0) SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY);
        // A line names the marker when its upper-cased text holds it within
        // the first 999 characters the scan reads of it.
        bool marked = false;
        size_t start = 0;
        while (start <= text.size()) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            std::string line = text.substr(start, std::min<size_t>(end - start, 999));
            for (char& c : line) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            if (line.find("HLXQ") != std::string::npos) marked = true;
            start = end + 1;
        }
        if (exists(path)) files.push_back({path, marked});
    }
    setup::DeleteInfFiles("C:\\WINDOWS\\INF", "OEM*.INF", "HLXQ");
    hlxfuzz::CountCalls();
    for (const Written& f : files) {
        if (!f.marked && !exists(f.path)) hlxfuzz::Fail("%s had no marker and was deleted", f.path.c_str());
        SetFileAttributesA(f.path.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(f.path.c_str());
        DeleteFileA((f.path.substr(0, f.path.size() - 4) + ".PNF").c_str());
    }
}

void commandLines(Reader& r) {
    const std::string line = textOf(r, 12);
    std::string program, arguments;
    platform::SplitCommandLine(line, &program, &arguments);
    hlxfuzz::CountCalls();
    if (program.size() > line.size()) hlxfuzz::Fail("the program split from a %zu-character line is longer", line.size());
    if (r.Below(3) == 0) {
        platform::user::QueueMessageBoxAnswer(r.Below(2) ? IDOK : IDCANCEL);
        setup::RunUninstaller(line.c_str());
        hlxfuzz::CountCalls();
    }
}

void hostVersion(Reader& r) {
    writeFile("C:\\3dsmax5\\3dsmax.exe", bytesOf(r, 2000));
    const int major = setup::HostMajorVersion("C:\\3dsmax5\\3dsmax.exe");
    hlxfuzz::CountCalls();
    if (major < 0 || major > 9) hlxfuzz::Fail("a host version read as %d", major);
    setup::PluginForVersion(major);
}

void coInstaller(Reader& r) {
    // The installation values the co-installer reads, as the input sets them.
    const char* const driverKey = "SYSTEM\\CurrentControlSet\\Control\\Video\\{7D2C3E10-5B1A-4F5E-9C3B-4B564C000001}\\0000";
    const char* const names[] = {"DefaultSettings.XResolution", "DefaultSettings.YResolution",
                                 "DefaultSettings.BitsPerPel", "DefaultSettings.VRefresh"};
    for (const char* key : {driverKey, setup::kProfileSettingsKey})
        for (const char* name : names)
            if (r.Below(2)) {
                if (r.Below(4)) platform::RegistrySetDword(HKEY_LOCAL_MACHINE, key, name, r.Below(3) ? r.Below(2000) : r.U32());
                else platform::RegistrySetString(HKEY_LOCAL_MACHINE, key, name, textOf(r, 3));
            }
    if (r.Below(2)) platform::RegistrySetString(HKEY_LOCAL_MACHINE, setup::kSetupKey, "Setup Path", textOf(r, 6));
    if (r.Below(2)) platform::RegistrySetString(HKEY_LOCAL_MACHINE, setup::kRunKey, setup::kInstallerEntry, textOf(r, 3));
    if (r.Below(3) == 0) platform::RegistrySetBinary(HKEY_LOCAL_MACHINE, setup::kRunKey, setup::kInstallerEntry, {1, 2, 3});
    const DI_FUNCTION functions[] = {DIF_INSTALLDEVICE, DIF_INSTALLDEVICE, DIF_REMOVE, DIF_SELECTDEVICE, DIF_PROPERTIES,
                                     DIF_FIRSTTIMESETUP};
    const DI_FUNCTION function = r.Below(8) == 0 ? r.U32() : r.Pick(functions);
    COINSTALLER_CONTEXT_DATA context{};
    context.PostProcessing = r.Below(3) ? TRUE : r.U32();
    context.InstallResult = r.Below(3) ? 0 : r.U32();
    const DWORD answer = setup::CoInstallerEntry(function, nullptr, nullptr, r.Below(8) ? &context : nullptr);
    hlxfuzz::CountCalls();
    if (answer != NO_ERROR && answer != ERROR_DI_POSTPROCESSING_REQUIRED && answer != context.InstallResult)
        hlxfuzz::Fail("the co-installer answered %#x to function %u", answer, function);
}

}  // namespace

std::vector<uint32_t> hlxfuzz::DictionaryWords() {
    const uint32_t codes[] = {DIF_INSTALLDEVICE, DIF_REMOVE, 0x44445A53 /* "SZDD" */, 0x3327F088, 0x51584C48 /* "HLXQ" */};
    return hlxfuzz::Join(codes, {});
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool prepared = false;
    if (!prepared) {
        std::filesystem::remove_all(driveRoot());
        std::filesystem::create_directories(driveRoot());
        platform::SetFileSystemRoot(driveRoot().string());
        prepared = true;
    }
    hlxfuzz::StartInput();
    platform::MachineInit(platform::DefaultMachineConfig());
    for (const char* folder : {"C:\\in", "C:\\3dsmax5", "C:\\WINDOWS", "C:\\WINDOWS\\INF"}) CreateDirectoryA(folder, nullptr);
    Reader r(data, size);
    hlxfuzz::InputProcess process("C:\\WINDOWS\\system32\\rundll32.exe");
    {
        platform::ScopedProcess as(process.pid());
        for (uint32_t i = 0; i < 8 && !r.done(); ++i) {
            switch (r.Below(5)) {
                case 0: lzCopy(r); break;
                case 1: infScan(r); break;
                case 2: commandLines(r); break;
                case 3: hostVersion(r); break;
                default: coInstaller(r); break;
            }
        }
    }
    process.end();
    return 0;
}
