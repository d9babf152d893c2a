// The machine's clock under the message loop: timers, timer procedures,
// GetTickCount and Sleep on the simulated clock, and the host's clock back
// after a new machine.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/core/win32.h"
#include "platform/testing/test_machine.h"

namespace {

using platform::testing::TestMachine;

struct Fired {
    HWND window;
    UINT message;
    UINT_PTR id;
    DWORD time;
};
std::vector<Fired> g_fired;

void CALLBACK RecordTimer(HWND window, UINT message, UINT_PTR id, DWORD time) {
    g_fired.push_back({window, message, id, time});
}

class SimulatedClock : public testing::Test {
protected:
    void SetUp() override {
        g_fired.clear();
        platform::SetClockSimulated(true);
        window_ = CreateWindowExA(0, "Plain", "timers", WS_POPUP, 0, 0, 100, 100, 0, 0, 0, nullptr);
        ASSERT_NE(window_, 0u);
    }
    void TearDown() override { DestroyWindow(window_); }

    // Takes the calling thread's due WM_TIMER messages (and nothing else).
    std::vector<UINT_PTR> TakeTimers() {
        std::vector<UINT_PTR> ids;
        MSG msg{};
        while (PeekMessageA(&msg, 0, WM_TIMER, WM_TIMER, PM_REMOVE)) {
            ids.push_back(msg.wParam);
            DispatchMessageA(&msg);
        }
        return ids;
    }

    TestMachine machine_;
    HWND window_ = 0;
};

// Host time passing does nothing; the timer is due exactly when the clock
// reaches its interval, and again one interval after it was taken.
TEST_F(SimulatedClock, TimersFireWhenTheClockReachesThem) {
    ASSERT_EQ(SetTimer(window_, 1, 1000, nullptr), 1u);
    ASSERT_EQ(SetTimer(window_, 2, 500, nullptr), 2u);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(TakeTimers().empty());
    struct Step {
        uint64_t advance;
        std::vector<UINT_PTR> due;
    };
    const Step kSteps[] = {
        {499, {}}, {1, {2}}, {499, {}}, {1, {1, 2}}, {0, {}}, {1000, {1, 2}},
    };
    uint64_t elapsed = 0;
    for (const Step& s : kSteps) {
        elapsed += s.advance;
        SCOPED_TRACE(testing::Message() << "at " << elapsed << " ms");
        platform::AdvanceClock(s.advance);
        EXPECT_EQ(TakeTimers(), s.due);
    }
    EXPECT_TRUE(KillTimer(window_, 2));
    platform::AdvanceClock(1000);
    EXPECT_EQ(TakeTimers(), std::vector<UINT_PTR>{1});
}

// A timer with a procedure runs it from DispatchMessageA with the clock's time;
// the window procedure does not hear it.
TEST_F(SimulatedClock, TimerProceduresRunWithTheClocksTime) {
    ASSERT_EQ(SetTimer(window_, 9, 250, RecordTimer), 9u);
    const UINT_PTR threadTimer = SetTimer(0, 0, 100, RecordTimer);
    ASSERT_NE(threadTimer, 0u);
    platform::AdvanceClock(250);
    const std::vector<UINT_PTR> taken = TakeTimers();
    EXPECT_EQ(taken.size(), 2u);
    ASSERT_EQ(g_fired.size(), 2u);
    const DWORD now = GetTickCount();
    for (const Fired& f : g_fired) {
        EXPECT_EQ(f.message, WM_TIMER);
        EXPECT_EQ(f.time, now);
    }
    EXPECT_EQ(g_fired[0].window, window_);
    EXPECT_EQ(g_fired[0].id, 9u);
    EXPECT_EQ(g_fired[1].window, 0u);
    EXPECT_EQ(g_fired[1].id, threadTimer);
    KillTimer(0, threadTimer);
}

// Sleep is time passing on the simulated clock: it returns at once, the tick
// count moves by what was asked, and a loop waiting in GetMessageA on another
// thread wakes for its timer.
TEST_F(SimulatedClock, SleepMovesTheClockAndWakesWaitingLoops) {
    std::atomic<bool> armed{false}, got{false};
    std::atomic<HWND> loopWindow{0};
    std::thread loop([&] {
        const HWND w = CreateWindowExA(0, "Plain", "loop", WS_POPUP, 0, 0, 10, 10, 0, 0, 0, nullptr);
        loopWindow = w;
        SetTimer(w, 5, 300, nullptr);
        armed = true;
        MSG msg{};
        while (GetMessageA(&msg, 0, 0, 0))
            if (msg.message == WM_TIMER) {
                got = true;
                break;
            }
        DestroyWindow(w);
    });
    while (!armed) std::this_thread::yield();
    const DWORD before = GetTickCount();
    const auto hostBefore = std::chrono::steady_clock::now();
    Sleep(300);
    EXPECT_EQ(GetTickCount() - before, 300u);
    EXPECT_LT(std::chrono::steady_clock::now() - hostBefore, std::chrono::seconds(1));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!got && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (!got) PostMessageA(loopWindow, WM_QUIT, 0, 0);  // ends the loop either way
    loop.join();
    EXPECT_TRUE(got) << "the waiting loop never saw its timer";
}

// The host's clock ignores advances; a new machine goes back to it from
// wherever the simulated clock stood, never backwards.
TEST(MachineClock, HostClockIgnoresAdvancesAndANewMachineReturnsToIt) {
    TestMachine machine;
    EXPECT_FALSE(platform::ClockSimulated());
    const uint64_t start = platform::ClockMilliseconds();
    platform::AdvanceClock(1'000'000);
    EXPECT_LT(platform::ClockMilliseconds() - start, 1'000'000u);
    platform::SetClockSimulated(true);
    platform::AdvanceClock(5'000'000);
    const uint64_t ahead = platform::ClockMilliseconds();
    const platform::MachineConfig same = machine.config();
    platform::MachineInit(same);
    EXPECT_FALSE(platform::ClockSimulated());
    EXPECT_GE(platform::ClockMilliseconds(), ahead);
}

}  // namespace
