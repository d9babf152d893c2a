// A two-display machine (1024 x 768 each) for the hooks: joined as one large
// desktop or left as two, the hooks' settings in the registry, the hooks
// library's shared section as the test sees it, and windows made in a
// simulated process of their own.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dualscreen/hooks/shared_hook_data.h"
#include "platform/core/win32.h"
#include "platform/machine/machine.h"
#include "platform/testing/test_machine.h"

namespace dualscreen::testing {

enum class Join : uint8_t { SideBySide, Stacked, Separate };

constexpr char kSettingsKey[] = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\NORVELCO\\HLXQHOOKS]\n";
// Pop-ups across the seam go to the right half; maximised windows and normal
// windows keep to one half.
constexpr char kAllOn[] = "\"Reports\"=dword:00000002\n\"FullScreen\"=dword:00000001\n\"Windows\"=dword:00000001\n";

platform::MachineConfig TwoDisplayMachine(Join join, const std::string& settings = kAllOn);

// What the display driver's taking a configuration for both controllers does:
// display 2 off the desktop, display 1 over both screens.
void JoinDisplays();

// The section every copy of the library shares, mapped for the test.
class SharedView {
public:
    SharedView();
    ~SharedView();
    const SharedHookData* operator->() const { return data_; }
    bool ok() const { return data_ != nullptr; }
private:
    HANDLE section_ = 0;
    const SharedHookData* data_ = nullptr;
};

// Calls an export of the hooks library taking nothing, in `process`.
uint32_t CallHooksExport(platform::testing::TestProcess& process, const char* name);

// A window of the calling thread whose procedure is the default one, with
// every WM_WINDOWPOSCHANGED's place recorded.
struct WindowLog {
    std::vector<RECT> placed;
};
HWND MakeWindow(const char* className, DWORD style, RECT r, WindowLog* log = nullptr);
RECT RectOf(HWND window);
::testing::AssertionResult SameRect(const RECT& got, const RECT& want);

}  // namespace dualscreen::testing
