// The dual-screen window hooks' procedures, as the system calls them in any
// process for any sent message: AppHookProc and LoginHookProc with message
// records the input makes (the placement messages with WINDOWPOS and
// MINMAXINFO records of any values, settings and display changes, system
// commands, size-move loops, and any other message or hook code) for the
// process's own windows of any style and class, at any place and of any size
// (the ends of the coordinates included), windows it does not own and
// handles that name nothing; on two displays joined as the large desktop
// (side by side or stacked) or left apart, with any placement settings; and
// with the library's shared section written by "another process" with any
// words, as every process that maps it may. The exports that install the
// hooks and read the settings run too.
//
// Checked, besides the sanitizers: every call returns; the library unloads.
#include <cstring>
#include <string>
#include <vector>

#include "dualscreen/hooks/shared_hook_data.h"
#include "fuzz/common/fuzz_support.h"
#include "fuzz/common/machine_rig.h"
#include "platform/core/current.h"
#include "platform/core/win32.h"
#include "platform/kernel/filemap.h"
#include "platform/machine/machine.h"
#include "platform/user/large_desktop.h"
#include "platform/user/window_placement.h"

namespace {

using hlxfuzz::Reader;

using HookProc = LRESULT (*)(int code, WPARAM wParam, LPARAM lParam);
using ExportProc = uintptr_t (*)();

int32_t makeInt(Reader& r) {
    const int32_t specials[] = {0, 1, -1, 100, 512, 738, 767, 768, 1023, 1024, 1536, 2047, 2048, 4096, INT32_MAX, INT32_MIN};
    switch (r.Below(3)) {
        case 0: return r.Pick(specials);
        case 1: return static_cast<int32_t>(r.U32());
        default: return static_cast<int32_t>(r.Below(2400)) - 200;
    }
}


platform::MachineConfig machineOf(Reader& r, bool* stacked) {
    platform::MachineConfig c = platform::DefaultMachineConfig();
    c.displays.resize(2);
    c.displays[0].deviceName = "\\\\.\\DISPLAY1";
    c.displays[0].rect = RECT{0, 0, 1024, 768};
    c.displays[0].work = RECT{0, 0, 1024, 738};
    c.displays[0].primary = true;
    c.displays[1].deviceName = "\\\\.\\DISPLAY2";
    *stacked = r.Below(3) == 0;
    c.displays[1].rect = *stacked ? RECT{0, 768, 1024, 1536} : RECT{1024, 0, 2048, 768};
    c.displays[1].work = c.displays[1].rect;
    char text[512];
    std::snprintf(text, sizeof text,
                  "[HKEY_LOCAL_MACHINE\\SOFTWARE\\NORVELCO\\HLXQHOOKS]\n\"Reports\"=dword:%08x\n"
                  "\"FullScreen\"=dword:%08x\n\"Windows\"=dword:%08x\n\"SwapScreens\"=dword:%08x\n",
                  r.Below(4) ? r.Below(4) : r.U32(), r.Below(3), r.Below(3), r.Below(3));
    c.registryText = text;
    return c;
}

void joinDisplays() {
    DEVMODEA mode{};
    mode.dmSize = sizeof mode;
    mode.dmFields = DM_POSITION | DM_PELSWIDTH | DM_PELSHEIGHT;
    ChangeDisplaySettingsExA("\\\\.\\DISPLAY2", &mode, 0, 0, nullptr);
    uint8_t records[2 * 76] = {};
    records[40] = 0x1;
    records[76 + 40] = 0x2;
    platform::user::NoteControllerConfiguration(0, records, sizeof records);
}

// Another process writes the shared section: any words anywhere in it.
void scribble(Reader& r) {
    HANDLE section = OpenFileMappingA(FILE_MAP_WRITE, FALSE, dualscreen::kSharedHookSection);
    if (!section) return;
    auto* data = static_cast<uint8_t*>(MapViewOfFile(section, FILE_MAP_WRITE, 0, 0, 0));
    if (data) {
        for (uint32_t i = 0, n = 1 + r.Below(8); i < n; ++i) {
            const uint32_t at = r.Below(8) ? r.Below(28) & ~3u : r.Below(sizeof(dualscreen::SharedHookData) - 4);
            const uint32_t word = r.Below(2) ? r.U32() : static_cast<uint32_t>(makeInt(r));
            std::memcpy(data + at, &word, 4);
        }
        if (r.Below(6) == 0) std::memset(data + 28, 'D', 1000);  // an unterminated display name
        UnmapViewOfFile(data);
    }
    CloseHandle(section);
}

}  // namespace

