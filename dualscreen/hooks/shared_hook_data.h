// The window-placement hooks' data shared by every process that has the hooks
// library loaded: the hook handles, the settings, and the driver's display.
// It lives in a named paging-file section that each process maps when the
// library starts there, since each process has its own copy of the library's
// globals.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/core/types.h"

namespace dualscreen {

constexpr uint32_t kSettingUnread = 0xFFFFFFFFu;
// The layout word: the two screens side by side, or one above the other.
constexpr uint32_t kLayoutStacked = 0;
constexpr uint32_t kLayoutSideBySide = 1;

struct SharedHookData {
    uint32_t loginHook;    // 0: none
    uint32_t appHook;      // 0: none
    uint32_t reports;      // "Reports": the half straddling pop-ups are centred in (0: left alone)
    uint32_t fullScreen;   // "FullScreen": maximised windows fill one half
    uint32_t windows;      // "Windows": normal windows stay inside one half
    uint32_t swapScreens;  // "SwapScreens"
    uint32_t layout;
    char displayName[1000];  // "\\.\DISPLAYn" of the driver's display
    RECT monitorRect;
    RECT workRect;
    char keyPath[1000];     // the driver key found for that display
    char moduleName[20];    // the maker's other hook module, whose presence turns the hooks off
};
static_assert(sizeof(SharedHookData) == 2080);
static_assert(offsetof(SharedHookData, layout) == 24);
static_assert(offsetof(SharedHookData, displayName) == 28);
static_assert(offsetof(SharedHookData, monitorRect) == 1028);
static_assert(offsetof(SharedHookData, workRect) == 1044);
static_assert(offsetof(SharedHookData, keyPath) == 1060);
static_assert(offsetof(SharedHookData, moduleName) == 2060);

// The section's name; every copy of the library opens the same one.
constexpr char kSharedHookSection[] = "KVLPDLGL.SharedHookData";

// A fresh section: no hooks, settings unread.
void InitSharedHookData(SharedHookData* s);

}  // namespace dualscreen
