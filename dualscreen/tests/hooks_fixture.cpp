/*
 * Builds the simulated two-display machine for the hook tests and gives them ways to act on it and
 * look at the outcome. A test starts the machine from TwoDisplayMachine, may join the displays
 * into one desktop, and calls the library's exports inside a simulated process. Results are then
 * read from the shared section, from a window's rectangle, or from the log its window procedure
 * fills.
 */
#include "dualscreen/tests/hooks_fixture.h"

#include <map>

#include "platform/user/large_desktop.h"
#include "platform/user/window_placement.h"

namespace dualscreen::testing {
namespace {

// One map for the whole test program. Entries are not removed, so a log has to outlive its
// window's messages.
std::map<HWND, WindowLog*>& logs() {
    static std::map<HWND, WindowLog*> m;
    return m;
}

LRESULT loggingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_WINDOWPOSCHANGED) {
        // Looked up with find, so a window without an entry adds none. MakeWindow enters the log
        // after creation, and places reported during creation are therefore not recorded.
        auto it = logs().find(window);
        const auto* pos = reinterpret_cast<const WINDOWPOS*>(lParam);
        if (it != logs().end() && it->second && pos)
            it->second->placed.push_back(RECT{pos->x, pos->y, pos->x + pos->cx, pos->y + pos->cy});
    }
    // Passed on even after logging, because the default handling of WM_WINDOWPOSCHANGED is what
    // sends WM_MOVE and WM_SIZE.
    return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace

platform::MachineConfig TwoDisplayMachine(Join join, const std::string& settings) {
    platform::MachineConfig c = platform::DefaultMachineConfig();
    c.displays.resize(2);
    c.displays[0].deviceName = "\\\\.\\DISPLAY1";
    c.displays[0].rect = RECT{0, 0, 1024, 768};
    // The work area stops 30 pixels above the bottom on display 1 only, so a test can tell the
    // work edge from the monitor's.
    c.displays[0].work = RECT{0, 0, 1024, 738};
    c.displays[0].primary = true;
    c.displays[1].deviceName = "\\\\.\\DISPLAY2";
    // SideBySide and Separate get the same rectangles here; they differ only in whether the test
    // then calls JoinDisplays.
    c.displays[1].rect = join == Join::Stacked ? RECT{0, 768, 1024, 1536} : RECT{1024, 0, 2048, 768};
    c.displays[1].work = c.displays[1].rect;
    // The settings text follows the key's header line directly, so it must consist of value lines.
    c.registryText = std::string(kSettingsKey) + settings;
    return c;
}

void JoinDisplays() {
    DEVMODEA mode{};
    mode.dmSize = sizeof mode;
    // Position and size are marked as given but left at zero, which is how a display is detached.
    mode.dmFields = DM_POSITION | DM_PELSWIDTH | DM_PELSHEIGHT;
    ASSERT_EQ(ChangeDisplaySettingsExA("\\\\.\\DISPLAY2", &mode, 0, 0, nullptr), DISP_CHANGE_SUCCESSFUL);
    // Two controller records, each with a display.
    uint8_t records[2 * 76] = {};
    records[40] = 0x1;
    records[76 + 40] = 0x2;
    platform::user::NoteControllerConfiguration(0, records, sizeof records);
}

SharedView::SharedView() {
    // Opens the section without creating it, so a process must already have the hooks library
    // loaded; otherwise ok() is false.
    section_ = OpenFileMappingA(FILE_MAP_READ, FALSE, kSharedHookSection);
    if (section_) data_ = static_cast<const SharedHookData*>(MapViewOfFile(section_, FILE_MAP_READ, 0, 0, 0));
}

SharedView::~SharedView() {
    if (data_) UnmapViewOfFile(data_);
    if (section_) CloseHandle(section_);
}

uint32_t CallHooksExport(platform::testing::TestProcess& process, const char* name) {
    uint32_t result = 0;
    process.run([&] {
        // The library is not freed after the call: unloading it would run DllMain's detach branch,
        // which removes a hook this process installed.
        HMODULE hooks = LoadLibraryA("KVLPDLGL.DLL");
        // A failed assertion leaves only the lambda, and the function then returns 0.
        ASSERT_NE(hooks, 0u) << "the hooks library did not load";
        auto fn = reinterpret_cast<uint32_t (*)()>(GetProcAddress(hooks, name));
        ASSERT_NE(fn, nullptr) << name;
        result = fn();
    });
    return result;
}

HWND MakeWindow(const char* className, DWORD style, RECT r, WindowLog* log) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = loggingProc;
    wc.lpszClassName = className;
    RegisterClassA(&wc);  // a second window of the class finds it taken
    HWND window = CreateWindowExA(0, className, "", style, r.left, r.top, r.right - r.left, r.bottom - r.top, 0, 0,
                                  0, nullptr);
    logs()[window] = log;
    return window;
}

RECT RectOf(HWND window) {
    RECT r{};
    GetWindowRect(window, &r);
    return r;
}

::testing::AssertionResult SameRect(const RECT& got, const RECT& want) {
    if (got.left == want.left && got.top == want.top && got.right == want.right && got.bottom == want.bottom)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << got.left << ", " << got.top << ", " << got.right << ", "
                                         << got.bottom << ") instead of (" << want.left << ", " << want.top << ", "
                                         << want.right << ", " << want.bottom << ")";
}

}  // namespace dualscreen::testing
