// The software interrupt, its DPC and event, and the message ring.
#include <atomic>
#include <chrono>
#include <thread>

#include "miniport/tests/miniport_fixture.h"
#include "platform/core/lowmem.h"
#include "platform/kernel/process.h"
#include "platform/kernel/sync.h"

namespace hlxqm::testing {
namespace {

// Drives interrupt events, the message ring and event references against a freshly loaded
// miniport. Messages enter through the post hook or the post request and leave through Read, while
// one event shows whether the miniport signalled. The ring tests register that event before they
// post.
class EventsTest : public MiniportTest {
protected:
    void SetUp() override {
        MiniportTest::SetUp();
        ASSERT_EQ(Load(), 0u);
        // Auto-reset and initially clear, so a successful wait consumes the signal.
        event_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
        ASSERT_NE(event_, 0u);
    }
    void TearDown() override {
        CloseHandle(event_);
        if (record_) lowmem::Free(record_);
        MiniportTest::TearDown();
    }
    // The display driver's event record: word 0 is the kernel event.
    uint32_t EventRecord() {
        // The request carries the record's address in a single 32-bit word, hence low memory.
        record_ = static_cast<uint32_t*>(lowmem::Alloc(16));
        record_[0] = vp::KernelEventFromHandle(event_);
        return PtrToUlong32(record_);
    }
    // A zero timeout polls without blocking, but a true result also clears the event.
    bool Signalled() { return WaitForSingleObject(event_, 0) == WAIT_OBJECT_0; }
    uint32_t Post(uint32_t code, uint32_t length) {
        // Every payload byte is the code's low byte, so a reader can tell whose data it got.
        std::vector<uint8_t> data(length, static_cast<uint8_t>(code));
        return hooks_->postMessage(&Extension()->f.cells[0], code, length, data.data());
    }
    vp::IoctlResult Read(uint32_t capacity) {
        uint8_t request[32] = {};  // the head plus one word
        std::memcpy(request + offsetof(kvl::DisplayDriverMessage, capacity), &capacity, 4);
        // The output has room for the 28-byte head plus the payload capacity: 200 gives 228.
        return Ioctl(kvl::IOCTL_KVL_GET_DISPLAY_DRIVER_MESSAGE, request, 32, 28 + capacity);
    }
    void RegisterMessageEvent() {
        uint32_t h = event_;
        ASSERT_EQ(Ioctl(kvl::IOCTL_KVL_REGISTER_MESSAGE_EVENT, &h, 4, 0).status, 0u);
    }
    HANDLE event_ = 0;
    uint32_t* record_ = nullptr;
};

TEST_F(EventsTest, SoftwareInterruptWakesTheRegisteredEvent) {
    uint32_t request[3] = {12, EventRecord(), 2};
    ASSERT_EQ(Ioctl(kvl::IOCTL_KVL_REGISTER_INTERRUPT_EVENT, request, 12, 0).status, 0u);
    // Drops the writes made while loading and registering, so those found below come from the
    // interrupt.
    board_->clearLog();
    // Bit 30 is 0x40000000, the same value the last write to register 17 must carry as the
    // acknowledgement.
    board_->raiseStatus(1u << 30);
    EXPECT_TRUE(Signalled());
    auto acks = board_->writesTo(17);
    ASSERT_FALSE(acks.empty());
    EXPECT_EQ(acks.back(), 0x40000000u);
    EXPECT_FALSE(board_->interruptPending());
}

TEST_F(EventsTest, InterruptWithoutTheSoftwareBitIsNotClaimed) {
    uint32_t request[3] = {12, EventRecord(), 2};
    ASSERT_EQ(Ioctl(kvl::IOCTL_KVL_REGISTER_INTERRUPT_EVENT, request, 12, 0).status, 0u);
    EXPECT_FALSE(vp::DeliverInterrupt());
    EXPECT_FALSE(Signalled());
}

TEST_F(EventsTest, InterruptEventRequestsAreChecked) {
    // The first word states the request's size; 5 is refused with 87 (invalid parameter) although
    // the buffer really holds 12 bytes.
    uint32_t shortSize[3] = {5, EventRecord(), 2};
    EXPECT_EQ(Ioctl(kvl::IOCTL_KVL_REGISTER_INTERRUPT_EVENT, shortSize, 12, 0).status, 87u);
    uint32_t good[3] = {12, EventRecord(), 2};
    EXPECT_EQ(Ioctl(kvl::IOCTL_KVL_REGISTER_INTERRUPT_EVENT, good, 12, 0, 1).status, 1u);  // second function
}

TEST_F(EventsTest, NinthMessageIsDroppedUntilOneIsRead) {
    RegisterMessageEvent();
    // Empty messages use no data area, so the ninth is refused for want of a slot alone.
    for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(Post(0x11000 + i, 0), 1u);
    EXPECT_EQ(Post(0x11008, 0), 0u);
    auto r = Read(4);  // the reply is at least 32 bytes
    EXPECT_EQ(r.status, 0u);
    EXPECT_EQ(r.information, 28u);
    EXPECT_EQ(Word(r.bytes, 4), 0x11000u);
    EXPECT_EQ(Post(0x11008, 0), 1u);
}

TEST_F(EventsTest, DataAreaHoldsAtMost256Bytes) {
    RegisterMessageEvent();
    ASSERT_EQ(Post(1, 200), 1u);
    // 200 + 60 = 260 exceeds the area, while 200 + 56 = 256 fills it exactly.
    EXPECT_EQ(Post(2, 60), 0u);
    EXPECT_EQ(Post(3, 56), 1u);
    auto first = Read(200);
    EXPECT_EQ(first.information, 228u);
    auto second = Read(56);
    // Code 3 comes straight after code 1, so the refused post left no entry behind.
    EXPECT_EQ(Word(second.bytes, 4), 3u);
    EXPECT_EQ(second.bytes[28], 3u);
}

TEST_F(EventsTest, ShortReadKeepsTheMessageQueued) {
    RegisterMessageEvent();
    ASSERT_EQ(Post(7, 40), 1u);
    // A capacity of 32 is too small for 40 bytes: status 122 (insufficient buffer), and the next
    // read still finds the message.
    EXPECT_EQ(Read(32).status, 122u);
    auto r = Read(40);
    EXPECT_EQ(r.status, 0u);
    EXPECT_EQ(Word(r.bytes, 4), 7u);
    EXPECT_EQ(r.information, 68u);
}

TEST_F(EventsTest, PostedCodeIsReadBack) {
    RegisterMessageEvent();
    uint32_t code = 0x12345;
    ASSERT_EQ(Ioctl(kvl::IOCTL_KVL_POST_MESSAGE, &code, 4, 0).status, 0u);
    EXPECT_TRUE(Signalled());
    auto r = Read(4);
    EXPECT_EQ(r.information, 28u);
    EXPECT_EQ(Word(r.bytes, 4), 0x12345u);
}

TEST_F(EventsTest, EventsOfAnotherProcessAreRefused) {
    platform::testing::TestProcess other;
    HANDLE foreign = 0;
    other.run([&] { foreign = CreateEventA(nullptr, FALSE, FALSE, nullptr); });
    uint32_t in[3] = {foreign, 0, 0};
    EXPECT_EQ(Ioctl(kvl::IOCTL_KVL_REFERENCE_EVENT, in, 12, 12).status, 87u);
    // Only the handle changes, so the earlier refusal came from the event's owner and not from the
    // request's shape.
    in[0] = event_;
    EXPECT_EQ(Ioctl(kvl::IOCTL_KVL_REFERENCE_EVENT, in, 12, 12).status, 0u);
}

// HwStartIO serves one request at a time with the port held, so a lock wait
// comes back even when asked to wait for ever and nobody sets the event: its
// result word says the wait was not satisfied, and the ask is echoed.
TEST_F(EventsTest, LockEventWaitsComeBackEvenForEver) {
    uint32_t in[3] = {event_, 0, 0};
    auto ref = Ioctl(kvl::IOCTL_KVL_REFERENCE_LOCK_EVENT, in, 12, 12);
    ASSERT_EQ(ref.status, 0u);
    // Waits name the event by this returned object word, not by the handle.
    const uint32_t object = Word(ref.bytes, 0);
    struct Case {
        bool setFirst;
        uint32_t microseconds;
        uint32_t result;  // 0 satisfied, 1 not
    } const cases[] = {
        {false, 0xFFFFFFFF, 1}, {false, 0x7FFFFFFF, 1}, {false, 1000, 1}, {true, 0xFFFFFFFF, 0}, {true, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.microseconds << (c.setFirst ? " set" : ""));
        // An event set beforehand satisfies even a zero wait.
        if (c.setFirst) SetEvent(event_);
        // An unbounded wait would hang the test: it is woken after a long
        // grace, and then reports a satisfied wait, which fails the row.
        std::atomic<bool> answered{false};
        // Polls every 10 ms for about 10 seconds before it sets the event.
        std::thread rescue([&] {
            for (int i = 0; i < 1000 && !answered; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (!answered) SetEvent(event_);
        });
        uint32_t wait[3] = {object, c.microseconds, 0};
        auto r = Ioctl(kvl::IOCTL_KVL_WAIT_LOCK_EVENT, wait, 12, 12);
        // Must precede the join; otherwise the thread would sit out its full grace and then set
        // the event.
        answered = true;
        rescue.join();
        EXPECT_EQ(r.status, 0u);
        EXPECT_EQ(r.information, 12u);
        EXPECT_EQ(Word(r.bytes, 0), object);
        EXPECT_EQ(Word(r.bytes, 4), c.microseconds);
        EXPECT_EQ(Word(r.bytes, 8), c.result);
        // After the join no late signal can arrive, so this clears whatever is left and the next
        // row starts unsignalled.
        ResetEvent(event_);
    }
}

}  // namespace
}  // namespace hlxqm::testing
