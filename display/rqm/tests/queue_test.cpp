// The ring discipline with the command processor held: wrap padding by the
// dwords left, the reserved head after a wrap, the exact-end rule, the
// header after a cancelled reservation, and that no unread dword is ever
// overwritten.
#include "display/rqm/queue.h"

#include <thread>

#include "display/rqm/tests/queue_fixture.h"

namespace rqm {
namespace {

using testing::QueueServerTest;

class RingReserve : public QueueServerTest {};

uint32_t Nop(uint32_t dwords) { return ((dwords - 2) << 16) | 0xC0001000u; }

TEST_F(RingReserve, WrapPadsTheTailByTheDwordsLeft) {
    struct Case { uint32_t left; std::vector<uint32_t> tail; };
    const Case kCases[] = {
        {1, {0x80000000}},
        {2, {Nop(2)}},
        {17, {Nop(17)}},
        {0x4001, {Nop(0x4001)}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.left);
        uint32_t w = q->ringDwords - c.left;
        parkAt(w);
        ring()[w] = 0xDEAD;
        uint32_t* cursor = RqmQsReserve(q, c.left);  // a need beyond the end
        EXPECT_EQ(cursor, ring());
        EXPECT_EQ(ringWords(w, static_cast<uint32_t>(c.tail.size())), c.tail);
        EXPECT_EQ(writeIndex(), 0u);
        RqmQsCancel(q);
    }
}

TEST_F(RingReserve, ALongTailTakesRunsOfMaximalNops) {
    uint32_t left = 0x4001 + 0x3FFF + 5;  // more than one maximal NOP can span
    uint32_t w = q->ringDwords - left;
    parkAt(w);
    RqmQsReserve(q, left);
    // l = left - 2; g = (l - 0x4000) / 0x3FFF + 1 long NOPs, then one NOP for the rest.
    uint32_t l = left - 2;
    uint32_t g = (l - 0x4000) / 0x3FFF + 1;
    uint32_t at = w;
    for (uint32_t i = 0; i < g; ++i, at += 0x3FFF) EXPECT_EQ(ring()[at], 0xFFFD1000u) << i;
    uint32_t rest = l - g * 0x3FFF;
    EXPECT_EQ(ring()[at], (rest << 16) | 0xC0001000u);
    EXPECT_EQ(at + rest + 2, q->ringDwords);
    RqmQsCancel(q);
}

TEST_F(RingReserve, NothingIsWrittenWhenNoDwordIsLeft) {
    parkAt(q->ringDwords - 32);
    StoreShared(q->writeIndex, q->ringDwords);  // the write index sits on the end
    uint32_t last = ring()[q->ringDwords - 1];
    RqmQsWrap(q, 4);
    EXPECT_EQ(ring()[q->ringDwords - 1], last);
    EXPECT_EQ(writeIndex(), 0u);
}

TEST_F(RingReserve, TheReservedHeadIsSkippedAfterEveryWrap) {
    struct Case { uint32_t k; uint32_t first; };
    const Case kCases[] = {{1, 0x80000000u}, {2, Nop(2)}, {5, Nop(5)}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.k);
        q->control->reservedHead = c.k;
        parkAt(q->ringDwords - 8);
        uint32_t* cursor = RqmQsReserve(q, 4);
        EXPECT_EQ(ring()[0], c.first);
        EXPECT_EQ(cursor, ring() + c.k);
        EXPECT_EQ(writeIndex(), c.k);
        EXPECT_EQ(board->readRegister(platform::board::cp::kWriteIndex), c.k);
        RqmQsCancel(q);
    }
    q->control->reservedHead = 0;
}

TEST_F(RingReserve, ANeedThatReachesTheEndExactlyWraps) {
    // need = (n + 2 + 15) rounded down to 16: 32 for n = 30, 16 for n = 14.
    parkAt(q->ringDwords - 32);
    EXPECT_EQ(RqmQsReserve(q, 14), ring() + q->ringDwords - 32);
    RqmQsCancel(q);
    EXPECT_EQ(RqmQsReserve(q, 30), ring());
    EXPECT_EQ(ring()[q->ringDwords - 32], Nop(32));
    RqmQsCancel(q);
}

TEST_F(RingReserve, CommitPadsToSixteenAndPublishesTheWriteIndex) {
    parkAt(64);
    uint32_t* c = RqmQsReserve(q, 3);
    *c++ = 1;
    *c++ = 2;
    *c++ = 3;
    RqmQsCommit(nullptr, q, &c);
    EXPECT_EQ(writeIndex(), 80u);
    EXPECT_EQ(ringWords(67, 13), std::vector<uint32_t>(13, 0x80000000u));
    EXPECT_EQ(board->readRegister(platform::board::cp::kWriteIndex), 80u);
    // An aligned cursor gets no filler.
    c = RqmQsReserve(q, 16);
    for (int i = 0; i < 16; ++i) *c++ = 7;
    RqmQsCommit(nullptr, q, &c);
    EXPECT_EQ(writeIndex(), 96u);
}

TEST_F(RingReserve, ACancelledHeaderIsWrittenAgainByTheNextReservation) {
    parkAt(128);
    q->flags |= kQueueHeaderDue;
    uint32_t* c = RqmQsReserve(q, 2);
    EXPECT_EQ(c, ring() + 128 + kQueueHeaderDwords);
    RqmQsCancel(q);
    std::fill(ring() + 128, ring() + 144, 0u);
    c = RqmQsReserve(q, 2);
    EXPECT_EQ(c, ring() + 128 + kQueueHeaderDwords);
    EXPECT_EQ(ringWords(128, kQueueHeaderDwords), std::vector<uint32_t>(std::begin(kQueueHeader), std::end(kQueueHeader)));
    *c++ = 0x80000000;
    *c++ = 0x80000000;
    RqmQsCommit(nullptr, q, &c);
    // Once committed, the header is not due again.
    c = RqmQsReserve(q, 2);
    EXPECT_EQ(c, ring() + 144);
    RqmQsCancel(q);
}

TEST_F(RingReserve, NoUnreadDwordIsOverwrittenWhileTheProcessorIsHeld) {
    uint32_t start = q->ringDwords - 1000;  // the writer wraps on the way
    parkAt(start);
    constexpr uint32_t kPacket = 64;
    const uint32_t total = q->ringDwords / kPacket + 64;  // more than the ring holds
    std::atomic<uint32_t> written{0};
    std::thread writer([&] {
        for (uint32_t i = 0; i < total; ++i) {
            uint32_t* c = RqmQsReserve(q, kPacket);
            *c++ = Nop(kPacket);
            for (uint32_t k = 1; k < kPacket; ++k) *c++ = i;
            RqmQsCommit(nullptr, q, &c);
            written = i + 1;
        }
    });
    // Wait until the writer stops making progress: the ring is full.
    uint32_t seen = 0;
    for (int stable = 0; stable < 20;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        uint32_t now = written;
        stable = now == seen ? stable + 1 : 0;
        seen = now;
    }
    EXPECT_LT(seen, total);
    // Walk the unread dwords from R: every packet is whole and in order.
    uint32_t r = start, expectSeq = 0, packets = 0;
    uint32_t w = writeIndex();
    while (r != w) {
        uint32_t header = ring()[r];
        if (header == 0x80000000u) {
            r = (r + 1) % q->ringDwords;
            continue;
        }
        ASSERT_EQ(header >> 30, 3u) << "at " << r;
        uint32_t len = ((header >> 16) & 0x3FFF) + 2;
        if (len == kPacket) {
            for (uint32_t k = 1; k < kPacket; ++k) ASSERT_EQ(ring()[(r + k) % q->ringDwords], expectSeq) << r;
            ++expectSeq;
            ++packets;
        }
        r = (r + len) % q->ringDwords;
    }
    EXPECT_EQ(packets, seen);
    cp->release();
    writer.join();
    EXPECT_EQ(written.load(), total);
    EXPECT_TRUE(cp->waitIdle());
    EXPECT_TRUE(cp->faults().empty());
}

TEST_F(RingReserve, FlushWaitsForTheProcessorAndLeavesTheQueueIdle) {
    uint32_t* c = RqmQsReserve(q, 2);
    *c++ = 0x00000150;
    *c++ = 0x99;
    RqmQsCommit(nullptr, q, &c);
    EXPECT_FALSE(q->flags & kQueueIdle);
    RqmQsFlush(nullptr, q);
    EXPECT_TRUE(q->flags & kQueueIdle);
    EXPECT_EQ(board->readRegister(0x150), 0x99u);
    EXPECT_EQ(LoadShared(&q->control->readIndex), writeIndex());
    // The next reservation starts with the queue header.
    uint32_t w = writeIndex();
    c = RqmQsReserve(q, 0);
    EXPECT_EQ(ringWords(w, kQueueHeaderDwords), std::vector<uint32_t>(std::begin(kQueueHeader), std::end(kQueueHeader)));
    RqmQsCancel(q);
}

// A processor that stops with work left: the wait for idle gives up once
// the read index has stood still for its stall time, restarts the queue and
// answers false, whether it polls the read index or waits for a stamp.
TEST_F(RingReserve, AFlushOnAStoppedProcessorEndsAndRestartsTheQueue) {
    RqmDevice* d = QueueDevice(q);
    const uint32_t caps = d->caps;
    for (bool polling : {true, false}) {
        SCOPED_TRACE(polling ? "polling the read index" : "waiting for a stamp");
        d->caps = polling ? caps | kOptDisablePK3TSInterrupt : caps & ~kOptDisablePK3TSInterrupt;
        cp->hold();
        uint32_t* c = RqmQsReserve(q, 2);
        *c++ = 0x00000150;
        *c++ = 0x99;
        RqmQsCommit(nullptr, q, &c);
        EXPECT_FALSE(RqmQsWaitIdle(nullptr, q));
        EXPECT_TRUE(q->flags & kQueueIdle);
        cp->release();
        EXPECT_TRUE(cp->waitIdle());
    }
    d->caps = caps;
}

}  // namespace
}  // namespace rqm
