// The simulated board: PCI space, register side effects, the frame-buffer
// window, the interrupt line, simulated time and the BIOS image layout.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "include/pci.h"
#include "include/vbios.h"
#include "platform/board/board.h"
#include "platform/machine/config.h"
#include "platform/testing/test_machine.h"

namespace {

using namespace platform::board;
// Byte counts below are written as multiples of this, so 128 * MB is 0x08000000.
constexpr uint32_t MB = 1u << 20;

// Reads one configuration dword at byte offset off. Presetting v to 0 keeps the result defined if
// the read is clipped and fills fewer than four bytes.
uint32_t Cfg32(Board& b, uint32_t bus, uint32_t slot, uint32_t off) {
    uint32_t v = 0;
    b.pciRead(bus, slot, off, &v, 4);
    return v;
}

TEST(BoardPci, DefaultBoardShowsTwoAdapterFunctionsAndBridges) {
    Board b(BoardBuilder().config());
    ASSERT_TRUE(b.ok());
    auto functions = b.adapterFunctions();
    ASSERT_EQ(functions.size(), 2u);
    pci::ConfigHeader h0, h1;
    // pciRead returns the number of bytes it delivered. 64 means the whole standard header
    // arrived, so the field checks below do not look at a half-filled structure.
    ASSERT_EQ(b.pciRead(functions[0].first, functions[0].second, 0, &h0, sizeof h0), 64u);
    b.pciRead(functions[1].first, functions[1].second, 0, &h1, sizeof h1);
    EXPECT_EQ(h0.VendorID, 0x1C4E);
    EXPECT_EQ(h0.DeviceID, 0x6B21);
    EXPECT_EQ(h0.RevisionID, 0x80);
    EXPECT_EQ(h0.BaseClass, 3);
    EXPECT_EQ(h0.HeaderType, pci::kHeaderMultiFunction);
    EXPECT_EQ(h0.Command & 3, 3);  // legacy decoding
    EXPECT_EQ(h1.DeviceID, 0x6B31);
    EXPECT_EQ(h1.SubClass, 0x80);
    // The slot value packs device and function together, so the two adapter entries have to be
    // told apart through SlotFunction.
    EXPECT_EQ(pci::SlotFunction(functions[1].second), 1u);
    // AGP capability: status at 0x5C, command at 0x60 with AGP enabled.
    EXPECT_EQ(h0.CapabilitiesPtr, 0x58);
    pci::AgpCapability agp;
    b.pciRead(functions[0].first, functions[0].second, 0x58, &agp, sizeof agp);
    EXPECT_EQ(agp.CapabilityID, pci::kCapIdAgp);
    // The command dword sits 8 bytes into the capability: 0x58 + 8 = 0x60.
    EXPECT_EQ(Cfg32(b, functions[0].first, functions[0].second, 0x60) & pci::kAgpCommandEnable, pci::kAgpCommandEnable);
    // Dword 0 carries the device ID in its high half and the vendor ID in its low half, here
    // device 0x2550 of vendor 0x8086.
    EXPECT_EQ(Cfg32(b, 0, 0, 0), 0x25508086u);
    // The dword at offset 8 ends in the class bytes. Its top half, 0x0604, is base class 6 with
    // subclass 4, a PCI-to-PCI bridge.
    EXPECT_EQ(Cfg32(b, 0, 1, 8) >> 16, 0x0604u);
}

TEST(BoardPci, EmptySlotsReadAllOnes) {
    Board b(BoardBuilder().config());
    uint8_t buf[16];
    // The buffer starts at zero so that the 0xFF bytes can only have come from the read.
    std::memset(buf, 0, sizeof buf);
    // An empty slot still reports the full length, so the byte count does not tell whether a
    // device is there; pciPresent does.
    EXPECT_EQ(b.pciRead(0, 7, 0, buf, sizeof buf), 16u);
    for (uint8_t v : buf) EXPECT_EQ(v, 0xFF);
    EXPECT_FALSE(b.pciPresent(0, 7));
    // The space is 256 bytes long, so a 16-byte read at 250 delivers 256 - 250 = 6 bytes, and one
    // starting at 256 delivers none.
    EXPECT_EQ(b.pciRead(0, 0, 250, buf, 16), 6u);  // clipped at the end of the space
    EXPECT_EQ(b.pciRead(0, 0, 256, buf, 4), 0u);
}

// Each builder switch has to be visible in the header itself: without AGP both the capability-list
// status bit and the pointer go to zero, and the board offers no aperture either.
TEST(BoardPci, VariantsDropTheirFeatures) {
    Board b(BoardBuilder().noAgp().noMultiFunction().noLegacyDecoding().config());
    auto f = b.adapterFunctions().front();
    pci::ConfigHeader h;
    b.pciRead(f.first, f.second, 0, &h, sizeof h);
    EXPECT_EQ(h.Status & pci::kStatusCapList, 0);
    EXPECT_EQ(h.CapabilitiesPtr, 0);
    EXPECT_EQ(h.HeaderType, 0);
    EXPECT_EQ(h.Command, 0);
    EXPECT_EQ(b.agpAperture(), nullptr);
}

TEST(BoardPci, BarsKeepOnlyTheirAddressBitsAndIdsAreReadOnly) {
    Board b(BoardBuilder().config());
    auto f = b.adapterFunctions().front();
    uint32_t ones = 0xFFFFFFFF;
    // Writing all ones and reading back is how PCI software sizes a BAR: the address bits below
    // the size stay zero.
    b.pciWrite(f.first, f.second, 16, &ones, 4);
    // For 128 MB the mask is ~0x07FFFFFF = 0xF8000000. Bit 3, the prefetchable flag, is fixed, so
    // the readback is 0xF8000008.
    EXPECT_EQ(Cfg32(b, f.first, f.second, 16), ~(128 * MB - 1) | 0x8);
    b.pciWrite(f.first, f.second, 0, &ones, 4);
    EXPECT_EQ(Cfg32(b, f.first, f.second, 0), 0x6B211C4Eu);
}

// Bit 0 of the dword at 0xFC decides which device ID dword 0 shows: 0xB000 while it is set, the
// configured 0x0691 once it is clear. The vendor half is 0x1106 in both states.
TEST(BoardPci, ViaBridgeHidesItsIdsWhileTheMaskBitIsSet) {
    Board b(BoardBuilder().with([](BoardConfig& c) {
        c.hostBridge.vendor = 0x1106;
        c.hostBridge.device = 0x0691;
        c.hostBridge.idMaskSet = true;
    }).config());
    EXPECT_EQ(Cfg32(b, 0, 0, 0), 0xB0001106u);
    // Reading the dword first and clearing just bit 0 leaves the other bits of 0xFC as they were.
    uint32_t fc = Cfg32(b, 0, 0, 0xFC) & ~1u;
    b.pciWrite(0, 0, 0xFC, &fc, 4);
    EXPECT_EQ(Cfg32(b, 0, 0, 0), 0x06911106u);
}

TEST(BoardRegisters, IndexedPllAndMemoryControllerArrays) {
    Board b(BoardBuilder().config());
    // Register 2 selects a PLL register and register 3 carries its data. Bit 7 of the index (0x80)
    // enables writes, so 0x80 | 13 opens entry 13 for writing.
    b.writeRegister(2, 0x80 | 13);
    b.writeRegister(3, 0x1234);
    EXPECT_EQ(b.pll(13), 0x1234u);
    b.writeRegister(2, 13);  // no write enable: the data write is dropped
    b.writeRegister(3, 0x9999);
    EXPECT_EQ(b.pll(13), 0x1234u);
    // Reading through the data register needs no write enable, just the index.
    EXPECT_EQ(b.readRegister(3), 0x1234u);
    // The memory controller has an index/data pair of its own, 126 and 127, with the write enable
    // at 0x100 instead of 0x80.
    b.writeRegister(126, 0x100 | 14);
    b.writeRegister(127, 0x02000000);
    b.writeRegister(126, 14);
    EXPECT_EQ(b.readRegister(127), 0x02000000u);
    EXPECT_EQ(b.mc(14), 0x02000000u);
}

TEST(BoardRegisters, PixelPllAtomicUpdateCompletesAfterReadsUnlessHeld) {
    auto config = BoardBuilder().config();
    // After an update starts, this many data reads still show bit 15 set; the read after them
    // finds it clear.
    config.pllUpdateReads = 2;
    Board b(config);
    for (uint32_t index : {0x03u, 0x2Bu}) {
        // Bit 15 (0x8000) in the data starts the update. With a count of 2 and the value 0x8000 |
        // 12, successive data reads give 0x800C, 0x800C and then 12.
        b.writeRegister(2, 0x80 | 0x300 | index);
        b.writeRegister(3, 0x8000 | 12);
        b.writeRegister(2, 0x300 | index);
        // Reading the index register does not use up one of the counted reads: two data reads
        // after it still see the bit.
        EXPECT_EQ(b.readRegister(2) & 0x300, 0x300u);  // the divider select stays
        EXPECT_NE(b.readRegister(3) & 0x8000, 0u) << index;
        EXPECT_NE(b.readRegister(3) & 0x8000, 0u) << index;
        EXPECT_EQ(b.readRegister(3), 12u) << index;  // the other bits kept
    }
    // Another PLL register's bit 15 is plain storage.
    b.writeRegister(2, 0x80 | 0x07);
    b.writeRegister(3, 0x8000);
    b.writeRegister(2, 0x07);
    // Four reads are more than the configured two, so a bit that cleared itself would be gone by
    // the last one.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(b.readRegister(3), 0x8000u);
    // While held, the update does not finish however often it is polled, which lets a test
    // exercise a driver's timeout path.
    b.holdPllUpdate(true);
    b.writeRegister(2, 0x80 | 0x03);
    b.writeRegister(3, 0x8000);
    b.writeRegister(2, 0x03);
    for (int i = 0; i < 10; ++i) EXPECT_NE(b.readRegister(3) & 0x8000, 0u);
    b.holdPllUpdate(false);
    // Two reads may still show the bit after the release; the third is past the configured count.
    for (int i = 0; i < 3; ++i) b.readRegister(3);
    EXPECT_EQ(b.pll(0x03) & 0x8000, 0u);
}

TEST(BoardRegisters, IdentityAndStrapRegisters) {
    Board b(BoardBuilder().with([](BoardConfig& c) { c.revisionStrap = 5; }).config());
    EXPECT_EQ(b.readRegister(960) >> 16, 0x6B21u);
    // The write must leave the ID alone, so the same value is expected before and after it.
    b.writeRegister(960, 0);
    EXPECT_EQ(b.readRegister(960) >> 16, 0x6B21u);
    // The strap value appears in bits 16 to 19 of register 56.
    EXPECT_EQ((b.readRegister(56) >> 16) & 0xF, 5u);
    EXPECT_EQ(b.readRegister(105) & 0x100, 0x100u);
    // Register 62 gives the memory size in bytes, not megabytes.
    EXPECT_EQ(b.readRegister(62), 128 * MB);
}

// Registers 960 and 962 mirror PCI dwords 0 and 8, for the chip itself and
// through the adapter's I/O index/data pair, on each chip of the board.
TEST(BoardRegisters, PciIdentityIsMirrored) {
    Board b(BoardBuilder("HLX 5300 DC").config());
    EXPECT_EQ(b.readRegister(960), 0x6B211C4Eu);
    // From the top: base class 0x03, subclass 0, programming interface 0, revision 0x80, as in the
    // PCI dword at offset 8.
    EXPECT_EQ(b.readRegister(962), 0x03000080u);
    // The second argument picks the chip. The other chip has a device ID of its own, 0x7D11, under
    // the same vendor.
    EXPECT_EQ(b.readRegister(960, 1), 0x7D111C4Eu);
    // The index port takes a byte offset: 0xF00 is 960 * 4. The data port is 4 bytes above it.
    b.writePort(b.ioPortBase(), 0xF00, 4);
    EXPECT_EQ(b.readPort(b.ioPortBase() + 4, 4), 0x6B211C4Eu);
    uint32_t dword0 = 0;
    b.pciRead(1, 0, 0, &dword0, 4);
    EXPECT_EQ(b.readRegister(960), dword0);
}

// Rewriting a chip's frame-buffer BAR moves where the chip decodes.
TEST(BoardPci, SecondChipFollowsItsBar) {
    Board b(BoardBuilder("HLX 5300 DC").config());
    const uint32_t slot = 1;  // bus 1, device 1
    uint32_t bar = 0xB0000000u;
    b.pciWrite(1, slot, 0x10, &bar, 4);
    uint32_t read = 0;
    b.pciRead(1, slot, 0x10, &read, 4);
    // The low flag bits of the BAR are not writable, so 0xB0000000 comes back with bit 3 set.
    EXPECT_EQ(read, 0xB0000008u);
    RangeKind kind{};
    // The new base must decode to the start of the second chip's own memory, not the first chip's.
    EXPECT_EQ(b.translate(0xB0000000u, 16, false, &kind), b.frameBuffer(1));
    EXPECT_EQ(kind, RangeKind::FrameBuffer);
    EXPECT_EQ(b.translate(0xC0000000u, 16, false), nullptr);
}

TEST(BoardRegisters, ByteAccessMergesIntoTheDword) {
    Board b(BoardBuilder().config());
    b.writeRegister(40, 0x11223344);
    // Byte offsets within a dword are little-endian lanes: offset 2 is bits 16 to 23, so 0x22
    // becomes 0xAB and the other three bytes survive. Offset 3 is the top byte, 0x11.
    BoardWriteRegisterUchar(&b, 40 * 4 + 2, 0xAB);
    EXPECT_EQ(b.readRegister(40), 0x11AB3344u);
    EXPECT_EQ(BoardReadRegisterUchar(&b, 40 * 4 + 3), 0x11);
}

// The write log leaves the read out, giving two entries, while the access log counts all three
// accesses.
TEST(BoardRegisters, WriteLogKeepsIndexAndValue) {
    Board b(BoardBuilder().config());
    b.writeRegister(50, 1);
    b.readRegister(50);
    b.writeRegister(51, 2);
    auto w = b.writeLog();
    ASSERT_EQ(w.size(), 2u);
    EXPECT_EQ(w[0].index, 50u);
    EXPECT_EQ(w[1].value, 2u);
    EXPECT_EQ(b.accessLog().size(), 3u);
}

TEST(BoardWindow, ReachesTheFrameBufferAndWrapsAboveInstalledMemory) {
    Board b(BoardBuilder().with([](BoardConfig& c) { c.installedBytes = 32 * MB; }).config());
    // Register 0 holds the window address with bit 31 set, and register 1 is the data at that
    // address.
    b.writeRegister(0, 0x80000000u | (1 * MB));
    b.writeRegister(1, 0xCAFEBABE);
    uint32_t direct;
    std::memcpy(&direct, b.frameBuffer() + MB, 4);
    EXPECT_EQ(direct, 0xCAFEBABEu);
    // 33 MB modulo the installed 32 MB is 1 MB, so this address reaches the same cell as the
    // earlier write. The test goes both ways: read through the alias, then write through it and
    // read at 1 MB.
    b.writeRegister(0, 0x80000000u | (33 * MB));  // one wrap above 32 MB
    EXPECT_EQ(b.readRegister(1), 0xCAFEBABEu);
    b.writeRegister(1, 0x12345678);
    b.writeRegister(0, 0x80000000u | (1 * MB));
    EXPECT_EQ(b.readRegister(1), 0x12345678u);
}

TEST(BoardWindow, BanksFollowTheMemoryConfiguration) {
    Board b(BoardBuilder("HLX 2500").config());
    // Register 80 selects the banks: 2 maps the second alone at address 0, 0 the first alone, and
    // 1 both in a row. The value written at address 0 here must therefore show up at 32 MB once
    // both are mapped.
    b.writeRegister(80, 2);  // second bank only
    b.writeRegister(0, 0x80000000u);
    b.writeRegister(1, 0x1111);
    b.writeRegister(80, 0);  // first bank only: 32 MB, wraps at 32 MB
    b.writeRegister(0, 0x80000000u | (32 * MB));
    // With the first bank alone, 32 MB wraps to its address 0. That bank was never written, so it
    // reads 0 and not the 0x1111 held by the second.
    EXPECT_EQ(b.readRegister(1), 0u);
    b.writeRegister(80, 1);  // both: 64 MB
    b.writeRegister(0, 0x80000000u | (32 * MB));
    EXPECT_EQ(b.readRegister(1), 0x1111u);
}

// Register 16 holds the enables and register 17 the latched status. The line is called when an
// enabled status bit becomes active, whichever of the two changes last.
TEST(BoardInterrupts, LineFiresWhenEnabledStatusTurnsOn) {
    Board b(BoardBuilder().config());
    int calls = 0;
    b.setInterruptLine([&] { ++calls; });
    b.raiseStatus(kStatusSoftwareInterrupt);
    EXPECT_EQ(calls, 0);  // not enabled
    b.writeRegister(16, kStatusSoftwareInterrupt);
    EXPECT_EQ(calls, 1);  // enabling a pending source asserts the line
    b.raiseStatus(kStatusSoftwareEvent);
    EXPECT_EQ(calls, 1);  // event bit not enabled
    b.writeRegister(17, kStatusSoftwareInterrupt);  // write 1 to clear
    // The software event is still latched in the status, but a source that is not enabled does not
    // count as pending.
    EXPECT_FALSE(b.interruptPending());
    EXPECT_EQ(b.readRegister(17), kStatusSoftwareEvent);
    // The earlier acknowledge dropped the line, so the same source turning on again is a new edge
    // and a second call.
    b.raiseStatus(kStatusSoftwareInterrupt);
    EXPECT_EQ(calls, 2);
}

TEST(BoardInterrupts, HandlerMayTouchRegistersFromTheLine) {
    Board b(BoardBuilder().config());
    b.writeRegister(16, kStatusSoftwareInterrupt);
    // The handler runs inside raiseStatus and comes back into the board through a register read
    // and write, so the board must not hold a non-recursive lock across the call. Masking the
    // value acknowledges just the source being handled.
    b.setInterruptLine([&] { b.writeRegister(17, b.readRegister(17) & kStatusSoftwareInterrupt); });
    b.raiseStatus(kStatusSoftwareInterrupt);
    EXPECT_FALSE(b.interruptPending());
}

// Threads reach the registers at once (a driver, a client, the command
// processor): no write is lost, each thread's accesses stay in its order in
// the log, and the line sees every edge exactly once.
TEST(BoardConcurrency, ByteWritesOfFourThreadsToOneRegisterAllLand) {
    // Each thread owns one byte lane of the same dword. A byte write that merged without being
    // atomic would put back stale neighbours and lose their updates.
    Board b(BoardBuilder().config());
    constexpr uint32_t kIndex = 200, kRounds = 2000;
    std::vector<std::thread> threads;
    for (uint32_t lane = 0; lane < 4; ++lane)
        threads.emplace_back([&, lane] {
            // Values run from 1 to 255 and start over, never 0, so a zero byte in the log means
            // that lane was not written.
            for (uint32_t i = 0; i < kRounds; ++i) b.writeRegisterBytes(kIndex * 4 + lane, i % 255 + 1, 1);
        });
    for (auto& t : threads) t.join();
    // The last round gives 1999 % 255 + 1 = 215, or 0xD7, in each lane, so the dword ends as
    // 0xD7D7D7D7.
    EXPECT_EQ(b.readRegister(kIndex), 0x01010101u * ((kRounds - 1) % 255 + 1));
    std::vector<uint32_t> last(4, 0);
    auto log = b.writeLog();
    ASSERT_EQ(log.size(), 4 * kRounds);
    // A logged byte write holds its byte in its own lane with the other lanes zero, so the first
    // nonzero lane names the thread.
    for (const RegisterAccess& a : log) {
        uint32_t lane = 0;
        while (lane < 3 && !((a.value >> (8 * lane)) & 0xFF)) ++lane;
        uint32_t v = (a.value >> (8 * lane)) & 0xFF;
        // The expected successor is 1 after the initial 0, one more after that, and 1 again after
        // 255, because 255 % 255 + 1 = 1. A lost, repeated or reordered entry breaks the chain.
        ASSERT_EQ(v, last[lane] % 255 + 1) << "lane " << lane;
        last[lane] = v;
    }
}

TEST(BoardConcurrency, EnableAndStatusRacingAssertTheLineOncePerEdge) {
    Board b(BoardBuilder().config());
    std::atomic<int> calls{0};
    b.setInterruptLine([&] { ++calls; });
    constexpr int kRounds = 500;
    // round opens a round for the enabler, started tells that it is about to write the enable, and
    // enabled that the write is done. round begins at -1 so the thread waits until the main loop
    // opens round 0.
    std::atomic<int> round{-1}, started{0}, enabled{0};
    std::thread enabler([&] {
        for (int r = 0; r < kRounds; ++r) {
            while (round.load() != r) std::this_thread::yield();
            // Announced before the write, so the main thread's raiseStatus overlaps it and either
            // one may come first.
            ++started;
            b.writeRegister(16, kStatusSoftwareInterrupt);
            ++enabled;
        }
    });
    int wrong = 0;
    for (int r = 0; r < kRounds; ++r) {
        // Enable and status are both cleared while the enabler waits, so each round begins with
        // the line inactive and before is a steady count.
        b.writeRegister(16, 0);
        b.writeRegister(17, kStatusSoftwareInterrupt);
        int before = calls.load();
        // After r finished rounds started and enabled both equal r, so the waits below end when
        // the enabler has moved each counter to r + 1.
        round = r;
        while (started.load() == r) std::this_thread::yield();
        b.raiseStatus(kStatusSoftwareInterrupt);
        while (enabled.load() == r) std::this_thread::yield();
        // Exactly one call is right in either order: the enable finds the status pending, or the
        // status finds the enable set. Mismatches are counted instead of asserted, since returning
        // early with the thread still joinable would terminate the program.
        wrong += calls.load() != before + 1;
    }
    enabler.join();
    EXPECT_EQ(wrong, 0);
}

// Nothing here waits in real time: the counters and ready bits change when advance moves the
// board's clock.
TEST(BoardTime, FrameCounterOverlayLockAndSequencerFollowSimulatedTime) {
    Board b(BoardBuilder().config());
    uint32_t f0 = b.readRegister(133);
    b.advance(kFrameMicroseconds * 3);
    EXPECT_EQ(b.readRegister(133), f0 + 3);

    // Bit 3 of register 260 reads 0 right after the write and turns on once a frame has passed.
    b.writeRegister(260, 1);
    EXPECT_EQ(b.readRegister(260) & 8, 0u);
    b.advance(kFrameMicroseconds);
    EXPECT_EQ(b.readRegister(260) & 8, 8u);

    // This write starts the settling; the low four bits of register 84 read 0 until the settle
    // time has passed, then all ones.
    b.writeRegister(86, 0x01000000);
    EXPECT_EQ(b.readRegister(84) & 0xF, 0u);
    b.advance(kSequencerSettleMicroseconds);
    EXPECT_EQ(b.readRegister(84) & 0xF, 0xFu);
}

TEST(BoardRegisters, I2cEngineSendsQueuedBytesAndReportsDone) {
    Board b(BoardBuilder().config());
    // Writes to register 38 queue bytes and nothing is sent until register 36 gets 0x1000. Both
    // bytes then appear in the log as one transfer.
    b.writeRegister(38, 0x70);
    b.writeRegister(38, 0x01);
    b.writeRegister(36, 0x1000);
    EXPECT_EQ(b.readRegister(36) & 7, 1u);
    EXPECT_EQ(b.i2cLog(), (std::vector<std::vector<uint8_t>>{{0x70, 0x01}}));
    // Writing ones to the three status bits clears them, which readies the engine's status for
    // another transfer.
    b.writeRegister(36, 7);
    EXPECT_EQ(b.readRegister(36) & 7, 0u);
}

TEST(BoardRegisters, StatusBitsTheDriversPoll) {
    Board b(BoardBuilder().config());
    b.setEngineBusy(true);
    EXPECT_EQ(b.readRegister(912) >> 31, 1u);
    b.writeRegister(60, 1);  // soft reset idles the engine
    EXPECT_EQ(b.readRegister(912) >> 31, 0u);
    b.setHotPlug(false, true);
    b.setHotPlug(true, true);
    EXPECT_EQ(b.readRegister(161) & 0x100, 0x100u);
    // The two hot-plug senses are reported in different registers, bit 8 of 161 and bit 25 of 100.
    EXPECT_EQ(b.readRegister(100) & 0x2000000, 0x2000000u);
    // Forcing mask 0x10 to 0 overrides what the register would report, so a test can stage a
    // status that never comes on.
    b.forceBits(84, 0x10, 0);
    EXPECT_EQ(b.readRegister(84) & 0x10, 0u);
}

TEST(BoardAccess, ApertureAddressesDecodeToRegisters) {
    Board b(BoardBuilder().config());
    auto* regs = static_cast<volatile uint32_t*>(b.registerAperture());
    // The access goes by address: the pointer is recognised as lying in the register aperture, and
    // its offset, 77 dwords in, selects the register.
    WriteRegisterAt(regs + 77, 0x5151, 4);
    EXPECT_EQ(b.peekRegister(77), 0x5151u);
    EXPECT_EQ(ReadRegisterAt(reinterpret_cast<volatile uint8_t*>(regs + 77) + 1, 1), 0x51u);
    uint32_t local = 0;
    // An address outside the board's ranges reads all ones, as an unclaimed bus read does.
    EXPECT_EQ(ReadRegisterAt(&local, 4), 0xFFFFFFFFu);
    RangeKind kind;
    // translate turns a bus address into the host pointer behind it and reports which range it
    // hit.
    EXPECT_EQ(b.translate(0xCFFF0000u, 4096, false, &kind), b.registerAperture());
    EXPECT_EQ(kind, RangeKind::Registers);
    EXPECT_EQ(b.translate(0xD0000000u + 4096, 16, false, &kind), b.frameBuffer() + 4096);
    // I/O range: dword registers by port offset.
    b.writePort(b.ioPortBase() + 4 * 50, 0x77, 4);
    EXPECT_EQ(b.peekRegister(50), 0x77u);
    // 0x3C4 is a legacy VGA port, outside the adapter's own I/O range, and keeps the byte written
    // to it.
    b.writePort(0x3C4, 0x12, 1);
    EXPECT_EQ(b.readPort(0x3C4, 1), 0x12u);
}

TEST(BoardMachine, CurrentBoardFollowsTheMachineProfile) {
    platform::testing::TestMachine machine;
    Board* b = CurrentBoard();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->config().deviceId, 0x6B21);
    platform::MachineConfig config = platform::DefaultMachineConfig();
    // Changing the name in a configuration has no effect until MachineInit is given it; the
    // current board is then the new profile's.
    config.board = "HLX 5100";
    platform::MachineInit(config);
    ASSERT_NE(CurrentBoard(), nullptr);
    EXPECT_EQ(CurrentBoard()->config().deviceId, 0x6A21);
    Board* installed = InstallBoard(BoardBuilder("HLX 2500").config());
    EXPECT_EQ(CurrentBoard(), installed);
    platform::MachineMutable().board = "no such board";
    // An unknown name leaves no current board at all, not the one installed before, so callers
    // have to handle null.
    platform::MachineInit(platform::Machine());
    EXPECT_EQ(CurrentBoard(), nullptr);
}

