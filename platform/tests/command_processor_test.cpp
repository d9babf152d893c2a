// The board's command processor: ring fetch between the read and write index,
// packet decoding, indirect buffers, scratch and read-index write-backs, the
// software interrupt, busy status while dwords are unread, GPU address
// resolution and faults.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "platform/board/board.h"
#include "platform/board/command_processor.h"
#include "platform/board/engine2d.h"
#include "platform/core/lowmem.h"
#include "platform/core/rop.h"
#include "platform/testing/test_machine.h"

namespace {

using namespace platform::board;

constexpr uint32_t kLocalGpu = 0xD0000000u;  // the first chip's frame buffer on the bus
constexpr uint32_t kRingOffset = 0x100000;   // ring at 1 MB into local memory
constexpr uint32_t kRingBytes = 4096;        // size field 9
constexpr uint32_t kRingDwords = kRingBytes / 4;
constexpr uint32_t kReadBackOffset = 0x200000;
constexpr uint32_t kScratchOffset = 0x200100;
constexpr uint32_t kIndirectOffset = 0x300000;

// A board with a 4 KB ring in local memory, read-index and scratch write-back
// on; the processor is held so each test decides when dwords are consumed.
class CommandProcessorTest : public ::testing::Test {
protected:
    void SetUp() override {
        board = InstallBoard(BoardBuilder().config());
        ASSERT_NE(board, nullptr);
        cp = CommandProcessorOf(board);
        ASSERT_NE(cp, nullptr);
        cp->hold();
        board->writeRegister(cp::kRingBase, kLocalGpu + kRingOffset);
        board->writeRegister(cp::kRingControl, 9);  // log2(4096) - 3
        board->writeRegister(cp::kReadIndexAddress, kLocalGpu + kReadBackOffset);
        board->writeRegister(cp::kScratchAddress, kLocalGpu + kScratchOffset);
        board->writeRegister(cp::kScratchMask, 0xFF);
        board->writeRegister(cp::kRingMode, 8u << 28);
        cp->clearLog();
    }
    void TearDown() override { RemoveBoard(); }

    uint32_t* local(uint32_t offset) { return reinterpret_cast<uint32_t*>(board->frameBuffer() + offset); }
    uint32_t* ring() { return local(kRingOffset); }

    // Writes dwords at the write index and publishes the new index.
    void submit(const std::vector<uint32_t>& words) {
        uint32_t w = board->readRegister(cp::kWriteIndex);
        for (uint32_t v : words) {
            ring()[w] = v;
            w = (w + 1) % kRingDwords;
        }
        board->writeRegister(cp::kWriteIndex, w);
    }

