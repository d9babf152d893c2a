#include <gtest/gtest.h>

#include <vector>

#include "opengl/shell/command_buffer.h"
#include "opengl/shell/device.h"
#include "opengl/shell/hardware_lock.h"
#include "opengl/shell/monitors.h"
#include "opengl/shell/tests/context_fixture.h"
#include "opengl/shell/tests/shell_fixture.h"
#include "platform/core/lowmem.h"

namespace {

using hlxtest::ShellTest;

// A test ring writer: records what it was handed, writes an indirect-buffer
// pair into the ring and answers the next stamp.
struct RingWriterLog {
    std::vector<RingWriterRequest> requests;
    std::vector<uint32_t> lockWords;  // the lock word while writing
    bool fail = false;
    bool markWaiter = false;
    uint32_t stamp = 0x100;
};
RingWriterLog* g_writerLog = nullptr;

bool TestRingWriter(DeviceRecord* device, RingWriterRequest* request) {
    RingWriterLog& log = *g_writerLog;
    auto* control = static_cast<volatile uint32_t*>(device->sharedControl);
    log.requests.push_back(*request);
    log.lockWords.push_back(uint32_t{control[0]});
    if (log.markWaiter) control[0] = control[0] | kLockWaiters;
    if (log.fail) return false;
    uint32_t* at = icdRingReserve(device, 2);
    if (!at) return false;
    at[0] = 0xC0001700;
    at[1] = request->gpuAddress;
    control[kCtlWriteIndex / 4] = control[kCtlWriteIndex / 4] + 2;
    ++log.stamp;
    request->stampLow = log.stamp;
    request->stampHigh = 0;
    return true;
}

class DirectRing : public ShellTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(attach());
        screen_ = GetDC(0);
        fake().sharedSlotCount = 4;
        ASSERT_EQ(icdOpenDevice(screen_, true, &device_), 0u);
        ASSERT_EQ(device_.areasRegistered & 1, 1u);
        device_.ringWriter = &TestRingWriter;
        g_writerLog = &log_;
        batch_ = static_cast<uint32_t*>(lowmem::Alloc(4096, "test batch"));
        for (int i = 0; i < 64; ++i) batch_[i] = 0x5E000000u;
        fake().clear();
    }
    void TearDown() override {
        g_writerLog = nullptr;
        lowmem::Free(batch_);
        icdCloseDevice(&device_);
        ReleaseDC(0, screen_);
    }
    volatile uint32_t* control() { return fake().sharedControl(); }
    QsRequest Batch(uint32_t dwords) {
        QsRequest r{};
        r.size = sizeof r;
        r.bytes = 4 * dwords;
        r.address = PtrToUlong32(batch_);
        r.gpuAddress = 0x4000000;
        return r;
    }

    HDC screen_ = 0;
    DeviceRecord device_{};
    RingWriterLog log_;
    uint32_t* batch_ = nullptr;  // below 4 GiB, as command blocks are
};

}  // namespace

// Nobody touched the lock since this client let it go: one compare-exchange
// takes it, no escape is sent, and the release keeps the client's id.
TEST_F(DirectRing, UntouchedLockIsTakenWithoutAnEscape) {
    control()[0] = fake().sharedLockId;
    fake().grantRingSize = 0x2000;
    device_.ringSize = 0x2000;
    device_.ringAlignMask = 7;
    control()[kCtlReadIndex / 4] = 0;
    QsRequest r = Batch(7);
    EXPECT_EQ(icdAcquireHardwareLock(&device_, &r), 0u);
    EXPECT_EQ(fake().count(kQsClipStateFn), 0u);
    EXPECT_EQ(fake().calls().size(), 0u) << "no escape at all";
    ASSERT_EQ(log_.requests.size(), 1u);
    EXPECT_EQ(log_.requests[0].dwords, 8u) << "7 dwords are padded to 8";
    EXPECT_EQ(batch_[7], 0x80000000u);
    EXPECT_EQ(log_.requests[0].gpuAddress, 0x4000000u);
    EXPECT_EQ(log_.lockWords[0], fake().sharedLockId | kLockHeld) << "held while writing";
    EXPECT_EQ(control()[0], fake().sharedLockId) << "released with the id kept";
    EXPECT_EQ(r.stampLow, log_.stamp);
}

