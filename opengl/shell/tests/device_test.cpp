/*
 * Opens, uses and closes device records against a fake display driver that records the escapes it
 * gets, then checks those recorded calls and the DeviceRecord they leave behind. icdOpenDevice
 * comes first and makes the DCs and the context; icdOpenDeviceHeap follows on an open record, and
 * the service wrappers then send through it. A record is given back with icdCloseDevice or
 * icdReleaseContextDevice, and platform::HandleCount before and after shows whether anything
 * stayed behind. The later fixtures change the machine itself: two displays, or no multi-monitor
 * functions.
 */
#include <gtest/gtest.h>

#include "opengl/shell/device.h"
#include "opengl/shell/monitors.h"
#include "opengl/shell/tests/shell_fixture.h"
#include "platform/core/handles.h"

namespace {

using hlxtest::EscapeCall;
using hlxtest::ShellTest;

// Holds a screen DC for the whole test. It is taken in the constructor, before a test reads
// HandleCount, so it counts on both sides of a before-and-after comparison.
class DeviceOpen : public ShellTest {
protected:
    DeviceOpen() {
        screen_ = GetDC(0);
        // Objects the platform makes once on first use must not count as leaks.
        icdBindMonitorFunctions();
        char name[32];
        icdDisplayDeviceOfDC(screen_, name);
    }
    ~DeviceOpen() override { ReleaseDC(0, screen_); }
    HDC screen_;
};

// The calls are compared by position, so an extra, missing or swapped escape fails here even if
// the device ends up usable.
TEST_F(DeviceOpen, SendsTheHandshakeContextCapsAndAreasInOrder) {
    DeviceRecord device;
    ASSERT_EQ(icdOpenDevice(screen_, true, &device), 0u);
    ASSERT_EQ(icdOpenDeviceHeap(&device), 0u);
    struct Step {
        uint32_t function;
        uint32_t payloadWord;  // first payload word when non-zero
        size_t inputBytes;
        int outputBytes;
    };
    // Input bytes are the 16-byte header plus the payload: 20 is one payload word, 64 is 48 bytes
    // of caps, 2112 is 2096 bytes of client areas.
    const Step expected[] = {
        {kQsSupportQuery, 0x600300, 20, 0}, {kQsInterfaceQuery, 0, 16, 4},
        {kQsSupportQuery, 0x600304, 20, 0}, {kQsVersionCheck, 0x11001, 20, 0},
        {kQsVersionCheck, 0x11001, 20, 0},  {kQsCreateContext, 0, 20, 4},
        {kQsVersionCheck, 0x11001, 20, 0},  {kQsGetCaps, 48, 64, 48},
        {kQsClientAreasFn, 2096, 2112, 2096}, {0x600400, 32, 48, 32},
        {0x600409, 0, 16, 208},
    };
    auto calls = fake().calls();
    ASSERT_EQ(calls.size(), std::size(expected));
    for (size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(calls[i].code, kEscPrivate);
        EXPECT_EQ(calls[i].function, expected[i].function);
        // The header's size field holds the header's own 16 bytes, except for the client areas
        // call, which puts its payload size of 2096 there.
        EXPECT_EQ(calls[i].header().size, expected[i].function == kQsClientAreasFn ? 2096u : 16u);
        EXPECT_EQ(calls[i].header().index | calls[i].header().flag, 0u);
        EXPECT_EQ(calls[i].input.size(), expected[i].inputBytes);
        EXPECT_EQ(calls[i].outputSize, expected[i].outputBytes);
        // Zero in the table means the word is not checked, not that it must be zero. Word 4 is the
        // first one behind the four header words.
        if (expected[i].payloadWord) {
            EXPECT_EQ(calls[i].word(4), expected[i].payloadWord);
        }
    }
    // The fixed indexes follow the table above: call 8 registers the client areas and call 9 opens
    // the heap. A row added before them shifts both.
    EXPECT_EQ(calls[9].word(5), 0x222u) << "heap open flags";
    EXPECT_EQ(calls[9].word(6), 0u);
    EXPECT_EQ(calls[8].word(5), device.context);
    EXPECT_NE(calls[8].word(6), 0u) << "the hardware-lock event";
    EXPECT_EQ(device.heapHandle, 0x4EA0u);
    EXPECT_EQ(device.heapInfo[0], 0x35u);
    EXPECT_EQ(device.areasRegistered & 1, 1u);
    EXPECT_NE(device.sharedControl, nullptr);
    EXPECT_EQ(device.secondaryDC, 0u) << "one monitor";
    icdReleaseContextDevice(&device, nullptr);
}

TEST_F(DeviceOpen, CloseDeletesEveryDcItMade) {
    const size_t before = platform::HandleCount();
    DeviceRecord device;
    ASSERT_EQ(icdOpenDevice(screen_, true, &device), 0u);
    ASSERT_EQ(icdOpenDeviceHeap(&device), 0u);
    // A non-zero attached word makes the release send one detach, and the release writes 0 back to
    // it. The handshake test passes null instead.
    uint32_t attached = 1;
    icdReleaseContextDevice(&device, &attached);
    EXPECT_EQ(attached, 0u);
    EXPECT_EQ(fake().count(kQsDetachWindow), 1u);
    EXPECT_EQ(fake().count(0x600401), 1u) << "heap closed";
    EXPECT_EQ(fake().count(kQsDestroyContext), 1u);
    EXPECT_EQ(fake().liveContexts(), 0u);
    EXPECT_EQ(platform::HandleCount(), before);
}

// A display driver that finds our version too new: open fails, nothing follows.
TEST_F(DeviceOpen, RefusedVersionStopsTheOpen) {
    const size_t before = platform::HandleCount();
    fake().setStatus(kQsVersionCheck, kQsVersionTooNew);
    DeviceRecord device;
    EXPECT_EQ(icdOpenDevice(screen_, true, &device), 1u);
    auto functions = fake().functions();
    ASSERT_FALSE(functions.empty());
    // Version checks are sent both before and after the context is created, so the last call alone
    // does not show where the open stopped; the zero count of context creations does.
    EXPECT_EQ(functions.back(), kQsVersionCheck);
    EXPECT_EQ(fake().count(kQsCreateContext), 0u);
    EXPECT_EQ(platform::HandleCount(), before);
}

// The caps are asked for after the context has been created, so this failure comes while a context
// is live. The test never calls close: the failed open itself has to destroy the context and drop
// its handles.
TEST_F(DeviceOpen, FailedGetCapsUndoesTheContext) {
    fake().setStatus(kQsGetCaps, kQsUnavailable);
    const size_t before = platform::HandleCount();
    DeviceRecord device;
    EXPECT_EQ(icdOpenDevice(screen_, true, &device), 1u);
    EXPECT_EQ(fake().count(kQsDestroyContext), 1u);
    EXPECT_EQ(fake().liveContexts(), 0u);
    EXPECT_EQ(platform::HandleCount(), before);
}

TEST_F(DeviceOpen, NoHeapWithoutTheCapability) {
    // The bit is cleared before the open because that is when the caps are read. The heap open
    // then decides from the record and answers 1 without sending an escape.
    fake().caps.flags &= ~kCapHeap;
    DeviceRecord device;
    ASSERT_EQ(icdOpenDevice(screen_, true, &device), 0u);
    fake().clear();
    EXPECT_EQ(icdOpenDeviceHeap(&device), 1u);
    EXPECT_TRUE(fake().calls().empty());
    icdCloseDevice(&device);
}

TEST_F(DeviceOpen, CapabilityBytesFollowTheFlags) {
    fake().caps.flags = kCapSleepNotNeeded | kCapDualChip | kCapAttachA | kCapWaitRetire;
    fake().caps.word8 = 1;
    DeviceRecord device;
    // Passing false withholds the opener's leave for two chips, so the dual-chip bit in the caps
    // still gives 0.
    ASSERT_EQ(icdOpenDevice(screen_, false, &device), 0u);
    EXPECT_EQ(device.sleepNotNeeded, 1);
    EXPECT_EQ(device.dualChip, 0) << "not allowed by the opener";
    EXPECT_EQ(device.attachFlagA, 0) << "needs the second queue too";
    EXPECT_EQ(device.waitForRetire, 1);
    EXPECT_EQ(device.deviceIdentity, 0x6B21u);
    icdCloseDevice(&device);
}

class ServiceWrappers : public DeviceOpen {
protected:
    void SetUp() override {
        ASSERT_EQ(icdOpenDevice(screen_, true, &device_), 0u);
        // Drops the handshake from the recording, so calls[0] in these tests is the first escape
        // of the wrapper being tested.
        fake().clear();
    }
    // Runs before the base destructor releases the screen DC that the device was opened from.
    void TearDown() override { icdCloseDevice(&device_); }
    DeviceRecord device_;
};

TEST_F(ServiceWrappers, StaleDcIsRecreatedOnceAndTheCallResent) {
    // Kept aside because the wrapper replaces device_.primaryDC when the driver answers that the
    // DC is stale.
    const HDC old = device_.primaryDC;
    fake().failNext(kQsAllocBuffer);
    QsRequest request{};
    request.bytes = 100;
    EXPECT_EQ(icdServiceCall(&device_, &request), 0u);
    auto calls = fake().calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].dc, old);
    EXPECT_NE(calls[1].dc, old) << "sent again on a new DC";
    EXPECT_EQ(calls[1].dc, device_.primaryDC);
    EXPECT_EQ(calls[1].word(4 + 2), device_.context);
    // The request also carries the reply: 100 bytes were asked for and the granted size, 4096, is
    // written over them.
    EXPECT_EQ(request.bytes, 4096u);
}