    platform::testing::TestMachine machine;
    Board* board = nullptr;
    CommandProcessor* cp = nullptr;
};

TEST_F(CommandProcessorTest, DecodesEachPacketKindAndWritesTheReadIndexBack) {
    submit({0x00010100, 0x11, 0x22,   // type 0: registers 0x100, 0x101
            0x00028102, 1, 2, 3,      // type 0, bit 15: three words to register 0x102
            0x80000000,               // filler
            0xC0021000, 9, 9, 9,      // type 3 with three body dwords: logged, not run
            0x00000103, 0x33});
    EXPECT_EQ(cp->step(100), 5u);
    EXPECT_EQ(board->readRegister(0x100), 0x11u);
    EXPECT_EQ(board->readRegister(0x101), 0x22u);
    EXPECT_EQ(board->readRegister(0x102), 3u);
    EXPECT_EQ(board->readRegister(0x103), 0x33u);
    EXPECT_EQ(board->readRegister(cp::kReadIndex), 14u);
    EXPECT_EQ(*local(kReadBackOffset), 14u);

    auto log = cp->packets();
    ASSERT_EQ(log.size(), 5u);
    EXPECT_EQ(log[0].offset, 0u);
    EXPECT_EQ(log[0].words, (std::vector<uint32_t>{0x11, 0x22}));
    EXPECT_EQ(log[1].words, (std::vector<uint32_t>{1, 2, 3}));
    EXPECT_EQ(log[2].header, 0x80000000u);
    EXPECT_EQ(log[3].offset, 8u);
    EXPECT_EQ(log[3].length, 4u);
    EXPECT_EQ(log[3].words, (std::vector<uint32_t>{9, 9, 9}));
    EXPECT_EQ(DescribePacket(log[0]), "q0 ring @0 type0 reg 0x100 x2: 0x11 0x22");
    EXPECT_EQ(DescribePacket(log[3]), "q0 ring @8 type3 op 0x10 skip 3");
}

TEST_F(CommandProcessorTest, NoReadIndexWriteBackWhenBit27IsSet) {
    *local(kReadBackOffset) = 0xAAAA;
    board->writeRegister(cp::kRingControl, 9 | (1u << 27));
    submit({0x80000000});
    EXPECT_EQ(cp->step(), 1u);
    EXPECT_EQ(board->readRegister(cp::kReadIndex), 1u);
    EXPECT_EQ(*local(kReadBackOffset), 0xAAAAu);
}

// A run of packets may reach memory with its read index once, at its end;
// where it goes, and whether at all, is still what the registers said when
// each packet ran, also when a packet of the run changes them.
TEST_F(CommandProcessorTest, ReadIndexGoesWhereTheRegistersSaidAsEachPacketRan) {
    constexpr uint32_t kOtherOffset = kReadBackOffset + 0x40;
    constexpr uint32_t kOff = 9 | (1u << 27);
    struct Case {
        const char* what;
        uint32_t control;  // ring control before the run
        std::vector<uint32_t> words;
        uint32_t first, other;  // then at the first and the other address (0xAAAA: untouched)
    };
    const Case kCases[] = {
        {"the address moves", 9,
         {0x80000000, 0x80000000, cp::kReadIndexAddress, kLocalGpu + kOtherOffset, 0x80000000}, 2, 5},
        {"write-back turns off", 9, {0x80000000, cp::kRingControl, kOff, 0x80000000}, 1, 0xAAAA},
        {"write-back turns on", kOff, {0x80000000, cp::kRingControl, 9, 0x80000000}, 4, 0xAAAA},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        board->pokeRegister(cp::kReadIndex, 0);
        board->pokeRegister(cp::kWriteIndex, 0);
        board->writeRegister(cp::kRingControl, c.control);
        board->writeRegister(cp::kReadIndexAddress, kLocalGpu + kReadBackOffset);
        *local(kReadBackOffset) = 0xAAAA;
        *local(kOtherOffset) = 0xAAAA;
        submit(c.words);
        cp->step(10);
        EXPECT_EQ(board->readRegister(cp::kReadIndex), c.words.size());
        EXPECT_EQ(*local(kReadBackOffset), c.first);
        EXPECT_EQ(*local(kOtherOffset), c.other);
        EXPECT_TRUE(cp->faults().empty());
    }
}

// The processor's own thread: once the busy bits read clear after a stream
// of packets, memory holds the last read index.
TEST_F(CommandProcessorTest, IdleReadsFindTheLastReadIndexInMemory) {
    *local(kReadBackOffset) = 0xAAAA;
    cp->release();
    for (uint32_t round = 1; round <= 20; ++round) {
        submit(std::vector<uint32_t>(50, 0x80000000));
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (board->readRegister(cp::kEngineStatus) & (1u << 31))
            ASSERT_LT(std::chrono::steady_clock::now(), until) << "round " << round;
        ASSERT_EQ(*local(kReadBackOffset), board->readRegister(cp::kReadIndex)) << "round " << round;
    }
    EXPECT_EQ(*local(kReadBackOffset), (20u * 50) % kRingDwords);
}

TEST_F(CommandProcessorTest, BusyBitsStayUpWhileDwordsAreUnread) {
    struct Bit { uint32_t index, bit; };
    constexpr Bit kBits[] = {{cp::kEngineStatus, 1u << 31}, {cp::kFetchStatus, 1u << 30}, {cp::kBusyStatus, 1u << 31}};
    submit({0x80000000, 0x80000000});
    for (const Bit& b : kBits) EXPECT_EQ(board->readRegister(b.index) & b.bit, b.bit) << std::hex << b.index;
    cp->step();
    for (const Bit& b : kBits) EXPECT_EQ(board->readRegister(b.index) & b.bit, b.bit) << std::hex << b.index;
    cp->step();
    for (const Bit& b : kBits) EXPECT_EQ(board->readRegister(b.index) & b.bit, 0u) << std::hex << b.index;
}

// The last packet's read index reaches the register before memory: the
// busy bits stay up until the write-back, so a reader that waits for them
// may take the index from memory.
TEST_F(CommandProcessorTest, BusyBitsStayUpUntilTheReadIndexIsWrittenBack) {
    struct Bit { uint32_t index, bit; };
    constexpr Bit kBits[] = {{cp::kEngineStatus, 1u << 31}, {cp::kFetchStatus, 1u << 30}, {cp::kBusyStatus, 1u << 31}};
    *local(kReadBackOffset) = 0xAAAA;
    submit({0x80000000});
    cp->pauseInFetch();
    cp->release();
    ASSERT_TRUE(cp->pausedInFetch());
    EXPECT_EQ(board->readRegister(cp::kReadIndex), 1u);
    EXPECT_EQ(*local(kReadBackOffset), 0xAAAAu) << "not written back yet";
    for (const Bit& b : kBits) EXPECT_EQ(board->readRegister(b.index) & b.bit, b.bit) << std::hex << b.index;
    EXPECT_FALSE(cp->waitIdle(20)) << "a processor inside a packet is not idle";
    cp->resumeFetch();
    ASSERT_TRUE(cp->waitIdle());
    EXPECT_EQ(*local(kReadBackOffset), 1u);
    for (const Bit& b : kBits) EXPECT_EQ(board->readRegister(b.index) & b.bit, 0u) << std::hex << b.index;
}

TEST_F(CommandProcessorTest, RunsOneLevelOfIndirectBuffer) {
    uint32_t* ib = local(kIndirectOffset);
    const uint32_t inner[] = {0x00000110, 0x5,
                              0x000101CE, kLocalGpu + kIndirectOffset, 2,  // nested: only registers
                              0x80000000};
    std::memcpy(ib, inner, sizeof inner);
    submit({0x000101CE, kLocalGpu + kIndirectOffset, 6, 0x00000111, 0x6});
    cp->step(10);
    EXPECT_EQ(board->readRegister(0x110), 5u);
    EXPECT_EQ(board->readRegister(0x111), 6u);
    auto log = cp->packets();
    ASSERT_EQ(log.size(), 5u);
    EXPECT_FALSE(log[0].indirect);
    EXPECT_TRUE(log[1].indirect);
    EXPECT_EQ(log[2].offset, 2u);
    EXPECT_TRUE(log[2].indirect);
    EXPECT_TRUE(log[3].indirect);
    EXPECT_FALSE(log[4].indirect);
    EXPECT_TRUE(cp->faults().empty());
}

TEST_F(CommandProcessorTest, ScratchWritesGoBackByMask) {
    board->writeRegister(cp::kScratchMask, 0x0F);
    uint32_t* wb = local(kScratchOffset);
    for (int i = 0; i < 8; ++i) wb[i] = 0xEEEE;
    submit({0x00001393, 3, 0x000101DE, 0, 0x1234,  // resync index 0 -> scratch 0x578
            0x000101DE, 1, 0x5678,                     // index 1 -> 0x579
            0x0001057A, 0x9A, 0xBC,                    // pair B directly
            0x0000057C, 0x77});                        // scratch 4: not in the mask
    cp->step(10);
    EXPECT_EQ(board->readRegister(0x578), 0x1234u);
    EXPECT_EQ(board->readRegister(0x579), 0x5678u);
    EXPECT_EQ(board->readRegister(0x57C), 0x77u);
    EXPECT_EQ(wb[0], 0x1234u);
    EXPECT_EQ(wb[1], 0x5678u);
    EXPECT_EQ(wb[2], 0x9Au);
    EXPECT_EQ(wb[3], 0xBCu);
    EXPECT_EQ(wb[4], 0xEEEEu);
}

TEST_F(CommandProcessorTest, SoftwareInterruptRaisesStatusAndTheLineWhenEnabled) {
    std::atomic<int> fired{0};
    board->setInterruptLine([&] { ++fired; });
    submit({0x000081E0, 1});
    cp->step();
    EXPECT_EQ(board->readRegister(reg::kInterruptStatus) & kStatusSoftwareInterrupt, kStatusSoftwareInterrupt);
    EXPECT_EQ(fired.load(), 0);

    board->writeRegister(reg::kInterruptStatus, kStatusSoftwareInterrupt);  // acknowledge
    board->writeRegister(reg::kInterruptEnable, kStatusSoftwareInterrupt);
    submit({0x000081E0, 1});
    cp->step();
    EXPECT_EQ(fired.load(), 1);
    board->setInterruptLine(nullptr);
}

TEST_F(CommandProcessorTest, ConsumesAcrossTheRingEnd) {
    board->pokeRegister(cp::kReadIndex, kRingDwords - 2);
    board->pokeRegister(cp::kWriteIndex, kRingDwords - 2);
    submit({0x00010100, 0xA, 0xB, 0x80000000});
    EXPECT_EQ(cp->step(10), 2u);
    EXPECT_EQ(board->readRegister(0x101), 0xBu);
    EXPECT_EQ(board->readRegister(cp::kReadIndex), 2u);
}

TEST_F(CommandProcessorTest, StopsWithARecordedFaultOutsideTheMap) {
    struct Case { const char* name; uint32_t ringBase; uint32_t indirect; };
    const Case kCases[] = {
        {"ring outside every memory", 0xF0000000u, 0},
        {"indirect buffer outside every memory", kLocalGpu + kRingOffset, 0xF8000000u},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        cp->clearLog();
        board->writeRegister(cp::kRingBase, c.ringBase);
        board->pokeRegister(cp::kReadIndex, 0);
        board->pokeRegister(cp::kWriteIndex, 0);
        // Programming the ring lifts the previous case's stop and its bit.
        EXPECT_EQ(board->readRegister(cp::kFetchStatus) & cp::kFetchFaulted, 0u);
        submit({0x000101CE, c.indirect, 4, 0x80000000});
        cp->step(10);
        auto faults = cp->faults();
        ASSERT_EQ(faults.size(), 1u);
        EXPECT_EQ(faults[0].gpuAddress, c.indirect ? c.indirect : c.ringBase);
        EXPECT_EQ(cp->step(10), 0u);  // stopped
        EXPECT_NE(board->readRegister(cp::kEngineStatus) & 0x80000000u, 0u);
        // The stop is latched where a driver can tell it from a long packet.
        EXPECT_EQ(board->readRegister(cp::kFetchStatus) & cp::kFetchFaulted, cp::kFetchFaulted);
    }
    board->writeRegister(cp::kRingBase, kLocalGpu + kRingOffset);
    EXPECT_EQ(board->readRegister(cp::kFetchStatus) & cp::kFetchFaulted, 0u);
}

TEST_F(CommandProcessorTest, ResolvesPciGartPagesThroughTheTable) {
    auto* table = static_cast<uint32_t*>(lowmem::Alloc(4096, "test-gart-table"));
    auto* page0 = static_cast<uint32_t*>(lowmem::Alloc(4096, "test-gart-page"));
    auto* page1 = static_cast<uint32_t*>(lowmem::Alloc(4096, "test-gart-page"));
    ASSERT_TRUE(table && page0 && page1);
    constexpr uint32_t kGartBase = 0x40000000;
    table[0] = PtrToUlong32(page1);  // GART page 0 is the second allocation
    table[1] = PtrToUlong32(page0);
    board->writeRegister(cp::kGartTable, PtrToUlong32(table));
    board->writeRegister(cp::kGartStart, kGartBase);
    board->writeRegister(cp::kGartEnd, kGartBase + 0x3FFFFF);
    board->writeRegister(cp::kGartControl, 1);

    EXPECT_EQ(ResolveGpuAddress(board, 0, kGartBase + 8, 4), page1 + 2);
    EXPECT_EQ(ResolveGpuAddress(board, 0, kGartBase + 4096, 4), page0);
    EXPECT_EQ(ResolveGpuAddress(board, 0, kGartBase + 2 * 4096, 4), nullptr);  // empty entry
    EXPECT_EQ(ResolveGpuAddress(board, 0, kLocalGpu + 16, 4), board->frameBuffer() + 16);

    // An indirect buffer in GART memory runs.
    page1[0] = 0x00000120;
    page1[1] = 0x42;
    submit({0x000101CE, kGartBase, 2});
    cp->step(5);
    EXPECT_EQ(board->readRegister(0x120), 0x42u);
    board->writeRegister(cp::kGartControl, 0);
    EXPECT_EQ(ResolveGpuAddress(board, 0, kGartBase + 8, 4), nullptr);
    lowmem::Free(table);
    lowmem::Free(page0);
    lowmem::Free(page1);
}

// Scratch write-backs through the PCI GART follow the table: a packet that
// moves the table takes the next write elsewhere within the same run, and an
// entry rewritten between runs takes the next run's write.
TEST_F(CommandProcessorTest, ScratchWritesFollowTheGartTable) {
    constexpr uint32_t kGartBase = 0x40000000;
    auto* tableA = static_cast<uint32_t*>(lowmem::Alloc(4096, "test-gart-table"));
    auto* tableB = static_cast<uint32_t*>(lowmem::Alloc(4096, "test-gart-table"));
    auto* pageA = static_cast<uint32_t*>(lowmem::Alloc(4096, "test-gart-page"));
    auto* pageB = static_cast<uint32_t*>(lowmem::Alloc(4096, "test-gart-page"));
    ASSERT_TRUE(tableA && tableB && pageA && pageB);
    tableA[0] = PtrToUlong32(pageA);
    tableB[0] = PtrToUlong32(pageB);
    board->writeRegister(cp::kGartTable, PtrToUlong32(tableA));
    board->writeRegister(cp::kGartStart, kGartBase);
    board->writeRegister(cp::kGartEnd, kGartBase + 0x3FFFFF);
    board->writeRegister(cp::kGartControl, 1);
    board->writeRegister(cp::kScratchAddress, kGartBase);

    submit({0x00000578, 0x11, cp::kGartTable, PtrToUlong32(tableB), 0x00000578, 0x22});
    EXPECT_EQ(cp->step(10), 3u);
    EXPECT_EQ(pageA[0], 0x11u);
    EXPECT_EQ(pageB[0], 0x22u) << "the table moved within the run";

    tableB[0] = PtrToUlong32(pageA);
    submit({0x00000578, 0x33});
    EXPECT_EQ(cp->step(10), 1u);
    EXPECT_EQ(pageA[0], 0x33u) << "the entry changed between runs";
    EXPECT_EQ(pageB[0], 0x22u);
    EXPECT_TRUE(cp->faults().empty());
    board->writeRegister(cp::kGartControl, 0);
    for (void* p : {static_cast<void*>(tableA), static_cast<void*>(tableB), static_cast<void*>(pageA),
                    static_cast<void*>(pageB)})
        lowmem::Free(p);
}

// The processor remembers which system pages it found committed; a page
// that goes between two packets must stop it with a fault, never take a
// write-back.
TEST_F(CommandProcessorTest, WriteBackToASystemPageThatWentIsAFault) {
    struct Case {
        const char* what;
        uint32_t control;              // ring control: bit 27 turns the read-index write-back off
        std::vector<uint32_t> packet;  // run once with the page there and once after it went
    };
    const Case kCases[] = {
        {"read-index write-back", 9, {0x80000000}},
        {"scratch write-back", 9 | (1u << 27), {0x00000578, 0x1234}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        auto* page = static_cast<uint32_t*>(lowmem::Alloc(4096, "test-write-back"));
        ASSERT_NE(page, nullptr);
        cp->clearLog();
        board->pokeRegister(cp::kReadIndex, 0);
        board->pokeRegister(cp::kWriteIndex, 0);
        board->writeRegister(cp::kRingControl, c.control);
        board->writeRegister(cp::kReadIndexAddress, PtrToUlong32(page));
        board->writeRegister(cp::kScratchAddress, PtrToUlong32(page + 64));
        submit(c.packet);
        EXPECT_EQ(cp->step(), 1u);
        EXPECT_EQ(c.control & (1u << 27) ? page[64] : page[0], c.control & (1u << 27) ? 0x1234u : 1u);
        ASSERT_TRUE(cp->faults().empty());

        ASSERT_TRUE(lowmem::Decommit(page, 4096));
        submit(c.packet);
        cp->step();
        auto faults = cp->faults();
        ASSERT_EQ(faults.size(), 1u);
        EXPECT_EQ(faults[0].what, c.what);
        EXPECT_EQ(cp->step(), 0u);  // stopped
        lowmem::Free(page);
    }
}

// The log keeps the most recent 65536 packets, oldest first, each with its
// own words, also after it was cleared and refilled with other packets.
TEST_F(CommandProcessorTest, PacketLogKeepsTheMostRecentPackets) {
    constexpr uint32_t kLimit = 65536;
    constexpr uint32_t kBatch = 510;  // three-dword packets that fit the 1024-dword ring
    auto runPackets = [&](uint32_t count, uint32_t first) {
        for (uint32_t done = 0; done < count;) {
            std::vector<uint32_t> words;
            uint32_t n = std::min(kBatch / 3, count - done);
            for (uint32_t i = 0; i < n; ++i) words.insert(words.end(), {0x00010100, first + done + i, 0xBEEF});
            submit(words);
            ASSERT_EQ(cp->step(n), n);
            done += n;
        }
    };
    runPackets(kLimit + 100, 0);
    auto log = cp->packets();
    ASSERT_EQ(log.size(), kLimit);
    EXPECT_EQ(cp->packetCount(), kLimit + 100u);
    EXPECT_EQ(log.front().words, (std::vector<uint32_t>{100, 0xBEEF}));
    EXPECT_EQ(log.back().words, (std::vector<uint32_t>{kLimit + 99, 0xBEEF}));

    cp->clearLog();
    submit({0x80000000, 0x00000100, 7});
    EXPECT_EQ(cp->step(2), 2u);
    log = cp->packets();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(cp->packetCount(), 2u);
    EXPECT_TRUE(log[0].words.empty());  // a filler carries no words from the packet that had the slot
    EXPECT_EQ(log[1].words, (std::vector<uint32_t>{7}));
    EXPECT_EQ(DescribePacket(log[1]), "q0 ring @" + std::to_string(log[1].offset) + " type0 reg 0x100 x1: 0x7");
}

TEST_F(CommandProcessorTest, RecordsMicrocodeAndClearsModeStatusBits) {
    board->writeRegister(0x1F4, 0x401F0000);
    board->writeRegister(0x1F7, 0);
    board->writeRegister(0x1F8, 0x4200E000);
    auto mc = cp->microcode();
    ASSERT_EQ(mc.size(), 3u);
    EXPECT_EQ(mc[0].index, 0x1F4u);
    EXPECT_EQ(mc[2].value, 0x4200E000u);

    board->pokeRegister(cp::kEngineStatus, 0x10200);
    board->writeRegister(cp::kRingMode, 2u << 28);
    EXPECT_EQ(board->readRegister(cp::kEngineStatus) & 0x10200u, 0u);
}

TEST_F(CommandProcessorTest, ThreadConsumesOnWriteIndexOnceReleased) {
    submit({0x00000130, 7});
    cp->release();
    ASSERT_TRUE(cp->waitIdle());
    EXPECT_EQ(board->readRegister(0x130), 7u);
    submit({0x00000130, 8});
    ASSERT_TRUE(cp->waitIdle());
    EXPECT_EQ(board->readRegister(0x130), 8u);
    EXPECT_EQ(cp->packetCount(), 2u);
}

}  // namespace

// ---------------------------------------------------------------------------
// The 2D engine: fills and copies in linear local memory.

namespace two_d {
constexpr uint32_t kSurface = 0x400000;  // offset of a 64 x 16 surface at 32 bpp, pitch 256
constexpr uint32_t kPitch = 256;
constexpr uint32_t kWord = (kPitch / 64) << 22 | (kLocalGpu + kSurface) >> 10;
constexpr uint32_t kControl32 = 0x520036D0;  // depth code 6, solid
uint32_t control(uint8_t rop) { return kControl32 | uint32_t{rop} << 16; }
}  // namespace two_d

class Engine2dTest : public CommandProcessorTest {
protected:
    uint32_t& pixel(uint32_t x, uint32_t y) { return *local(two_d::kSurface + y * two_d::kPitch + x * 4); }
    void run(const std::vector<uint32_t>& words) {
        submit(words);
        cp->step(100);
    }
};

// The ROP byte is evaluated bitwise over pattern, source and destination.
TEST(Engine2dRop, EvaluatesEveryRop3Bitwise) {
    struct Row {
        uint8_t rop;
        uint32_t expected;  // with P = 0xF0F0F0F0, S = 0xCCCCCCCC, D = 0xAAAAAAAA
    } const kRows[] = {{0xF0, 0xF0F0F0F0}, {0xCC, 0xCCCCCCCC}, {0xAA, 0xAAAAAAAA}, {0x00, 0},
                       {0xFF, 0xFFFFFFFF}, {0x66, 0x66666666}, {0x5A, 0x5A5A5A5A}, {0x88, 0x88888888}};
    for (const Row& r : kRows)
        EXPECT_EQ(platform::Rop3(r.rop, 0xF0F0F0F0, 0xCCCCCCCC, 0xAAAAAAAA), r.expected) << std::hex << int(r.rop);
}

// Rectangles in order, each clipped by the scissor; pixels outside stay.
TEST_F(Engine2dTest, FillsRectanglesInsideTheScissor) {
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 64; ++x) pixel(x, y) = 0x01010101;
    run({0xC0011E00, 0 << 16 | 0, 16 << 16 | 40,                        // scissor: x < 40
         0xC0069A00, two_d::control(0xF0), two_d::kWord, 0x00336699,
         2 << 16 | 1, 4 << 16 | 2,                                     // (2, 1) 4 x 2
         36 << 16 | 5, 10 << 16 | 1,                                   // (36, 5) 10 x 1, clipped at 40
         0xC0049A00, two_d::control(0x5A), two_d::kWord, 0x00FFFFFF, 2 << 16 | 1, 1 << 16 | 1});
    EXPECT_EQ(pixel(1, 1), 0x01010101u);
    EXPECT_EQ(pixel(2, 1), 0x00336699u ^ 0x00FFFFFFu) << "the second fill's XOR";
    EXPECT_EQ(pixel(3, 1), 0x00336699u);
    EXPECT_EQ(pixel(5, 2), 0x00336699u);
    EXPECT_EQ(pixel(6, 2), 0x01010101u);
    EXPECT_EQ(pixel(2, 3), 0x01010101u);
    EXPECT_EQ(pixel(39, 5), 0x00336699u);
    EXPECT_EQ(pixel(40, 5), 0x01010101u);
    EXPECT_TRUE(cp->faults().empty());
}

