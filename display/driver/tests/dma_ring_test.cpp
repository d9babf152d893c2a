// The DMA command ring on the board's third fetcher: the start's register
// sequence, the room each array takes, the sequence numbers the chip writes
// back, the service's refusals and the bounded ring size.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "display/driver/hal_image.h"
#include "display/driver/tests/driver_fixture.h"
#include "display/rqm/contexts.h"
#include "display/rqm/dma_ring.h"
#include "display/rqm/pool.h"
#include "include/hal_image.h"

namespace hlxq::testing {
namespace {

namespace board = platform::board;

class DmaRingTest : public DisplayDriverTest {
protected:
    void SetUp() override {
        DisplayDriverTest::SetUp();
        BringUp();
    }
    uint32_t Service(uint32_t kind, void* request) {
        return rqm::RqmDmaService(Pdev()->adapter, Pdev()->rqmClient, kind, request);
    }
    rqm::RqmDmaRing* Ring() { return rqm::DmaRing(rqm::Device(Pdev()->adapter)); }
    // The first use places and starts the ring; a wait for 0 then answers at once.
    void StartRing() {
        hal::DmaWaitRequest wait{};
        wait.size = sizeof(wait);
        wait.nonZero = 1;
        ASSERT_EQ(Service(2, &wait), 0u);
        ASSERT_NE(Ring(), nullptr);
    }
    // The image bound by its escape, for its queue interface.
    int Bind() {
        Pdev()->ulFamily = 44;
        return Direct(kEscBindImage, nullptr, 0, nullptr, 0);
    }
    uint32_t Idle() {
        hal::DmaWaitRequest idle{};
        return Service(1, &idle);
    }
    void TearDown() override {
        for (void* p : arrays_) EngFreeMem(p);
        DisplayDriverTest::TearDown();
    }
    // A request for one command array, copied where the image keeps its
    // arrays (engine memory, below 4 GiB).
    hal::DmaRequest Request(const std::vector<uint32_t>& commands) {
        auto bytes = static_cast<uint32_t>(commands.size() * 4);
        void* copy = EngAllocMem(0, bytes, 0x1234);
        std::memcpy(copy, commands.data(), bytes);
        arrays_.push_back(copy);
        hal::DmaRequest r{};
        r.size = sizeof(r);
        r.commandBytes[0] = bytes;
        r.commands[0] = PtrToUlong32(copy);
        return r;
    }
    std::vector<void*> arrays_;
};

// The start programs base, sequence words, control (with and without bit 31),
// read and write index and the enable, in that order.
TEST_F(DmaRingTest, StartSequence) {
    board::CurrentBoard()->clearLog();
    StartRing();
    rqm::RqmDmaRing* r = Ring();
    EXPECT_EQ(r->size, 0x4000u);
    EXPECT_EQ(r->sizeCode, 13u);
    std::vector<std::pair<uint32_t, uint32_t>> dma;
    for (const board::RegisterAccess& a : board::CurrentBoard()->writeLog())
        if (a.write && a.index >= 0x1F80 / 4 && a.index <= 0x1FA8 / 4) dma.push_back({a.index * 4, a.value});
    const std::vector<std::pair<uint32_t, uint32_t>> expected = {
        {0x1F90, r->gpu}, {0x1F84, 0}, {0x1FA8, 0}, {0x1F94, 13 | 0x8000000 | 0xA0000000},
        {0x1F9C, 0},      {0x1F94, 13 | 0x8000000 | 0x20000000}, {0x1FA0, 0}, {0x1F80, 0x80000000},
    };
    EXPECT_EQ(dma, expected);
}

// 12 dwords take 16 ring dwords, 13 take 32; the fetcher runs the arrays'
// register pairs and writes each array's sequence number back.
TEST_F(DmaRingTest, ArraysTakeWholeSixteens) {
    StartRing();
    std::vector<uint32_t> twelve(12, 0), thirteen(13, 0);
    for (size_t i = 0; i + 1 < twelve.size(); i += 2) twelve[i] = 0x80001FB4;
    twelve[0] = 0x800015E4;  // a scratch register the test can read
    twelve[1] = 0xABCD0001;
    hal::DmaRequest a = Request(twelve);
    ASSERT_EQ(Service(0, &a), 0u);
    EXPECT_EQ(Ring()->writeIndex, 16u);
    EXPECT_EQ(a.sequence[0], 1u);
    hal::DmaRequest b = Request(thirteen);
    ASSERT_EQ(Service(0, &b), 0u);
    EXPECT_EQ(Ring()->writeIndex, 48u);
    EXPECT_EQ(b.sequence[0], 2u);
    EXPECT_EQ(board::CurrentBoard()->peekRegister(0x1FA0 / 4), 48u);
    ASSERT_EQ(Idle(), 0u);
    EXPECT_EQ(rqm::RqmDmaCompleted(Ring()), 2u);
    EXPECT_EQ(board::CurrentBoard()->peekRegister(0x15E4 / 4), 0xABCD0001u);
    // The ring's words after the first array: sequence pairs, then fillers.
    const uint32_t* w = Ring()->ring;
    EXPECT_EQ(w[12], 0x80001FA8u);
    EXPECT_EQ(w[13], 1u);
    EXPECT_EQ(w[14], 0x80001F84u);
    EXPECT_EQ(w[15], 0u);
}

// A wait for a number not yet written back answers "not yet" without the
// wait flag; bad calls and an unknown kind answer 0x1000.
TEST_F(DmaRingTest, ServiceAnswers) {
    StartRing();
    hal::DmaWaitRequest wait{};
    wait.size = sizeof(wait);
    wait.nonZero = 1;
    wait.sequence[0] = 5;
    EXPECT_EQ(Service(2, &wait), 0x10000u);
    wait.nonZero = 0;
    EXPECT_EQ(Service(2, &wait), 0x1000u);
    hal::DmaRequest r = Request({0x80001FB4, 0});
    r.size = 84;
    EXPECT_EQ(Service(0, &r), 0x1000u);
    EXPECT_EQ(Service(3, &r), 0x1000u);
    EXPECT_EQ(Service(0, nullptr), 0x1000u);
    // A buffer record that names no block: the commands are skipped (1).
    hal::DmaRequest skipped = Request({0x80001FB4, 0});
    hal::DmaRequest record = Request({0x1000, 0x2000});  // {block, region} naming nothing
    skipped.bufferRecord[0] = record.commands[0];
    skipped.recordBytes[0] = 16;
    EXPECT_EQ(Service(0, &skipped), 1u);
    EXPECT_EQ(Ring()->writeIndex, 0u);
}

// A buffer of 0x18000 dwords is used as 0x10000 (n = 15); an array as large
// as that ring could never fit and is refused before anything is touched.
TEST_F(DmaRingTest, RingSizeIsAPowerOfTwo) {
    std::vector<uint32_t> buffer(0x18000);
    rqm::RqmDmaRing ring{};
    ring.ring = buffer.data();
    ring.bufferDwords = 0x18000;
    rqm::RqmDevice device{};
    device.dmaRing = &ring;
    rqm::RqmDmaConfigure(&device);
    EXPECT_EQ(ring.size, 0x10000u);
    EXPECT_EQ(ring.sizeCode, 15u);
    EXPECT_EQ(ring.flags & rqm::kDmaConfigured, rqm::kDmaConfigured);
    std::vector<uint32_t> huge(0x10000, 0);
    EXPECT_EQ(rqm::RqmDmaAppend(&ring, huge.data(), 0x10000), 0x1000u);
    EXPECT_EQ(ring.issued, 0u);
    EXPECT_EQ(ring.writeIndex, 0u);
}

// The ring stops with the queues and starts again with them, its numbers
// from 0.
TEST_F(DmaRingTest, StopsAndStartsWithTheQueues) {
    StartRing();
    hal::DmaRequest a = Request({0x80001FB4, 0});
    ASSERT_EQ(Service(0, &a), 0u);
    ASSERT_EQ(Idle(), 0u);
    rqm::RqmAdapter* adapter = Pdev()->adapter;
    rqm::RqmDevice* d = rqm::Device(adapter);
    rqm::RqmDmaSetState(d, 0);
    EXPECT_EQ(Ring()->flags & rqm::kDmaRunning, 0u);
    EXPECT_EQ(board::CurrentBoard()->peekRegister(0x1F80 / 4), 0u);
    hal::DmaWaitRequest wait{};
    wait.size = sizeof(wait);
    wait.nonZero = 1;
    EXPECT_EQ(Service(2, &wait), 0x40000u);
    rqm::RqmDmaSetState(d, 1);
    EXPECT_EQ(Ring()->issued, 0u);
    EXPECT_EQ(Service(2, &wait), 0u);
}

// An array of `dwords` that writes `mark` into a scratch register the test
// can read, then filler pairs.
std::vector<uint32_t> Marked(uint32_t dwords, uint32_t mark) {
    std::vector<uint32_t> v(dwords, 0);
    for (size_t i = 0; i + 1 < v.size(); i += 2) v[i] = 0x80001FB4;
    v[0] = 0x800015E4;
    v[1] = mark;
    return v;
}

// Sixteen arrays of 0x400 ring dwords end exactly at the ring's end; the
// next starts at 0. An array longer than the room behind the write index
// wraps with fillers, also when the fetcher stands idle at the write index.
TEST_F(DmaRingTest, TheRingWraps) {
    StartRing();
    ASSERT_EQ(Ring()->size, 0x4000u);
    for (uint32_t i = 1; i <= 16; ++i) {
        hal::DmaRequest r = Request(Marked(0x3FC, i));
        ASSERT_EQ(Service(0, &r), 0u) << i;
    }
    EXPECT_EQ(Ring()->writeIndex, 0u);
    ASSERT_EQ(Idle(), 0u);
    EXPECT_EQ(rqm::RqmDmaCompleted(Ring()), 16u);
    EXPECT_EQ(board::CurrentBoard()->peekRegister(0x15E4 / 4), 16u);

    hal::DmaRequest after = Request(Marked(0x3FC, 17));
    ASSERT_EQ(Service(0, &after), 0u);
    EXPECT_EQ(Ring()->writeIndex, 0x400u);
    ASSERT_EQ(Idle(), 0u);

    // 0x3C0C dwords take 0x3C10: 16 more than the 0x3C00 left behind 0x400.
    hal::DmaRequest big = Request(Marked(0x3C0C, 18));
    ASSERT_EQ(Service(0, &big), 0u);
    EXPECT_EQ(Ring()->writeIndex, 0x3C10u);
    const uint32_t* w = Ring()->ring;
    EXPECT_EQ(w[0], 0x800015E4u);
    EXPECT_EQ(w[1], 18u);
    EXPECT_EQ(w[0x3C0C], 0x80001FA8u);
    EXPECT_EQ(w[0x3C0D], 18u);
    // Behind it the wrap's fillers replaced the sixteenth array's numbers.
    EXPECT_EQ(w[0x3FFC], 0x80001FB4u);
    EXPECT_EQ(w[0x3FFD], 0u);
    ASSERT_EQ(Idle(), 0u);
    EXPECT_EQ(rqm::RqmDmaCompleted(Ring()), 18u);
    EXPECT_EQ(board::CurrentBoard()->peekRegister(0x15E4 / 4), 18u);
}

// A fetcher that stops moving ends every wait with "not running": the idle
// wait, a flagged wait for a number, and the room an append needs at the
// ring's end. The refused append takes no number; once the fetcher runs
// again the two appended arrays complete.
TEST_F(DmaRingTest, WaitsOnAStoppedFetcherEndWithNotRunning) {
    StartRing();
    ASSERT_EQ(Ring()->size, 0x4000u);
    board::CommandProcessor* cp = board::CurrentCommandProcessor();
    cp->hold();
    hal::DmaRequest first = Request(Marked(12, 1));
    ASSERT_EQ(Service(0, &first), 0u);
    EXPECT_EQ(Idle(), 0x40000u);
    hal::DmaWaitRequest wait{};
    wait.size = sizeof(wait);
    wait.flags = 0x10000;
    wait.nonZero = 1;
    wait.sequence[0] = 1;
    EXPECT_EQ(Service(2, &wait), 0x40000u);
    // 0x3C0C dwords take 0x3C10 and fit behind the first array (16 dwords);
    // the next 0x400 would have to wrap onto a fetcher still at 0.
    hal::DmaRequest fits = Request(Marked(0x3C0C, 2));
    ASSERT_EQ(Service(0, &fits), 0u);
    EXPECT_EQ(Ring()->writeIndex, 0x3C20u);
    hal::DmaRequest wraps = Request(Marked(0x3FC, 3));
    EXPECT_EQ(Service(0, &wraps), 0x40000u);
    EXPECT_EQ(Ring()->issued, 2u);
    cp->release();
    ASSERT_EQ(Idle(), 0u);
    EXPECT_EQ(rqm::RqmDmaCompleted(Ring()), 2u);
    EXPECT_EQ(board::CurrentBoard()->peekRegister(0x15E4 / 4), 2u);
}

// Fifteen arrays end at 0x3C00 with the fetcher held; an array of 0x800 ring
// dwords must wrap to index 0. Whatever the fetcher's read index near the
// front (0-16), too little lies behind it: the append is refused as busy and
// changes nothing, so after the release every accepted array runs and the
// completed number never passes what ran. Once the fetcher has caught up the
// same array wraps and runs.
TEST_F(DmaRingTest, AnArrayThatDoesNotFitAfterTheWrapIsRefusedWithNothingChanged) {
    StartRing();
    ASSERT_EQ(Ring()->size, 0x4000u);
    rqm::RqmDevice* d = rqm::Device(Pdev()->adapter);
    board::Board* b = board::CurrentBoard();
    board::CommandProcessor* cp = board::CurrentCommandProcessor();
    for (uint32_t rd = 0; rd <= 16; ++rd) {
        SCOPED_TRACE(::testing::Message() << "read index " << rd);
        rqm::RqmDmaSetState(d, 0);
        rqm::RqmDmaSetState(d, 1);
        b->pokeRegister(0x15E8 / 4, 0);
        cp->hold();
        for (uint32_t i = 1; i <= 15; ++i) {
            std::vector<uint32_t> array = Marked(0x3FC, i);
            if (i == 2) {
                // Array 2 marks a second scratch register: set only if it ran.
                array[2] = 0x800015E8;
                array[3] = 0xBEEF;
            }
            hal::DmaRequest r = Request(array);
            ASSERT_EQ(Service(0, &r), 0u) << i;
        }
        ASSERT_EQ(Ring()->writeIndex, 0x3C00u);
        b->pokeRegister(0x1F9C / 4, rd);
        const std::vector<uint32_t> before(Ring()->ring, Ring()->ring + Ring()->size);
        hal::DmaRequest wraps = Request(Marked(0x7FC, 16));
        EXPECT_EQ(Service(0, &wraps), 0x40000u);
        EXPECT_EQ(Ring()->writeIndex, 0x3C00u);
        EXPECT_EQ(Ring()->issued, 15u);
        EXPECT_EQ(b->peekRegister(0x1FA0 / 4), 0x3C00u);
        EXPECT_TRUE(std::equal(before.begin(), before.end(), Ring()->ring)) << "the ring's words are as they were";
        cp->release();
        ASSERT_EQ(Idle(), 0u);
        EXPECT_EQ(rqm::RqmDmaCompleted(Ring()), 15u);
        EXPECT_EQ(b->peekRegister(0x15E4 / 4), 15u) << "the last array ran";
        EXPECT_EQ(b->peekRegister(0x15E8 / 4), 0xBEEFu) << "array 2 ran";
        hal::DmaRequest again = Request(Marked(0x7FC, 16));
        ASSERT_EQ(Service(0, &again), 0u);
        EXPECT_EQ(Ring()->writeIndex, 0x800u);
        ASSERT_EQ(Idle(), 0u);
        EXPECT_EQ(rqm::RqmDmaCompleted(Ring()), 16u);
        EXPECT_EQ(b->peekRegister(0x15E4 / 4), 16u);
    }
}

// A buffer the commands use is freed only once their number has passed:
// the record gives up its block at once, the slot holds it, and a later
// submission frees it. The context is charged the block's size no more.
TEST_F(DmaRingTest, BuffersAreReleasedAfterTheirNumberPasses) {
    StartRing();
    rqm::RqmAdapter* adapter = Pdev()->adapter;
    uint32_t context = 0;
    ASSERT_EQ(rqm::RqmQsCreateContext(adapter, Pdev()->rqmClient, &context, true), 0u);
    auto* ctx = Ulong32ToPtr<rqm::RqmContext>(context);
    ASSERT_NE(ctx, nullptr);
    struct Block {
        void* cpu;
        rqm::RqmRegion* region;
        uint32_t* record;  // {block, region} where the image keeps it
    };
    auto make = [&]() {
        Block b{};
        rqm::RqmRange* range = nullptr;
        b.cpu = rqm::RqmPoolAlloc(adapter, rqm::DeviceHandle(adapter), 0x80000010, 4096, 16, nullptr, &range,
                                  &b.region);
        b.record = static_cast<uint32_t*>(EngAllocMem(0, 8, 0x1234));
        arrays_.push_back(b.record);
        b.record[0] = PtrToUlong32(b.cpu);
        b.record[1] = PtrToUlong32(b.region);
        return b;
    };
    auto held = [&](const Block& b) { return rqm::RqmPoolFindRange(adapter, rqm::kAllocKindMask, b.cpu, nullptr) != nullptr; };
    const Block first = make(), second = make();
    ASSERT_NE(first.cpu, nullptr);
    ASSERT_NE(second.cpu, nullptr);
    const uint32_t blockBytes = rqm::RqmPoolFindRange(adapter, rqm::kAllocKindMask, first.cpu, nullptr)->size;
    ctx->bytes = 3 * blockBytes;

    board::CommandProcessor* cp = board::CurrentCommandProcessor();
    cp->hold();
    hal::DmaRequest a = Request(Marked(12, 1));
    a.context = context;
    a.bufferRecord[0] = PtrToUlong32(first.record);
    a.recordBytes[0] = 4096;
    ASSERT_EQ(Service(0, &a), 0u);
    EXPECT_EQ(first.record[0], 0u) << "the record gave its block to a slot";
    EXPECT_EQ(Ring()->usedSlots, 1u);
    EXPECT_TRUE(held(first)) << "number 1 has not passed";
    EXPECT_EQ(ctx->bytes, 2 * blockBytes);
    cp->release();
    ASSERT_EQ(Idle(), 0u);

    hal::DmaRequest b = Request(Marked(12, 2));
    b.context = context;
    b.bufferRecord[0] = PtrToUlong32(second.record);
    b.recordBytes[0] = 4096;
    ASSERT_EQ(Service(0, &b), 0u);
    EXPECT_FALSE(held(first)) << "number 1 passed: its block is free";
    ASSERT_EQ(Idle(), 0u);
    hal::DmaRequest c = Request(Marked(12, 3));
    ASSERT_EQ(Service(0, &c), 0u);
    EXPECT_FALSE(held(second));
    EXPECT_EQ(Ring()->usedSlots, 0u);
    EXPECT_EQ(ctx->bytes, blockBytes);
}

// With all eight release slots waiting, a ninth buffer waits for the oldest
// number, frees every slot whose number passed and takes one: no block is
// lost and none is freed before its number.
TEST_F(DmaRingTest, NinthBufferWhileEveryReleaseSlotWaits) {
    StartRing();
    rqm::RqmAdapter* adapter = Pdev()->adapter;
    struct Block {
        void* cpu;
        uint32_t* record;
    };
    auto make = [&]() {
        Block b{};
        rqm::RqmRange* range = nullptr;
        rqm::RqmRegion* region = nullptr;
        b.cpu = rqm::RqmPoolAlloc(adapter, rqm::DeviceHandle(adapter), 0x80000010, 256, 16, nullptr, &range, &region);
        b.record = static_cast<uint32_t*>(EngAllocMem(0, 8, 0x1234));
        arrays_.push_back(b.record);
        b.record[0] = PtrToUlong32(b.cpu);
        b.record[1] = PtrToUlong32(region);
        return b;
    };
    auto held = [&](const Block& b) {
        return rqm::RqmPoolFindRange(adapter, rqm::kAllocKindMask, b.cpu, nullptr) != nullptr;
    };
    auto submit = [&](const Block& b, uint32_t mark) {
        hal::DmaRequest r = Request(Marked(12, mark));
        r.bufferRecord[0] = PtrToUlong32(b.record);
        r.recordBytes[0] = 256;
        return Service(0, &r);
    };
    std::vector<Block> blocks;
    for (int i = 0; i < 9; ++i) {
        blocks.push_back(make());
        ASSERT_NE(blocks.back().cpu, nullptr) << i;
    }

    board::CommandProcessor* cp = board::CurrentCommandProcessor();
    cp->hold();
    for (uint32_t i = 0; i < 8; ++i) ASSERT_EQ(submit(blocks[i], i + 1), 0u);
    EXPECT_EQ(Ring()->usedSlots, 8u);
    for (uint32_t i = 0; i < 8; ++i) {
        EXPECT_TRUE(held(blocks[i])) << i;
        EXPECT_EQ(blocks[i].record[0], 0u) << i;
    }
    cp->release();
    ASSERT_EQ(Idle(), 0u);
    EXPECT_EQ(Ring()->usedSlots, 8u) << "nothing frees the slots until the next submission";

    cp->hold();
    ASSERT_EQ(submit(blocks[8], 9), 0u);
    for (uint32_t i = 0; i < 8; ++i) EXPECT_FALSE(held(blocks[i])) << i;
    EXPECT_EQ(Ring()->usedSlots, 1u);
    EXPECT_EQ(blocks[8].record[0], 0u) << "the ninth record gave its block to a slot";
    EXPECT_TRUE(held(blocks[8])) << "number 9 has not passed";
    cp->release();
    ASSERT_EQ(Idle(), 0u);
    hal::DmaRequest last = Request(Marked(12, 10));
    ASSERT_EQ(Service(0, &last), 0u);
    EXPECT_FALSE(held(blocks[8]));
    EXPECT_EQ(Ring()->usedSlots, 0u);
}

// Indirect buffers go through the main queue's submission (before the
// commands with flag bit 0, after them without): the request gets the
// submission's timestamp and the buffer runs.
TEST_F(DmaRingTest, IndirectBuffersThroughTheRequest) {
    StartRing();
    ASSERT_EQ(Bind(), 1);
    hal::QueueInterfaceB q{};
    q.slot[0] = 80;
    q.slot[1] = 0x8;
    ASSERT_EQ(ulGetQueueInterfaceB(Pdev(), &q, 0x10000), 0u);
    auto entry = [&q](hal::QueueEntry e) {
        return reinterpret_cast<hal::QueueEntryBFn>(q.slot[hal::kQueueBFirstSlot + e]);
    };
    uint32_t context = 0;
    ASSERT_EQ(entry(hal::kQueueCreateContext)(Pdev(), &context, 4), 0u);
    uint32_t lastStamp = 0;
    for (uint32_t flags : {1u, 0u}) {
        SCOPED_TRACE(flags);
        QsRequest alloc{};
        alloc.size = sizeof alloc;
        alloc.context = context;
        alloc.bytes = 4096;
        ASSERT_EQ(entry(hal::kQueueAllocBuffer)(Pdev(), &alloc, sizeof alloc), 0u);
        auto* body = Ulong32ToPtr<uint32_t>(alloc.address);
        ASSERT_NE(body, nullptr);
        for (uint32_t i = 0; i < 1024; ++i) body[i] = 0x80000000u;
        body[0] = 0x00000579;  // one register, marked per pass
        body[1] = 0x5EED0000 | flags;
        std::vector<uint32_t> fillers(12, 0);
        for (size_t i = 0; i < fillers.size(); i += 2) fillers[i] = 0x80001FB4;
        hal::DmaRequest r = Request(fillers);
        r.flags = flags;
        r.context = context;
        r.bufferHandle[0] = alloc.newBuffer;
        r.bufferBytes[0] = 64;
        ASSERT_EQ(Service(0, &r), 0u);
        EXPECT_GT(r.submitStamp[0], lastStamp);
        lastStamp = r.submitStamp[0];
        ASSERT_EQ(Idle(), 0u);
        ASSERT_TRUE(board::CurrentCommandProcessor()->waitIdle());
        bool ran = false;
        for (const board::CpPacket& p : board::CurrentCommandProcessor()->packets())
            ran = ran || (p.indirect && p.header == 0x579 && p.words.size() == 1 && p.words[0] == (0x5EED0000u | flags));
        EXPECT_TRUE(ran) << "the buffer ran";
    }
}

}  // namespace
}  // namespace hlxq::testing
