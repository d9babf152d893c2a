// AVLib around mode changes and power transitions. A running capture engine
// writes into local video memory, so it stays off from the first begin to the
// last end; the library's interrupts stay masked in between and the DMA
// completions that happened meanwhile are replayed at the end.
#include "miniport/avlib/power.h"

#include "miniport/avlib/context.h"
#include "miniport/avlib/frame.h"

namespace {

constexpr uint32_t kCaptureControl = 0x950, kCaptureRunning = 0x10;
constexpr uint32_t kCaptureConfig = 0x910, kCaptureConfigBits = 0x7;
constexpr uint32_t kVideoDmaGuiStatus = 0x790, kVideoDmaGuiIdle = 2;
constexpr uint32_t kVideoDmaStatus = 0x7B0, kVideoDmaIdle = 8;
constexpr uint32_t kDmaStatusBits = 0x1F;
constexpr uint32_t kVipFifoStatus = 0xA10, kVipFifoIdle = 0x3333;
constexpr uint32_t kResumeRegister = 0xA1C;
// A chip that never reports idle must not hold a mode change for ever: the
// save goes on after this long.
constexpr uint32_t kIdleWaitMilliseconds = 100;
constexpr uint32_t kIdlePollMicroseconds = 50;

// Restore conditions.
constexpr uint32_t kAlways = 0, kWhileCapturePortStarted = 1;

bool isBegin(uint32_t code) { return code == 1 || code == 3 || code == 5 || code == 7 || code == 8; }
bool isEnd(uint32_t code) { return code == 2 || code == 4 || code == 6 || code == 9; }
// Only codes 7 and 8 also switch the library's interrupts off through the core's hook, and only
// code 9 switches them back on.
bool suspendsInterrupts(uint32_t code) { return code == 7 || code == 8; }

// Polls until `idle` holds or the bound passes.
template <typename Idle>
void waitIdle(AVLibContext* ctx, Idle idle) {
    uint32_t begin = AvMilliseconds(ctx);
    while (!idle()) {
        // Unsigned subtraction keeps the bound right when the millisecond counter wraps: from
        // 0xFFFFFFF0 to 0x54 gives 0x64, which is 100, and the wait ends. The caller is not told
        // whether it ended idle or timed out.
        if (AvMilliseconds(ctx) - begin >= kIdleWaitMilliseconds) return;
        AvDelay(ctx, kIdlePollMicroseconds);
    }
}

void begin(AVLibContext* ctx, uint32_t code) {
    AvPowerState& p = ctx->power;
    // Nested begins only raise the count, so the code of the outermost begin alone decides what
    // AVLibSaveState parks.
    if (++p.saveCount == 1) AVLibSaveState(ctx, code);
    // Testing interruptsOn keeps a second 7 or 8 from toggling the hook again.
    if (suspendsInterrupts(code) && ctx->interrupts.interruptsOn) {
        if (ctx->hooks.toggleWord) ctx->hooks.toggleWord(ctx->hwDeviceExtension, 0, &ctx->interrupts.interruptsOn);
        ctx->interrupts.interruptsOn = 0;
        p.interruptsSuspended = 1;
    }
}

void end(AVLibContext* ctx, uint32_t code) {
    AvPowerState& p = ctx->power;
    if (code == 9 && p.interruptsSuspended) {
        // Cleared first, so a repeated code 9 cannot toggle the hook a second time.
        p.interruptsSuspended = 0;
        if (ctx->hooks.toggleWord) ctx->hooks.toggleWord(ctx->hwDeviceExtension, 1, &ctx->interrupts.interruptsOn);
    }
    // An end without a begin leaves the count at 0. Decrementing would wrap it to 0xFFFFFFFF, and
    // the next begin would then reach 0 instead of 1 and skip its save.
    if (p.saveCount == 0) {
        AVLibTrace(" -- RESTORE BEFORE SAVE -- \n");
    } else if (--p.saveCount == 0) {
        AVLibRestoreState(ctx);
    }
    if (code == 9 && !AvIsReducedDevice(ctx->deviceId)) AvWriteRegister(ctx, kResumeRegister, 0);
}

// Judged at restore time, not at save time: if the port was stopped in between, capture stays off.
bool conditionHolds(const AVLibContext* ctx, uint32_t condition) {
    switch (condition) {
    case kAlways: return true;
    case kWhileCapturePortStarted:
        if (ctx->capture.port.start) {
            AVLibTrace("AVLib:  Restore because capture is running\n");
            return true;
        }
        AVLibTrace("AVLib:  Do not restore because not capturing\n");
        return false;
    default:
        AVLibTrace("AVLib:  Unknown register restore condition\n");
        return true;
    }
}

}  // namespace

