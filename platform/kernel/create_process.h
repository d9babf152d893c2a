// Starting programs. A program is a module exporting
//     extern "C" int WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show)
// and CreateProcessA runs it as a new simulated process, on a real thread of
// its own: the module is loaded there (its own copy), WinMain gets the
// command line after the program's name, and its answer is the process's
// exit code. Any other command line (a program this machine does not have)
// is recorded, and its process ends at once with the exit code the machine
// was told for that program (0 by default). Either way the returned process
// handle is waitable and signalled at the end (ProcessObjectOf).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/core/types.h"
#include "platform/kernel/sync.h"

constexpr DWORD DEBUG_PROCESS = 0x00000001;
constexpr DWORD DETACHED_PROCESS = 0x00000008;
constexpr DWORD CREATE_NEW_CONSOLE = 0x00000010;
constexpr DWORD NORMAL_PRIORITY_CLASS = 0x00000020;

struct STARTUPINFOA {
    DWORD cb;
    LPSTR lpReserved;
    LPSTR lpDesktop;
    LPSTR lpTitle;
    DWORD dwX, dwY, dwXSize, dwYSize, dwXCountChars, dwYCountChars, dwFillAttribute;
    DWORD dwFlags;
    WORD wShowWindow;
    WORD cbReserved2;
    BYTE* lpReserved2;
    HANDLE hStdInput, hStdOutput, hStdError;
};

struct PROCESS_INFORMATION {
    HANDLE hProcess;
    HANDLE hThread;
    DWORD dwProcessId;
    DWORD dwThreadId;
};
static_assert(sizeof(PROCESS_INFORMATION) == 16);

using WinMainProc = int (*)(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show);

extern "C" {
// `application` (may be NULL) names the program; otherwise the command line's
// first word does (quoted, or up to the first blank). Inheritance, the
// environment, the directory and the start-up record are accepted and not
// used. FALSE with ERROR_FILE_NOT_FOUND for an empty command, or a quoted
// name without its closing quote.
BOOL CreateProcessA(LPCSTR application, LPSTR commandLine, LPSECURITY_ATTRIBUTES processAttributes,
                    LPSECURITY_ATTRIBUTES threadAttributes, BOOL inheritHandles, DWORD creationFlags,
                    LPVOID environment, LPCSTR currentDirectory, STARTUPINFOA* startupInfo,
                    PROCESS_INFORMATION* processInformation);
}

namespace platform {

// One started command, as the caller gave it: the program as named (the
// application, or the command line's first word without its quotes), the
// arguments after it (blanks between stripped), the whole command line, the
// creation flags, and whether a program module ran it.
struct StartedProcess {
    std::string program;
    std::string arguments;
    std::string commandLine;
    DWORD flags = 0;
    bool ranModule = false;
    uint32_t pid = 0;
};
// Every start since the machine started or the log was cleared.
std::vector<StartedProcess> StartedProcesses();
void ClearStartedProcesses();
// The exit code of the machine's program `name` (its file name, any case,
// e.g. "rundll32.exe"), for commands no module runs. Forgotten by
// ClearStartedProcesses.
void SetProgramExitCode(const std::string& name, DWORD exitCode);
// Splits a command line as CreateProcessA does: the program (without quotes)
// and the rest after the blanks that follow it. false for an empty line or
// an open quote.
bool SplitCommandLine(const std::string& commandLine, std::string* program, std::string* arguments);

}  // namespace platform