TEST_F(ServiceWrappers, SecondStaleAnswerIsFinal) {
    // Both the first send and the resend are answered stale. The wrapper must stop at two and hand
    // the status to the caller, or a DC that stays stale would loop for ever.
    fake().failNext(kQsAllocBuffer, 2);
    QsRequest request{};
    request.bytes = 100;
    EXPECT_EQ(icdServiceCall(&device_, &request), kQsStaleDc);
    EXPECT_EQ(fake().count(kQsAllocBuffer), 2u);
}

TEST_F(ServiceWrappers, FreeAnsweredUnavailableIsResentWithoutReturnBits) {
    // The status stays set, so the resend is refused too and the caller sees that answer. The
    // resend drops the bits 0xC: 0xD goes out first, then 0x1.
    fake().setStatus(kQsFreeBuffer, kQsUnavailable);
    QsRequest request{};
    request.flags = 0xC | 0x1;
    request.buffer = 9;
    EXPECT_EQ(icdServiceCallAlt(&device_, &request), kQsUnavailable);
    auto calls = fake().calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].word(4 + 1), 0xDu);
    EXPECT_EQ(calls[1].word(4 + 1), 0x1u);
}

TEST_F(ServiceWrappers, WaitIsSkippedForACompletedStamp) {
    // The two words form one 64-bit stamp, here 1:10. Stamps 1:10 and 0:5 are not later than it
    // and return without an escape; 1:11 is later and goes to the driver as low word 11, high word
    // 1.
    device_.completedStampLow = 10;
    device_.completedStampHigh = 1;
    EXPECT_EQ(icdWaitForTimestamp(&device_, 0, (uint64_t{1} << 32) | 10), 0u);
    EXPECT_EQ(icdWaitForTimestamp(&device_, 0, 5), 0u);
    EXPECT_TRUE(fake().calls().empty());
    EXPECT_EQ(icdWaitForTimestamp(&device_, 0x10000, (uint64_t{1} << 32) | 11), 0u);
    auto calls = fake().calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].function, kQsWaitTimestamp1);
    EXPECT_EQ(calls[0].word(4), device_.context);
    EXPECT_EQ(calls[0].word(5), 0x10000u);
    EXPECT_EQ(calls[0].word(6), 11u);
    EXPECT_EQ(calls[0].word(7), 1u);
}