// After another user of the ring the display driver grants the lock with
// the clip lists and ring geometry: one 0x6003F2 of 1668 bytes.
TEST_F(DirectRing, LockUsedByAnotherIsGrantedByTheDisplayDriver) {
    struct Row {
        uint32_t caps;
        uint32_t flags;
    };
    const Row rows[] = {{0, 0}, {kCapAllSubmitsFlag, 0x200000}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.caps);
        device_.caps.flags = row.caps;
        control()[0] = 1;  // the display driver used the ring last
        fake().clear();
        QsRequest r = Batch(8);
        ASSERT_EQ(icdAcquireHardwareLock(&device_, &r), 0u);
        std::vector<hlxtest::EscapeCall> grants;
        for (const auto& c : fake().calls())
            if (c.function == kQsClipStateFn) grants.push_back(c);
        ASSERT_EQ(grants.size(), 1u);
        EXPECT_EQ(grants[0].word(4), 1668u);
        EXPECT_EQ(grants[0].word(5), device_.context);
        EXPECT_EQ(grants[0].word(6), row.flags);
        EXPECT_EQ(device_.ringSize, fake().grantRingSize);
        EXPECT_EQ(device_.clipCountA, 0xFFFFFFFFu) << "no window: -1";
        EXPECT_EQ(control()[0], fake().sharedLockId);
    }
}

// A waiter that marked the lock while this client held it is woken; the
// word goes back to the client's id, not to 0.
TEST_F(DirectRing, ReleaseWithAWaiterSignalsTheLockEvent) {
    control()[0] = fake().sharedLockId;
    device_.ringSize = 0x2000;
    device_.ringAlignMask = 7;
    log_.markWaiter = true;
    QsRequest r = Batch(2);
    ASSERT_EQ(icdAcquireHardwareLock(&device_, &r), 0u);
    EXPECT_EQ(control()[0], fake().sharedLockId);
    EXPECT_EQ(WaitForSingleObject(device_.hwLockEvent, 0), WAIT_OBJECT_0);
}

// What the direct path answers when it cannot take the batch; the caller
// then submits the same request by escape.
TEST_F(DirectRing, PathsThatCannotRunSayWhy) {
    control()[0] = fake().sharedLockId;
    device_.ringSize = 0x2000;
    QsRequest r = Batch(4);
    device_.ringWriter = nullptr;
    EXPECT_EQ(icdAcquireHardwareLock(&device_, &r), kQsUnsupported) << "no ring writer";
    device_.ringWriter = &TestRingWriter;
    log_.fail = true;
    EXPECT_EQ(icdAcquireHardwareLock(&device_, &r), kQsInvalid) << "the writer failed";
    EXPECT_EQ(control()[0], fake().sharedLockId) << "and the lock is let go";
    QsRequest empty = Batch(0);
    log_.requests.clear();
    EXPECT_EQ(icdAcquireHardwareLock(&device_, &empty), 0u) << "nothing to write";
    EXPECT_TRUE(log_.requests.empty());
}

