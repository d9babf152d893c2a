// The primary surface in a block of video memory, the mode set that shows
// it, device bitmaps, and their eviction when a client needs the memory.
#include <algorithm>
#include <cstring>

#include "display/driver/offscreen.h"
#include "display/driver/tests/driver_fixture.h"
#include "display/rqm/block.h"
#include "display/rqm/heap.h"
#include "display/rqm/heap_escape.h"
#include "display/rqm/pool.h"
#include "include/rqm_records.h"
#include "platform/board/command_processor.h"
#include "platform/board/scanout.h"
#include "platform/engine/engine_control.h"

namespace hlxq::testing {
namespace {

namespace board = platform::board;

constexpr int32_t kOk = 0x7FFFFFFF;

class SurfaceBlocks : public DisplayDriverTest {
protected:
    const OffscreenBlock* Primary() {
        return Pdev()->primary ? static_cast<const OffscreenBlock*>(Pdev()->primary->storage) : nullptr;
    }
    // A heap of the client process without a view of its own.
    uint32_t ClientHeap() {
        rqm::RqmHeapRecord r{};
        r.size = sizeof r;
        r.flags = 0x110;
        std::vector<uint32_t> in(8);
        std::memcpy(in.data(), &r, sizeof r);
        rqm::RqmHeapRecord reply{};
        EXPECT_EQ(Private(kQsMemCreateHeap, in, &reply, sizeof reply), kOk);
        return reply.handle;
    }
    int Query(uint32_t heap, uint32_t block, rqm::RqmBlockDescription* out) {
        return Private(kQsMemQueryBlock, {48, 0, heap, block, 0, 0, 0, 0, 0, 0, 0, 0}, out, sizeof *out);
    }
    int Alloc(const rqm::RqmAllocRequest& r, rqm::RqmBlockDescription* out) {
        std::vector<uint32_t> in(sizeof r / 4);
        std::memcpy(in.data(), &r, sizeof r);
        return Private(kQsMemAllocBlock, in, out, sizeof *out);
    }
    uint32_t CreateBitmap(int32_t cx, int32_t cy, uint32_t format) {
        auto create = reinterpret_cast<uint32_t (*)(void*, SIZEL, uint32_t)>(eng::Hook(INDEX_DrvCreateDeviceBitmap));
        return create(Pdev(), SIZEL{cx, cy}, format);
    }
    DeviceSurface* SurfaceOf(uint32_t h) {
        eng::SurfaceInfo info{};
        if (!eng::QuerySurface(h, &info)) return nullptr;
        return static_cast<DeviceSurface*>(info.dhsurf);
    }
    void DeleteBitmap(uint32_t h) {
        DeviceSurface* ds = SurfaceOf(h);
        auto del = reinterpret_cast<void (*)(void*)>(eng::Hook(INDEX_DrvDeleteDeviceBitmap));
        del(ds);
        EngDeleteSurface(h);
    }
    // The primary the engine got, with the feature word the miniport reports.
    void ExpectPrimaryKind(uint32_t featureCaps, bool device) {
        Script(kvl::IOCTL_KVL_QUERY_FEATURE_FLAGS, [featureCaps](auto...) { return Words({featureCaps, 0, 0, 0}); });
        ASSERT_NO_FATAL_FAILURE(BringUp());
        eng::SurfaceInfo info{};
        ASSERT_TRUE(eng::QuerySurface(eng::Display(0)->surface, &info));
        EXPECT_EQ(info.type, device ? uint32_t(STYPE_DEVICE) : uint32_t(STYPE_BITMAP));
        EXPECT_EQ(info.hooks != 0, device);
        EXPECT_EQ((Pdev()->primary->flags & kDsVideo) != 0, device);
        EXPECT_EQ((Pdev()->flCaps & kCapsNoDeviceBitmaps) == 0, device);
        EXPECT_EQ(CreateBitmap(64, 64, BMF_32BPP) != 0, device) << "device bitmaps only on the accelerated surface";
        if (device) return;
        // The engine's bitmap is the frame buffer itself.
        SURFOBJ* so = EngLockSurface(eng::Display(0)->surface);
        ASSERT_NE(so, nullptr);
        EXPECT_EQ(so->pvScan0, static_cast<void*>(Primary()->cpu));
        EXPECT_EQ(so->lDelta, static_cast<int32_t>(Primary()->pitch));
        EngUnlockSurface(so);
    }
    static uint32_t BoardRegister(uint32_t byteOffset) { return board::CurrentBoard()->peekRegister(byteOffset / 4); }
    static std::vector<board::CpPacket> Packets() {
        board::CommandProcessor* cp = board::CurrentCommandProcessor();
        cp->waitIdle();
        return cp->packets();
    }
    static bool Has2dPacket(const std::vector<uint32_t>& packet) {
        for (const board::CpPacket& p : Packets()) {
            if (p.header != packet[0] || p.words.size() + 1 != packet.size()) continue;
            if (std::equal(p.words.begin(), p.words.end(), packet.begin() + 1)) return true;
        }
        return false;
    }
};

// The primary is a block of the bitmap heap at its fixed place, which a
// client's query of block 0 describes; disabling the surface leaves no
// block behind.
TEST_F(SurfaceBlocks, PrimaryIsDescribedAndGoesWithTheSurface) {
    ASSERT_NO_FATAL_FAILURE(BringUp());
    uint32_t heap = ClientHeap();
    rqm::RqmBlockDescription d{};
    ASSERT_EQ(Query(heap, 0, &d), kOk);
    // Shown macro-tiled, the primary holds a surface register (0x40000) and
    // its word has bit 30.
    const bool macro = Primary() && (Primary()->flags & kObMacroTiled);
    EXPECT_EQ(d.flags, 0x200531u | (macro ? 0x40000u : 0u));
    EXPECT_EQ(d.bpp, 32u);
    EXPECT_EQ(d.width, 1280u);
    EXPECT_EQ(d.height, 1024u);
    EXPECT_EQ(d.pitch, 5120u);
    EXPECT_EQ(d.cpu, 0u) << "no kernel address reaches a client";
    const OffscreenBlock* b = Primary();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(d.gpu, b->gpu);
    EXPECT_EQ(b->pitchOffset, (5120u / 64) << 22 | b->gpu >> 10 | (macro ? 0x40000000u : 0u))
        << "bit 31 clear, bit 30 as the layout";

    rqm::RqmAdapter* adapter = Pdev()->adapter;
    const uint32_t bitmapHeap = Pdev()->hBitmapHeap;
    ASSERT_NE(bitmapHeap, 0u);
    eng::DisableDisplay(0);
    rqm::RqmMemState* state = rqm::MemState(adapter);
    ASSERT_NE(state, nullptr);
    uint32_t blocks = 0;
    for (rqm::RqmHeap* h = state->heaps; h && h->magic == rqm::kHeapMagic; h = h->next) {
        EXPECT_NE(h->handle, bitmapHeap);
        for (rqm::RqmMemBlock* m = h->blocks; m; m = m->next) ++blocks;
    }
    EXPECT_EQ(blocks, 0u);
}

// The mode set names the primary to the miniport, clears the primary with
// the 2D engine, leaves the engine's defaults on the primary, and the board
// scans the primary out.
TEST_F(SurfaceBlocks, ModeSetShowsThePrimary) {
    ASSERT_NO_FATAL_FAILURE(BringUp());
    const OffscreenBlock* b = Primary();
    ASSERT_NE(b, nullptr);
    std::vector<eng::IoctlRecord> sets = Sent(kvl::IOCTL_KVL_VSL_SET_MODE_EX);
    ASSERT_EQ(sets.size(), 1u);
    kvl::VslModeRequest m{};
    ASSERT_EQ(sets[0].input.size(), sizeof m);
    std::memcpy(&m, sets[0].input.data(), sizeof m);
    EXPECT_EQ(m.flags, 0u);
    EXPECT_EQ(m.width, 1280u);
    EXPECT_EQ(m.height, 1024u);
    EXPECT_EQ(m.bitsPerPixel, 32u);
    EXPECT_EQ(m.refresh, Pdev()->ulFrequency);
    EXPECT_EQ(m.surfaceBase, b->gpu);
    EXPECT_EQ(m.pitch, 1280u);
    EXPECT_EQ(m.full, 1u);
    EXPECT_EQ(sets[0].status, 0u);
    EXPECT_NE(Pdev()->flControllers, 0u);

    // The mode set clears the primary while it is still linear; the
    // engine's defaults then follow its layout (macro-tiled: bit 30).
    const uint32_t po = b->pitchOffset;
    const uint32_t macro = (b->flags & kObMacroTiled) ? 0x40000000u : 0u;
    if (Pdev()->ulBusFlags & 0x9) {
        EXPECT_TRUE(Has2dPacket({0xC0049A00, 0x52F036D2, po & ~0xC0000000u, 0, 0, 0x05000400}));
    } else if (!macro) {
        EXPECT_EQ(BoardRegister(0x142C), po);
    }
    EXPECT_EQ(BoardRegister(0x16E0), po);
    EXPECT_EQ(BoardRegister(0x16E0) & 0xC0000000u, macro);
    EXPECT_EQ(BoardRegister(0x16E8), 0x1FFF1FFFu);
    EXPECT_EQ(BoardRegister(0x218), 0u) << "family 44 leaves it alone";

    // Something left in video memory before the mode set is cleared.
    board::ScanoutPicture p = board::ReadScanout(*board::CurrentBoard());
    ASSERT_TRUE(p.on) << p.why;
    EXPECT_EQ(p.width, 1280u);
    EXPECT_EQ(p.height, 1024u);
    EXPECT_EQ(p.pitchBytes, 5120u);
    EXPECT_EQ(p.bitsPerPixel, 32u);
    EXPECT_EQ(b->cpu + 0, board::CurrentBoard()->frameBuffer() + p.offset);
    EXPECT_TRUE(std::all_of(p.rgb.begin(), p.rgb.end(), [](uint8_t v) { return v == 0; }));
}

// The size rules of device bitmaps at 32 bits per pixel.
TEST_F(SurfaceBlocks, DeviceBitmapSizes) {
    ASSERT_NO_FATAL_FAILURE(BringUp());
    struct Row {
        int32_t cx, cy;
        uint32_t format;
        bool accepted;
    } const kRows[] = {
        {8, 8, BMF_32BPP, false},       {9, 1, BMF_32BPP, true},     {1, 9, BMF_32BPP, true},
        {4080, 2, BMF_32BPP, true},     {4081, 2, BMF_32BPP, false}, {64, 64, BMF_16BPP, false},
        {64, 8191, BMF_32BPP, false},   {1300, 1100, BMF_32BPP, true},  // larger than the screen
    };
    for (const Row& r : kRows) {
        SCOPED_TRACE(::testing::Message() << r.cx << " x " << r.cy << " format " << r.format);
        uint32_t h = CreateBitmap(r.cx, r.cy, r.format);
        EXPECT_EQ(h != 0, r.accepted);
        if (!h) continue;
        DeviceSurface* ds = SurfaceOf(h);
        ASSERT_NE(ds, nullptr);
        EXPECT_EQ(ds->flags & (kDsVideo | kDsSystem), kDsVideo);
        auto* b = static_cast<OffscreenBlock*>(ds->storage);
        EXPECT_EQ(b->owner, ds);
        EXPECT_GE(b->pitch, static_cast<uint32_t>(r.cx) * 4);
        DeleteBitmap(h);
    }
}

// A deleted device bitmap gives its memory back; the pool query counts a
// live bitmap's memory as free already. Bitmaps go to AGP memory while there
// is some, else (placement variant) to local memory.
TEST_F(SurfaceBlocks, DeletedBitmapReturnsItsMemory) {
    ASSERT_NO_FATAL_FAILURE(BringUp());
    rqm::RqmAdapter* adapter = Pdev()->adapter;
    for (bool local : {false, true}) {
        SCOPED_TRACE(local ? "local memory" : "AGP memory");
        if (local) Pdev()->flCaps |= kCapsDisableAgpDfb;
        const uint32_t kind = local ? rqm::kKindLocal : rqm::kKindAgp;
        uint32_t used = rqm::RqmPoolUsedBytes(adapter, kind);
        rqm::RqmPoolDescription before{};
        ASSERT_EQ(Private(kQsMemQueryHeaps, {}, &before, sizeof before), kOk);
        uint32_t h = CreateBitmap(256, 256, BMF_32BPP);
        ASSERT_NE(h, 0u);
        EXPECT_GT(rqm::RqmPoolUsedBytes(adapter, kind), used);
        rqm::RqmPoolDescription during{};
        ASSERT_EQ(Private(kQsMemQueryHeaps, {}, &during, sizeof during), kOk);
        EXPECT_EQ(local ? during.localFree : during.agpFree, local ? before.localFree : before.agpFree);
        DeleteBitmap(h);
        EXPECT_EQ(rqm::RqmPoolUsedBytes(adapter, kind), used);
    }
}

// Local memory full of device bitmaps: a client's block that fits only
// after eviction is placed, and the bitmaps keep their pixels in DIBs, the
// small ones copied through the scratch buffer by the 2D engine.
TEST_F(SurfaceBlocks, ClientAllocationEvictsDeviceBitmaps) {
    ASSERT_NO_FATAL_FAILURE(BringUp());
    rqm::RqmAdapter* adapter = Pdev()->adapter;
    ASSERT_GT(Pdev()->ulScratchSize, 4096u);
    Pdev()->flCaps |= kCapsDisableAgpDfb;  // bitmaps in local memory
    std::vector<uint32_t> bitmaps;
    // One small bitmap that fits the scratch buffer, then large ones until
    // local memory is full.
    for (int i = 0; i < 4096; ++i) {
        int32_t cx = i == 0 ? 16 : 1024, cy = i == 0 ? 16 : 1024;
        uint32_t h = CreateBitmap(cx, cy, BMF_32BPP);
        if (!h) break;
        bitmaps.push_back(h);
        auto* b = static_cast<OffscreenBlock*>(SurfaceOf(h)->storage);
        for (uint32_t y = 0; y < static_cast<uint32_t>(cy); y += 97)
            reinterpret_cast<uint32_t*>(b->cpu + y * b->pitch)[y % cx] = 0xC0DE0000u + y + static_cast<uint32_t>(i);
    }
    ASSERT_GT(bitmaps.size(), 2u);
    uint32_t largest = rqm::RqmPoolFreeBytes(adapter, rqm::kKindLocal);
    board::CurrentCommandProcessor()->clearLog();

    uint32_t heap = ClientHeap();
    rqm::RqmAllocRequest r{};
    r.size = sizeof r;
    r.flags = 0x101;  // local memory, category 1
    r.heap = heap;
    r.type = 1;
    r.bpp = 32;
    r.width = 1024;
    r.height = (largest + 4 * 1024 * 1024) / 4096;
    rqm::RqmBlockDescription d{};
    ASSERT_EQ(Alloc(r, &d), kOk);

    uint32_t moved = 0;
    for (size_t i = 0; i < bitmaps.size(); ++i) {
        DeviceSurface* ds = SurfaceOf(bitmaps[i]);
        if (!(ds->flags & kDsSystem)) continue;
        ++moved;
        EXPECT_EQ(ds->flags & 0xF1, 0x90u);
        auto* dib = static_cast<SURFOBJ*>(ds->storage);
        for (uint32_t y = 0; y < static_cast<uint32_t>(ds->cy); y += 97) {
            const auto* row = reinterpret_cast<const uint32_t*>(static_cast<uint8_t*>(dib->pvScan0) + y * dib->lDelta);
            ASSERT_EQ(row[y % static_cast<uint32_t>(ds->cx)], 0xC0DE0000u + y + static_cast<uint32_t>(i)) << i;
        }
    }
    EXPECT_EQ(moved, bitmaps.size());
    // The 16 x 16 bitmap went through the scratch buffer.
    const OffscreenBlock* primary = Primary();
    bool scratchCopy = false;
    for (const board::CpPacket& p : Packets())
        if (p.header == 0xC0059B00 && p.words.size() == 6 && p.words[0] == (Pdev()->ulBltControl | 0xCC0003) &&
            p.words[5] == (16u << 16 | 16u) && p.words[1] != primary->pitchOffset)
            scratchCopy = true;
    EXPECT_TRUE(scratchCopy);
    for (uint32_t h : bitmaps) DeleteBitmap(h);
}

// A device bitmap whose video memory was lost goes on in system memory:
// drawing on it and from it still succeeds, and eviction and deletion find
// no freed block behind it.
TEST_F(SurfaceBlocks, BitmapWithALostBlockKeepsDrawing) {
    ASSERT_NO_FATAL_FAILURE(BringUp());
    uint32_t h = CreateBitmap(64, 48, BMF_32BPP);
    ASSERT_NE(h, 0u);
    DeviceSurface* ds = SurfaceOf(h);
    ASSERT_TRUE(ds->flags & kDsVideo);
    auto* block = static_cast<OffscreenBlock*>(ds->storage);
    rqm::RqmMemClient* client = MemClient(Pdev());
    rqm::RqmHeap* heap = rqm::RqmLookupHeap(Pdev()->adapter, client, Pdev()->hBitmapHeap);
    ASSERT_NE(heap, nullptr);
    rqm::RqmMemBlock* memory = rqm::RqmFindBlock(heap, block->handle);
    ASSERT_NE(memory, nullptr);
    ASSERT_EQ(rqm::RqmEvictBlock(Pdev()->adapter, client, heap, memory, nullptr), 1u);
    ASSERT_TRUE(memory->flags & rqm::kBlockLost);

    // The display comes back and the driver checks its blocks.
    auto assertMode = reinterpret_cast<PFN_DrvAssertMode>(eng::Hook(INDEX_DrvAssertMode));
    ASSERT_TRUE(assertMode(Pdev(), TRUE));
    EXPECT_EQ(ds->flags & (kDsVideo | kDsSystem), kDsSystem);
    ASSERT_NE(ds->storage, nullptr);

    SURFOBJ* bitmap = EngLockSurface(h);
    EngUnlockSurface(bitmap);
    auto blt = reinterpret_cast<PFN_DrvBitBlt>(eng::Hook(INDEX_DrvBitBlt));
    BRUSHOBJ* brush = eng::CreateSolidBrush(0x00123456);
    RECTL r{4, 4, 20, 10};
    POINTL origin{0, 0};
    EXPECT_TRUE(blt(bitmap, nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr, brush, &origin, 0xF0F0));
    auto* dib = static_cast<SURFOBJ*>(ds->storage);
    auto pixel = [&](int32_t x, int32_t y) {
        return reinterpret_cast<const uint32_t*>(static_cast<uint8_t*>(dib->pvScan0) + y * dib->lDelta)[x];
    };
    EXPECT_EQ(pixel(4, 4), 0x00123456u);
    EXPECT_EQ(pixel(19, 9), 0x00123456u);
    EXPECT_EQ(pixel(20, 9), 0u) << "the lost contents start clean";

    // Drawn from onto the screen, evicted with the rest, then deleted.
    SURFOBJ* screen = EngLockSurface(eng::Display(0)->surface);
    EngUnlockSurface(screen);
    auto copy = reinterpret_cast<PFN_DrvCopyBits>(eng::Hook(INDEX_DrvCopyBits));
    RECTL to{100, 100, 116, 106};
    POINTL from{4, 4};
    EXPECT_TRUE(copy(screen, bitmap, nullptr, nullptr, &to, &from));
    board::CurrentCommandProcessor()->waitIdle();
    const OffscreenBlock* primary = Primary();
    EXPECT_EQ(reinterpret_cast<const uint32_t*>(primary->cpu + 105 * primary->pitch)[115], 0x00123456u);
    EXPECT_TRUE(bEvictDeviceBitmaps(Pdev()));
    eng::DeleteBrush(brush);
    DeleteBitmap(h);
}

// The primary is a device surface only while the accelerated paths may be
// used; without them the engine gets an unhooked bitmap over the frame
// buffer and no device bitmaps are made.
TEST_F(SurfaceBlocks, AcceleratedPrimaryIsADeviceSurface) { ExpectPrimaryKind(0, true); }
TEST_F(SurfaceBlocks, PrimaryWithoutAccelerationIsAnEngineBitmap) { ExpectPrimaryKind(0x40000, false); }

}  // namespace
}  // namespace hlxq::testing