std::vector<uint32_t> hlxfuzz::DictionaryWords() {
    const uint32_t codes[] = {WM_MOVE, WM_SIZE, WM_SETTINGCHANGE, WM_DISPLAYCHANGE, WM_GETMINMAXINFO,
                              WM_WINDOWPOSCHANGING, WM_WINDOWPOSCHANGED, WM_SYSCOMMAND, WM_ENTERSIZEMOVE,
                              WM_EXITSIZEMOVE, 0xE1000000, 0x84800000, 0x86000000, 1024, 2048};
    return hlxfuzz::Join(codes, {});
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    hlxfuzz::StartInput();
    Reader r(data, size);
    bool stacked = false;
    platform::MachineInit(machineOf(r, &stacked));
    const bool join = r.Below(4) != 0;
    hlxfuzz::InputProcess app("C:\\apps\\app.exe");
    {
        platform::ScopedProcess as(app.pid());
        if (join) joinDisplays();
        const HMODULE module = LoadLibraryA("kvlpdlgl");
        if (!module) hlxfuzz::Fail("the hooks library did not load");
        const auto appHook = reinterpret_cast<HookProc>(GetProcAddress(module, "AppHookProc"));
        const auto loginHook = reinterpret_cast<HookProc>(GetProcAddress(module, "LoginHookProc"));
        const auto getPlacement = reinterpret_cast<ExportProc>(GetProcAddress(module, "GetPlacement"));
        const auto initApp = reinterpret_cast<ExportProc>(GetProcAddress(module, "InitAppHooks"));
        if (!appHook || !loginHook || !getPlacement || !initApp) hlxfuzz::Fail("the hooks library lacks an export");
        if (r.Below(3) == 0) initApp();

        // The process's windows: top-level, pop-ups, dialogs, children, the
        // classes the hooks treat apart.
        const char* const classes[] = {"FuzzWindow", "VEX Class", "BaseBar", "#32770"};
        for (const char* name : classes) {
            WNDCLASSA wc{};
            wc.lpfnWndProc = &DefWindowProcA;
            wc.lpszClassName = name;
            RegisterClassA(&wc);
        }
        const DWORD styles[] = {WS_OVERLAPPEDWINDOW | WS_VISIBLE, WS_POPUP | WS_VISIBLE, WS_POPUP | WS_CAPTION | WS_VISIBLE,
                                WS_OVERLAPPEDWINDOW, 0x84800000, 0x86000000, WS_CHILD | WS_VISIBLE, 0xE1000000};
        std::vector<HWND> windows;
        for (uint32_t i = 0, n = 1 + r.Below(3); i < n; ++i) {
            const DWORD style = r.Below(8) ? r.Pick(styles) : r.U32() & ~WS_CHILD;
            // The application's own windows lie anywhere: on or near the
            // desktop, or at the ends of the coordinates, of any size.
            const int x = makeInt(r), y = makeInt(r), width = makeInt(r), height = makeInt(r);
            const HWND w = CreateWindowExA(0, r.Pick(classes), "w", style & ~WS_CHILD, x, y, width, height, 0, 0, 0,
                                           nullptr);
            if (w) windows.push_back(w);
        }

        const UINT messages[] = {WM_MOVE, WM_SIZE, WM_SETTINGCHANGE, WM_DISPLAYCHANGE, WM_GETMINMAXINFO,
                                 WM_WINDOWPOSCHANGING, WM_WINDOWPOSCHANGED, WM_SYSCOMMAND, WM_ENTERSIZEMOVE,
                                 WM_EXITSIZEMOVE, WM_SHOWWINDOW, WM_NCDESTROY};
        for (uint32_t i = 0; i < 48 && !r.done(); ++i) {
            if (r.Below(10) == 0) {
                scribble(r);
                continue;
            }
            if (r.Below(24) == 0) {
                getPlacement();
                continue;
            }
            CWPSTRUCT cwp{};
            cwp.message = r.Below(10) ? r.Pick(messages) : r.U32();
            cwp.hwnd = windows.empty() || r.Below(10) == 0 ? static_cast<HWND>(r.Below(2) ? r.U32() : 0) : r.Pick(windows);
            cwp.wParam = r.Below(3) ? r.Below(8) : r.U32();
            WINDOWPOS pos{};
            MINMAXINFO info{};
            if (cwp.message == WM_WINDOWPOSCHANGING || cwp.message == WM_WINDOWPOSCHANGED) {
                pos.hwnd = cwp.hwnd;
                pos.x = makeInt(r);
                pos.y = makeInt(r);
                pos.cx = makeInt(r);
                pos.cy = makeInt(r);
                pos.flags = r.Below(2) ? r.U32() : r.U8();
                cwp.lParam = reinterpret_cast<LPARAM>(&pos);
            } else if (cwp.message == WM_GETMINMAXINFO) {
                info.ptMaxSize = POINT{makeInt(r), makeInt(r)};
                info.ptMaxPosition = POINT{makeInt(r), makeInt(r)};
                info.ptMaxTrackSize = POINT{makeInt(r), makeInt(r)};
                cwp.lParam = reinterpret_cast<LPARAM>(&info);
            } else if (cwp.message == WM_SYSCOMMAND) {
                const WPARAM commands[] = {SC_MAXIMIZE, SC_MOVE, 0xF000, SC_RESTORE, SC_MINIMIZE, SC_CLOSE};
                cwp.wParam = r.Below(4) ? r.Pick(commands) : r.U32();
                cwp.lParam = static_cast<LPARAM>(r.U32());
            } else {
                cwp.lParam = static_cast<LPARAM>(r.U32());
            }
            const int code = r.Below(8) ? 0 : static_cast<int>(r.U32());
            const HookProc proc = r.Below(2) ? appHook : loginHook;
            proc(code, r.Below(2), reinterpret_cast<LPARAM>(&cwp));
            hlxfuzz::CountCalls();
        }
        for (HWND w : windows) DestroyWindow(w);
        FreeLibrary(module);
    }
    app.end();
    return 0;
}