// At a wrap the rest of the ring is covered by NOPs (or one filler word)
// and writing starts again at 0, or past the reserved head.
TEST_F(DirectRing, ReservationWrapsWithNopPadding) {
    struct Row {
        const char* name;
        uint32_t left;    // dwords from the write position to the ring's end
        uint32_t dwords;  // reserved
        uint32_t head;    // reserved head the wrap skips
        std::vector<uint32_t> tail;  // words written from the old write position (every 16383rd)
        uint32_t start;              // new write position
        uint32_t first;              // word at 0 when the head is skipped
    };
    const Row rows[] = {
        {"five before the end", 5, 6, 0, {0xC0031000}, 0, 0},
        {"one before the end", 1, 6, 0, {0x80000000}, 0, 0},
        {"twenty thousand before", 20000, 20000, 0, {0xFFFD1000, 0xCE1F1000}, 0, 0},
        {"head of one", 5, 6, 1, {0xC0031000}, 1, 0x80000000},
        {"head of two", 5, 6, 2, {0xC0031000}, 2, 0xC0001000},
    };
    constexpr uint32_t kRing = 65536;
    std::vector<uint32_t> ring(kRing);
    device_.ringBase = ring.data();
    device_.ringSize = kRing;
    device_.ringAlignMask = 7;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::fill(ring.begin(), ring.end(), 0xDEADBEEF);
        const uint32_t w = kRing - row.left;
        control()[kCtlWriteIndex / 4] = w;
        control()[kCtlReadIndex / 4] = w;  // the GPU has caught up
        control()[kCtlReservedHead / 4] = row.head;
        uint32_t* at = icdRingReserve(&device_, row.dwords);
        ASSERT_NE(at, nullptr);
        for (size_t i = 0; i < row.tail.size(); ++i) EXPECT_EQ(ring[w + i * kRingLongNopDwords], row.tail[i]);
        EXPECT_EQ(device_.lastRingWord, row.tail.back());
        EXPECT_EQ(at, ring.data() + row.start);
        EXPECT_EQ(control()[kCtlWriteIndex / 4], row.start);
        EXPECT_EQ(fake().sharedRegisters()[kRegWriteIndex / 4], row.start) << "the register view follows";
        if (row.head) {
            EXPECT_EQ(ring[0], row.first);
        }
    }
}

// The GPU never makes room: the reservation gives up after the bound and
// the batch goes by escape.
TEST_F(DirectRing, RingThatStaysFullGivesNoRoom) {
    device_.ringSize = 0x2000;
    device_.ringAlignMask = 7;
    control()[kCtlWriteIndex / 4] = 100;
    control()[kCtlReadIndex / 4] = 104;  // three dwords free
    const uint32_t kept = icdHardwareWaitMs;
    icdHardwareWaitMs = 0;
    EXPECT_EQ(icdRingReserve(&device_, 6), nullptr);
    icdHardwareWaitMs = kept;
}

// Slots are scanned from the last; one still in the GPU's hands is put
// back, and slots owned by others end the search at once.
TEST_F(DirectRing, SlotClaimSkipsBusyAndForeignSlots) {
    auto owner = [&](uint32_t i) { return control()[0x70 / 4 + i]; };
    auto setStamp = [&](uint32_t i, uint32_t stamp) { control()[0x170 / 4 + 2 * i] = stamp; };
    for (uint32_t i = 0; i < 4; ++i) control()[0x70 / 4 + i] = 7;  // another client's
    EXPECT_EQ(icdClaimSharedSlot(&device_), nullptr);

    fake().setCompletedStamps(0, 5);
    control()[0x70 / 4 + 3] = 0;
    setStamp(3, 9);  // free, but the GPU has not passed its last use
    control()[0x70 / 4 + 2] = 0;
    setStamp(2, 5);
    QsSlot* slot = icdClaimSharedSlot(&device_);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->buffer, 0x902u);
    EXPECT_EQ(owner(2), fake().sharedLockId);
    EXPECT_EQ(owner(3), 0u) << "the busy slot is put back";
    icdReleaseSharedSlot(slot);
    EXPECT_EQ(owner(2), 0u);
}

// The drain: nobody else used the ring, so it waits for the ring itself;
// after another user it refreshes through the display driver and asks the
// kernel to flush its queues.
TEST_F(DirectRing, DrainWaitsOnTheRingOrAsksTheKernel) {
    control()[0] = fake().sharedLockId;
    control()[kCtlReadIndex / 4] = 40;
    control()[kCtlWriteIndex / 4] = 40;
    EXPECT_EQ(icdReleaseHardwareLock(&device_), 0u);
    EXPECT_TRUE(fake().calls().empty());
    EXPECT_EQ(control()[0], fake().sharedLockId);

    control()[0] = 1;
    icdReleaseHardwareLock(&device_);
    EXPECT_EQ(fake().functions(), (std::vector<uint32_t>{kQsClipStateFn, kQsFlushQueues}));
    EXPECT_EQ(control()[0], fake().sharedLockId);
}

