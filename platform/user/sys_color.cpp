// The system colours: the classic grey scheme the machine boots with.
#include "platform/user/sys_color.h"

#include <array>
#include <mutex>

#include "platform/core/lasterror.h"
#include "platform/machine/machine.h"
#include "platform/user/message.h"
#include "platform/user/notify.h"
#include "platform/user/user_internal.h"

namespace platform::user {
namespace {

constexpr COLORREF Rgb(uint32_t r, uint32_t g, uint32_t b) { return r | (g << 8) | (b << 16); }

// Index order; 25 has no name and keeps a grey.
constexpr std::array<COLORREF, kSysColorCount> kBootColours = {
    Rgb(200, 200, 200),  // COLOR_SCROLLBAR
    Rgb(0, 128, 128),    // COLOR_BACKGROUND
    Rgb(0, 0, 128),      // COLOR_ACTIVECAPTION
    Rgb(128, 128, 128),  // COLOR_INACTIVECAPTION
    Rgb(192, 192, 192),  // COLOR_MENU
    Rgb(255, 255, 255),  // COLOR_WINDOW
    Rgb(0, 0, 0),        // COLOR_WINDOWFRAME
    Rgb(0, 0, 0),        // COLOR_MENUTEXT
    Rgb(0, 0, 0),        // COLOR_WINDOWTEXT
    Rgb(255, 255, 255),  // COLOR_CAPTIONTEXT
    Rgb(192, 192, 192),  // COLOR_ACTIVEBORDER
    Rgb(192, 192, 192),  // COLOR_INACTIVEBORDER
    Rgb(128, 128, 128),  // COLOR_APPWORKSPACE
    Rgb(0, 0, 128),      // COLOR_HIGHLIGHT
    Rgb(255, 255, 255),  // COLOR_HIGHLIGHTTEXT
    Rgb(192, 192, 192),  // COLOR_BTNFACE
    Rgb(128, 128, 128),  // COLOR_BTNSHADOW
    Rgb(128, 128, 128),  // COLOR_GRAYTEXT
    Rgb(0, 0, 0),        // COLOR_BTNTEXT
    Rgb(192, 192, 192),  // COLOR_INACTIVECAPTIONTEXT
    Rgb(255, 255, 255),  // COLOR_BTNHIGHLIGHT
    Rgb(0, 0, 0),        // COLOR_3DDKSHADOW
    Rgb(223, 223, 223),  // COLOR_3DLIGHT
    Rgb(0, 0, 0),        // COLOR_INFOTEXT
    Rgb(255, 255, 225),  // COLOR_INFOBK
    Rgb(181, 181, 181),  // (unnamed)
    Rgb(0, 0, 255),      // COLOR_HOTLIGHT
    Rgb(16, 132, 208),   // COLOR_GRADIENTACTIVECAPTION
    Rgb(181, 181, 181),  // COLOR_GRADIENTINACTIVECAPTION
    Rgb(0, 0, 128),      // COLOR_MENUHILIGHT
    Rgb(192, 192, 192),  // COLOR_MENUBAR
};

struct SysColours {
    std::mutex lock;
    std::array<COLORREF, kSysColorCount> colours = kBootColours;
    std::array<HBRUSH, kSysColorCount> brushes{};
};

SysColours& sys() {
    static auto* s = new SysColours();
    return *s;
}

bool inTable(int index) { return index >= 0 && index < kSysColorCount; }

// A new machine boots with the scheme again; its brushes went with the old one.
[[maybe_unused]] const bool kHookInstalled = [] {
    AddMachineInitHook([](const MachineConfig&) {
        std::lock_guard<std::mutex> g(sys().lock);
        sys().colours = kBootColours;
        sys().brushes = {};
    });
    return true;
}();

// Each top-level window's thread gets this long to take the change.
constexpr UINT kNoticeTimeoutMs = 100;

}  // namespace
}  // namespace platform::user

using namespace platform::user;

extern "C" {

DWORD GetSysColor(int index) {
    if (!inTable(index)) return 0;
    std::lock_guard<std::mutex> g(sys().lock);
    return sys().colours[size_t(index)];
}

BOOL SetSysColors(int count, const INT* indexes, const COLORREF* colours) {
    if (count < 0 || (count > 0 && (!indexes || !colours))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    {
        std::lock_guard<std::mutex> g(sys().lock);
        for (int i = 0; i < count; ++i) {
            if (!inTable(indexes[i])) continue;
            sys().colours[size_t(indexes[i])] = colours[i] & 0x00FFFFFF;
            // The old brush stays valid for whoever holds it; the next ask makes a new one.
            sys().brushes[size_t(indexes[i])] = 0;
        }
    }
    SendMessageTimeoutA(HWND_BROADCAST, WM_SYSCOLORCHANGE, 0, 0, SMTO_NORMAL, kNoticeTimeoutMs, nullptr);
    return TRUE;
}

HBRUSH GetSysColorBrush(int index) {
    if (!inTable(index)) return 0;
    std::lock_guard<std::mutex> g(sys().lock);
    HBRUSH& brush = sys().brushes[size_t(index)];
    if (!brush) brush = CreateSystemBrush(sys().colours[size_t(index)]);
    return brush;
}

}  // extern "C"
