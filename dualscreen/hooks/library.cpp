// The hooks library's entry and exports. Every process that loads it maps
// the shared section; the process that installed a hook removes it when it
// ends.
#include "dualscreen/hooks/hooks.h"

#define HOOKS_EXPORT extern "C" __attribute__((visibility("default")))

namespace dualscreen {
namespace {

bool mapSharedData(ProcessState& p) {
    p.section = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(SharedHookData),
                                   kSharedHookSection);
    if (!p.section) return false;
    const bool fresh = GetLastError() != ERROR_ALREADY_EXISTS;
    p.shared = static_cast<SharedHookData*>(MapViewOfFile(p.section, FILE_MAP_WRITE, 0, 0, sizeof(SharedHookData)));
    if (!p.shared) {
        CloseHandle(p.section);
        p.section = 0;
        return false;
    }
    if (fresh) InitSharedHookData(p.shared);
    return true;
}

// Each kind's handle is cleared only by the process that installed that kind,
// so a process ending with one kind leaves the other kind's hook recorded.
void removeOwnHook(ProcessState& p) {
    if (p.ownApp) {
        UnhookWindowsHookEx(p.ownApp);
        if (p.shared->appHook == p.ownApp) p.shared->appHook = 0;
        p.ownApp = 0;
    }
    if (p.ownLogin) {
        UnhookWindowsHookEx(p.ownLogin);
        if (p.shared->loginHook == p.ownLogin) p.shared->loginHook = 0;
        p.ownLogin = 0;
    }
}

HHOOK initHooks(HookKind kind, HOOKPROC procedure) {
    ProcessState& p = Process();
    if (!p.shared || !FindOurDisplay()) return 0;
    ReadPlacementSettings();
    RefreshMonitorRect();
    uint32_t& shared = kind == HookKind::App ? p.shared->appHook : p.shared->loginHook;
    if (!shared) {
        const HHOOK hook = SetWindowsHookExA(WH_CALLWNDPROC, procedure, p.instance, 0);
        shared = hook;
        (kind == HookKind::App ? p.ownApp : p.ownLogin) = hook;
    }
    return shared;
}

}  // namespace

ProcessState& Process() {
    static ProcessState state;
    return state;
}

}  // namespace dualscreen

using namespace dualscreen;

HOOKS_EXPORT LRESULT AppHookProc(int code, WPARAM wParam, LPARAM lParam) {
    return HookProcedure(HookKind::App, code, wParam, lParam);
}

HOOKS_EXPORT LRESULT LoginHookProc(int code, WPARAM wParam, LPARAM lParam) {
    return HookProcedure(HookKind::Login, code, wParam, lParam);
}

// Installs the application hook for every thread, unless one is installed; answers the installed one or 0.
HOOKS_EXPORT HHOOK InitAppHooks() { return initHooks(HookKind::App, &AppHookProc); }

// The same for the log-on hook.
HOOKS_EXPORT HHOOK InitLoginHooks() { return initHooks(HookKind::Login, &LoginHookProc); }

// Reads the settings again into the shared data; answers whether the last one was found.
HOOKS_EXPORT int GetPlacement() { return Process().shared ? ReadPlacementSettings() : 0; }

HOOKS_EXPORT BOOL DllMain(HMODULE module, DWORD reason, void*) {
    ProcessState& p = Process();
    switch (reason) {
    case DLL_PROCESS_ATTACH:
        p.instance = module;
        p.inSizeMove = false;
        p.remembered = POINT{-1, -1};
        return mapSharedData(p) ? TRUE : FALSE;
    case DLL_PROCESS_DETACH:
        if (p.shared) {
            removeOwnHook(p);
            UnmapViewOfFile(p.shared);
            p.shared = nullptr;
        }
        if (p.section) CloseHandle(p.section);
        p.section = 0;
        return TRUE;
    default:
        return TRUE;
    }
}
