// The DMA command ring on the board's third fetcher: the start's register
// sequence, the room each array takes, the sequence numbers the chip writes
// back, the service's refusals and the bounded ring size.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "display/driver/tests/driver_fixture.h"
#include "display/rqm/dma_ring.h"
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

}  // namespace
}  // namespace hlxq::testing