// The configuration's output keys change the profile's outputs (CRT 0x01,
// panel 0x02, TV 0x04, DFP 0x08, CRT2 0x10, DFPx 0x20; the profile fits 0x0D
// and attaches 0x09), and the board's senses follow: the DFP's hot-plug bit
// (0x284 bit 8), the monitors' identification on DDC ports 1-4 (DFP, CRT,
// CRT2, DFPx), the fitted panel (0x020 bit 2) and the lid, reported into
// 0x028 bit 4 when the BIOS refreshes it.
TEST(BoardMachine, TheConfigurationsOutputKeysReachTheBoard) {
    struct Case {
        const char* text;
        uint32_t fitted, attached;
        bool lidClosed;
    };
    // Keys work on top of the profile. "dfp = no" with a TV turns attached 0x09 into 0x01 | 0x04 =
    // 0x05 and leaves fitted at 0x0D. An outputs line replaces the fitted set, so crt, crt2, dfp
    // and dfpx give 0x39, yet crt2 and dfpx stay unattached until their own key says yes. Output
    // names match in either case.
    const Case kCases[] = {
        {"", 0x0D, 0x09, false},
        {"crt = no\n", 0x0D, 0x08, false},
        {"dfp = no\ntv = s-video\n", 0x0D, 0x05, false},
        {"panel = yes\nlid = closed\n", 0x0F, 0x0B, true},
        {"outputs = crt dfp\n", 0x09, 0x09, false},
        {"outputs = CRT crt2 dfp dfpx\ncrt2 = yes\ndfp = no\n", 0x39, 0x11, false},
        {"outputs = crt crt2 dfp dfpx\ndfpx = yes\n", 0x39, 0x29, false},
        {"outputs = crt dfp\npanel = yes\n", 0x0B, 0x0B, false},
    };
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.text);
        platform::MachineConfig c;
        std::string error;
        ASSERT_TRUE(platform::ParseMachineConfig(std::string("[machine]\n") + k.text, "m.cfg", &c, &error)) << error;
        // A fresh machine for each case keeps one case's outputs from leaking into the next.
        platform::testing::TestMachine machine(c);
        Board* b = CurrentBoard();
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->config().outputsFitted, k.fitted);
        EXPECT_EQ(b->config().outputsAttached, k.attached);
        EXPECT_EQ(b->config().lidClosed, k.lidClosed);
        EXPECT_EQ((b->readRegister(0x284 / 4) >> 8) & 1, (k.attached >> 3) & 1);
        // An empty EEPROM image stands for no monitor on that port. Port indexes start at 0, so
        // index 0 is DDC port 1.
        EXPECT_EQ(b->config().ddc.port[0].eepromA0.empty(), !(k.attached & 0x08));
        EXPECT_EQ(b->config().ddc.port[1].eepromA0.empty(), !(k.attached & 0x01));
        EXPECT_EQ(b->config().ddc.port[2].eepromA0.empty(), !(k.attached & 0x10));
        EXPECT_EQ(b->config().ddc.port[3].eepromA0.empty(), !(k.attached & 0x20));
        // The panel sense follows the fitted mask, bit 1, while the DFP and the monitors follow
        // the attached one.
        EXPECT_EQ((b->readRegister(0x020 / 4) >> 2) & 1, (k.fitted >> 1) & 1);
        // The lid bit is not live: it has to be refreshed before register 0x028 is read.
        b->refreshLid();
        EXPECT_EQ((b->readRegister(0x028 / 4) >> 4) & 1, k.lidClosed ? 1u : 0u);
    }
    platform::MachineConfig c;
    std::string error;
    EXPECT_FALSE(platform::ParseMachineConfig("[machine]\nlid = ajar\n", "m.cfg", &c, &error));
    EXPECT_EQ(error, "m.cfg:2: unknown lid 'ajar' (open, closed)");
    EXPECT_FALSE(platform::ParseMachineConfig("[machine]\ncrt = maybe\n", "m.cfg", &c, &error));
    EXPECT_EQ(error, "m.cfg:2: expected yes or no, got 'maybe'");
    EXPECT_FALSE(platform::ParseMachineConfig("[machine]\noutputs = crt vga\n", "m.cfg", &c, &error));
    EXPECT_EQ(error, "m.cfg:2: unknown output 'vga' (crt, lcd, tv, dfp, crt2, dfpx, cv)");
    // An empty list is an error, not a board without outputs.
    EXPECT_FALSE(platform::ParseMachineConfig("[machine]\noutputs =\n", "m.cfg", &c, &error));
    EXPECT_EQ(error, "m.cfg:2: no outputs named (crt, lcd, tv, dfp, crt2, dfpx, cv)");
}

