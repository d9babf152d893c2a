#include "platform/kernel/create_process.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <mutex>

#include "platform/core/current.h"
#include "platform/core/handles.h"
#include "platform/core/lasterror.h"
#include "platform/kernel/module.h"
#include "platform/kernel/process.h"
#include "platform/machine/machine.h"

namespace platform {
namespace {

struct Log {
    std::mutex lock;
    std::vector<StartedProcess> started;
    std::map<std::string, DWORD> exitCodes;  // by lower-case file name
};

Log& log() {
    static auto* l = new Log();
    return *l;
}

// A new machine starts with no history.
[[maybe_unused]] const bool kCleared = (AddMachineInitHook([](const MachineConfig&) { ClearStartedProcesses(); }), true);

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string fileNameOf(const std::string& path) {
    const size_t cut = path.find_last_of("\\/:");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

// What the program thread needs; owned by the thread.
struct ProgramStart {
    std::string program;
    std::string arguments;
    uint32_t pid;
    bool isModule;
    DWORD exitCode;  // for a recorded command
};

// The simulated process's one thread: runs the program module's WinMain (or
// nothing for a recorded command) and ends the process with its answer.
DWORD programMain(LPVOID parameter) {
    std::unique_ptr<ProgramStart> start(static_cast<ProgramStart*>(parameter));
    DWORD code = start->exitCode;
    if (start->isModule) {
        code = 1;
        if (HMODULE module = LoadLibraryA(start->program.c_str())) {
            if (auto winMain = reinterpret_cast<WinMainProc>(GetProcAddress(module, "WinMain"))) {
                std::string line = start->arguments;
                code = static_cast<DWORD>(winMain(module, 0, line.data(), 1));
            }
        }
    }
    EndSimProcess(start->pid, code);
    return code;
}

// A program this machine runs: a module file answers its name (one without
// WinMain ends at once with exit code 1, as a broken image would).
bool isProgramModule(const std::string& program) { return !FindModuleFile(program).empty(); }

}  // namespace

bool SplitCommandLine(const std::string& line, std::string* program, std::string* arguments) {
    size_t i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i == line.size()) return false;
    size_t end;
    if (line[i] == '"') {
        end = line.find('"', i + 1);
        if (end == std::string::npos) return false;
        *program = line.substr(i + 1, end - i - 1);
        ++end;
    } else {
        end = line.find_first_of(" \t", i);
        if (end == std::string::npos) end = line.size();
        *program = line.substr(i, end - i);
    }
    while (end < line.size() && (line[end] == ' ' || line[end] == '\t')) ++end;
    *arguments = line.substr(end);
    return !program->empty();
}

std::vector<StartedProcess> StartedProcesses() {
    std::lock_guard<std::mutex> g(log().lock);
    return log().started;
}

void ClearStartedProcesses() {
    std::lock_guard<std::mutex> g(log().lock);
    log().started.clear();
    log().exitCodes.clear();
}

void SetProgramExitCode(const std::string& name, DWORD exitCode) {
    std::lock_guard<std::mutex> g(log().lock);
    log().exitCodes[lower(fileNameOf(name))] = exitCode;
}

}  // namespace platform

using namespace platform;

extern "C" BOOL CreateProcessA(LPCSTR application, LPSTR commandLine, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES,
                               BOOL, DWORD creationFlags, LPVOID, LPCSTR, STARTUPINFOA*,
                               PROCESS_INFORMATION* info) {
    const std::string line = commandLine ? commandLine : "";
    std::string program, arguments;
    if (application && *application) {
        program = application;
        std::string first;
        // The command line then starts with the program's name as the
        // caller wants it seen; the arguments follow it.
        if (!SplitCommandLine(line, &first, &arguments)) arguments.clear();
    } else if (!SplitCommandLine(line, &program, &arguments)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }

    auto start = std::make_unique<ProgramStart>();
    start->program = program;
    start->arguments = arguments;
    start->isModule = isProgramModule(program);
    {
        std::lock_guard<std::mutex> g(log().lock);
        auto it = log().exitCodes.find(lower(fileNameOf(program)));
        start->exitCode = it == log().exitCodes.end() ? 0 : it->second;
    }
    std::string image = program;
    if (image.find_first_of("\\/:") == std::string::npos) image = "C:\\WINDOWS\\system32\\" + image;
    const uint32_t pid = CreateSimProcess(image);
    start->pid = pid;
    {
        std::lock_guard<std::mutex> g(log().lock);
        log().started.push_back(StartedProcess{program, arguments, line, creationFlags, start->isModule, pid});
    }

    // The process handle is the caller's; the thread's is made in the new
    // process and reopened for the caller.
    HANDLE process = HandleCreate(ProcessObjectOf(pid));
    DWORD tid = 0;
    HANDLE threadInside = 0;
    {
        ScopedProcess in(pid);
        threadInside = CreateThread(nullptr, 0, programMain, start.get(), CREATE_SUSPENDED, &tid);
    }
    if (!threadInside) {
        CloseHandle(process);
        EndSimProcess(pid, 1);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    start.release();  // the thread owns it now
    HANDLE thread = OpenThread(THREAD_ALL_ACCESS, FALSE, tid);
    {
        ScopedProcess in(pid);
        ResumeThread(threadInside);
        CloseHandle(threadInside);
    }
    if (info) {
        info->hProcess = process;
        info->hThread = thread;
        info->dwProcessId = pid;
        info->dwThreadId = tid;
    } else {
        CloseHandle(process);
        CloseHandle(thread);
    }
    return TRUE;
}
