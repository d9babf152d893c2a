// The thin executable of a setup program: starts the program module on the
// simulated machine with this command line's arguments, waits for it and
// exits with its exit code.
#include <string>

#include "platform/core/win32.h"
#include "platform/kernel/create_process.h"
#include "platform/machine/machine.h"

int main(int argc, char** argv) {
    platform::MachineInit(platform::DefaultMachineConfig());
    std::string line = std::string("\"C:\\WINDOWS\\system32\\") + SETUP_PROGRAM + ".exe\"";
    for (int i = 1; i < argc; ++i) line += std::string(" ") + argv[i];
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return 1;
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return static_cast<int>(code);
}