// A device whose display driver refused the shared areas (the default
// board answers 0x6003F0 with 4) has no direct path at all.
TEST_F(ShellTest, UnregisteredDeviceHasNoDirectPath) {
    ASSERT_TRUE(attach());
    fake().setStatus(kQsClientAreasFn, kQsUnsupported);
    fake().sharedSlotCount = 2;
    HDC screen = GetDC(0);
    DeviceRecord device{};
    ASSERT_EQ(icdOpenDevice(screen, true, &device), 0u);
    EXPECT_EQ(device.areasRegistered & 1, 0u);
    device.ringWriter = &TestRingWriter;
    QsRequest r{};
    r.bytes = 32;
    EXPECT_EQ(icdAcquireHardwareLock(&device, &r), kQsUnsupported);
    EXPECT_EQ(icdClaimSharedSlot(&device), nullptr);
    fake().clear();
    icdReleaseHardwareLock(&device);
    EXPECT_EQ(fake().functions(), (std::vector<uint32_t>{kQsFlushQueues}));
    icdCloseDevice(&device);
    ReleaseDC(0, screen);
}

namespace {

// A context in ring-slot mode on the fake's shared slots.
class SlotContext : public hlxtest::ContextTest {
protected:
    void SetUp() override {
        ContextTest::SetUp();
        fake().sharedSlotCount = 2;
        ASSERT_TRUE(Build());
        context()->options.ringMode = 3;
        context()->backend.emitFullState = [](GLContext*) {};
        g_writerLog = &log_;
        ASSERT_TRUE(MakeCurrent());
        fake().setCompletedStamps(0, 0);
        fake().clear();
    }
    void TearDown() override {
        g_writerLog = nullptr;
        ContextTest::TearDown();
    }
    void Draw() {
        for (int i = 0; i < 7; ++i) *context()->cb.cursor++ = 0x5E000000u + i;
    }
    RingWriterLog log_;
};

}  // namespace

// A flush from a slot goes through the ring writer when there is one, with
// the slot's GPU address, and stores its stamp in the slot; without one the
// same batch goes by escape.
TEST_F(SlotContext, SlotBatchesGoByRingOrEscape) {
    CommandBuffer& cb = context()->cb;
    ASSERT_NE(cb.ringSlot, nullptr);
    EXPECT_EQ(cb.blockId, cb.ringSlot->buffer);
    QsSlot* slot = cb.ringSlot;
    auto* control = fake().sharedControl();
    control[0] = fake().sharedLockId;
    control[kCtlReadIndex / 4] = 0;
    control[kCtlWriteIndex / 4] = 0;
    context()->device.ringSize = 0x2000;
    context()->device.ringAlignMask = 7;
    context()->device.ringWriter = &TestRingWriter;

    Draw();
    icdFlushCommandBuffer(context());
    EXPECT_EQ(fake().count(kQsSubmitBuffer), 0u);
    ASSERT_EQ(log_.requests.size(), 1u);
    EXPECT_EQ(log_.requests[0].gpuAddress, slot->gpuAddress);
    EXPECT_EQ(log_.requests[0].flags & kQsReqSlotBatch, kQsReqSlotBatch);
    EXPECT_EQ(log_.requests[0].dwords, 10u) << "7 words, the NOP close, the pad";
    EXPECT_EQ(cb.lastSubmitStampLow, log_.stamp);
    EXPECT_EQ(icdSlotStamp(slot), uint64_t{log_.stamp});

    context()->device.ringWriter = nullptr;
    fake().clear();
    fake().setCompletedStamps(log_.stamp, log_.stamp);
    Draw();
    icdFlushCommandBuffer(context());
    std::vector<QsRequest> sent;
    for (const auto& c : fake().calls())
        if (c.function == kQsSubmitBuffer) sent.push_back(c.inputAs<QsRequest>(sizeof(EscapeHeader)));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].flags & kQsReqSlotBatch, kQsReqSlotBatch);
    EXPECT_GE(sent[0].buffer, 0x900u);
    EXPECT_EQ(fake().count(kQsAllocBuffer), 0u) << "blocks come from the slots";
}
