// The engine fallback's CPU access to tiled blocks: a tiled block other than
// the primary's is bracketed (a surface register bound over it) while the
// engine draws and released afterwards, last first; at most three blocks a
// call.
#include <deque>
#include <vector>

#include "display/driver/tests/draw_fixture.h"
#include "display/rqm/block.h"
#include "platform/board/board.h"

namespace hlxq::testing {
namespace {

// Surface registers by dword index: lower bound, upper bound, info word;
// 16 bytes a register.
constexpr uint32_t kSurfaceLower = 0xB04 / 4, kSurfaceLast = 0xB04 / 4 + 8 * 4;
constexpr uint16_t kModeMacro = 2;

struct Write {
    uint32_t index, value;
    bool operator==(const Write&) const = default;
};

class Punt : public DrawTest {
protected:
    void TearDown() override {
        for (auto& [block, mode] : tiled_) block->accessMode = mode;
        for (auto& [record, flags] : records_) record->flags = flags;
        for (Bitmap& b : bitmaps_) {
            EngUnlockSurface(b.so);
            reinterpret_cast<PFN_DrvDeleteDeviceBitmap>(eng::Hook(INDEX_DrvDeleteDeviceBitmap))(b.ds);
            EngDeleteSurface(b.handle);
        }
        DrawTest::TearDown();
    }
    struct Bitmap {
        uint32_t handle;
        SURFOBJ* so;
        DeviceSurface* ds;
        OffscreenBlock* block;
    };
    // In local video memory, where tiled blocks live (surface registers
    // cover local memory only).
    Bitmap& NewBitmap(int32_t cx, int32_t cy) {
        const uint32_t caps = Pdev()->flCaps;
        Pdev()->flCaps |= kCapsDisableAgpDfb;
        auto create = reinterpret_cast<PFN_DrvCreateDeviceBitmap>(eng::Hook(INDEX_DrvCreateDeviceBitmap));
        Bitmap b{create(Pdev(), SIZEL{cx, cy}, BMF_32BPP), nullptr, nullptr, nullptr};
        Pdev()->flCaps = caps;
        EXPECT_NE(b.handle, 0u);
        b.so = EngLockSurface(b.handle);
        b.ds = static_cast<DeviceSurface*>(b.so->dhsurf);
        EXPECT_TRUE(b.ds->flags & kDsVideo);
        b.block = static_cast<OffscreenBlock*>(b.ds->storage);
        return bitmaps_.emplace_back(b);
    }
    // The memory manager's record of a block, in any heap.
    rqm::RqmMemBlock* RqmBlock(uint32_t handle) {
        for (rqm::RqmHeap* h = rqm::MemState(Pdev()->adapter)->heaps; h && h->magic == rqm::kHeapMagic; h = h->next)
            if (rqm::RqmMemBlock* b = rqm::RqmFindBlock(h, handle)) return b;
        return nullptr;
    }
    // Laid out macro-tiled, as far as the driver and the memory manager
    // know: the CPU sees it linear only through a surface register.
    void Tile(OffscreenBlock* b) {
        rqm::RqmMemBlock* m = RqmBlock(b->handle);
        ASSERT_NE(m, nullptr);
        tiled_.push_back({m, m->accessMode});
        records_.push_back({b, b->flags});
        m->accessMode = kModeMacro;
        b->flags |= kObMacroTiled;
    }
    // The surface-register writes since the log was cleared.
    static std::vector<Write> SurfaceWrites() {
        std::vector<Write> out;
        for (const platform::board::RegisterAccess& a : platform::board::CurrentBoard()->writeLog())
            if (a.chip == 0 && a.index >= kSurfaceLower && a.index < kSurfaceLast) out.push_back({a.index, a.value});
        return out;
    }
    // A bound register i over a block: its bounds in local memory, then its
    // info word (the pitch in 8-byte units and the macro mode).
    std::vector<Write> Bind(uint32_t i, const OffscreenBlock* b) {
        const rqm::RqmMemBlock* m = RqmBlock(b->handle);
        const uint32_t lower = b->gpu - Pdev()->adapter->pools[rqm::kKindLocal].blockChipAddress;
        const uint32_t index = kSurfaceLower + 4 * i;
        const uint32_t upper = lower + m->pitch * m->alignedHeight - 1;
        return {{index, lower}, {index + 1, upper}, {index + 2, m->pitch / 8 | 0x10000}};
    }
    static std::vector<Write> Release(uint32_t i) {
        const uint32_t index = kSurfaceLower + 4 * i;
        return {{index, 0}, {index + 1, 0}, {index + 2, 0}};
    }

