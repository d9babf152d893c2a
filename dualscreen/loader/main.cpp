// Runs kvlpapgl by hand: a simulated process on the default machine (or the
// machine a configuration file describes) whose program module is kvlpapgl.
// Its exit code is the program's; a program that installed its hooks never
// ends by itself.
#include <cstdio>
#include <string>

#include "platform/core/current.h"
#include "platform/core/win32.h"
#include "platform/machine/config.h"
#include "platform/machine/machine.h"

using WinMainProc = int (*)(HINSTANCE, HINSTANCE, LPSTR, int);

int main(int argc, char** argv) {
    if (argc > 2) {
        std::fprintf(stderr, "usage: %s [machine configuration]\n", argv[0]);
        return 2;
    }
    if (argc == 2) {
        platform::MachineConfig config;
        std::string error;
        if (!platform::LoadMachineConfigFile(argv[1], &config, &error)) {
            std::fprintf(stderr, "%s: %s\n", argv[1], error.c_str());
            return 2;
        }
        platform::MachineInit(config);
    }
    const uint32_t pid = platform::CreateSimProcess("C:\\WINDOWS\\system32\\kvlpapgl.exe");
    platform::ScopedProcess as(pid);
    HMODULE program = LoadLibraryA("kvlpapgl");
    auto winMain = program ? reinterpret_cast<WinMainProc>(GetProcAddress(program, "WinMain")) : nullptr;
    if (!winMain) {
        std::fprintf(stderr, "kvlpapgl: the program module is missing\n");
        return 1;
    }
    char commandLine[] = "";
    const int code = winMain(program, 0, commandLine, 1);
    platform::EndSimProcess(pid, static_cast<uint32_t>(code));
    return code;
}
