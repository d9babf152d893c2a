// The window-placement hooks' cost per message: a window's WM_MOVE sent to
// it in an application's process, with the application hook installed by
// another process, on the 2048 x 768 large desktop (the hook looks the
// window over and leaves it where it is, inside one half) and on two
// separate displays (the hook finds no spanned desktop), beside the same
// message with no hook at all. The added cost is each hooked figure less
// the unhooked one.
#include <benchmark/benchmark.h>

#include <memory>

#include "platform/core/win32.h"
#include "platform/machine/machine.h"
#include "platform/testing/test_machine.h"
#include "platform/user/large_desktop.h"
#include "platform/user/message_loop.h"

namespace {

using platform::testing::TestMachine;
using platform::testing::TestProcess;

enum class Desktop { NoHook, Spanned, NotSpanned };

platform::MachineConfig twoDisplays() {
    platform::MachineConfig c = platform::DefaultMachineConfig();
    c.displays.resize(2);
    c.displays[0].rect = RECT{0, 0, 1024, 768};
    c.displays[0].work = RECT{0, 0, 1024, 738};
    c.displays[0].primary = true;
    c.displays[1].rect = RECT{1024, 0, 2048, 768};
    c.displays[1].work = c.displays[1].rect;
    c.registryText =
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\NORVELCO\\HLXQHOOKS]\n"
        "\"Reports\"=dword:00000002\n\"FullScreen\"=dword:00000001\n\"Windows\"=dword:00000001\n";
    return c;
}

// Display 2 off the desktop and both controllers' records with a display,
// as the display driver reports the large desktop.
void joinDisplays() {
    DEVMODEA mode{};
    mode.dmSize = sizeof mode;
    mode.dmFields = DM_POSITION | DM_PELSWIDTH | DM_PELSHEIGHT;
    ChangeDisplaySettingsExA("\\\\.\\DISPLAY2", &mode, 0, 0, nullptr);
    uint8_t records[2 * 76] = {};
    records[40] = 0x1;
    records[76 + 40] = 0x4;
    platform::user::NoteControllerConfiguration(0, records, sizeof records);
}

LRESULT plainProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(window, message, wParam, lParam);
}

void SendMove(benchmark::State& state, Desktop desktop) {
    TestMachine machine{twoDisplays()};
    if (desktop == Desktop::Spanned) joinDisplays();
    TestProcess installer{"C:\\WINDOWS\\system32\\kvlpapgl.exe"};
    TestProcess app{"C:\\apps\\viewer.exe"};
    if (desktop != Desktop::NoHook) {
        HHOOK hook = 0;
        installer.run([&] {
            HMODULE hooks = LoadLibraryA("KVLPDLGL.DLL");
            auto init = hooks ? reinterpret_cast<HHOOK (*)()>(GetProcAddress(hooks, "InitAppHooks")) : nullptr;
            hook = init ? init() : 0;
        });
        if (!hook) {
            state.SkipWithError("the hooks did not install (is kvlpdlgl built beside the benchmark?)");
            return;
        }
    }
    app.run([&] {
        WNDCLASSA wc{};
        wc.lpfnWndProc = plainProc;
        wc.lpszClassName = "Viewer";
        RegisterClassA(&wc);
        HWND window = CreateWindowExA(0, "Viewer", "", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 400, 300, 0, 0, 0,
                                      nullptr);
        // The first message loads the hooks library into the process.
        SendMessageA(window, WM_MOVE, 0, 0);
        for (auto _ : state) benchmark::DoNotOptimize(SendMessageA(window, WM_MOVE, 0, 0));
        DestroyWindow(window);
    });
    state.SetItemsProcessed(state.iterations());
}

void BM_MoveWithoutHook(benchmark::State& state) { SendMove(state, Desktop::NoHook); }
void BM_MoveHookedSpannedDesktop(benchmark::State& state) { SendMove(state, Desktop::Spanned); }
void BM_MoveHookedSeparateDisplays(benchmark::State& state) { SendMove(state, Desktop::NotSpanned); }

BENCHMARK(BM_MoveWithoutHook);
BENCHMARK(BM_MoveHookedSpannedDesktop);
BENCHMARK(BM_MoveHookedSeparateDisplays);

}  // namespace

BENCHMARK_MAIN();