    std::deque<Bitmap> bitmaps_;  // references stay valid as it grows
    std::vector<std::pair<rqm::RqmMemBlock*, uint16_t>> tiled_;
    std::vector<std::pair<OffscreenBlock*, uint32_t>> records_;
};

// A masked copy (ROP4 0xAACC: the source where the mask is set, the target
// elsewhere) is the engine's. Its target and source are bracketed only
// when tiled and not the primary's, in the next free access record: the
// registers bind in that order and release last first. With two records
// already held by other blocks only the target finds one.
TEST_F(Punt, TiledBlocksAreBracketedWhileTheEngineDraws) {
    Bitmap& target = NewBitmap(64, 32);
    Bitmap& source = NewBitmap(64, 32);
    Bitmap& other = NewBitmap(16, 16);
    HSURF maskHandle = EngCreateBitmap(64, 32, 8, BMF_1BPP, BMF_TOPDOWN, nullptr);
    SURFOBJ* mask = EngLockSurface(maskHandle);
    std::memset(mask->pvScan0, 0xF0, 8 * 32);  // four pixels set, four clear
    SURFOBJ* screen = Screen();
    auto* primary = const_cast<OffscreenBlock*>(Primary());
    struct Case {
        const char* what;
        bool tiled;
        bool toScreen;
        uint32_t held;  // access records taken before the call
        std::vector<int> bound;  // 0 target, 1 source, in register order
    } const cases[] = {
        {"linear blocks", false, false, 0, {}},
        {"both tiled", true, false, 0, {0, 1}},
        {"two records held", true, false, 2, {0}},
        {"the primary as target", true, true, 0, {1}},
    };
    auto hook = reinterpret_cast<PFN_DrvBitBlt>(eng::Hook(INDEX_DrvBitBlt));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.tiled && tiled_.empty()) {
            Tile(target.block);
            Tile(source.block);
            Tile(primary);
        }
        Bitmap& t = target;
        SURFOBJ* trg = c.toScreen ? screen : t.so;
        const OffscreenBlock* trgBlock = c.toScreen ? primary : t.block;
        Idle();
        for (uint32_t y = 0; y < 32; ++y)
            for (uint32_t x = 0; x < 64; ++x) {
                const uint32_t s = 0x00100000u | y << 8 | x, d = 0x00AA0000u | y << 8 | x;
                std::memcpy(source.block->cpu + y * source.block->pitch + 4 * x, &s, 4);
                std::memcpy(const_cast<uint8_t*>(trgBlock->cpu) + y * trgBlock->pitch + 4 * x, &d, 4);
            }
        for (uint32_t i = 0; i < c.held; ++i) {
            Pdev()->BlockAccess[i] = {};
            Pdev()->BlockAccess[i].size = sizeof(rqm::RqmAccessRequest);
            Pdev()->BlockAccess[i].block = other.block->handle;
        }
        platform::board::CurrentBoard()->clearLog();
        eng::ClearBltLog();
        RECTL r{0, 0, 64, 32};
        POINTL at{0, 0}, maskAt{0, 0};
        ASSERT_TRUE(hook(trg, source.so, mask, nullptr, nullptr, &r, &at, &maskAt, nullptr, nullptr, 0xAACC));
        EXPECT_EQ(eng::BltLog().size(), 1u) << "the engine's";
        std::vector<Write> want;
        const OffscreenBlock* blocks[2] = {trgBlock, source.block};
        // A desktop shown tiled keeps the first surface register.
        const uint32_t first = (Pdev()->flStatus & 0x84000) ? 1 : 0;
        for (size_t k = 0; k < c.bound.size(); ++k) {
            const std::vector<Write> bind = Bind(first + uint32_t(k), blocks[c.bound[k]]);
            want.insert(want.end(), bind.begin(), bind.end());
        }
        for (size_t k = c.bound.size(); k-- > 0;) {
            const std::vector<Write> release = Release(first + uint32_t(k));
            want.insert(want.end(), release.begin(), release.end());
        }
        EXPECT_EQ(SurfaceWrites(), want);
        for (const rqm::RqmAccessRequest& a : Pdev()->BlockAccess) EXPECT_EQ(a.block, 0u) << "every record free";
        Idle();
        for (uint32_t x : {0u, 3u, 4u, 7u, 60u, 63u}) {
            uint32_t v;
            std::memcpy(&v, trgBlock->cpu + 31 * trgBlock->pitch + 4 * x, 4);
            EXPECT_EQ(v, x % 8 < 4 ? 0x00101F00u | x : 0x00AA1F00u | x) << x;
        }
    }
    EngUnlockSurface(mask);
    EngDeleteSurface(maskHandle);
}

}  // namespace
}  // namespace hlxq::testing
