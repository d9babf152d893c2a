// The vertex ring's DMA buffer as the kernel service sees it: the allocate
// and free requests, the host-memory stand-in when the service refuses, the
// bounded wait while it answers busy, and the ring reservation that grows
// the buffer through a flush.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "opengl/hw/dma_buffer.h"
#include "opengl/shell/command_buffer.h"
#include "opengl/shell/tests/context_fixture.h"
#include "opengl/tests/recording_backend.h"

namespace {

// Request word k of a recorded 0x7306 escape (after the 16-byte header).
uint32_t Word(const hlxtest::EscapeCall& call, size_t k) { return call.word(4 + k); }

// Runs the ring's acquire, retire, release and reserve calls against a fake service that records
// the escapes it receives. A test makes a call, then compares the words of the recorded requests
// and the DmaBufferRecord left in the context. Start builds that context, so dma() and
// WriteCommand need it first; fake() can be set up earlier.
class VertexRing : public hlxtest::ContextTest {
protected:
    void TearDown() override {
        // The wait is a global, so the 30 ms one test sets would otherwise stay in force for tests
        // run later in the same process.
        hwDmaRetryMs = kHwDmaRetryMs;
        ContextTest::TearDown();
    }
    // Built with the recording back end; the first make-current acquires.
    bool Start() {
        if (!Build()) return false;
        context()->options.hwVertexPathEnabled = 1;
        hlxtest::InstallRecordingBackend(context());
        return MakeCurrent();
    }
    std::vector<hlxtest::EscapeCall> Calls(uint32_t function) {
        std::vector<hlxtest::EscapeCall> out;
        for (const hlxtest::EscapeCall& call : fake().calls())
            if (call.code == 0x7306 && call.header().function == function) out.push_back(call);
        return out;
    }
    // The vertex ring's allocations (command blocks use the same function
    // without a placement flag).
    std::vector<hlxtest::EscapeCall> RingAllocs() {
        std::vector<hlxtest::EscapeCall> out;
        for (const hlxtest::EscapeCall& call : Calls(kQsAllocBuffer))
            if (Word(call, 1) & (kHwDmaPlaceAlternate | kHwDmaPlaceDefault)) out.push_back(call);
        return out;
    }
    DmaBufferRecord& dma() { return context()->dma; }
    // Something for the flush to submit, as a draw in progress leaves it.
    void WriteCommand() { *context()->cb.cursor++ = 0; }
};

}  // namespace

TEST_F(VertexRing, TheFirstAcquireAsksTheDefaultPlacementAndTheStartSize) {
    ASSERT_TRUE(Start());
    const auto allocs = RingAllocs();
    ASSERT_FALSE(allocs.empty());
    const hlxtest::EscapeCall& last = allocs.back();
    EXPECT_EQ(Word(last, 1), 0x4000u);
    EXPECT_EQ(Word(last, 5), 16384u);
    EXPECT_EQ(dma().fromKernel, 1u);
    EXPECT_EQ(dma().size, 16384u);
    EXPECT_EQ(dma().cursor, dma().start);
    // The record's pointers step in 32-bit words: 4096 words of 4 bytes are the 16384 bytes asked
    // for.
    EXPECT_EQ(dma().end, dma().start + 4096);
    EXPECT_NE(dma().gpuAddress, kHwLocalDmaAddress);

    context()->device.largeDmaBuffers = 1;
    // Giving the ring back first makes the acquire send a new request, which then sees the flag:
    // 0x4000 with 0x10000 added is 0x14000.
    hwRetireDmaBuffer(context());
    hwAcquireDmaBuffer(context());
    EXPECT_EQ(Word(RingAllocs().back(), 1), 0x14000u) << "with the large-buffer flag";
}

