// The two board configurations a client can meet: the default board's chip
// has a second command fetcher, so the device has queue 1 and a client can
// submit to it and wait on it; a board without the fetcher runs everything on
// queue 0 and says so in the capabilities.
#include <atomic>
#include <chrono>
#include <thread>

#include "display/driver/tests/driver_fixture.h"
#include "display/rqm/queue.h"
#include "display/rqm/timestamps.h"
#include "platform/board/command_processor.h"
#include "platform/registry/registry.h"

namespace hlxq::testing {
namespace {

constexpr char kDeviceKey[] =
    "System\\CurrentControlSet\\Control\\Video\\{7D2C3E10-5B1A-4F5E-9C3B-4B564C000001}\\0000";
constexpr uint32_t kX = 0x7FFFFFFF;
constexpr uint32_t kCapsQueue1On = 0x400;

class TwoQueueBoard : public DisplayDriverTest {
protected:
    // The board's own register mapping (a single chip answers 55), the
    // fetcher as the board was built, and the timestamp interrupt as asked.
    void bringUp(bool secondFetcher, bool interrupt) {
        Unscript(kvl::IOCTL_KVL_MAP_REGISTERS);
        // The miniport reads the options at its start.
        if (interrupt) platform::RegistrySetDword(HKEY_LOCAL_MACHINE, kDeviceKey, "DisablePK3TSInterrupt", 0);
        ASSERT_NO_FATAL_FAILURE(StartMiniport());
        if (!secondFetcher) platform::board::CurrentCommandProcessor()->setSecondFetcher(false);
        ASSERT_TRUE(eng::LoadDriver("hlxq"));
        ASSERT_TRUE(eng::EnableDisplay(0)) << LogText();
        ASSERT_EQ(Pdev()->device->waitParams.event != 0, interrupt);
        ASSERT_EQ(Private(kQsCreateContext, {0}, &context, 4) ^ kX, 0) << "the server starts";
    }
    uint32_t caps() {
        QsCaps c{};
        uint32_t in[12] = {48};
        EXPECT_EQ(Private(kQsGetCaps, std::vector<uint32_t>(in, in + 12), &c, sizeof c) ^ kX, 0);
        return c.flags;
    }
    // A buffer of three fillers submitted with `flags`; the request as
    // answered, and the raw escape result.
    int submit(uint32_t flags, QsRequest* out) {
        QsRequest req{};
        req.size = sizeof req;
        req.context = context;
        req.bytes = 4096;
        int r = Private(kQsAllocBuffer, words(req), &req, sizeof req);
        if ((r ^ kX) != 0) return r;
        auto* body = Ulong32ToPtr<uint32_t>(req.address);
        for (int i = 0; i < 3; ++i) body[i] = 0x80000000u;
        *out = {};
        out->size = sizeof *out;
        out->flags = flags;
        out->context = context;
        out->buffer = req.newBuffer;
        out->bytes = 12;
        gpu = req.gpuAddress;
        return Private(kQsSubmitBuffer, words(*out), out, sizeof *out);
    }
    int wait(uint32_t flags, const QsRequest& submitted) {
        return Private(kQsWaitTimestamp2, {context, flags, submitted.stampLow, submitted.stampHigh}, nullptr, 0);
    }
    static std::vector<uint32_t> words(const QsRequest& r) {
        std::vector<uint32_t> v(sizeof r / 4);
        std::memcpy(v.data(), &r, sizeof r);
        return v;
    }
    // Queues whose ring ran an indirect packet of our buffer.
    uint32_t queuesThatRan() {
        uint32_t mask = 0;
        for (const auto& p : platform::board::CurrentCommandProcessor()->packets()) {
            if (!p.indirect && (p.header & 0x7FFF) == platform::board::cp::kIndirectAddress && p.words.size() == 2 &&
                p.words[0] == gpu)
                mask |= 1u << p.queue;
        }
        return mask;
    }

