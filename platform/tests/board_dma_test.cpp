// The board's bus-master DMA engines: tables started through the table
// registers, the time they take, the bytes they move between video memory,
// FIFOs and system pages, the status and completion bits, and the faults of
// tables that point where no memory answers.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/board/board.h"
#include "platform/board/dma_engine.h"
#include "platform/core/lowmem.h"
#include "platform/videoport/videoport.h"
#include "platform/videoport/vport.h"

namespace {

using namespace platform::board;
namespace vp = platform::vport;
constexpr uint32_t kPage = 4096;
constexpr uint32_t kStatus = 0x44 / 4;
constexpr uint64_t kFbPhysical = 0xD0000000u;

uint32_t Physical(const void* p) { return static_cast<uint32_t>(MmGetPhysicalAddress(const_cast<void*>(p)).QuadPart); }

// System pages for a table and its data, page aligned, with the port's
// settings back to the defaults around each case.
class BoardDma : public ::testing::Test {
protected:
    void SetUp() override {
        vp::ResetSettings();
        raw_ = static_cast<uint8_t*>(lowmem::Alloc(kPages * kPage + kPage, "test:dma"));
        ASSERT_NE(raw_, nullptr);
        auto a = (reinterpret_cast<uintptr_t>(raw_) + kPage - 1) & ~uintptr_t{kPage - 1};
        pages_ = reinterpret_cast<uint8_t*>(a);
        std::memset(pages_, 0, kPages * kPage);
        ASSERT_TRUE(board_.ok());
    }
    void TearDown() override {
        vp::ResetSettings();
        lowmem::Free(raw_);
    }
    DmaDescriptor* table() { return reinterpret_cast<DmaDescriptor*>(pages_); }
    // A table of a thousand descriptors spans four pages; the data follows.
    uint8_t* data() { return pages_ + 4 * kPage; }  // four pages
    DmaEngine& engine() { return *board_.dmaEngine(); }
    void start(uint32_t engineIndex) { board_.writeRegister(dma::kTableRegister[engineIndex], Physical(table())); }

    static constexpr uint32_t kPages = 8;
    Board board_{BoardBuilder().config()};
    uint8_t* raw_ = nullptr;
    uint8_t* pages_ = nullptr;
};

TEST_F(BoardDma, VideoTableMovesVideoMemoryIntoSystemPagesWhenItsTimeHasCome) {
    // 8,192 bytes into a buffer that starts 100 bytes into a page: three
    // descriptors that never cross a page.
    uint8_t* fb = board_.frameBuffer();
    for (uint32_t i = 0; i < 8192; ++i) fb[0x10000 + i] = static_cast<uint8_t>(i * 7 + 3);
    uint8_t* dst = data() + 100;
    const uint32_t counts[3] = {kPage - 100, kPage, 100};
    uint32_t local = static_cast<uint32_t>(kFbPhysical) + 0x10000, done = 0;
    for (uint32_t i = 0; i < 3; ++i) {
        table()[i] = {local, Physical(dst + done), counts[i] | (i == 2 ? dma::kLast : 0), 0};
        local += counts[i];
        done += counts[i];
    }
    start(dma::kVideo);
    EXPECT_EQ(board_.readRegister(dma::kVideoStatus) & 0x1F, dma::kVideoBusy & 0x1F);
    EXPECT_EQ(board_.readRegister(kStatus) & dma::kCompletionBit[dma::kVideo], 0u);
    EXPECT_EQ(dst[0], 0) << "nothing moves before the table is done";
    board_.advance(dma::kSetUpMicroseconds + 8192 / dma::kBytesPerMicrosecond - 1);
    EXPECT_EQ(engine().inFlight(), 1u);
    board_.advance(1);
    EXPECT_EQ(engine().inFlight(), 0u);
    EXPECT_EQ(std::memcmp(dst, fb + 0x10000, 8192), 0);
    EXPECT_EQ(dst[-1], 0);
    EXPECT_EQ(dst[8192], 0);
    EXPECT_EQ(board_.readRegister(dma::kVideoStatus) & 0x1F, dma::kVideoIdle);
    EXPECT_EQ(board_.readRegister(kStatus), dma::kCompletionBit[dma::kVideo]);
    const auto log = engine().log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].fault, "");
    EXPECT_EQ(log[0].bytes, 8192u);
    EXPECT_EQ(log[0].descriptors.size(), 3u);
}

