// Timestamps on the board: a wait with an event arms the software interrupt
// and disarms it once the stamp is reached; the interrupt packets follow the
// emitted pairs; read-back from the scratch registers when write-back is
// off; and the wait-settings function.
#include "display/rqm/timestamps.h"

#include <thread>

#include "display/rqm/tests/queue_fixture.h"

namespace rqm {
namespace {

using testing::QueueServerTest;

class Timestamps : public QueueServerTest {};

constexpr uint32_t kSoftwareInterrupt = 1u << 30;

TEST_F(Timestamps, AnEventWaitArmsTheInterruptUntilTheStampIsReached) {
    cp->hold();
    RqmQsNextTimestamp(q);
    uint64_t stamp = 0;
    RqmQsEmitTimestamps(nullptr, q, nullptr, kTsPairA, &stamp);
    ASSERT_EQ(stamp, RqmQsIssued(device));

    RqmWaitParams params{0x99, 0, 0, 0, 2};  // an event, no spinning, two slices
    uint32_t answer = 0xFFFFFFFF;
    std::thread waiter([&] {
        // A caller told "timed out" asks again; how long one wait may last
        // is not what this checks.
        do {
            answer = RqmQsPollTimestamp(nullptr, this, q, &params, kTsPairA | kTsWait, static_cast<uint32_t>(stamp),
                                        static_cast<uint32_t>(stamp >> 32));
        } while (answer == kQsWaitTimedOut);
    });
    // Nothing can complete while the processor is held, so the waiter sleeps
    // on the event; it armed the interrupt first.
    interruptEvent.untilWaits(1);
    cp->release();
    waiter.join();
    EXPECT_EQ(answer, kQsReached);
    EXPECT_EQ(interruptEvent.armedWaits(), interruptEvent.waits());
    EXPECT_FALSE(board->readRegister(16) & kSoftwareInterrupt);  // disarmed
    // The processor ran the interrupt packet and raised the software-interrupt status.
    ASSERT_TRUE(cp->waitIdle());
    EXPECT_TRUE(board->readRegister(platform::board::reg::kInterruptStatus) & kSoftwareInterrupt ||
                interrupts.load() > 0);
    bool sawPacket = false;
    for (const auto& p : cp->packets()) sawPacket = sawPacket || (p.header == 0x81E0 && p.words == std::vector<uint32_t>{1});
    EXPECT_TRUE(sawPacket);
}

// A stamp within the near threshold that never comes back: the waiter only
// pauses, yet the wait still ends with "timed out" instead of spinning on.
TEST_F(Timestamps, AWaitNearAStampThatNeverComesBackStillTimesOut) {
    cp->hold();
    RqmQsNextTimestamp(q);
    uint64_t stamp = 0;
    RqmQsEmitTimestamps(nullptr, q, nullptr, kTsPairA, &stamp);
    RqmWaitParams params{0x99, 0, 0, 0xFFFFFFFF, 2};  // an event; every distance counts as near
    EXPECT_EQ(RqmQsPollTimestamp(nullptr, this, q, &params, kTsPairA | kTsWait, static_cast<uint32_t>(stamp),
                                 static_cast<uint32_t>(stamp >> 32)),
              kQsWaitTimedOut);
    EXPECT_EQ(interruptEvent.waits(), 0u);  // near: it never slept on the event
    cp->release();
}

// Without an event the waiter spins, and reads the clock only now and then:
// a stamp that never comes back still ends the wait with "timed out".
TEST_F(Timestamps, ASpinningWaitForAStampThatNeverComesBackTimesOut) {
    cp->hold();
    RqmQsNextTimestamp(q);
    uint64_t stamp = 0;
    RqmQsEmitTimestamps(nullptr, q, nullptr, kTsPairA, &stamp);
    RqmWaitParams params{0, 0, 0, 0, 8};  // no event: spin
    EXPECT_EQ(RqmQsPollTimestamp(nullptr, this, q, &params, kTsPairA | kTsWait, static_cast<uint32_t>(stamp),
                                 static_cast<uint32_t>(stamp >> 32)),
              kQsWaitTimedOut);
    EXPECT_EQ(interruptEvent.waits(), 0u);
    cp->release();
}

TEST_F(Timestamps, EmissionWithAnInterruptRequestAddsThePacketAfterEachPair) {
    cp->hold();
    uint32_t start = writeIndex();
    uint32_t event = 0x99;
    RqmQsNextTimestamp(q);
    RqmQsEmitTimestamps(nullptr, q, &event, kTsPairA | kTsPairB, nullptr);
    uint64_t t = RqmQsIssued(device);
    auto lo = static_cast<uint32_t>(t), hi = static_cast<uint32_t>(t >> 32);
    std::vector<uint32_t> expected = {0x1057A, lo, hi, 0x81E0, 1, 0x1393, 3, 0x101DE, 0, lo, 0x1393, 0x13,
                                      0x101DE, 1,      hi, 0x1393, 0x10, 0x81E0, 1};
    expected.resize(32, 0x80000000u);
    EXPECT_EQ(ringWords(start, 32), expected);
    EXPECT_EQ(Stamp(q->control->lastPairA), t);
    EXPECT_EQ(Stamp(q->control->lastPairB), t);
}

TEST_F(Timestamps, WithoutWriteBackTheValuesAreReadFromTheScratchRegisters) {
    uint32_t ctx = createContext();
    RqmQsFlush(nullptr, q);
    device->caps |= kOptDisableTimeStampWriteBack;
    board->writeRegister(0x578, 0x1234);
    board->writeRegister(0x579, 0);
    SetStamp(q->writeBack->pairA, 0);
    uint32_t in[2] = {ctx, 0x3};
    uint32_t out[4] = {};
    ASSERT_EQ(escape(kQsQueryTimestamps, in, 8, out, 16), 0x7FFFFFFF);
    EXPECT_EQ(out[2], 0u);  // not written back by the chip
    EXPECT_EQ(Stamp(q->writeBack->pairA), 0x1234u);
}

TEST_F(Timestamps, WaitSettingsReportAndChangeTheContextParameters) {
    uint32_t ctx = createContext();
    RqmQsFlush(nullptr, q);
    uint32_t set[10] = {40, ctx, 0x2, 0, 0, 1 /* no event */, 7, 2, 5, device->waitTemplate.boost};
    ASSERT_EQ(escape(kQsWaitSettings, set, 40, nullptr, 0), 0x7FFFFFFF);
    uint32_t query[10] = {40, ctx, 0, 64, 0x3, 0, 0, 0, 0, 0};
    uint32_t reply[16] = {};
    ASSERT_EQ(escape(kQsWaitSettings, query, 40, reply, 64), 0x7FFFFFFF);
    uint64_t issued = RqmQsIssued(device);
    EXPECT_EQ(reply[0], 64u);
    EXPECT_EQ(reply[2], static_cast<uint32_t>(issued));
    EXPECT_EQ(reply[4], static_cast<uint32_t>(issued) - q->writeBack->pairA[0]);
    EXPECT_EQ(reply[6], 1u);  // no event
    EXPECT_EQ(reply[7], 7u);  // spin count
    EXPECT_EQ(reply[8], 2u);  // slices - 1
    EXPECT_EQ(reply[9], 5u);  // near threshold
    // A reply without room for its 64 bytes, and an unknown set mask, are refused.
    EXPECT_EQ(escape(kQsWaitSettings, query, 40, reply, 32), 0x7FFFEFFF);
    uint32_t badSet[10] = {40, ctx, 0x4, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(escape(kQsWaitSettings, badSet, 40, nullptr, 0), 0x7FFFEFFF);
}

// The caller's own pair flag adds to the one the wait function implies: a
// wait on either pair that also names pair A is not reached by pair B alone.
TEST_F(Timestamps, ACallersPairFlagAddsToTheWaitsOwn) {
    uint32_t ctx = createContext();
    RqmQsFlush(nullptr, q);
    ASSERT_TRUE(cp->waitIdle());
    cp->hold();
    uint64_t base = Stamp(q->writeBack->pairA);
    SetStamp(q->writeBack->pairB, base + 5);
    auto lo = static_cast<uint32_t>(base + 5), hi = static_cast<uint32_t>((base + 5) >> 32);
    uint32_t eitherPair[4] = {ctx, 0, lo, hi};
    EXPECT_EQ(escape(kQsWaitTimestamp2, eitherPair, 16, nullptr, 0), 0x7FFFFFFF) << "pair B reached";
    uint32_t alsoPairA[4] = {ctx, 0x1000, lo, hi};
    EXPECT_EQ(escape(kQsWaitTimestamp2, alsoPairA, 16, nullptr, 0), 0x7FFEFFFF) << "pair A still behind";
    uint32_t pairAOnly[4] = {ctx, 0x800, lo, hi};
    EXPECT_EQ(escape(kQsWaitTimestamp1, pairAOnly, 16, nullptr, 0), 0x7FFEFFFF);
    cp->release();
}

TEST(StampOrder, HighWordIsSignedLowWordUnsigned) {
    struct Row { uint64_t value, target; bool reached; };
    constexpr Row kRows[] = {
        {5, 5, true},
        {4, 5, false},
        {0x1'00000000, 0xFFFFFFFF, true},
        {0xFFFFFFFF, 0x1'00000000, false},
        {0x7FFFFFFF'FFFFFFFF, 0x7FFFFFFF'00000000, true},
        {0x80000000'00000000, 1, false},  // a negative high word is behind
    };
    for (const Row& r : kRows) EXPECT_EQ(StampReached(r.value, r.target), r.reached) << std::hex << r.value;
}

}  // namespace
}  // namespace rqm