// The alternate memory kind is tried first only when the drawable allows it
// (first flag set, and not the second set with the third clear).
TEST_F(VertexRing, TheDrawableDecidesWhetherTheAlternatePlacementIsTriedFirst) {
    struct Row {
        uint8_t flags[3];
        std::vector<uint32_t> placements;
    };
    const Row rows[] = {
        {{0, 0, 0}, {0x4000}},
        {{1, 0, 0}, {0x2000}},
        {{1, 1, 0}, {0x4000}},
        {{1, 1, 1}, {0x2000}},
    };
    ASSERT_TRUE(Start());
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << int{r.flags[0]} << int{r.flags[1]} << int{r.flags[2]});
        std::copy(r.flags, r.flags + 3, context()->drawable->dmaPlacement);
        hwRetireDmaBuffer(context());
        // Requests from here on belong to this row's acquire. Comparing the whole list, and not
        // just its last entry, also shows that no second try follows a granted first one.
        const size_t before = RingAllocs().size();
        hwAcquireDmaBuffer(context());
        std::vector<uint32_t> placements;
        for (size_t i = before; i < RingAllocs().size(); ++i) placements.push_back(Word(RingAllocs()[i], 1));
        EXPECT_EQ(placements, r.placements);
        EXPECT_EQ(dma().fromKernel, 1u);
    }
    // The third flag is still 1 from the last row, but with the second clear it has no say: the
    // alternate kind, 0x2000, goes first.
    context()->drawable->dmaPlacement[0] = 1;
    context()->drawable->dmaPlacement[1] = 0;
    hwRetireDmaBuffer(context());
    const size_t before = RingAllocs().size();
    fake().answerNext(kQsAllocBuffer, {kQsUnavailable});
    hwAcquireDmaBuffer(context());
    ASSERT_EQ(RingAllocs().size(), before + 2) << "a refused first try falls back to the default placement";
    EXPECT_EQ(Word(RingAllocs().back(), 1), 0x4000u);
    EXPECT_EQ(dma().fromKernel, 1u);
}

TEST_F(VertexRing, AReservationTooLargeForTheRingGrowsItThroughAFlush) {
    ASSERT_TRUE(Start());
    WriteCommand();
    const size_t submits = Calls(kQsSubmitBuffer).size();
    // The last argument counts 4-byte words: 5000 of them are 20000 bytes, more than the 16384 the
    // ring has. Two steps of 16384 make 32768, or 0x8000.
    const uint32_t address = hwReserveRingSpace(context(), 10, 5000);
    EXPECT_EQ(dma().requestedSize, 0x8000u) << "20,000 bytes rounded up to 16 KB steps";
    EXPECT_EQ(Calls(kQsSubmitBuffer).size(), submits + 1) << "one flush";
    EXPECT_EQ(Word(RingAllocs().back(), 5), 0x8000u);
    EXPECT_EQ(address, dma().gpuAddress) << "the renewed ring, from its start";

    WriteCommand();
    // 70000 words are 280000 bytes against a limit of 262144. The call answers 0 for failure, yet
    // the wanted size is left at the limit, 0x40000.
    EXPECT_EQ(hwReserveRingSpace(context(), 10, 70000), 0u) << "past the 256 KB limit";
    EXPECT_EQ(dma().requestedSize, 0x40000u);

    const size_t flushes = Calls(kQsSubmitBuffer).size();
    EXPECT_EQ(hwReserveRingSpace(context(), 10, 100), dma().gpuAddress) << "room: no flush";
    EXPECT_EQ(Calls(kQsSubmitBuffer).size(), flushes);
}

TEST_F(VertexRing, EveryReservationStartsOnA64ByteBoundary) {
    ASSERT_TRUE(Start());
    ASSERT_EQ(reinterpret_cast<uintptr_t>(dma().start) & 63, 0u);
    // A filler other than zero, so that the padding words read back as 0 only if the reservation
    // wrote them.
    for (uint32_t i = 0; i < 16; ++i) dma().start[i] = 0xDEADBEEF;
    dma().cursor = dma().start + 9;  // an address ending in 0x24
    // Byte 36 rounds up to 64, which is word 16. The cursor stops there and not at word 20: a
    // reservation pads, but does not advance over the 4 words it reserves.
    EXPECT_EQ(hwReserveRingSpace(context(), 1, 4), dma().gpuAddress + 64);
    EXPECT_EQ(dma().cursor, dma().start + 16) << "7 words of padding";
    for (uint32_t i = 9; i < 16; ++i) EXPECT_EQ(dma().start[i], 0u) << "word " << i;
    EXPECT_EQ(dma().start[8], 0xDEADBEEFu);
}