TEST_F(ServiceWrappers, AllocationCachesTheCompletedStamp) {
    // The driver's completed stamp comes back with the allocation and is split into the two words
    // that icdWaitForTimestamp compares against, which can spare a later wait its escape.
    fake().completedStamp = (uint64_t{3} << 32) | 7;
    QsRequest request{};
    request.bytes = 64;
    ASSERT_EQ(icdServiceCall(&device_, &request), 0u);
    EXPECT_EQ(device_.completedStampLow, 7u);
    EXPECT_EQ(device_.completedStampHigh, 3u);
    EXPECT_LT(request.address, 0xFFFFFFFFu);
    EXPECT_NE(request.address, 0u);
}

// The display driver allocates only in a heap the caller holds: the
// wrapper names the device's.
TEST_F(ServiceWrappers, MemoryWrappersFillSizeAndHeap) {
    ASSERT_EQ(icdOpenDeviceHeap(&device_), 0u);
    ASSERT_NE(device_.heapHandle, 0u);
    fake().clear();
    // The request starts zeroed, so the size 80 in its first word and the heap handle in its third
    // can only come from the wrapper.
    uint8_t request[80] = {}, reply[144];
    std::memset(reply, 0xEE, sizeof(reply));
    EXPECT_EQ(icdMemServiceAlloc(&device_, request, reply), 0u);
    auto calls = fake().calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].function, 0x600402u);
    EXPECT_EQ(calls[0].word(4), 80u);
    EXPECT_EQ(calls[0].word(6), device_.heapHandle);
    EXPECT_EQ(calls[0].outputSize, 144);
}

