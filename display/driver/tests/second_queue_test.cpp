// The two board configurations a client can meet: the default board's chip
// has a second command fetcher, so the device has queue 1 and a client can
// submit to it and wait on it; a board without the fetcher runs everything on
// queue 0 and says so in the capabilities.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "display/driver/tests/driver_fixture.h"
#include "display/rqm/queue.h"
#include "display/rqm/timestamps.h"
#include "platform/board/command_processor.h"
#include "platform/kernel/sync.h"
#include "platform/registry/registry.h"
#include "display/driver/tests/queue_server_view.h"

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

    // A NOP that claims 101 dwords submitted in 2 with `flags`: the fetcher
    // of its queue stops on the packet.
    void submitAPacketPastItsBuffer(uint32_t flags) {
        QsRequest req{};
        req.size = sizeof req;
        req.context = context;
        req.bytes = 4096;
        ASSERT_EQ(Private(kQsAllocBuffer, words(req), &req, sizeof req) ^ kX, 0);
        auto* body = Ulong32ToPtr<uint32_t>(req.address);
        body[0] = 0xC0001000u | 100u << 16;
        body[1] = 0;
        QsRequest bad{};
        bad.size = sizeof bad;
        bad.flags = flags;
        bad.context = context;
        bad.buffer = req.newBuffer;
        bad.bytes = 8;
        ASSERT_EQ(Private(kQsSubmitBuffer, words(bad), &bad, sizeof bad) ^ kX, 0);
    }
    // The same on queue 1; waits until the board reports the fault.
    void stopQueue1OnAPacket() {
        ASSERT_NO_FATAL_FAILURE(submitAPacketPastItsBuffer(kQsReqQueue1));
        auto* cp = platform::board::CurrentCommandProcessor();
        for (int i = 0; i < 2000 && cp->faults().empty(); ++i) {
            ASSERT_TRUE(cp->waitIdle());
            if (cp->faults().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    uint32_t context = 0;
    uint32_t gpu = 0;
};

// A wait the driver never ends would hang the test: after a long grace the
// rescue makes the GPU look done, and the test fails on the answer instead.
class Rescue {
public:
    explicit Rescue(std::function<void()> rescue)
        : thread_([this, rescue] {
              for (int i = 0; i < 2000 && !done_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
              if (!done_) {
                  fired_ = true;
                  rescue();
              }
          }) {}
    ~Rescue() { end(); }
    // Ends the watch; true when the rescue had to act.
    bool end() {
        done_ = true;
        if (thread_.joinable()) thread_.join();
        return fired_;
    }

private:
    std::atomic<bool> done_{false};
    std::atomic<bool> fired_{false};
    std::thread thread_;
};

// Queue i's GPU reached `stamp` and read everything (what the rescue forces).
void Reach(rqm::RqmQueue* q, uint64_t stamp) {
    for (uint32_t* pair : {q->writeBack->pairA, q->writeBack->pairB, q->control->lastPairA, q->control->lastPairB})
        rqm::SetStamp(pair, stamp);
}
uint64_t StampOf(const QsRequest& r) { return uint64_t{r.stampHigh} << 32 | r.stampLow; }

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

// Queue 1's fault is its fetcher's own word: a fetcher the board does not
// have (its registers read all ones) has stopped on nothing, whatever the
// garbage's bits say; a fetcher that stopped on a packet reports it.
TEST_F(TwoQueueBoard, Queue1IsFaultedOnlyWhenItsFetcherSaysSo) {
    ASSERT_NO_FATAL_FAILURE(bringUp(true, false));
    auto* cp = platform::board::CurrentCommandProcessor();
    rqm::RqmQueue* q1 = Pdev()->rqmQueues[1];
    ASSERT_NE(q1, nullptr);
    ASSERT_TRUE(cp->waitIdle());
    EXPECT_FALSE(rqm::RqmQsFaulted(q1)) << "running";
    cp->setSecondFetcher(false);
    ASSERT_EQ(rqm::QueueRead(q1, rqm::kRegFetchStatus), 0xFFFFFFFFu);
    EXPECT_FALSE(rqm::RqmQsFaulted(q1)) << "no fetcher answers";
    cp->setSecondFetcher(true);

    ASSERT_NO_FATAL_FAILURE(stopQueue1OnAPacket());
    ASSERT_EQ(cp->faults().size(), 1u);
    EXPECT_TRUE(rqm::RqmQsFaulted(q1)) << "stopped on the packet";
    EXPECT_FALSE(rqm::RqmQsFaulted(Pdev()->rqmQueues[0])) << "queue 0 runs on";
    cp->setSecondFetcher(false);
    EXPECT_FALSE(rqm::RqmQsFaulted(q1)) << "the fetcher went away";
    cp->setSecondFetcher(true);
}

// With the lock protocol, a process whose one context holds the lock word
// ends while another of its contexts still has a buffer: ending that context
// flushes the ring, which needs the word, and its holder ends in the same
// breath, so the driver takes the word over instead of waiting for a release
// that never comes.
TEST_F(TwoQueueBoard, AProcessEndsWhileOneOfItsContextsHoldsTheLockWord) {
    ASSERT_NO_FATAL_FAILURE(bringUp(false, false));
    const uint32_t holder = context;
    uint32_t second = 0;
    ASSERT_EQ(Private(kQsCreateContext, {0}, &second, 4) ^ kX, 0);
    QsRequest buffer{};
    buffer.size = sizeof buffer;
    buffer.context = second;
    buffer.bytes = 4096;
    ASSERT_EQ(Private(kQsAllocBuffer, words(buffer), &buffer, sizeof buffer) ^ kX, 0);

    HANDLE lockEvent = 0;
    client_.run([&] { lockEvent = CreateEventA(nullptr, FALSE, FALSE, "QSDRMLockEvent"); });
    auto areas = std::make_unique<QsClientAreas>();
    areas->size = sizeof *areas;
    areas->context = holder;
    areas->lockEvent = lockEvent;
    std::vector<uint32_t> in(sizeof *areas / 4);
    std::memcpy(in.data(), areas.get(), sizeof *areas);
    ASSERT_EQ(Private(kQsClientAreasFn, in, areas.get(), sizeof *areas) ^ kX, 0);
    auto grant = std::make_unique<QsClipState>();
    grant->size = sizeof *grant;
    grant->context = holder;
    in.assign(sizeof *grant / 4, 0);
    std::memcpy(in.data(), grant.get(), sizeof *grant);
    ASSERT_EQ(Private(kQsClipStateFn, in, grant.get(), sizeof *grant) ^ kX, 0);
    uint32_t* word = Pdev()->rqmQueues[0]->lockWord;
    ASSERT_EQ(rqm::LoadShared(word) & (kLockHeld | kLockOwnerMask), kLockHeld | areas->lockId);

    // Without the take-over the end waits for ever: the rescue lets go of
    // the word as the client would have.
    Rescue rescue([&] { rqm::StoreShared(word, areas->lockId); });
    client_.end();
    EXPECT_FALSE(rescue.end()) << "the end waited for a holder that had ended";
    EXPECT_EQ(ClientContexts(Pdev(), client_.pid()), 0u);
    EXPECT_EQ(rqm::LoadShared(word) & kLockHeld, 0u);
}

// A context's heap is what ends it with its process: when the heap cannot
// be made (here: no pool can be mapped into the process), the context is
// refused rather than left to outlive the process.
TEST_F(TwoQueueBoard, AContextWithoutAHeapIsRefused) {
    ASSERT_NO_FATAL_FAILURE(bringUp(true, false));
    platform::testing::TestProcess other("C:\\apps\\other.exe");
    for (uint32_t ioctl : {kvl::IOCTL_KVL_LOCK_USER_PAGES, kvl::IOCTL_VIDEO_SHARE_VIDEO_MEMORY,
                           kvl::IOCTL_KVL_MAP_BUFFER_TO_USER})
        Script(ioctl, [](auto...) { return Status(ERROR_NOT_ENOUGH_MEMORY); });
    uint32_t refused = 0xAAAA;
    int answer = 0;
    other.run([&] {
        HDC dc = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
        uint32_t in[5] = {20, kQsCreateContext, 0, 0, 0};
        answer = ExtEscape(dc, kEscPrivate, sizeof in, reinterpret_cast<const char*>(in), 4,
                           reinterpret_cast<char*>(&refused));
        DeleteDC(dc);
    });
    EXPECT_EQ(static_cast<uint32_t>(answer ^ kX), 0x70u);
    EXPECT_EQ(refused, 0u);
    other.end();
    EXPECT_EQ(ClientContexts(Pdev(), other.pid()), 0u);
}

// Giving back the unused part of a buffer (flag 0x20) never loses the block:
// with nothing used all of it returns to the pool at once, and with a count
// beyond the block the whole block is released; either way the pool hands
// out the same bytes again.
TEST_F(TwoQueueBoard, GivingBackUnusedMemoryKeepsThePoolWhole) {
    ASSERT_NO_FATAL_FAILURE(bringUp(true, false));
    const uint32_t total = Pdev()->device->indirectRegion->size;
    struct Case {
        const char* what;
        uint32_t usedBeyond;  // bytes said to be used past the block's end
        bool nothingUsed;
    } const cases[] = {{"nothing used", 0, true}, {"more than the block used", 4096, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // As much of the pool as is free.
        QsRequest big{};
        big.size = sizeof big;
        big.flags = 0x10;
        big.context = context;
        big.bytes = total;
        ASSERT_EQ(Private(kQsAllocBuffer, words(big), &big, sizeof big) ^ kX, 0);
        const uint32_t largest = big.bytes;
        QsRequest back{};
        back.size = sizeof back;
        back.flags = 0x20;
        back.context = context;
        back.buffer = big.newBuffer;
        back.bytes = c.nothingUsed ? 0 : largest + c.usedBeyond;
        EXPECT_EQ(Private(kQsFreeBuffer, words(back), &back, sizeof back) ^ kX, 0);
        QsRequest again{};
        again.size = sizeof again;
        again.context = context;
        again.bytes = largest;
        EXPECT_EQ(Private(kQsAllocBuffer, words(again), &again, sizeof again) ^ kX, 0) << "the block was lost";
        QsRequest release{};
        release.size = sizeof release;
        release.context = context;
        release.buffer = again.newBuffer;
        EXPECT_EQ(Private(kQsFreeBuffer, words(release), &release, sizeof release) ^ kX, 0);
    }
}

// A client's wait holds the display for every process, so a stamp no one can
// bring answers "timed out" (0x4000000) at once: one the counter never
// issued, and one issued on the other queue (the counter is shared, and the
// queue waited on has nothing pending and never emitted it).
TEST_F(TwoQueueBoard, WaitsForStampsThatNeverComeAnswerTimedOut) {
    constexpr uint32_t kTimedOut = 0x4000000;
    struct Case {
        const char* what;
        bool interrupt;
        uint32_t submitOn;   // queue flag of the submission
        uint32_t waitOn;     // queue flags of the wait
        uint64_t ahead;      // target past the submission's stamp
        uint32_t answer;
    } const cases[] = {
        // Spinning waits first: the interrupt's option stays in the registry.
        {"never issued, spinning", false, 0, kQsReqQueue0, 5, kTimedOut},
        {"queue 0's stamp on both queues", false, 0, kQsReqQueue0 | kQsReqQueue1, 0, kTimedOut},
        {"queue 1's stamp on queue 0", false, kQsReqQueue1, kQsReqQueue0, 0, kTimedOut},
        {"never issued, interrupt", true, 0, kQsReqQueue0, 1, kTimedOut},
        {"never issued, queue 1", true, kQsReqQueue1, kQsReqQueue1, 2, kTimedOut},
        {"queue 0's stamp on queue 1", true, 0, kQsReqQueue1, 0, kTimedOut},
        {"queue 0's stamp on queue 0", true, 0, kQsReqQueue0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        ASSERT_NO_FATAL_FAILURE(bringUp(true, c.interrupt));
        QsRequest done{};
        ASSERT_EQ(submit(c.submitOn, &done) ^ kX, 0);
        ASSERT_TRUE(platform::board::CurrentCommandProcessor()->waitIdle());
        const uint64_t target = StampOf(done) + c.ahead;
        int answer = 0;
        {
            Rescue rescue([&] {
                for (rqm::RqmQueue* q : Pdev()->rqmQueues) Reach(q, target);
            });
            answer = Private(kQsWaitTimestamp2,
                             {context, c.waitOn | kQsReqWaitRetire, static_cast<uint32_t>(target), static_cast<uint32_t>(target >> 32)},
                             nullptr, 0);
        }
        EXPECT_EQ(static_cast<uint32_t>(answer ^ kX), c.answer);
        TearDown();
    }
}

// A client packet that claims more dwords than were submitted stops the
// command processor. The next wait on the ring (a flush, the context's end)
// comes back: the driver reports the stop, restarts the queue where the GPU
// stopped and answers the flush "timed out"; the board keeps its recorded
// fault, and the next submission runs and retires.
TEST_F(TwoQueueBoard, AStoppedCommandProcessorIsReportedAndItsQueueRestarted) {
    for (bool interrupt : {false, true}) {
        SCOPED_TRACE(interrupt ? "interrupt waits" : "spinning waits");
        SetUp();
        platform::DebugLogClear();
        ASSERT_NO_FATAL_FAILURE(bringUp(true, interrupt));
        auto* cp = platform::board::CurrentCommandProcessor();
        ASSERT_NO_FATAL_FAILURE(submitAPacketPastItsBuffer(0));
        // The processor may not have fetched the submission yet when it
        // first looks idle: the fault is awaited, with a long grace.
        for (int i = 0; i < 2000 && cp->faults().empty(); ++i) {
            ASSERT_TRUE(cp->waitIdle());
            if (cp->faults().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_EQ(cp->faults().size(), 1u) << "the packet stops the processor";

        int flushed = 0;
        {
            rqm::RqmQueue* q0 = Pdev()->rqmQueues[0];
            Rescue rescue([&] {
                uint32_t w = rqm::LoadShared(q0->writeIndex);
                platform::board::CurrentBoard()->writeRegister(platform::board::cp::kReadIndex, w);
                rqm::StoreShared(&q0->control->readIndex, w);
                Reach(q0, rqm::RqmQsIssued(Pdev()->device) + 8);
            });
            flushed = Private(kQsFlushQueues, {}, nullptr, 0);
        }
        EXPECT_EQ(static_cast<uint32_t>(flushed ^ kX), 0x4000000u);
        EXPECT_TRUE(platform::testing::DebugLogHas("queue 0 stopped at read index")) << platform::DebugLogText();
        EXPECT_EQ(cp->faults().size(), 1u) << "the board keeps its fault";

        QsRequest good{};
        ASSERT_EQ(submit(0, &good) ^ kX, 0);
        EXPECT_EQ(wait(kQsReqQueue0 | kQsReqWaitRetire, good) ^ kX, 0);
        EXPECT_EQ(Private(kQsDestroyContext, {context}, nullptr, 0) ^ kX, 0);
        EXPECT_EQ(cp->faults().size(), 1u);
        TearDown();
    }
}


// A client stream runs unchecked until the processor stops on it, so it may
// turn the queue's write-backs off first; here it does so a few dwords before
// the ring's end. The restart sets the write index back to where the GPU
// stopped, so the next submissions wrap the ring at once; they must run, and
// their stamps reach memory, so their waits end without help.
TEST_F(TwoQueueBoard, AQueueRestartedNearTheEndOfItsRingCarriesLaterSubmissions) {
    for (bool interrupt : {false, true}) {
        SCOPED_TRACE(interrupt ? "interrupt waits" : "spinning waits");
        SetUp();
        platform::DebugLogClear();
        ASSERT_NO_FATAL_FAILURE(bringUp(true, interrupt));
        auto* cp = platform::board::CurrentCommandProcessor();
        rqm::RqmQueue* q0 = Pdev()->rqmQueues[0];
        const uint32_t size = q0->ringDwords;
        // Submissions until the next one lands within two of the end.
        uint32_t step = 0, w = 0;
        for (int i = 0; i < 100000; ++i) {
            const uint32_t before = rqm::LoadShared(q0->writeIndex);
            QsRequest good{};
            ASSERT_EQ(submit(0, &good) ^ kX, 0);
            ASSERT_EQ(wait(kQsReqQueue0 | kQsReqWaitRetire, good) ^ kX, 0);
            w = rqm::LoadShared(q0->writeIndex);
            if (w > before) step = std::max(step, w - before);
            if (step && w > before && size - w > step && size - w < 2 * step) break;
        }
        ASSERT_TRUE(step && size - w > step && size - w < 2 * step) << "write index " << w << " of " << size;

        QsRequest req{};
        req.size = sizeof req;
        req.context = context;
        req.bytes = 4096;
        ASSERT_EQ(Private(kQsAllocBuffer, words(req), &req, sizeof req) ^ kX, 0);
        auto* body = Ulong32ToPtr<uint32_t>(req.address);
        const uint32_t stream[] = {
            0x00010000u | platform::board::cp::kScratchMask, 0, 0,  // both write-back registers cleared
            0xC0001000u | 100u << 16, 0,                             // a NOP of 101 dwords in 2
        };
        std::memcpy(body, stream, sizeof stream);
        QsRequest bad{};
        bad.size = sizeof bad;
        bad.context = context;
        bad.buffer = req.newBuffer;
        bad.bytes = sizeof stream;
        ASSERT_EQ(Private(kQsSubmitBuffer, words(bad), &bad, sizeof bad) ^ kX, 0);
        for (int i = 0; i < 2000 && cp->faults().empty(); ++i) {
            ASSERT_TRUE(cp->waitIdle());
            if (cp->faults().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_EQ(cp->faults().size(), 1u) << "the packet stops the processor";
        ASSERT_GT(platform::board::CurrentBoard()->readRegister(platform::board::cp::kReadIndex), size - 2 * step);

        {
            Rescue rescue([&] {
                uint32_t end = rqm::LoadShared(q0->writeIndex);
                platform::board::CurrentBoard()->writeRegister(platform::board::cp::kReadIndex, end);
                rqm::StoreShared(&q0->control->readIndex, end);
                Reach(q0, rqm::RqmQsIssued(Pdev()->device) + 8);
            });
            EXPECT_EQ(static_cast<uint32_t>(Private(kQsFlushQueues, {}, nullptr, 0) ^ kX), 0x4000000u);
            EXPECT_FALSE(rescue.end()) << "the flush found the stop itself";
        }
        EXPECT_TRUE(platform::testing::DebugLogHas("queue 0 stopped at read index")) << platform::DebugLogText();

        // Enough submissions to cross the ring's end and run on after it.
        bool wrapped = false;
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(i);
            QsRequest good{};
            ASSERT_EQ(submit(0, &good) ^ kX, 0);
            wrapped = wrapped || rqm::LoadShared(q0->writeIndex) < size / 2;
            int answer = 0;
            {
                Rescue rescue([&] { Reach(q0, StampOf(good)); });
                for (int tries = 0; tries < 4; ++tries) {
                    answer = wait(kQsReqQueue0 | kQsReqWaitRetire, good);
                    if ((answer ^ kX) == 0) break;
                }
                EXPECT_FALSE(rescue.end()) << "the submission retired on its own";
            }
            EXPECT_EQ(answer ^ kX, 0);
        }
        EXPECT_TRUE(wrapped);
        EXPECT_EQ(cp->faults().size(), 1u) << "nothing else stops the processor";
        TearDown();
    }
}

// A client stream may rewrite the ring's own registers before the processor
// stops on it: the base, size and mode cleared, the read index's write-back
// pointed at address 0 (which stops the processor at once), the read index
// moved out of the ring. The restart programs the ring and its write-backs
// again, so the submissions after it run and retire without help.
TEST_F(TwoQueueBoard, ARestartProgramsAgainTheRingAClientStreamRewrote) {
    using namespace platform::board::cp;
    struct Case {
        const char* name;
        std::vector<uint32_t> stream;
    };
    const Case cases[] = {
        {"write-back address", {kReadIndexAddress, 0}},
        {"ring base, size, mode and write-back address",
         {0x00010000u | kRingBase, 0, 0, kReadIndexAddress, 0, kRingMode, 0}},
        // A packet that runs past its buffer stops the processor before it
        // stores the ring's read index, so the client's value stays.
        {"read index outside the ring", {kReadIndex, 0x00100000, 0xC0001000u | 100u << 16, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        platform::DebugLogClear();
        ASSERT_NO_FATAL_FAILURE(bringUp(true, false));
        auto* cp = platform::board::CurrentCommandProcessor();
        rqm::RqmQueue* q0 = Pdev()->rqmQueues[0];
        QsRequest req{};
        req.size = sizeof req;
        req.context = context;
        req.bytes = 4096;
        ASSERT_EQ(Private(kQsAllocBuffer, words(req), &req, sizeof req) ^ kX, 0);
        std::memcpy(Ulong32ToPtr<uint32_t>(req.address), c.stream.data(), c.stream.size() * 4);
        QsRequest bad{};
        bad.size = sizeof bad;
        bad.context = context;
        bad.buffer = req.newBuffer;
        bad.bytes = static_cast<uint32_t>(c.stream.size() * 4);
        ASSERT_EQ(Private(kQsSubmitBuffer, words(bad), &bad, sizeof bad) ^ kX, 0);
        for (int i = 0; i < 2000 && cp->faults().empty(); ++i) {
            ASSERT_TRUE(cp->waitIdle());
            if (cp->faults().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_EQ(cp->faults().size(), 1u) << "the stream stops the processor";
        {
            Rescue rescue([&] {
                uint32_t end = rqm::LoadShared(q0->writeIndex);
                platform::board::CurrentBoard()->writeRegister(kReadIndex, end);
                rqm::StoreShared(&q0->control->readIndex, end);
                Reach(q0, rqm::RqmQsIssued(Pdev()->device) + 8);
            });
            EXPECT_EQ(static_cast<uint32_t>(Private(kQsFlushQueues, {}, nullptr, 0) ^ kX), 0x4000000u);
            EXPECT_FALSE(rescue.end()) << "the flush found the stop itself";
        }
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            QsRequest good{};
            ASSERT_EQ(submit(0, &good) ^ kX, 0);
            int answer = 0;
            {
                Rescue rescue([&] { Reach(q0, StampOf(good)); });
                answer = wait(kQsReqQueue0 | kQsReqWaitRetire, good);
                EXPECT_FALSE(rescue.end()) << "the submission retired on its own";
            }
            EXPECT_EQ(answer ^ kX, 0);
        }
        EXPECT_EQ(cp->faults().size(), 1u) << "nothing else stops the processor";
        EXPECT_EQ(platform::DebugLogText().find("stopped at read index"), platform::DebugLogText().rfind("stopped at read index"))
            << "one restart only: " << platform::DebugLogText();
        TearDown();
    }
}

// Restarting the second queue powers the chip up again, which clears the
// first queue's ring mode: the first queue, which never stopped, must keep
// running, so its next submissions retire without a stall of their own.
TEST_F(TwoQueueBoard, RestartingTheSecondQueueLeavesTheFirstRunning) {
    SetUp();
    platform::DebugLogClear();
    ASSERT_NO_FATAL_FAILURE(bringUp(true, false));
    auto* cp = platform::board::CurrentCommandProcessor();
    rqm::RqmQueue* q0 = Pdev()->rqmQueues[0];
    ASSERT_NO_FATAL_FAILURE(stopQueue1OnAPacket());
    ASSERT_EQ(cp->faults().size(), 1u) << "the packet stops the second processor";
    EXPECT_EQ(static_cast<uint32_t>(Private(kQsFlushQueues, {}, nullptr, 0) ^ kX), 0x4000000u);
    ASSERT_TRUE(platform::testing::DebugLogHas("queue 1 stopped at read index")) << platform::DebugLogText();
    platform::DebugLogClear();
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        QsRequest good{};
        ASSERT_EQ(submit(kQsReqQueue0, &good) ^ kX, 0);
        int answer = 0;
        {
            Rescue rescue([&] { Reach(q0, StampOf(good)); });
            answer = wait(kQsReqQueue0 | kQsReqWaitRetire, good);
            EXPECT_FALSE(rescue.end()) << "the submission retired on its own";
        }
        EXPECT_EQ(answer ^ kX, 0);
    }
    EXPECT_FALSE(platform::testing::DebugLogHas("stopped at read index")) << platform::DebugLogText();
    EXPECT_EQ(cp->faults().size(), 1u);
    TearDown();
}

}  // namespace
}  // namespace hlxq::testing