    uint32_t context = 0;
    uint32_t gpu = 0;
};

// A new buffer's reply stamp is the completed stamp of whichever running
// queue is further behind, so a client never takes queue 1's work as done
// because queue 0 has moved on.
TEST_F(TwoQueueBoard, TheReplyStampIsTheSmallerCompletedStampOfBothQueues) {
    ASSERT_NO_FATAL_FAILURE(bringUp(true, false));
    ASSERT_TRUE(platform::board::CurrentCommandProcessor()->waitIdle());
    struct Case {
        const char* what;
        uint64_t queue0, queue1;
    } const cases[] = {
        {"queue 1 behind", 0x100000009, 0x100000005},
        {"queue 0 behind", 0x100000005, 0x100000009},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rqm::SetStamp(Pdev()->rqmQueues[0]->writeBack->pairA, c.queue0);
        rqm::SetStamp(Pdev()->rqmQueues[1]->writeBack->pairA, c.queue1);
        QsRequest req{};
        req.size = sizeof req;
        req.context = context;
        req.bytes = 4096;
        ASSERT_EQ(Private(kQsAllocBuffer, words(req), &req, sizeof req) ^ kX, 0);
        EXPECT_EQ(uint64_t{req.stampHigh} << 32 | req.stampLow, 0x100000005u);
    }
}

// On the default board each queue's submission runs on its own ring and a
// wait on it retires, whether the waits spin or sleep on the interrupt.
TEST_F(TwoQueueBoard, DefaultBoardRunsSubmissionsOnEitherQueue) {
    struct Case {
        const char* what;
        bool interrupt;
        uint32_t flags;
        uint32_t queues;  // bit per queue whose ring ran the buffer
    } const cases[] = {
        {"queue 1, spinning waits", false, kQsReqQueue1, 0x2},
        {"queue 1, interrupt waits", true, kQsReqQueue1, 0x2},
        {"both queues, interrupt waits", true, kQsReqQueue0 | kQsReqQueue1, 0x3},
        {"queue 0 by default", true, 0, 0x1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        ASSERT_NO_FATAL_FAILURE(bringUp(true, c.interrupt));
        EXPECT_EQ(caps() & (kCapSecondQueue | kCapsQueue1On), kCapSecondQueue | kCapsQueue1On);

        for (int round = 0; round < 3; ++round) {
            QsRequest done{};
            ASSERT_EQ(submit(c.flags, &done) ^ kX, 0) << "round " << round;
            EXPECT_EQ(wait(c.flags | kQsReqWaitRetire, done) ^ kX, 0) << "round " << round;
            EXPECT_EQ(queuesThatRan(), c.queues) << "round " << round;
        }
        auto* cp = platform::board::CurrentCommandProcessor();
        ASSERT_TRUE(cp->waitIdle());
        EXPECT_TRUE(cp->faults().empty());
        // Each ring is drained up to its own write index.
        for (rqm::RqmQueue* q : Pdev()->rqmQueues) {
            ASSERT_NE(q, nullptr);
            EXPECT_EQ(rqm::QueueRead(q, rqm::kRegReadIndex), rqm::LoadShared(q->writeIndex));
            EXPECT_EQ(rqm::QueueRead(q, rqm::kRegWriteIndex), rqm::LoadShared(q->writeIndex));
        }
        TearDown();
    }
}

// A long wait on queue 1 arms the chip's software interrupt through queue
// 1's register window and sleeps until the fetcher reaches the timestamp.
TEST_F(TwoQueueBoard, AQueue1WaitSleepsUntilItsInterrupt) {
    // No "near enough to spin" window: a wait behind the target sleeps.
    platform::RegistrySetDword(HKEY_LOCAL_MACHINE, kDeviceKey, "QSPK3TSPollAheadCount", 0);
    ASSERT_NO_FATAL_FAILURE(bringUp(true, true));
    auto* cp = platform::board::CurrentCommandProcessor();
    auto* board = platform::board::CurrentBoard();
    constexpr uint32_t kSoftwareInterrupt = 1u << 30;
    ASSERT_TRUE(cp->waitIdle());
    // Disarmed, as a finished queue-0 wait leaves it.
    board->writeRegister(platform::board::reg::kInterruptEnable,
                         board->peekRegister(platform::board::reg::kInterruptEnable) & ~kSoftwareInterrupt);
    cp->hold();
    QsRequest done{};
    ASSERT_EQ(submit(kQsReqQueue1, &done) ^ kX, 0);

    std::atomic<int> answer{-1};
    std::thread waiter([&] { answer = wait(kQsReqQueue1 | kQsReqWaitRetire, done); });
    bool armed = false;
    for (int i = 0; i < 2000 && !armed; ++i) {
        armed = (board->peekRegister(platform::board::reg::kInterruptEnable) & kSoftwareInterrupt) != 0;
        if (!armed) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(armed) << "the chip's interrupt enable was never set";
    EXPECT_EQ(answer.load(), -1) << "the wait returned before queue 1 ran";
    cp->release();
    // Without the arm the sleeper would never wake: enable the interrupt
    // ourselves so a failure ends instead of hanging.
    if (!armed) board->writeRegister(platform::board::reg::kInterruptEnable, kSoftwareInterrupt);
    waiter.join();
    EXPECT_EQ(answer ^ kX, 0);
    EXPECT_EQ(queuesThatRan(), 0x2u);
    EXPECT_EQ(board->peekRegister(platform::board::reg::kInterruptEnable) & kSoftwareInterrupt, 0u)
        << "the wake-up disarms";
}

// Without the fetcher the device has no queue 1: no capability for it, queue
// 1 requests are refused, and everything runs on queue 0.
TEST_F(TwoQueueBoard, BoardWithoutTheFetcherRunsEverythingOnQueue0) {
    ASSERT_NO_FATAL_FAILURE(bringUp(false, true));
    EXPECT_EQ(Pdev()->rqmQueues[1], nullptr);
    EXPECT_EQ(caps() & (kCapSecondQueue | kCapsQueue1On), 0u);

    QsRequest done{};
    EXPECT_EQ(submit(kQsReqQueue1, &done) ^ kX, 0x40000) << "queue 1 does not run";
    EXPECT_EQ(wait(kQsReqQueue1 | kQsReqWaitRetire, done) ^ kX, 0x2000000) << "queue 1 is disabled";
    ASSERT_EQ(submit(0, &done) ^ kX, 0);
    EXPECT_EQ(wait(kQsReqWaitRetire, done) ^ kX, 0);
    EXPECT_EQ(queuesThatRan(), 0x1u);
    EXPECT_TRUE(platform::board::CurrentCommandProcessor()->faults().empty());
}

}  // namespace
}  // namespace hlxq::testing