// An overlapping copy reads its whole source first.
TEST_F(Engine2dTest, OverlappingCopyActsThroughATemporary) {
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 64; ++x) pixel(x, y) = y << 8 | x;
    run({0xC0059B00, two_d::control(0xCC) | 0x3, two_d::kWord, two_d::kWord, 0 << 16 | 0, 0 << 16 | 1,
         8 << 16 | 8});
    for (uint32_t y = 1; y < 9; ++y)
        for (uint32_t x = 0; x < 8; ++x) ASSERT_EQ(pixel(x, y), (y - 1) << 8 | x) << x << "," << y;
    EXPECT_EQ(pixel(8, 1), 1u << 8 | 8u);
}

// What the engine does not model is a recorded fault that draws nothing.
// A tiled surface must be whole tiles wide (here 192 bytes, macro-tiled).
TEST_F(Engine2dTest, TiledSurfacesAndPatternBrushesAreFaults) {
    pixel(0, 0) = 7;
    run({0xC0049A00, two_d::control(0xF0), (two_d::kWord & 0x3FFFFF) | 3u << 22 | 0x40000000, 1, 0, 1 << 16 | 1,
         0xC0049A00, two_d::control(0xF0) | 0x20, two_d::kWord, 1, 0, 1 << 16 | 1});
    EXPECT_EQ(pixel(0, 0), 7u);
    EXPECT_EQ(cp->faults().size(), 2u);
    EXPECT_EQ(board->readRegister(cp::kReadIndex), 12u) << "the ring runs on";
}