// Each engine answers on its own table register with its own completion bit
// and, for the two with one, its own status register.
struct EngineRow {
    uint32_t engine;
    uint32_t statusRegister;  // 0: none
    uint32_t idle, busy;
};
constexpr EngineRow kEngines[] = {
    {dma::kVideo, 0x7B0 / 4, 8, dma::kVideoBusy},
    {dma::kGui, 0x790 / 4, 2, dma::kGuiBusy},
    {dma::kFirstFifo + 0, 0, 0, 0},
    {dma::kFirstFifo + 1, 0, 0, 0},
    {dma::kFirstFifo + 2, 0, 0, 0},
    {dma::kFirstFifo + 3, 0, 0, 0},
};

TEST_F(BoardDma, EachEngineRaisesOnlyItsOwnCompletionBit) {
    const uint32_t registers[] = {0x7A0, 0x780, 0xA20, 0xA30, 0xA40, 0xA50};
    const uint32_t bits[] = {0x80000000u, 0x40000000u, 0x1000, 0x2000, 0x4000, 0x8000};
    for (const EngineRow& row : kEngines) {
        SCOPED_TRACE(row.engine);
        board_.writeRegister(kStatus, 0xFFFFFFFFu);
        const uint32_t direction = row.engine >= dma::kFirstFifo ? dma::kFromFifo : 0;
        table()[0] = {static_cast<uint32_t>(kFbPhysical), Physical(data()), 64 | direction | dma::kLast, 0};
        board_.writeRegister(registers[row.engine] / 4, Physical(table()));
        if (row.statusRegister) {
            EXPECT_EQ(board_.readRegister(row.statusRegister) & 0x1F, row.busy & 0x1F);
        }
        board_.advance(100);
        EXPECT_EQ(board_.readRegister(kStatus), bits[row.engine]);
        if (row.statusRegister) {
            EXPECT_EQ(board_.readRegister(row.statusRegister) & 0x1F, row.idle);
        }
    }
    for (const DmaRun& r : engine().log()) EXPECT_EQ(r.fault, "");
}

TEST_F(BoardDma, FifoEnginesMoveBetweenTheFifoAndSystemPages) {
    // FIFO 2 reads out what the VIP side queued; a read past it gives zeros.
    engine().feedFifo(2, {1, 2, 3, 4, 5});
    std::memset(data(), 0xEE, 16);
    table()[0] = {Physical(data()), Physical(data()), 8 | dma::kFromFifo | dma::kLast, 0};
    start(dma::kFirstFifo + 1);
    board_.advance(100);
    const uint8_t expected[9] = {1, 2, 3, 4, 5, 0, 0, 0, 0xEE};
    EXPECT_EQ(std::memcmp(data(), expected, 9), 0);
    // FIFO 4 takes what the engine writes into it, in descriptor order.
    for (uint32_t i = 0; i < 6; ++i) data()[kPage + i] = static_cast<uint8_t>(0x40 + i);
    table()[0] = {Physical(data() + kPage + 3), Physical(data() + kPage + 3), 3 | dma::kToFifo, 0};
    table()[1] = {Physical(data() + kPage), Physical(data() + kPage), 3 | dma::kToFifo | dma::kLast, 0};
    start(dma::kFirstFifo + 3);
    board_.advance(100);
    EXPECT_EQ(engine().fifoWritten(4), (std::vector<uint8_t>{0x43, 0x44, 0x45, 0x40, 0x41, 0x42}));
    EXPECT_TRUE(engine().fifoWritten(2).empty());
}

