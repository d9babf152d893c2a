// kvlpapgl: installs the window-placement hooks for the user's desktop and
// stays alive, so that the hooks stay installed while the user is logged on.
// It has no window and no options; it ends with the user's session.
#include <cstdio>

#include "pages/common/driver_key.h"
#include "platform/core/win32.h"

#define LOADER_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr char kHooksLibrary[] = "KVLPDLGL.DLL";
using InitHooksProc = HHOOK (*)();

}  // namespace

LOADER_EXPORT int WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    char keyPath[pages::kDriverKeyPathSize] = {};
    if (!pages::FindDriverKey(pages::DriverKeyFormId::Tools, -1, keyPath, sizeof keyPath)) return 1;
    // By its full path in the system directory: a bare name would also take a
    // library of that name from the program's or the current directory.
    char path[MAX_PATH] = {};
    const UINT length = GetSystemDirectoryA(path, sizeof path);
    if (!length || length + sizeof kHooksLibrary + 1 > sizeof path) return 1;
    std::snprintf(path + length, sizeof path - length, "\\%s", kHooksLibrary);
    HMODULE hooks = LoadLibraryA(path);
    if (!hooks) return 1;
    if (auto init = reinterpret_cast<InitHooksProc>(GetProcAddress(hooks, "InitAppHooks"))) init();
    for (;;) Sleep(INFINITE);
}
