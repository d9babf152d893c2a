// The hook loader as a program: it checks for a display of this driver before
// loading anything, installs the hooks once, and stays alive.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "dualscreen/tests/hooks_fixture.h"
#include "platform/core/current.h"
#include "platform/kernel/module.h"

namespace dualscreen::testing {
namespace {

using platform::testing::TestMachine;
using WinMainProc = int (*)(HINSTANCE, HINSTANCE, LPSTR, int);

// A copy of the loader in a simulated process of its own, on a real thread
// that never comes back once the hooks are installed; the process ends as at
// log-off.
class LoaderRun {
public:
    LoaderRun() : pid_(platform::CreateSimProcess("C:\\WINDOWS\\system32\\kvlpapgl.exe")) {
        auto state = state_;
        const uint32_t pid = pid_;
        std::thread([state, pid] {
            platform::BindThread(pid);
            HMODULE program = LoadLibraryA("kvlpapgl");
            auto winMain = program ? reinterpret_cast<WinMainProc>(GetProcAddress(program, "WinMain")) : nullptr;
            char commandLine[] = "";
            state->exitCode = winMain ? winMain(program, 0, commandLine, 1) : -1;
            state->ended = true;
        }).detach();
    }
    ~LoaderRun() { platform::EndSimProcess(pid_); }
    uint32_t pid() const { return pid_; }
    // Waits for the program to return (true) or to be still running after
    // `ms` (false).
    bool EndsWithin(int ms) const {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!state_->ended && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return state_->ended;
    }
    int exitCode() const { return state_->exitCode; }
    bool HasHooksLibrary() const {
        const auto paths = platform::ProcessModulePaths(pid_);
        return std::any_of(paths.begin(), paths.end(),
                           [](const std::string& p) { return p.find("kvlpdlgl") != std::string::npos; });
    }
private:
    struct State {
        std::atomic<bool> ended{false};
        std::atomic<int> exitCode{0};
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
    uint32_t pid_;
};

// The shared application-hook handle once it is set, or 0 after `ms`.
uint32_t WaitForAppHook(int ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    do {
        SharedView shared;
        if (shared.ok() && shared->appHook) return shared->appHook;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } while (std::chrono::steady_clock::now() < until);
    return 0;
}

TEST(HookLoader, WithoutADisplayOfThisDriverExitsBeforeLoading) {
    platform::MachineConfig config = TwoDisplayMachine(Join::Separate);
    config.registryText += "[-HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\KVLHLXQ]\n";
    TestMachine machine{config};
    LoaderRun run;
    ASSERT_TRUE(run.EndsWithin(10000));
    EXPECT_EQ(run.exitCode(), 1);
    EXPECT_FALSE(run.HasHooksLibrary());
}

// A second copy finds the hook installed, installs nothing and stays; the
// hook goes with the first copy's process.
TEST(HookLoader, SecondCopyInstallsNothingMore) {
    TestMachine machine{TwoDisplayMachine(Join::SideBySide)};
    ASSERT_NO_FATAL_FAILURE(JoinDisplays());
    auto first = std::make_unique<LoaderRun>();
    const uint32_t hook = WaitForAppHook(10000);
    ASSERT_NE(hook, 0u);
    EXPECT_TRUE(first->HasHooksLibrary());
    {
        LoaderRun second;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!second.HasHooksLibrary() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_TRUE(second.HasHooksLibrary());
        EXPECT_FALSE(second.EndsWithin(100)) << "the loader stays alive";
        EXPECT_FALSE(first->EndsWithin(0));
    }
    SharedView shared;
    ASSERT_TRUE(shared.ok());
    EXPECT_EQ(shared->appHook, hook) << "the second copy had nothing of its own to remove";
    first.reset();
    EXPECT_EQ(shared->appHook, 0u);
}

}  // namespace
}  // namespace dualscreen::testing