// FIFO engine k is VIP channel k - 1: the armed channel's device is read
// or written first, up to the channel's count; the rest of a read comes from
// the queued bytes, and every written byte is kept.
TEST(BoardDmaVip, FifoEnginesReachTheVipChannelsArmedCounts) {
    vp::ResetSettings();
    Board board{BoardBuilder().with([](BoardConfig& c) { c.vip.devices[0] = kVipDecoder; }).config()};
    ASSERT_TRUE(board.ok());
    uint8_t* raw = static_cast<uint8_t*>(lowmem::Alloc(3 * kPage, "test:dma-vip"));
    uint8_t* page = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(raw) + kPage - 1) & ~uintptr_t{kPage - 1});
    auto* table = reinterpret_cast<DmaDescriptor*>(page);
    uint8_t* data = page + kPage;
    VipHost& host = *board.vip();

    host.feedPort(0, 5, {10, 11, 12, 13, 14, 15, 16});
    board.dmaEngine()->feedFifo(2, {90, 91});
    board.writeRegister(0xC14 / 4, 5 | 0x30);  // channel 1: port 5 to the host
    board.writeRegister(0xC24 / 4, 6);
    EXPECT_NE(board.readRegister(0xA10 / 4) & (1u << 25), 0u) << "armed: busy";
    std::memset(data, 0xEE, 16);
    table[0] = {Physical(data), Physical(data), 10 | dma::kFromFifo | dma::kLast, 0};
    board.writeRegister(dma::kTableRegister[dma::kFirstFifo + 1], Physical(table));
    board.advance(100);
    const uint8_t expected[11] = {10, 11, 12, 13, 14, 15, 90, 91, 0, 0, 0xEE};
    EXPECT_EQ(std::memcmp(data, expected, 11), 0);
    EXPECT_EQ(board.readRegister(0xA10 / 4) & (1u << 25), 0u) << "count run down: idle";
    EXPECT_EQ(host.portBytes(0, 5), std::vector<uint8_t>{}) << "nothing went the other way";

    board.writeRegister(0xC18 / 4, 7 | 0x10);  // channel 2: host to port 7
    board.writeRegister(0xC28 / 4, 3);
    for (uint32_t i = 0; i < 5; ++i) data[i] = static_cast<uint8_t>(0x60 + i);
    table[0] = {Physical(data), Physical(data), 5 | dma::kToFifo | dma::kLast, 0};
    board.writeRegister(dma::kTableRegister[dma::kFirstFifo + 2], Physical(table));
    board.advance(100);
    EXPECT_EQ(host.portBytes(0, 7), (std::vector<uint8_t>{0x60, 0x61, 0x62}));
    EXPECT_EQ(board.dmaEngine()->fifoWritten(3), (std::vector<uint8_t>{0x60, 0x61, 0x62, 0x63, 0x64}));
    for (const DmaRun& r : board.dmaEngine()->log()) EXPECT_EQ(r.fault, "");
    lowmem::Free(raw);
    vp::ResetSettings();
}

TEST_F(BoardDma, TablesOnOneEngineFinishInOrderAndKeepItBusyUntilTheLast) {
    for (uint32_t i = 0; i < 64; ++i) board_.frameBuffer()[i] = static_cast<uint8_t>(i + 1);
    DmaDescriptor* second = table() + 8;
    table()[0] = {static_cast<uint32_t>(kFbPhysical), Physical(data()), 32 | dma::kLast, 0};
    second[0] = {static_cast<uint32_t>(kFbPhysical) + 32, Physical(data() + 32), 32 | dma::kLast, 0};
    start(dma::kVideo);
    board_.writeRegister(dma::kTableRegister[dma::kVideo], Physical(second));
    board_.advance(dma::kSetUpMicroseconds + 1);
    EXPECT_EQ(engine().inFlight(), 1u);
    EXPECT_EQ(board_.readRegister(dma::kVideoStatus) & 0x1F, dma::kVideoBusy & 0x1F);
    board_.advance(dma::kSetUpMicroseconds + 1);
    EXPECT_EQ(engine().inFlight(), 0u);
    EXPECT_EQ(board_.readRegister(dma::kVideoStatus) & 0x1F, dma::kVideoIdle);
    EXPECT_EQ(std::memcmp(data(), board_.frameBuffer(), 64), 0);
}