TEST(BiosImage, LayoutMatchesWhatTheDriversRead) {
    BoardConfig config = BoardBuilder().config();
    BiosImage img = BuildBiosImage(config.bios);
    const auto& r = img.bytes;
    ASSERT_GE(r.size(), 1024u);
    EXPECT_EQ(img.read16(0), vbios::kRomMagic);
    // Byte 2 gives the image length in ROM blocks, so the image must be a whole number of them.
    EXPECT_EQ(r[2] * vbios::kRomBlock, r.size());
    EXPECT_EQ(std::memcmp(&r[vbios::kSignatureOffset], vbios::kSignature, 9), 0);
    // The table is found in two hops: a fixed location holds the header's offset, and a word in
    // the header holds the table's.
    uint32_t header = img.read16(vbios::kBiosHeaderPointer);
    uint32_t table = img.read16(header + vbios::kHeaderTableWord);
    EXPECT_EQ(table, img.table);
    // Packed fields are read with unary plus so no reference binds to them.
    vbios::BiosTable t;
    // Copying the bytes out avoids reading the structure through a pointer that may not be aligned
    // for it.
    std::memcpy(&t, &r[table], sizeof t);
    EXPECT_EQ(+t.Version, 8);
    EXPECT_EQ(+t.Length, 96);
    EXPECT_EQ(+t.RegisterTable1, img.registerTable1);
    EXPECT_EQ(r[img.registerTable1 - 1], 0);  // version byte
    EXPECT_EQ(+t.PllTable, img.pllTable);
    EXPECT_EQ(+t.MemoryConfigTable, img.memoryConfig);
    EXPECT_EQ(std::memcmp(&r[t.MemoryTypeBlock + 8], "SGD1", 4), 0);
    // Memory-configuration head, entries and the sequences after them.
    EXPECT_EQ(r[img.memoryConfig - 1], 0);  // version
    // The byte three before the configuration table holds the distance from the table to the probe
    // sequence.
    EXPECT_EQ(img.memoryConfig + r[img.memoryConfig - 3], img.probeSequence);
    EXPECT_EQ(r[img.memoryConfig + 2], 0);  // one size entry, then the end
    // The end marker is at offset 2, so the init sequence begins on the very next byte, offset 3.
    EXPECT_EQ(img.initSequence, img.memoryConfig + 3);
    // The memory-init tables follow the second register table back to back
    // and end before the PLL table.
    EXPECT_GT(img.memoryInitX, img.registerTable2);
    EXPECT_EQ(img.read16(img.memoryInitX - 2), 0);
    EXPECT_LT(img.memoryInitY, img.pllTable);
    vbios::ExtensionBlock ext;
    std::memcpy(&ext, &r[t.ExtensionBlock], sizeof ext);
    EXPECT_EQ(+ext.Length, 9);
    EXPECT_EQ(+ext.MemoryInitTableX, img.memoryInitX);
    vbios::MemoryInfoBlock mi;
    // The memory information is one hop further, reached from the extension block and not from the
    // main table.
    std::memcpy(&mi, &r[ext.MemoryInfoBlock], sizeof mi);
    EXPECT_EQ(+mi.SizeMB, 128);
}

TEST(BiosImage, MarkersAndOverrides) {
    BiosSpec layout;
    layout.markers = {vbios::kMarkerBorealis, vbios::kMarkerMr2};
    layout.lengthBlocks = 3;
    BiosImage img = BuildBiosImage(layout);
    // Building the string from a range keeps the zero bytes, so find searches the whole first 1024
    // bytes instead of stopping at the first zero.
    std::string first(img.bytes.begin(), img.bytes.begin() + 1024);
    EXPECT_NE(first.find(".BOR"), std::string::npos);
    EXPECT_NE(first.find(".MR2"), std::string::npos);
    EXPECT_EQ(first.find(".MR1"), std::string::npos);
    // The length override goes straight into the size byte.
    EXPECT_EQ(img.bytes[2], 3);
    layout.present = false;
    // A BIOS marked as not present yields no bytes at all, even though markers and a length are
    // still set.
    EXPECT_TRUE(BuildBiosImage(layout).bytes.empty());
}

}  // namespace