uint32_t AVLibNotifyState(void* context, uint32_t code) {
    auto* ctx = static_cast<AVLibContext*>(context);
    if (ctx == nullptr) return 0;
    if (isBegin(code)) begin(ctx, code);
    else if (isEnd(code)) end(ctx, code);
    return 0;
}

void AVLibSaveState(AVLibContext* ctx, uint32_t code) {
    AVLibTrace(" - S - ");
    AvPowerState& p = ctx->power;
    if ((code == 3 || code == 5) && (AvReadRegister(ctx, kCaptureControl) & kCaptureRunning)) {
        // Recorded before the stop, since the write below clears the running bit.
        p.entries[0] = {kCaptureControl, kCaptureRunning, kCaptureRunning, kWhileCapturePortStarted};
        AvWriteRegister(ctx, kCaptureControl, 0);
        uint32_t config = AvReadRegister(ctx, kCaptureConfig) & kCaptureConfigBits;
        p.entries[1] = {kCaptureConfig, kCaptureConfigBits, config, kWhileCapturePortStarted};
    } else {
        AVLibTrace(" Not Saved ");
    }
    if (!AvFeatureOff(ctx, kAvOffInterrupts)) AVLibMaskInterrupts(ctx, 1);
    // The wait polls status registers, so it works with the interrupts already masked.
    if (!AvFeatureOff(ctx, kAvOffDma)) AVLibWaitDmaIdle(ctx);
}

void AVLibRestoreState(AVLibContext* ctx) {
    AVLibTrace(" - R - ");
    if (!AvFeatureOff(ctx, kAvOffInterrupts)) {
        AVLibMaskInterrupts(ctx, 0);
        // Completions that fell in the masked period raised no interrupt, so their handlers are
        // run here, before the capture registers are put back.
        AVLibReplayDmaSources(ctx);
    }
    for (AvRestoreEntry& entry : ctx->power.entries) {
        if (entry.offset == 0) continue;
        if (conditionHolds(ctx, entry.condition)) {
            uint32_t value = AvReadRegister(ctx, entry.offset);
            // Only the masked bits change: a register at 0x48 with mask 0x7 and value 0x5 becomes
            // 0x4D.
            AvWriteRegister(ctx, entry.offset, (value & ~entry.mask) | entry.value);
        }
        // Emptied even when the condition failed, so a later restore cannot write stale values.
        entry = AvRestoreEntry{};
    }
}

// Each of the two waits has its own bound, so a chip that never goes idle costs about 200
// milliseconds in total.
void AVLibWaitDmaIdle(AVLibContext* ctx) {
    if (ctx->options.useGuiForVidDma) {
        waitIdle(ctx, [&] { return (AvReadRegister(ctx, kVideoDmaGuiStatus) & kDmaStatusBits) == kVideoDmaGuiIdle; });
    } else {
        waitIdle(ctx, [&] { return (AvReadRegister(ctx, kVideoDmaStatus) & kDmaStatusBits) == kVideoDmaIdle; });
    }
    if (AvIsReducedDevice(ctx->deviceId) || AvFeatureOff(ctx, kAvOffVip)) return;
    // The upper half of the register is ignored: 0x00013333 counts as idle, 0x3332 does not.
    waitIdle(ctx, [&] { return (AvReadRegister(ctx, kVipFifoStatus) & 0xFFFFu) == kVipFifoIdle; });
}