// Two monitors: the window on the second one; primaryDC ends on the primary display.
class TwoMonitorDevice : public ShellTest {
protected:
    // Static because it runs to build the base class's argument, before the fixture object exists.
    static platform::MachineConfig twoMonitors() {
        platform::MachineConfig c = platform::DefaultMachineConfig();
        c.displays.resize(2);
        return c;
    }
    TwoMonitorDevice() : ShellTest(twoMonitors()) {}
};

TEST_F(TwoMonitorDevice, WindowOnTheSecondMonitorSwapsTheDcs) {
    icdUnbindMonitorFunctions();
    // The second display starts at x 1280, so a window at 1400 lies wholly on it.
    HWND window = CreateWindowExA(0, "glshell", "w", 0, 1400, 100, 200, 200, 0, 0, 0, nullptr);
    ASSERT_NE(window, 0u);
    HDC dc = GetDC(window);
    DeviceRecord device;
    ASSERT_EQ(icdOpenDevice(dc, true, &device), 0u);
    ASSERT_NE(device.secondaryDC, 0u);
    // The open begins on the window's display, number 1, yet leaves primaryDC on display 0 and
    // moves the window's display to secondaryDC.
    EXPECT_EQ(platform::DisplayIndexOfDC(device.primaryDC), 0);
    EXPECT_EQ(platform::DisplayIndexOfDC(device.secondaryDC), 1);
    auto calls = fake().calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front().display, 1u) << "the service was opened on the window's display";
    LONG x = 0, y = 0;
    EXPECT_TRUE(icdMonitorOrigin(window, &x, &y));
    EXPECT_EQ(x, 1280);
    EXPECT_EQ(y, 0);
    icdCloseDevice(&device);
    ReleaseDC(window, dc);
    DestroyWindow(window);
}

}  // namespace

namespace {

// USER32 without the multi-monitor functions: one primary monitor "DISPLAY".
class NoMultiMonitorApi : public ShellTest {
protected:
    static platform::MachineConfig config() {
        platform::MachineConfig c = platform::DefaultMachineConfig();
        c.multiMonitorApi = false;
        return c;
    }
    NoMultiMonitorApi() : ShellTest(config()) {}
};

TEST_F(NoMultiMonitorApi, EveryWindowIsOnDisplay) {
    EXPECT_EQ(icdGetSystemMetrics(SM_CMONITORS), 1);
    HDC screen = GetDC(0);
    char name[32] = {};
    EXPECT_TRUE(icdDisplayDeviceOfDC(screen, name));
    EXPECT_STREQ(name, "DISPLAY");
    // Starting from 5 shows that the zeros below were written by the call and were not there
    // before.
    LONG x = 5, y = 5;
    EXPECT_TRUE(icdMonitorOrigin(0, &x, &y));
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    ReleaseDC(0, screen);
}

}  // namespace