// Tables the engine cannot finish as asked: the walk stops at the fault,
// nothing lands past it, and the completion still comes.
TEST_F(BoardDma, UnreachableMemoryStopsTheWalkWithAFault) {
    struct Case {
        const char* name;
        uint32_t firstLocal;     // 0: video memory
        bool secondAbove4G;      // the second descriptor's system page reads above 4 GiB
        bool noLast;
        const char* fault;
    };
    const Case cases[] = {
        {"system page above 4 GiB", 0, true, false, "descriptor 1: system page out of reach"},
        {"local side past the installed memory", 0xD0000000u + (128u << 20) - 16, false, false,
         "descriptor 0: local side out of reach"},
        {"no last descriptor", 0, false, true, "no last descriptor"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vp::ResetSettings();
        engine().clearLog();
        std::memset(data(), 0, 2 * kPage);
        std::memset(board_.frameBuffer(), 0x5A, 2 * kPage);
        std::memset(table(), 0, 4 * kPage);
        const uint32_t first = c.firstLocal ? c.firstLocal : static_cast<uint32_t>(kFbPhysical);
        table()[0] = {first, Physical(data()), 32, 0};
        // The second page's physical address is taken before the setting moves it up.
        if (c.secondAbove4G) vp::Settings().pagesAbove4G.insert(reinterpret_cast<uintptr_t>(data() + kPage));
        const uint32_t second = static_cast<uint32_t>(MmGetPhysicalAddress(data() + kPage).QuadPart);
        if (c.secondAbove4G) {
            EXPECT_EQ(MmGetPhysicalAddress(data() + kPage).QuadPart >> 32, 1);
        }
        table()[1] = {static_cast<uint32_t>(kFbPhysical), second, 32 | (c.noLast ? 0 : dma::kLast), 0};
        board_.writeRegister(kStatus, 0xFFFFFFFFu);
        start(dma::kVideo);
        board_.advance(1000);
        const auto log = engine().log();
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].fault, c.fault);
        if (c.noLast) {
            EXPECT_EQ(log[0].descriptors.size(), dma::kMaxDescriptors);
        } else {
            EXPECT_EQ(data()[kPage], 0) << "nothing lands past the fault";
        }
        EXPECT_EQ(board_.readRegister(kStatus), dma::kCompletionBit[dma::kVideo]);
    }
}

TEST_F(BoardDma, CommandProcessorWritesTo0x780AreNoTableStarts) {
    table()[0] = {static_cast<uint32_t>(kFbPhysical), Physical(data()), 16 | dma::kLast, 0};
    {
        ProcessorWriteScope processor;
        start(dma::kGui);
    }
    EXPECT_EQ(engine().inFlight(), 0u);
    EXPECT_EQ(board_.readRegister(dma::kGuiStatus) & 0x1F, dma::kGuiIdle);
    start(dma::kGui);
    EXPECT_EQ(engine().inFlight(), 1u);
}

TEST_F(BoardDma, HeldEngineStaysBusyUntilReleased) {
    table()[0] = {static_cast<uint32_t>(kFbPhysical), Physical(data()), 16 | dma::kLast, 0};
    engine().hold(true);
    start(dma::kVideo);
    board_.advance(100000);
    EXPECT_EQ(board_.readRegister(dma::kVideoStatus) & 0x1F, dma::kVideoBusy & 0x1F);
    EXPECT_EQ(board_.readRegister(kStatus), 0u);
    engine().hold(false);
    EXPECT_EQ(board_.readRegister(kStatus), dma::kCompletionBit[dma::kVideo]);
}

// Physical addresses as locked pages report them lead back to their bytes,
// with and without the page gaps; the gaps themselves lead nowhere.
TEST_F(BoardDma, PhysicalAddressesOfLockedPagesLeadBackToTheirMemory) {
    for (bool gaps : {false, true}) {
        SCOPED_TRACE(gaps);
        vp::Settings().discontiguousPages = gaps;
        uint8_t* p = data() + kPage + 12;
        const uint64_t pa = MmGetPhysicalAddress(p).QuadPart;
        EXPECT_EQ(vp::PhysicalToCpu(pa, 16), p);
        EXPECT_EQ(vp::PhysicalToCpu(pa + kPage, 16) == nullptr, gaps);
        // A run that crosses into the gap after the page is out of reach.
        if (gaps) {
            EXPECT_EQ(vp::PhysicalToCpu(pa + kPage - 12 - 8, 16), nullptr);
        }
    }
    vp::Settings().discontiguousPages = false;
    vp::Settings().pagesAbove4G.insert(reinterpret_cast<uintptr_t>(data()));
    EXPECT_EQ(vp::PhysicalToCpu(MmGetPhysicalAddress(data()).QuadPart, 4), nullptr);
    EXPECT_EQ(vp::PhysicalToCpu(reinterpret_cast<uintptr_t>(data()), 4), nullptr);
}

}  // namespace
