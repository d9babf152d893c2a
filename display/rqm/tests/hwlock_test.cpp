// The hardware lock word between the display driver and ring-writing
// clients: the uncontended path, following a client's write index, waiting
// for a holder and resynchronising after one that overstayed, taking over a
// word whose holder is gone, and the client's two lock functions.
#include "display/rqm/hwlock.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "display/rqm/submit.h"
#include "platform/core/debuglog.h"
#include "platform/testing/test_machine.h"
#include "display/rqm/tests/queue_fixture.h"

namespace rqm {
namespace {

using testing::QueueServerTest;

class HwLock : public QueueServerTest {
protected:
    uint32_t& word() { return *q->lockWord; }
    // A context whose lock event is registered; returns its owner id.
    uint32_t registeredClient(uint32_t* contextOut = nullptr) {
        uint32_t ctx = createContext();
        LockRegisterRequest r{};
        r.size = sizeof r;
        r.context = ctx;
        r.lockEvent = 0x44;
        EXPECT_EQ(escape(kQsClientAreasFn, &r, sizeof r, &r, sizeof r), 0x7FFFFFFF);
        if (contextOut) *contextOut = ctx;
        return r.lockId;
    }
    QsClipState grant(uint32_t ctx, uint32_t flags = 0) {
        QsClipState g{};
        g.size = sizeof g;
        g.context = ctx;
        g.flags = flags;
        answer = escape(kQsClipStateFn, &g, sizeof g, &g, sizeof g);
        return g;
    }
    int32_t answer = 0;
};

TEST_F(HwLock, UncontendedAcquisitionLeavesTheWordFreeForTheDriver) {
    EXPECT_EQ(word(), 1u);
    uint32_t* c = RqmQsReserve(q, 2);
    *c++ = 0x80000000;
    *c++ = 0x80000000;
    RqmQsCommit(nullptr, q, &c);
    EXPECT_EQ(word(), 1u);
    EXPECT_TRUE(lockWaits.empty());
}

TEST_F(HwLock, TheDriverFollowsTheWriteIndexAClientLeft) {
    cp->hold();
    uint32_t w = writeIndex();
    // Client 2 wrote 16 dwords, published them and released the word as its id.
    for (uint32_t i = 0; i < 16; ++i) ring()[w + i] = 0x80000000;
    StoreShared(q->writeIndex, w + 16);
    board->writeRegister(platform::board::cp::kWriteIndex, w + 16);
    word() = 2;
    uint32_t* c = RqmQsReserve(q, 2);
    EXPECT_EQ(c, ring() + w + 16);
    EXPECT_EQ(word(), 1u);
    EXPECT_TRUE(lockWaits.empty());
    RqmQsCancel(q);
}

TEST_F(HwLock, AHolderPastTheTimeOutIsWaitedForThenTheRingIsResynchronised) {
    uint32_t id = registeredClient();
    ASSERT_GE(id, 2u);
    RqmQsFlush(nullptr, q);
    cp->hold();
    SetStamp(q->writeBack->pairA, 100);
    SetStamp(q->writeBack->pairB, 105);
    word() = 0x80000000u | id;
    int calls = 0;
    onLockWait = [&](const LockWait&) -> uint32_t {
        if (++calls == 1) return 1;   // timed out: the holder is still in
        StoreShared(q->lockWord, id);  // the client lets go, keeping its id
        return 0;
    };
    uint32_t r = LoadShared(&q->control->readIndex);
    RqmQsAcquireLock(q);
    ASSERT_EQ(lockWaits.size(), 2u);
    EXPECT_EQ(lockWaits[0].wordSeen, 0xC0000000u | id);  // the waiter asked to be signalled
    EXPECT_EQ(lockWaits[0].timeout, 4000u);
    EXPECT_NE(lockWaits[0].event, 0u);
    EXPECT_EQ(word(), 1u);
    // Queue header, then the clip-off pair, each padded, from the read index.
    std::vector<uint32_t> expected(std::begin(kQueueHeader), std::end(kQueueHeader));
    expected.resize(16, 0x80000000u);
    expected.push_back(device->params[kClipHeader]);
    expected.push_back(device->params[kClipOff]);
    expected.resize(32, 0x80000000u);
    EXPECT_EQ(ringWords(r, 32), expected);
    for (const uint32_t* pair : {device->sharedControl->issued, q->control->lastPairA, q->control->lastPairB,
                                 q->writeBack->pairA, q->writeBack->pairB})
        EXPECT_EQ(Stamp(pair), 105u);
}

TEST_F(HwLock, AWordHeldByAGoneOwnerIsTakenOver) {
    uint32_t ctx = 0;
    uint32_t id = registeredClient(&ctx);
    word() = 0x80000000u | id;
    ASSERT_EQ(escape(kQsDestroyContext, &ctx, 4, nullptr, 0), 0x7FFFFFFF);
    RqmQsAcquireLock(q);
    EXPECT_EQ(word(), 1u);
    EXPECT_TRUE(lockWaits.empty());
    // Unknown owner ids are no better.
    word() = 0x80000000u | 0x1234;
    RqmQsAcquireLock(q);
    EXPECT_EQ(word(), 1u);
}

// A client that ended holding the word left a packet the processor is still
// inside of: its read index has reached the register but not yet memory.
// The resynchronisation waits for the processor before it restarts the ring
// at the written-back read index, so the processor runs the queue header and
// the timestamps written after it.
TEST_F(HwLock, ResynchronisationWaitsForThePacketInProgress) {
    RqmQsFlush(nullptr, q);
    ASSERT_TRUE(cp->waitIdle());
    cp->clearLog();
    const uint32_t w = writeIndex();
    ring()[w] = 0x80000000u;
    StoreShared(q->writeIndex, w + 1);
    word() = 0x80000000u | 0x1234;  // an owner that no longer exists
    cp->pauseInFetch();
    board->writeRegister(platform::board::cp::kWriteIndex, w + 1);
    ASSERT_TRUE(cp->pausedInFetch());
    std::atomic<bool> resumed{false};
    std::thread processor([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        resumed = true;
        cp->resumeFetch();
    });
    RqmQsAcquireLock(q);
    const bool waited = resumed.load();
    processor.join();
    EXPECT_TRUE(waited) << "the ring was taken over with the processor inside a packet";
    EXPECT_EQ(word(), 1u);
    EXPECT_EQ(LoadShared(&q->control->readIndex), w + 1);
    EXPECT_EQ(ringWords(w + 1, kQueueHeaderDwords),
              std::vector<uint32_t>(std::begin(kQueueHeader), std::end(kQueueHeader)));
    // What the driver commits next runs from the header on: the processor
    // decodes the header's first packet where the dead client's packet ended.
    uint32_t* c = RqmQsReserve(q, 2);
    *c++ = 0x80000000u;
    *c++ = 0x80000000u;
    RqmQsCommit(nullptr, q, &c);
    ASSERT_TRUE(cp->waitIdle());
    std::vector<platform::board::CpPacket> run = cp->packets();
    ASSERT_GE(run.size(), 2u);
    EXPECT_EQ(run[0].offset, w) << "the dead client's packet";
    EXPECT_EQ(run[1].offset, w + 1);
    EXPECT_EQ(run[1].header, kQueueHeader[0]);
    EXPECT_EQ(board->readRegister(platform::board::cp::kReadIndex), writeIndex()) << "the ring is read to its end";
    EXPECT_TRUE(cp->faults().empty());
}

// A processor that never goes idle (here held with dwords unread, as one
// stopped on a fault stays busy) does not hang the resynchronisation: the
// wait gives up after the stall time with one line naming it, and the ring
// is taken over all the same.
TEST_F(HwLock, ResynchronisationGivesUpOnAProcessorThatNeverIdles) {
    RqmQsFlush(nullptr, q);
    ASSERT_TRUE(cp->waitIdle());
    cp->hold();
    const uint32_t w = writeIndex();
    ring()[w] = 0x80000000u;
    StoreShared(q->writeIndex, w + 1);
    board->writeRegister(platform::board::cp::kWriteIndex, w + 1);
    word() = 0x80000000u | 0x1234;  // an owner that no longer exists
    platform::DebugLogClear();
    const auto started = std::chrono::steady_clock::now();
    RqmQsAcquireLock(q);
    const auto took = std::chrono::steady_clock::now() - started;
    cp->release();
    EXPECT_EQ(word(), 1u);
    EXPECT_GE(took, std::chrono::seconds(4));
    EXPECT_LT(took, std::chrono::seconds(30));
    EXPECT_TRUE(platform::testing::DebugLogHas("ring resynchronisation: fetcher busy")) << platform::DebugLogText();
}

TEST_F(HwLock, RegistrationAnswersTheSharedAreasOnce) {
    uint32_t ctx = createContext();
    LockRegisterRequest r{};
    r.size = sizeof r;
    r.context = ctx;
    r.lockEvent = 0x44;
    ASSERT_EQ(escape(kQsClientAreasFn, &r, sizeof r, &r, sizeof r), 0x7FFFFFFF);
    EXPECT_EQ(r.size, sizeof r);
    EXPECT_EQ(r.lockEvent, 0x44u);
    EXPECT_NE(r.sharedControl, 0u);
    EXPECT_NE(r.completedStamps, 0u);
    EXPECT_EQ(r.queueState, 0x7F000000u);
    EXPECT_NE(r.ringBase, 0u);
    EXPECT_EQ(r.lockId, 2u);
    EXPECT_EQ(escape(kQsClientAreasFn, &r, sizeof r, &r, sizeof r), 0x7FFFFFFE);  // already registered

    struct Case { const char* name; uint32_t size, context, event; int32_t answer; };
    const Case kCases[] = {
        {"wrong size word", 2095, ctx, 0x44, 0x7FFFF7FF},
        {"no event", sizeof r, ctx, 0, 0x7FFFEFFF},
        {"no context", sizeof r, 0, 0x44, 0x7FFFFF7F},
        {"not an event", sizeof r, createContext(), 0xBAD, 0x7FFFFFFE},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        LockRegisterRequest bad{};
        bad.size = c.size;
        bad.context = c.context;
        bad.lockEvent = c.event;
        EXPECT_EQ(escape(kQsClientAreasFn, &bad, sizeof bad, &bad, sizeof bad), c.answer);
    }
}

TEST_F(HwLock, AGrantWithoutAWindowHandsTheWordToTheClient) {
    uint32_t ctx = 0;
    uint32_t id = registeredClient(&ctx);
    QsClipState g = grant(ctx);
    ASSERT_EQ(answer, 0x7FFFFFFF);
    EXPECT_EQ(g.clipCountA, -1);
    EXPECT_EQ(g.clipCountB, -1);
    EXPECT_EQ(g.ringSize, q->ringDwords);
    EXPECT_EQ(g.ringAlignMask, 15u);
    EXPECT_EQ(word(), 0x80000000u | id);
    // The client releases; the driver takes it back on its next reservation.
    StoreShared(q->lockWord, id);
    RqmQsAcquireLock(q);
    EXPECT_EQ(word(), 1u);

    grant(ctx, 0x40);
    EXPECT_EQ(answer, 0x7FFFFFFB);
    uint32_t unregistered = createContext();
    grant(unregistered);
    EXPECT_EQ(answer, 0x7FFFFFFB);
}

}  // namespace
}  // namespace rqm