// The pattern operand is there only when the ROP uses the pattern: a
// destination invert has none, a copy through 0xB8 (source ? destination :
// pattern) carries its colour after the target.
TEST_F(Engine2dTest, PatternOperandOnlyForPatternRops) {
    for (uint32_t x = 0; x < 4; ++x) pixel(x, 0) = 0x0F0F0F0F;
    pixel(0, 1) = 0xFFFFFFFF;
    pixel(1, 1) = 0x00000000;
    run({0xC0039A00, two_d::control(0x55) | 0x20, two_d::kWord, 0 << 16 | 0, 2 << 16 | 1,
         0xC0069B00, two_d::control(0xB8) | 0x3, two_d::kWord, two_d::kWord, 0x00ABCDEF, 0 << 16 | 1,
         2 << 16 | 0, 2 << 16 | 1});
    EXPECT_TRUE(cp->faults().empty());
    EXPECT_EQ(pixel(0, 0), 0xF0F0F0F0u) << "inverted";
    EXPECT_EQ(pixel(1, 0), 0xF0F0F0F0u);
    EXPECT_EQ(pixel(2, 0), (0x0F0F0F0Fu)) << "source 1s keep the destination";
    EXPECT_EQ(pixel(3, 0), 0x00ABCDEFu) << "source 0s take the pattern";
}
