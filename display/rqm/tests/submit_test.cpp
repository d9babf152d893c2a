// Submission of a client's indirect buffer on the default board (family 44,
// no window): the ring words, the timestamps that follow, the padding, the
// reply, and the waits on the submitted timestamp.
#include "display/rqm/submit.h"

#include "display/rqm/tests/queue_fixture.h"

namespace rqm {
namespace {

using testing::QueueServerTest;

// Each test calls prepare() first, since the context handle and buffer record it fills in go into
// the requests. Tests that compare ring words also hold the processor, so nothing is consumed or
// written back while they look.
class Submission : public QueueServerTest {
protected:
    // A context with one 4 KB buffer holding three register writes.
    void prepare() {
        context = createContext();
        ASSERT_NE(context, 0u);
        // The same record serves as request and reply: after alloc() it carries the slot number in
        // newBuffer and the card's address in gpuAddress, which the tests use later.
        buffer = request(context);
        ASSERT_EQ(alloc(buffer, 4096), 0x7FFFFFFF);
        auto* words = Ulong32ToPtr<uint32_t>(bufferCpu());
        // The upper half holds the register count minus one and the lower half the first register,
        // so 0x0001 and 0x0140 mean two values follow. Header and values make 3 words, the 12
        // bytes most tests submit.
        words[0] = 0x00010140;  // registers 0x140, 0x141
        words[1] = 0xAB;
        words[2] = 0xCD;
    }
    uint32_t bufferCpu() {
        RqmContext* ctx = Ulong32ToPtr<RqmContext>(context);
        return PtrToUlong32(ctx->slots[buffer.newBuffer].cpu);
    }
    // The reply overwrites the request in r, so the stamp is read from r afterwards and each
    // submission needs a freshly filled record.
    int32_t submit(QsRequest& r) { return escape(kQsSubmitBuffer, &r, 64, &r, 64); }
    uint32_t context = 0;
    QsRequest buffer{};
};

TEST_F(Submission, TwelveBytesRunOnceWithTimestampsAndPadding) {
    prepare();
    cp->hold();
    uint32_t start = writeIndex();
    uint64_t before = RqmQsIssued(device);
    // Fetched before the submission, because that releases the slot bufferCpu() looks in.
    auto* words = Ulong32ToPtr<uint32_t>(bufferCpu());
    QsRequest r = request(context);
    r.buffer = buffer.newBuffer;
    r.bytes = 12;
    ASSERT_EQ(submit(r), 0x7FFFFFFF);
    EXPECT_EQ(words[3], 0x80000000u);  // the odd count got a filler
    EXPECT_EQ(Ulong32ToPtr<RqmContext>(context)->slots[buffer.newBuffer].range, nullptr);  // released
    uint64_t issued = RqmQsIssued(device);
    EXPECT_EQ(issued, before + 1);
    EXPECT_EQ(r.stampLow, static_cast<uint32_t>(issued));
    EXPECT_EQ(r.stampHigh, static_cast<uint32_t>(issued >> 32));
    auto lo = static_cast<uint32_t>(issued), hi = static_cast<uint32_t>(issued >> 32);

    // The first reservation after the queue start's flush begins with the queue header.
    std::vector<uint32_t> expected(std::begin(kQueueHeader), std::end(kQueueHeader));
    // The buffer's packet counts words, not bytes: 12 bytes are 3 words, and the filler makes the
    // count 4.
    const std::vector<uint32_t> pass = {0x10F4, 0xFFFF, 0xC0011E00, 0, 0x1FFF1FFF, 0xD0B, 15,
                                        0x101CE, buffer.gpuAddress, 4, 0x1393, 0};
    expected.insert(expected.end(), pass.begin(), pass.end());
    while (expected.size() % 16) expected.push_back(0x80000000);
    // Pair B goes out first, as one three-word packet. Pair A follows as two indexed writes, index
    // 0 for the low half and index 1 for the high half. That makes 15 words, so one filler
    // completes the block of 16.
    const std::vector<uint32_t> stamps = {0x1057A, lo, hi, 0x1393, 3, 0x101DE, 0, lo, 0x1393, 0x13, 0x101DE, 1,
                                          hi, 0x1393, 0x10};
    expected.insert(expected.end(), stamps.begin(), stamps.end());
    while (expected.size() % 16) expected.push_back(0x80000000);
    // The pass's first five words are repeated once the stamps are out, then 11 fillers end the
    // block.
    const std::vector<uint32_t> clipOff = {0x10F4, 0xFFFF, 0xC0011E00, 0, 0x1FFF1FFF};
    expected.insert(expected.end(), clipOff.begin(), clipOff.end());
    while (expected.size() % 16) expected.push_back(0x80000000);

    EXPECT_EQ(ringWords(start, static_cast<uint32_t>(expected.size())), expected);
    EXPECT_EQ(writeIndex(), start + expected.size());
    EXPECT_EQ(board->readRegister(platform::board::cp::kWriteIndex), writeIndex());
}

TEST_F(Submission, DisableCpResyncWritesPairADirectlyInTheSameReservation) {
    prepare();
    device->caps |= kOptDisableCpResync;
    cp->hold();
    QsRequest r = request(context, 0x1);  // keep the buffer
    r.buffer = buffer.newBuffer;
    r.bytes = 12;
    uint32_t start = writeIndex();
    ASSERT_EQ(submit(r), 0x7FFFFFFF);
    // Queue header and pass: 32 dwords; then pair B and the 5-dword pair A padded to 16.
    auto words = ringWords(start + 32, 16);
    // Here pair A takes 5 words instead of the 12 of the indexed form. With pair B's 3 that makes
    // 8, and 8 fillers complete the block.
    const std::vector<uint32_t> expected = {0x1057A,  r.stampLow, r.stampHigh, 0xC0002600, 0,          0x10578,
                                            r.stampLow, r.stampHigh, 0x80000000, 0x80000000, 0x80000000, 0x80000000,
                                            0x80000000, 0x80000000, 0x80000000, 0x80000000};
    EXPECT_EQ(words, expected);
}

TEST_F(Submission, TheProcessorRunsTheBufferAndTheStampIsReached) {
    prepare();
    QsRequest r = request(context);
    r.buffer = buffer.newBuffer;
    r.bytes = 12;
    ASSERT_EQ(submit(r), 0x7FFFFFFF);
    // submit() returns without waiting for the buffer to run, so the registers can be checked only
    // once the processor is idle.
    ASSERT_TRUE(cp->waitIdle());
    EXPECT_TRUE(cp->faults().empty());
    EXPECT_EQ(board->readRegister(0x140), 0xABu);
    EXPECT_EQ(board->readRegister(0x141), 0xCDu);

    // The words are context, flags, then the stamp's low and high halves. Flag 0x10000 makes the
    // call wait; without it the call answers at once.
    uint32_t wait[4] = {context, 0x10000, r.stampLow, r.stampHigh};
    EXPECT_EQ(escape(kQsWaitTimestamp2, wait, 16, nullptr, 0), 0x7FFFFFFF);
    EXPECT_EQ(Stamp(q->writeBack->pairA), RqmQsIssued(device));
    // A target equal to the written-back value counts as reached.
    wait[1] = 0;
    EXPECT_EQ(escape(kQsWaitTimestamp1, wait, 16, nullptr, 0), 0x7FFFFFFF);
}

TEST_F(Submission, APollWhileTheProcessorIsHeldIsNotYetReached) {
    prepare();
    cp->hold();
    QsRequest r = request(context);
    r.buffer = buffer.newBuffer;
    r.bytes = 12;
    ASSERT_EQ(submit(r), 0x7FFFFFFF);
    uint32_t wait[4] = {context, 0, r.stampLow, r.stampHigh};
    EXPECT_EQ(escape(kQsWaitTimestamp2, wait, 16, nullptr, 0), 0x7FFEFFFF);
    cp->release();
    // release() only lets the processor go on, so a second poll could still come too early; this
    // call has to wait.
    wait[1] = 0x10000;
    EXPECT_EQ(escape(kQsWaitTimestamp2, wait, 16, nullptr, 0), 0x7FFFFFFF);
}

TEST_F(Submission, MultiTimestampWaitsAreRefusedWhenDisabled) {
    prepare();
    device->caps |= kOptDisableQSMultiTimestamp;
    // Stamp 0 would already count as reached, so a refusal can come only from the option.
    uint32_t wait[4] = {context, 0, 0, 0};
    EXPECT_EQ(escape(kQsWaitTimestamp2, wait, 16, nullptr, 0), 0x7FFFFFFB);
    EXPECT_EQ(escape(kQsWaitTimestamp1, wait, 16, nullptr, 0), 0x7FFFFFFB);
}

TEST_F(Submission, RefusedRequestsLeaveTheRingAlone) {
    prepare();
    cp->hold();
    uint32_t start = writeIndex();
    struct Case { const char* name; uint32_t flags, bytes, prologue, buffer, context; int32_t answer; };
    // With flag 0x8000 the request's gpuAddress carries the prologue length in bytes. The first
    // row fails because 16 exceeds the buffer's 8 bytes, the second because 4 fits into 16 but is
    // not a multiple of 8.
    const Case kCases[] = {
        {"prologue longer than the buffer", 0x8000, 8, 16, buffer.newBuffer, context, 0x7FFDFFFF},
        {"prologue not a multiple of 8", 0x8000, 16, 4, buffer.newBuffer, context, 0x7FFDFFFF},
        {"no context", 0, 12, 0, buffer.newBuffer, 0, 0x7FFFFF7F},
        {"unknown context", 0, 12, 0, buffer.newBuffer, context + 64, 0x7FFFFFFE},
        {"empty slot", 0, 12, 0, 7, context, 0x7FFFFFFE},
        {"slot beyond the table", 0, 12, 0, 50, context, 0x7FFFFFFE},
        {"more bytes than the buffer", 0, 8192, 0, buffer.newBuffer, context, 0x7FFFFFFE},
        {"queue 1 not running", 0x400, 12, 0, buffer.newBuffer, context, 0x7FFBFFFF},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        QsRequest r = request(c.context, c.flags);
        r.bytes = c.bytes;
        r.gpuAddress = c.prologue;
        r.buffer = c.buffer;
        EXPECT_EQ(submit(r), c.answer);
        EXPECT_EQ(writeIndex(), start);
    }
    // One byte short of the 64-byte record on input, while the reply size is right, so the input
    // length alone causes the refusal.
    QsRequest shortRecord = request(context);
    EXPECT_EQ(escape(kQsSubmitBuffer, &shortRecord, 63, &shortRecord, 64), 0x7FFFF7FF);
}

TEST_F(Submission, ThePrologueIsSkippedOnlyWhenTheSameContextSubmitsAgain) {
    prepare();
    cp->hold();
    uint32_t gpuWords[2] = {};
    for (int i = 0; i < 2; ++i) {
        // 0x8000 announces a prologue and 0x1 keeps the buffer, which the second round submits
        // again.
        QsRequest r = request(context, 0x8001);
        r.buffer = buffer.newBuffer;
        r.bytes = 16;
        r.gpuAddress = 8;
        uint32_t start = writeIndex();
        ASSERT_EQ(submit(r), 0x7FFFFFFF);
        auto words = ringWords(start, 32);
        // The packet is searched for rather than read at a fixed place, as what precedes it may
        // differ between the rounds. The bound keeps words[k + 2] inside the copy.
        for (uint32_t k = 0; k + 2 < words.size(); ++k)
            if (words[k] == 0x101CE) {
                gpuWords[i] = words[k + 1];
                EXPECT_EQ(words[k + 2], i == 0 ? 4u : 2u);
                break;
            }
    }
    EXPECT_EQ(gpuWords[0], buffer.gpuAddress);
    // The 8-byte prologue is 2 words, so the second round starts 8 bytes further on and runs 2 of
    // the 4 words.
    EXPECT_EQ(gpuWords[1], buffer.gpuAddress + 8);
}

}  // namespace
}  // namespace rqm
