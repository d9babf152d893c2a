// The engine taking the display away and giving it back (DrvAssertMode):
// the hardware mode is reset and set again, video memory is given up and
// taken back at the same place, and what clients keep in video memory
// survives or is lost as its kind says.
#include <cstring>

#include "display/driver/offscreen.h"
#include "display/driver/tests/driver_fixture.h"
#include "display/rqm/block.h"
#include "display/rqm/heap.h"
#include "display/rqm/heap_escape.h"
#include "display/rqm/queue.h"
#include "include/rqm_records.h"
#include "platform/board/command_processor.h"

namespace hlxq::testing {
namespace {

namespace board = platform::board;

constexpr int32_t kOk = 0x7FFFFFFF;
constexpr int32_t X(uint32_t r) { return static_cast<int32_t>(r ^ 0x7FFFFFFFu); }
// Block request usages: discardable (lost when the display goes) and movable.
constexpr uint32_t kDiscardable = 0x111, kMovable = 0x121;
// The first surface register's words on the board.
constexpr uint32_t kRegisterWords[] = {0xB04, 0xB08, 0xB0C};

class DisplaySwitch : public DisplayDriverTest {
protected:
    void SetUp() override {
        DisplayDriverTest::SetUp();
        // The miniport's reset returns the chip to its power-on state, which
        // clears the surface registers.
        Script(kvl::IOCTL_VIDEO_RESET_DEVICE, [](auto...) {
            for (uint32_t i = 0; i < 8 * 4; ++i) board::CurrentBoard()->pokeRegister(kRegisterWords[0] / 4 + i, 0);
            return Status(0);
        });
        ASSERT_NO_FATAL_FAILURE(BringUp());
    }
    int32_t AssertMode(bool enable) {
        auto assertMode = reinterpret_cast<PFN_DrvAssertMode>(eng::Hook(INDEX_DrvAssertMode));
        return assertMode(Pdev(), enable ? TRUE : FALSE);
    }
    uint32_t ClientHeap() {
        rqm::RqmHeapRecord reply{};
        EXPECT_EQ(Private(kQsMemCreateHeap, {32, 0x20110, 0, 0, 0, 0, 0, 0}, &reply, sizeof reply), kOk);
        return reply.handle;
    }
    rqm::RqmBlockDescription Allocate(uint32_t heap, uint32_t flags) {
        rqm::RqmAllocRequest r{};
        r.size = sizeof r;
        r.flags = flags;
        r.heap = heap;
        r.bpp = 32;
        r.width = 256;
        r.height = 64;
        std::vector<uint32_t> in(sizeof r / 4);
        std::memcpy(in.data(), &r, sizeof r);
        rqm::RqmBlockDescription d{};
        EXPECT_EQ(Private(kQsMemAllocBlock, in, &d, sizeof d), kOk);
        return d;
    }
    int Query(uint32_t heap, uint32_t block, rqm::RqmBlockDescription* out) {
        return Private(kQsMemQueryBlock, {48, 0, heap, block, 0, 0, 0, 0, 0, 0, 0, 0}, out, sizeof *out);
    }
    int Access(uint32_t function, uint32_t block, uint32_t mode) {
        return Private(function, {48, 0, block, mode, 0, 0, 0, 0, 0, 0, 0, 0}, nullptr, 0);
    }
    // The kernel's view of a client block (the description gives the client's).
    uint8_t* KernelBits(uint32_t heap, uint32_t block) {
        rqm::RqmMemClient* client = MemClient(Pdev());
        rqm::RqmMemBlock* b = rqm::RqmFindBlock(rqm::RqmLookupHeap(Pdev()->adapter, client, heap), block);
        return b ? static_cast<uint8_t*>(b->cpu) : nullptr;
    }
    static uint32_t Register(uint32_t byteOffset) { return board::CurrentBoard()->peekRegister(byteOffset / 4); }
    const OffscreenBlock* Primary() { return static_cast<const OffscreenBlock*>(Pdev()->primary->storage); }
};

// Away: the mode is reset, the primary's memory is released while its
// records stay, device bitmaps move into DIBs with their pixels, and a
// client's discardable block is lost. Back: the mode is set again on the
// primary's former place.
TEST_F(DisplaySwitch, AwayAndBack) {
    auto create = reinterpret_cast<PFN_DrvCreateDeviceBitmap>(eng::Hook(INDEX_DrvCreateDeviceBitmap));
    uint32_t bitmap = create(Pdev(), SIZEL{64, 32}, BMF_32BPP);
    ASSERT_NE(bitmap, 0u);
    eng::SurfaceInfo info{};
    ASSERT_TRUE(eng::QuerySurface(bitmap, &info));
    auto* ds = static_cast<DeviceSurface*>(info.dhsurf);
    board::CurrentCommandProcessor()->waitIdle();
    auto* block = static_cast<OffscreenBlock*>(ds->storage);
    for (uint32_t y = 0; y < 32; ++y)
        for (uint32_t x = 0; x < 64; ++x) {
            uint32_t v = y << 16 | x;
            std::memcpy(block->cpu + y * block->pitch + 4 * x, &v, 4);
        }
    const uint32_t heap = ClientHeap();
    const rqm::RqmBlockDescription discardable = Allocate(heap, kDiscardable);
    const uint32_t primaryGpu = Primary()->gpu;
    rqm::RqmBlockDescription d{};
    ASSERT_EQ(Query(heap, 0, &d), kOk);
    ASSERT_EQ(d.gpu, primaryGpu);
    const size_t modeSets = Sent(kvl::IOCTL_KVL_VSL_SET_MODE_EX).size();

    ASSERT_EQ(AssertMode(false), TRUE);
    EXPECT_EQ(Sent(kvl::IOCTL_VIDEO_RESET_DEVICE).size(), 1u);
    EXPECT_FALSE(Pdev()->flStatus & (kStatusSurfaceEnabled | kStatusModeSet));
    EXPECT_EQ(Primary()->handle, 0u) << "memory released, record kept";
    EXPECT_EQ(Query(heap, 0, &d), X(200)) << "no primary while away";
    EXPECT_EQ(Query(heap, discardable.handle, &d), X(205));
    ASSERT_EQ(ds->flags, kDsSystem | kDsOwnsBits);
    auto* dib = static_cast<SURFOBJ*>(ds->storage);
    for (uint32_t y = 0; y < 32; y += 31)
        for (uint32_t x = 0; x < 64; x += 63) {
            uint32_t v = 0;
            std::memcpy(&v, static_cast<uint8_t*>(dib->pvScan0) + y * dib->lDelta + 4 * x, 4);
            EXPECT_EQ(v, y << 16 | x) << x << "," << y;
        }
    EXPECT_EQ(create(Pdev(), SIZEL{64, 32}, BMF_32BPP), 0u) << "no device bitmaps while away";

    ASSERT_EQ(AssertMode(true), TRUE);
    EXPECT_TRUE(Pdev()->flStatus & kStatusSurfaceEnabled);
    EXPECT_TRUE(Pdev()->flStatus & kStatusModeSet);
    std::vector<eng::IoctlRecord> sets = Sent(kvl::IOCTL_KVL_VSL_SET_MODE_EX);
    ASSERT_EQ(sets.size(), modeSets + 1);
    kvl::VslModeRequest mode{};
    std::memcpy(&mode, sets.back().input.data(), sizeof mode);
    EXPECT_EQ(mode.surfaceBase, primaryGpu);
    EXPECT_EQ(mode.width, 1280u);
    ASSERT_EQ(Query(heap, 0, &d), kOk);
    EXPECT_EQ(d.gpu, primaryGpu);
    EXPECT_EQ(Query(heap, discardable.handle, &d), X(205)) << "a lost block stays lost";
    EXPECT_EQ(ds->flags, kDsSystem | kDsOwnsBits) << "evicted bitmaps stay in system memory";
    EngDeleteSurface(bitmap);
    reinterpret_cast<PFN_DrvDeleteDeviceBitmap>(eng::Hook(INDEX_DrvDeleteDeviceBitmap))(ds);
}

// A reset the miniport refuses: the switch reports FALSE and the display
// stays as it was.
TEST_F(DisplaySwitch, RefusedResetKeepsTheDisplay) {
    Script(kvl::IOCTL_VIDEO_RESET_DEVICE, [](auto...) { return Status(87); });
    const uint32_t handle = Primary()->handle;
    EXPECT_EQ(AssertMode(false), FALSE);
    EXPECT_TRUE(Pdev()->flStatus & kStatusSurfaceEnabled);
    EXPECT_TRUE(Pdev()->flStatus & kStatusModeSet);
    EXPECT_EQ(Primary()->handle, handle);
    ASSERT_NE(Pdev()->pShared, nullptr);
    EXPECT_EQ(Pdev()->pShared->pendingControllers, 0u);
    EXPECT_FALSE(Pdev()->pShared->state & 0x80);
    rqm::RqmBlockDescription d{};
    EXPECT_EQ(Query(ClientHeap(), 0, &d), kOk) << "the primary is still registered";
}

// A bound surface register lost to a mode change is written again, both
// when the display comes back and when the engine changes the mode.
TEST_F(DisplaySwitch, SurfaceRegistersComeBack) {
    const uint32_t heap = ClientHeap();
    const rqm::RqmBlockDescription d = Allocate(heap, 0x101);
    ASSERT_EQ(Access(kQsMemBeginBlockAccess, d.handle, 2), kOk);
    const uint32_t offset = d.gpu - Pdev()->adapter->pools[rqm::kKindLocal].blockChipAddress;
    const uint32_t expected[] = {offset, offset + d.pitch * d.alignedHeight - 1, d.pitch / 8 | 0x10000};  // family 44: tiling class 8, mode 2
    // A desktop shown tiled holds the first register; the block has the next.
    const uint32_t at = (Pdev()->flStatus & 0x84000) ? 16 : 0;

    ASSERT_EQ(AssertMode(false), TRUE);
    EXPECT_EQ(Register(0xB04 + at), 0u) << "the reset cleared the register";
    ASSERT_EQ(AssertMode(true), TRUE);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(Register(kRegisterWords[i] + at), expected[i]) << "after the way back " << i;

    for (uint32_t r : kRegisterWords) board::CurrentBoard()->pokeRegister((r + at) / 4, 0);
    DEVMODEW mode = eng::DevModeFor(0);
    mode.dmBitsPerPel = 16;
    ASSERT_TRUE(eng::ChangeMode(0, mode)) << LogText();
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(Register(kRegisterWords[i] + at), expected[i]) << "after a mode change " << i;
}

// While the adapter saves video memory (a power-down), a movable block's
// contents come back after the way back, even when video memory lost them.
TEST_F(DisplaySwitch, MovableBlocksKeepTheirContents) {
    const uint32_t heap = ClientHeap();
    const rqm::RqmBlockDescription d = Allocate(heap, kMovable);
    uint8_t* bits = KernelBits(heap, d.handle);
    ASSERT_NE(bits, nullptr);
    const uint32_t size = d.pitch * d.alignedHeight;
    for (uint32_t i = 0; i < size; ++i) bits[i] = static_cast<uint8_t>(i * 7 + 3);
    Pdev()->adapter->flags |= 0x2;

    ASSERT_EQ(AssertMode(false), TRUE);
    std::memset(bits, 0, size);
    ASSERT_EQ(AssertMode(true), TRUE);
    bits = KernelBits(heap, d.handle);
    ASSERT_NE(bits, nullptr);
    uint32_t wrong = 0;
    for (uint32_t i = 0; i < size; ++i) wrong += bits[i] != static_cast<uint8_t>(i * 7 + 3);
    EXPECT_EQ(wrong, 0u);
    EXPECT_FALSE(Pdev()->adapter->flags & 0x2) << "saving ends with the restore";
}

// The AGP bridge work-around: only every 101st timer call toggles the
// bridge; a refused toggle leaves nothing in the ring.
TEST_F(DisplaySwitch, BridgeToggleEvery101stCall) {
    uint32_t status = 0;
    std::vector<uint32_t> toggles;
    Script(kvl::IOCTL_KVL_ADJUST_AGP_BRIDGE, [&](const uint8_t* in, uint32_t inSize, uint32_t) {
        uint32_t word = 0;
        if (inSize >= 4) std::memcpy(&word, in, 4);
        toggles.push_back(word);
        return Status(status);
    });
    auto sync = reinterpret_cast<PFN_DrvSynchronizeSurface>(eng::Hook(INDEX_DrvSynchronizeSurface));
    SURFOBJ so{};
    so.dhpdev = Pdev();
    RECTL all{0, 0, 1280, 1024};
    for (int i = 0; i < 100; ++i) sync(&so, &all, 0);
    EXPECT_TRUE(toggles.empty());
    sync(&so, &all, 0);
    EXPECT_EQ(toggles, std::vector<uint32_t>{1});
    for (int i = 0; i < 100; ++i) sync(&so, &all, 0);
    EXPECT_EQ(toggles.size(), 1u);

    status = 87;
    rqm::RqmQueue* q = Pdev()->pQueue[0]->queue;
    rqm::RqmQsFlush(nullptr, q);
    const uint32_t written = *q->writeIndex;
    sync(&so, &all, 0);
    EXPECT_EQ(toggles.size(), 2u);
    rqm::RqmQsFlush(nullptr, q);
    EXPECT_EQ(*q->writeIndex, written) << "the filler of a refused toggle is not published";
}

}  // namespace
}  // namespace hlxq::testing
