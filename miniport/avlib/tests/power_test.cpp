// Mode changes and power: capture parked and restored, interrupts suspended
// and resumed, nesting, and the bounded idle waits.
#include <cstdint>

#include "miniport/avlib/tests/avlib_fixture.h"

namespace avlib_testing {
namespace {

constexpr uint32_t kCaptureControl = 0x950, kCaptureConfig = 0x910, kResume = 0xA1C;

class AvlibPower : public AvlibTest {
protected:
    // A started library on a chip whose DMA and VIP engines report idle.
    AVLibContext* StartIdle(uint32_t featureWord = 0) {
        Load();
        Poke(0x7B0, 8);
        Poke(0x790, 2);
        Poke(0xA10, 0x3333);
        return Start(featureWord);
    }
    void Notify(AVLibContext* ctx, std::initializer_list<uint32_t> codes) {
        for (uint32_t c : codes) AVLibNotifyState(ctx, c);
    }
    // Writes of `offset` in the board's log.
    size_t WritesOf(uint32_t offset) { return board_->writesTo(offset / 4).size(); }
};

TEST_F(AvlibPower, NestedNoticesSaveAndRestoreOnce) {
    AVLibContext* ctx = StartIdle();
    ctx->capture.port.start = 1;
    Poke(kCaptureControl, 0x13);
    Poke(kCaptureConfig, 0x5);
    size_t before = WritesOf(kCaptureControl);
    Notify(ctx, {5, 5});
    EXPECT_EQ(ctx->power.saveCount, 2u);
    EXPECT_EQ(WritesOf(kCaptureControl), before + 1);  // stopped once
    EXPECT_EQ(Reg(kCaptureControl), 0u);
    Notify(ctx, {6});
    EXPECT_EQ(Reg(kCaptureControl), 0u);  // still inside the outer pair
    Notify(ctx, {6});
    EXPECT_EQ(ctx->power.saveCount, 0u);
    EXPECT_EQ(WritesOf(kCaptureControl), before + 2);  // restarted once
    EXPECT_EQ(Reg(kCaptureControl) & 0x10, 0x10u);
    // Codes 1, 1, 2, 2 nest the same way and save no capture state.
    Notify(ctx, {1, 1});
    EXPECT_EQ(ctx->power.saveCount, 2u);
    EXPECT_EQ(ctx->power.entries[0].offset, 0u);
    Notify(ctx, {2, 2});
    EXPECT_EQ(ctx->power.saveCount, 0u);
    EXPECT_EQ(WritesOf(kCaptureControl), before + 2);
}

// Code 5 with capture running: 0x950 is cleared at the begin; at the end bit
// 4 comes back and the low three bits of 0x910 are restored, but only while
// capture port 0 is started.
TEST_F(AvlibPower, CaptureComesBackOnlyWhileThePortIsStarted) {
    struct Row {
        uint32_t start;
        uint32_t control, config;
    };
    constexpr Row kRows[] = {{1, 0x10, 0x6 | 0xF0}, {0, 0x0, 0x1 | 0xF0}};
    for (const Row& r : kRows) {
        SCOPED_TRACE(r.start);
        AVLibContext* ctx = StartIdle();
        ctx->capture.port.start = r.start;
        Poke(kCaptureControl, 0x10);
        Poke(kCaptureConfig, 0x6);
        Notify(ctx, {5});
        EXPECT_EQ(Reg(kCaptureControl), 0u);
        Poke(kCaptureConfig, 0xF1);  // the mode change rewrote it
        Notify(ctx, {6});
        EXPECT_EQ(Reg(kCaptureControl), r.control);
        EXPECT_EQ(Reg(kCaptureConfig), r.config);
        EXPECT_EQ(ctx->power.entries[0].offset, 0u);  // dropped either way
        EXPECT_EQ(ctx->power.entries[1].offset, 0u);
        vp::Unload();
        platform::board::RemoveBoard();
    }
}

TEST_F(AvlibPower, CaptureStoppedIsNotSaved) {
    AVLibContext* ctx = StartIdle();
    ctx->capture.port.start = 1;
    Poke(kCaptureControl, 0x3);
    size_t before = WritesOf(kCaptureControl);
    Notify(ctx, {3, 4});
    EXPECT_EQ(WritesOf(kCaptureControl), before);
    EXPECT_EQ(Reg(kCaptureControl), 0x3u);
}

TEST_F(AvlibPower, PowerDownSuspendsInterruptsUntilPowerUp) {
    AVLibContext* ctx = StartIdle();
    ctx->interrupts.interruptsOn = 1;
    Poke(kResume, 0x77);
    Notify(ctx, {7});
    EXPECT_EQ(ctx->interrupts.interruptsOn, 0u);
    EXPECT_EQ(ctx->power.interruptsSuspended, 1u);
    EXPECT_EQ(Reg(kResume), 0x77u);
    Notify(ctx, {9});
    EXPECT_EQ(ctx->interrupts.interruptsOn, 1u);
    EXPECT_EQ(ctx->power.interruptsSuspended, 0u);
    EXPECT_EQ(ctx->power.saveCount, 0u);
    EXPECT_EQ(Reg(kResume), 0u);
    // With the interrupts already off nothing is suspended.
    ctx->interrupts.interruptsOn = 0;
    Notify(ctx, {8});
    EXPECT_EQ(ctx->power.interruptsSuspended, 0u);
    Notify(ctx, {9});
    EXPECT_EQ(ctx->interrupts.interruptsOn, 0u);
}

TEST_F(AvlibPower, AnEndWithoutABeginOnlyClearsTheResumeRegister) {
    AVLibContext* ctx = StartIdle();
    ctx->capture.port.start = 1;
    Poke(kCaptureControl, 0);
    Poke(kResume, 0x5);
    Notify(ctx, {2, 6});
    EXPECT_EQ(ctx->power.saveCount, 0u);
    EXPECT_EQ(Reg(kCaptureControl), 0u);
    EXPECT_EQ(Reg(kResume), 0x5u);
    Notify(ctx, {9});
    EXPECT_EQ(Reg(kResume), 0u);
    // A reduced device keeps the register; codes outside 1-9 are ignored.
    Poke(kResume, 0x5);
    ctx->deviceId = 0x7D31;
    Notify(ctx, {9, 0, 10, 0xFFFFFFFFu});
    EXPECT_EQ(Reg(kResume), 0x5u);
    EXPECT_EQ(ctx->power.saveCount, 0u);
}

// A DMA or VIP engine that never goes idle holds the save for 100 ms of
// machine time per wait, no longer.
TEST_F(AvlibPower, IdleWaitsAreBounded) {
    struct Row {
        const char* what;
        uint32_t featureWord;
        bool gui;
        uint32_t dmaBusy, guiBusy;
        uint32_t heldVipChannels;  // bit k: FIFO channel k never runs down
        uint64_t waitedMs;
    };
    const Row rows[] = {
        {"video DMA busy", kAvOffVip, false, 0x7, 2, 0, 100},
        {"GUI DMA busy", kAvOffVip, true, 8, 0x1, 0, 100},
        {"VIP FIFO busy", 0, false, 8, 2, 0x4, 100},
        {"both busy", 0, false, 0, 2, 0xF, 200},
        {"idle", 0, false, 8, 2, 0, 0},
        {"DMA off: no waits", kAvOffDma, false, 0, 0, 0xF, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Load();
        NameAVipBus();
        if (r.gui) SetOption("EnableUseGUIForVIDDMA", 1);
        Poke(0x7B0, r.dmaBusy);
        Poke(0x790, r.guiBusy);
        for (uint32_t k = 0; k < 4; ++k) board_->vip()->holdChannel(k, (r.heldVipChannels >> k & 1) != 0);
        AVLibContext* ctx = Start(r.featureWord);
        uint64_t before = NowMicroseconds();
        Notify(ctx, {1});
        uint64_t waited = NowMicroseconds() - before;
        // The bound runs on the millisecond clock: within a millisecond of it.
        EXPECT_GE(waited + 1000, r.waitedMs * 1000);
        EXPECT_LE(waited, r.waitedMs * 1000 + 100);
        Notify(ctx, {2});
        platform::RegistryDeleteValue(HKEY_LOCAL_MACHINE, DeviceKey(), "AVLIB\\EnableUseGUIForVIDDMA");
        vp::Unload();
        platform::board::RemoveBoard();
    }
}

}  // namespace
}  // namespace avlib_testing
