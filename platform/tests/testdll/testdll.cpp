// A small library shaped like a deliverable, for the module loader's tests.
// Built several times from this source: TESTDLL_NAME names the build,
// TESTDLL_VERSION gives it a version record, TESTDLL_REFUSE_ATTACH makes its
// process attach fail.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/core/win32.h"

#define TESTDLL_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// What this copy of the library saw, one line per DllMain call.
std::string g_events;

void record(DWORD reason, void* reserved) {
    static constexpr const char* kReasons[] = {"process-detach", "process-attach", "thread-attach", "thread-detach"};
    char line[160];
    std::snprintf(line, sizeof line, "%s %s pid=%u tid=%u reserved=%d\n", TESTDLL_NAME,
                  reason < 4 ? kReasons[reason] : "?", GetCurrentProcessId(), GetCurrentThreadId(),
                  reserved ? 1 : 0);
    g_events += line;
    // The debug log is shared by every library and process: the order across
    // libraries shows there.
    OutputDebugStringA(line);
}

}  // namespace

// Process-wide state a second process must not share.
extern "C" {
__attribute__((visibility("default"))) int testCounter = 0;
}

TESTDLL_EXPORT int TestDllIncrement() { return ++testCounter; }

// Copies this copy's DllMain record; returns its length.
TESTDLL_EXPORT DWORD TestDllEvents(char* buffer, DWORD size) {
    if (buffer && size) {
        size_t n = std::min<size_t>(size - 1, g_events.size());
        std::memcpy(buffer, g_events.data(), n);
        buffer[n] = '\0';
    }
    return static_cast<DWORD>(g_events.size());
}

TESTDLL_EXPORT BOOL DllMain(HMODULE, DWORD reason, void* reserved) {
    record(reason, reserved);
#ifdef TESTDLL_REFUSE_ATTACH
    if (reason == DLL_PROCESS_ATTACH) return FALSE;
#endif
    return TRUE;
}

#ifdef TESTDLL_VERSION
HLX_VERSION_RESOURCE("6.14.10.6343", 6, 14, 10, 6343, "KVL Systems Inc.", "Loader test library", "HLX Q",
                     "6.14.10.6343");
#endif

// A WH_CALLWNDPROC procedure for the global hooks' tests: counts the
// messages this copy saw. It does not know its own hook handle, which
// CallNextHookEx needs, so it ends the chain.
namespace {
int g_hookCalls = 0;
}

TESTDLL_EXPORT LRESULT TestDllHookProc(int, WPARAM, LPARAM) {
    ++g_hookCalls;
    return 0;
}

TESTDLL_EXPORT int TestDllHookCalls() { return g_hookCalls; }
