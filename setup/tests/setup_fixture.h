// What the setup tools' tests share: a fresh machine on a drive of its own,
// files on that drive, a display-settings stand-in for modes the simulated
// displays never run, the machine's user answering a modal dialog, and
// compressed files in the expansion tools' format.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/win32.h"
#include "platform/kernel/file.h"
#include "platform/testing/test_machine.h"
#include "setup/coinstaller/coinstaller.h"

namespace setup::testing {

// The machine of one test, with its C: drive in a private folder (tests run
// in parallel processes from one working directory).
class SetupMachine {
public:
    explicit SetupMachine(const platform::MachineConfig& config = platform::DefaultMachineConfig());
    ~SetupMachine();
    // Writes a file of the simulated drive, making its folders.
    void writeFile(const std::string& windowsPath, const std::string& bytes);
    std::string readFile(const std::string& windowsPath) const;
    bool fileExists(const std::string& windowsPath) const;
    std::string realPath(const std::string& windowsPath) const { return platform::MapWindowsPath(windowsPath); }

private:
    std::string previousRoot_;
    std::string root_;
    platform::testing::TestMachine machine_;
};

// One ChangeDisplaySettingsExA call as the co-installer made it.
struct ModeCall {
    bool hasDevice;
    bool hasMode;
    DWORD fields;
    LONG x, y;
    DWORD width, height, bits, frequency;
    DWORD flags;
};

// Display settings of a display that can be in any mode: a mode list, a
// current mode (or none), and a rule for which tested modes are refused.
// Installed as the co-installer's calls for its lifetime.
class DisplaySettingsStandIn {
public:
    struct ModeRow {
        DWORD width, height, bits, frequency;
    };
    DisplaySettingsStandIn(std::vector<ModeRow> modes, bool hasCurrent, ModeRow current);
    ~DisplaySettingsStandIn();
    // Modes of these widths are refused.
    void refuseWidths(std::vector<DWORD> widths) { refusedWidths_ = std::move(widths); }
    const std::vector<ModeCall>& calls() const { return calls_; }

private:
    static BOOL enumSettings(LPCSTR device, DWORD modeNumber, DEVMODEA* mode);
    static LONG changeSettings(LPCSTR device, DEVMODEA* mode, HWND window, DWORD flags, LPVOID parameter);
    std::vector<ModeRow> modes_;
    bool hasCurrent_;
    ModeRow current_;
    std::vector<DWORD> refusedWidths_;
    std::vector<ModeCall> calls_;
    CoInstallerSystem table_;
};

// The co-installer's registry calls, with one key refusing creation and one
// refusing deletion (paths compared without regard to case, at the end of the
// path given).
class RegistryRefusals {
public:
    RegistryRefusals(std::string refuseCreate, std::string refuseDelete);
    ~RegistryRefusals();

private:
    static LONG createKey(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR keyClass, DWORD options, REGSAM access,
                          void* security, PHKEY result, LPDWORD disposition);
    static LONG deleteKey(HKEY key, LPCSTR subKey);
    std::string refuseCreate_, refuseDelete_;
    CoInstallerSystem table_;
};

// The machine's user at a modal dialog shown by another thread of this
// program: waits (bounded) for a dialog window, then runs `act` with it.
class DialogUser {
public:
    explicit DialogUser(std::function<void(HWND dialog)> act);
    ~DialogUser();
    bool sawDialog() const { return saw_; }
    // Clicks a control's centre.
    static void click(HWND dialog, int control);
    // Waits until `settled` holds; false after a bound (a few seconds).
    static bool waitFor(const std::function<bool()>& settled);
    // Clicks OK until the dialog is gone (a click lost while the dialog was
    // busy is given again), within a bound.
    static void pressOk(HWND dialog);

private:
    std::atomic<bool> stop_{false};
    std::atomic<bool> saw_{false};
    std::thread thread_;
};

// A file in the expansion tools' compressed format holding `text`; the
// encoder writes literals and, for a repeat of the three bytes just before,
// back-references into the window.
std::string CompressedFile(const std::string& text);

}  // namespace setup::testing