TEST_F(VertexRing, ARefusingServiceGivesAHostBlockFreedLocally) {
    // Has to precede Start, whose make-current sends the first ring request. The refusal stands
    // for later requests too, so the second acquire below also ends in host memory.
    fake().setStatus(kQsAllocBuffer, kQsUnavailable);
    ASSERT_TRUE(Start());
    EXPECT_EQ(dma().fromKernel, 0u);
    EXPECT_EQ(dma().gpuAddress, kHwLocalDmaAddress);
    ASSERT_NE(dma().start, nullptr);
    // Host memory need not start on a 64-byte boundary: the first
    // reservation pads up to one.
    const uint32_t address = hwReserveRingSpace(context(), 1, 16);
    // The cursor's word offset times 4 is the byte offset from the local base address. A block
    // starting at an address ending in 0x10, for example, would need 48 bytes, or 12 words, of
    // padding.
    EXPECT_EQ(address, kHwLocalDmaAddress + 4 * static_cast<uint32_t>(dma().cursor - dma().start));
    EXPECT_LT(address - kHwLocalDmaAddress, 64u);
    const size_t frees = Calls(kQsFreeBuffer).size();
    hwRetireDmaBuffer(context());
    EXPECT_EQ(dma().fromKernel, 1u);
    hwAcquireDmaBuffer(context());
    hwReleaseDmaBuffer(context());
    EXPECT_EQ(Calls(kQsFreeBuffer).size(), frees) << "a local block never goes to the service";
}

TEST_F(VertexRing, ReleaseCodesCarryTheHandleTheSizeAndTheLastSubmission) {
    ASSERT_TRUE(Start());
    struct Row {
        const char* name;
        uint8_t retireFlag;
        void (*giveBack)(GLContext*);
        uint32_t code;
        bool stamps;
    };
    // 520 is 8 plus 512: the device's retire flag adds one bit to the code of a plain retire.
    const Row rows[] = {
        {"unused", 0, &hwReleaseDmaBuffer, 0, false},
        {"retired", 0, &hwRetireDmaBuffer, 8, true},
        {"retired with the flag", 1, &hwRetireDmaBuffer, 520, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        hwAcquireDmaBuffer(context());
        context()->device.dmaRetireFlag = r.retireFlag;
        context()->cb.lastSubmitStampLow = 0x1234;
        context()->cb.lastSubmitStampHigh = 0x5;
        const uint32_t handle = dma().handle, size = dma().size;
        r.giveBack(context());
        const hlxtest::EscapeCall free = Calls(kQsFreeBuffer).back();
        EXPECT_EQ(Word(free, 1), r.code);
        EXPECT_EQ(Word(free, 3), handle);
        EXPECT_EQ(Word(free, 5), size);
        EXPECT_EQ(Word(free, 6), r.stamps ? 0x1234u : 0u);
        EXPECT_EQ(Word(free, 7), r.stamps ? 0x5u : 0u);
    }
}

// Busy answers are asked again for a bounded time; then host memory.
TEST_F(VertexRing, ABusyServiceIsAskedAgainForABoundedTime) {
    ASSERT_TRUE(Start());
    hwRetireDmaBuffer(context());
    const size_t before = RingAllocs().size();
    // Three busy answers are queued, so the fourth request is the first to be granted: four new
    // requests for a single acquire.
    fake().answerNext(kQsAllocBuffer, {256, 256, 256});
    hwAcquireDmaBuffer(context());
    EXPECT_EQ(dma().fromKernel, 1u) << "the fourth answer granted it";
    EXPECT_NE(dma().gpuAddress, kHwLocalDmaAddress);
    EXPECT_EQ(RingAllocs().size(), before + 4);

    // With a standing busy answer the acquire runs through its whole wait before it turns to host
    // memory, so this value bounds the test's time.
    hwDmaRetryMs = 30;
    fake().setStatus(kQsAllocBuffer, 256);
    hwRetireDmaBuffer(context());
    hwAcquireDmaBuffer(context());
    EXPECT_EQ(dma().gpuAddress, kHwLocalDmaAddress);
    EXPECT_NE(dma().start, nullptr);
}
