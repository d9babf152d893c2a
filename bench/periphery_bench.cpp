// The 2D periphery and the DMA ring on the simulated machine, each beside its
// reference in the same run:
// - DrvAlphaBlend of a 256 x 256 device bitmap onto the screen with a
//   constant alpha, against pixman's OVER composite through a mask of it;
// - DrvStretchBlt (the driver's hook) of the bitmap doubled to 512 x 512, against pixman's
//   nearest-sampled scaled composite;
// - DrvTransparentBlt of the bitmap with a colour key, against a plain loop
//   that copies every pixel but the key;
// - the primary's layout switch of a 1280 x 1024 frame to macro tiling and
//   back, through a temporary block and in place by strips, against memcpy
//   of the frame twice;
// - DMA ring appends of 12-dword command arrays, against memcpy of the same
//   dwords into a ring-sized buffer.
// Each driver call is waited for (the engine idle), so the figures are
// whole operations on the board. Pixels per second are the target's.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "display/driver/driver.h"
#include "display/driver/hal_image.h"
#include "display/driver/tiling.h"
#include "display/rqm/dma_ring.h"
#include "display/rqm/rqm.h"
#include "include/hal_image.h"
#include "platform/board/board.h"
#include "platform/board/command_processor.h"
#include "platform/engine/engine_control.h"
#include "platform/testing/test_machine.h"
#include "platform/videoport/vport.h"

#ifdef HLX_HAVE_PIXMAN
#include <pixman.h>
#endif

namespace {

namespace eng = platform::engine;
namespace vp = platform::vport;

constexpr int32_t kSrc = 256;  // the source bitmap's side
constexpr uint32_t kKey = 0x00FF00FF;

// The board, the miniport and the driver on display 1, with a device bitmap
// (video memory) holding half-transparent pixels and key-coloured stripes.
struct Machine {
    explicit Machine(int32_t width = 0, int32_t height = 0) {
        platform::board::InstallBoard(
            platform::board::BoardBuilder().with([](auto& c) { c.bios.lengthBlocks = 16; }).config());
        if (vp::Load("hlxqm") != 0 || !eng::LoadDriver("hlxq") || !eng::EnableDisplay(0)) return;
        if (width) {
            DEVMODEW mode = eng::Display(0)->devmode;
            mode.dmPelsWidth = static_cast<uint32_t>(width);
            mode.dmPelsHeight = static_cast<uint32_t>(height);
            if (!eng::ChangeMode(0, mode)) return;
        }
        screen = EngLockSurface(eng::Display(0)->surface);
        bitmapHandle = eng::CreateDriverBitmap(0, kSrc, kSrc, BMF_32BPP);
        bitmap = bitmapHandle ? EngLockSurface(bitmapHandle) : nullptr;
        cp = platform::board::CurrentCommandProcessor();
        ok = screen && bitmap && cp;
        if (!ok) return;
        // Filled through the engine's door so the pixels land in video memory.
        std::vector<uint32_t> pixels(size_t(kSrc) * kSrc);
        for (int32_t y = 0; y < kSrc; ++y)
            for (int32_t x = 0; x < kSrc; ++x)
                pixels[size_t(y) * kSrc + x] = (x & 16) ? kKey : 0x80000000u | uint32_t(x << 16 | y << 8 | (x ^ y));
        HSURF hostHandle = EngCreateBitmap(kSrc, kSrc, kSrc * 4, BMF_32BPP, 0, nullptr);
        SURFOBJ* host = hostHandle ? EngLockSurface(hostHandle) : nullptr;
        if (!host) {
            ok = false;
            return;
        }
        std::memcpy(host->pvBits, pixels.data(), pixels.size() * 4);
        RECTL all{0, 0, kSrc, kSrc};
        POINTL at{0, 0};
        ok = eng::BitBltSurfaces(bitmap, host, nullptr, nullptr, nullptr, &all, &at, nullptr, nullptr, nullptr,
                                 0xCCCC) &&
             cp->waitIdle();
        EngUnlockSurface(host);
        EngDeleteSurface(hostHandle);
    }
    ~Machine() {
        if (bitmap) EngUnlockSurface(bitmap);
        if (bitmapHandle) eng::DeleteDriverBitmap(bitmapHandle);
        if (screen) EngUnlockSurface(screen);
        eng::UnloadDriver();
        vp::Unload();
        platform::board::RemoveBoard();
    }
    hlxq::PDEV* pdev() const { return static_cast<hlxq::PDEV*>(eng::Display(0)->pdev); }
    platform::testing::TestMachine machine;
    SURFOBJ* screen = nullptr;
    SURFOBJ* bitmap = nullptr;
    HSURF bitmapHandle = 0;
    platform::board::CommandProcessor* cp = nullptr;
    bool ok = false;
};

void Pixels(benchmark::State& state, int64_t perIteration) {
    state.SetItemsProcessed(int64_t(state.iterations()) * perIteration);
}

// ---- blends ----

// A constant alpha of 128 over the screen. The board's chip family hands
// blends to the external image, which draws once DirectDraw bound it and
// gave it its context. (Per-pixel alpha between video-memory surfaces is not
// the image's on this family: the engine is asked and cannot read them.)
void BM_AlphaBlend(benchmark::State& state) {
    Machine m;
    if (!m.ok) return state.SkipWithError("bring-up failed");
    auto info = reinterpret_cast<decltype(&DrvGetDirectDrawInfo)>(eng::Hook(INDEX_DrvGetDirectDrawInfo));
    DD_HALINFO halInfo{};
    uint32_t heaps = 0, fourCC = 0;
    if (!info || !info(m.pdev(), &halInfo, &heaps, nullptr, &fourCC, nullptr)) return state.SkipWithError("no image");
    BLENDOBJ blend{{AC_SRC_OVER, 0, 128, 0}};
    RECTL trg{100, 100, 100 + kSrc, 100 + kSrc}, src{0, 0, kSrc, kSrc};
    for (auto _ : state) {
        if (!eng::AlphaBlendSurfaces(m.screen, m.bitmap, nullptr, nullptr, &trg, &src, &blend))
            return state.SkipWithError("blend refused");
        if (!m.cp->waitIdle()) return state.SkipWithError("blend did not finish");
    }
    Pixels(state, int64_t(kSrc) * kSrc);
}
BENCHMARK(BM_AlphaBlend)->Unit(benchmark::kMicrosecond);

#ifdef HLX_HAVE_PIXMAN
struct PixmanImages {
    PixmanImages(int32_t srcSide, int32_t dstSide)
        : src(size_t(srcSide) * srcSide, 0x80402010u), dst(size_t(dstSide) * dstSide, 0xFF808080u) {
        s = pixman_image_create_bits(PIXMAN_a8r8g8b8, srcSide, srcSide, src.data(), srcSide * 4);
        d = pixman_image_create_bits(PIXMAN_x8r8g8b8, dstSide, dstSide, dst.data(), dstSide * 4);
    }
    ~PixmanImages() {
        pixman_image_unref(s);
        pixman_image_unref(d);
    }
    std::vector<uint32_t> src, dst;
    pixman_image_t* s;
    pixman_image_t* d;
};

// The same pixels OVER the target through a constant mask of 128.
void BM_AlphaBlendReference_pixman(benchmark::State& state) {
    PixmanImages im(kSrc, kSrc);
    pixman_color_t half{0, 0, 0, 0x8080};
    pixman_image_t* mask = pixman_image_create_solid_fill(&half);
    for (auto _ : state) {
        pixman_image_composite32(PIXMAN_OP_OVER, im.s, mask, im.d, 0, 0, 0, 0, 0, 0, kSrc, kSrc);
        benchmark::ClobberMemory();
    }
    pixman_image_unref(mask);
    Pixels(state, int64_t(kSrc) * kSrc);
}
BENCHMARK(BM_AlphaBlendReference_pixman)->Unit(benchmark::kMicrosecond);
#endif

// ---- stretch ----

void BM_StretchBlt(benchmark::State& state) {
    Machine m;
    if (!m.ok) return state.SkipWithError("bring-up failed");
    // The feature flags' default leaves stretches to the engine, which
    // cannot read video memory: the driver's hook is called as it would be
    // with the flag cleared.
    m.pdev()->flCaps &= ~0x20u;
    auto stretch = reinterpret_cast<PFN_DrvStretchBlt>(eng::Hook(INDEX_DrvStretchBlt));
    RECTL trg{0, 0, 2 * kSrc, 2 * kSrc}, src{0, 0, kSrc, kSrc};
    POINTL origin{0, 0};
    for (auto _ : state) {
        if (!stretch(m.screen, m.bitmap, nullptr, nullptr, nullptr, nullptr, &origin, &trg, &src, nullptr,
                     COLORONCOLOR))
            return state.SkipWithError("stretch refused");
        if (!m.cp->waitIdle()) return state.SkipWithError("stretch did not finish");
    }
    Pixels(state, int64_t(4) * kSrc * kSrc);
}
BENCHMARK(BM_StretchBlt)->Unit(benchmark::kMicrosecond);

#ifdef HLX_HAVE_PIXMAN
void BM_StretchBltReference_pixman(benchmark::State& state) {
    PixmanImages im(kSrc, 2 * kSrc);
    pixman_transform_t half;
    pixman_transform_init_scale(&half, pixman_double_to_fixed(0.5), pixman_double_to_fixed(0.5));
    pixman_image_set_transform(im.s, &half);
    pixman_image_set_filter(im.s, PIXMAN_FILTER_NEAREST, nullptr, 0);
    for (auto _ : state) {
        pixman_image_composite32(PIXMAN_OP_SRC, im.s, nullptr, im.d, 0, 0, 0, 0, 0, 0, 2 * kSrc, 2 * kSrc);
        benchmark::ClobberMemory();
    }
    Pixels(state, int64_t(4) * kSrc * kSrc);
}
BENCHMARK(BM_StretchBltReference_pixman)->Unit(benchmark::kMicrosecond);
#endif

// ---- colour-keyed copy ----

void BM_TransparentBlt(benchmark::State& state) {
    Machine m;
    if (!m.ok) return state.SkipWithError("bring-up failed");
    RECTL trg{50, 50, 50 + kSrc, 50 + kSrc}, src{0, 0, kSrc, kSrc};
    for (auto _ : state)
        if (!eng::TransparentBltSurfaces(m.screen, m.bitmap, nullptr, nullptr, &trg, &src, kKey) || !m.cp->waitIdle())
            return state.SkipWithError("keyed copy failed");
    Pixels(state, int64_t(kSrc) * kSrc);
}
BENCHMARK(BM_TransparentBlt)->Unit(benchmark::kMicrosecond);

void BM_TransparentBltReference_loop(benchmark::State& state) {
    std::vector<uint32_t> src(size_t(kSrc) * kSrc), dst(src.size(), 0x808080);
    for (size_t i = 0; i < src.size(); ++i) src[i] = (i & 16) ? kKey : uint32_t(i * 2654435761u) & 0xFFFFFF;
    for (auto _ : state) {
        for (size_t i = 0; i < src.size(); ++i)
            if (src[i] != kKey) dst[i] = src[i];
        benchmark::ClobberMemory();
    }
    Pixels(state, int64_t(kSrc) * kSrc);
}
BENCHMARK(BM_TransparentBltReference_loop)->Unit(benchmark::kMicrosecond);

// ---- the primary's layout switch ----

constexpr int32_t kFrameW = 1280, kFrameH = 1024;

// state.range(0): 0 through a temporary block, 1 in place by strips (the
// panning state leaves no room for the temporary block's view).
void BM_TilingSwitch(benchmark::State& state) {
    Machine m(kFrameW, kFrameH);
    if (!m.ok) return state.SkipWithError("bring-up failed");
    hlxq::PDEV* pdev = m.pdev();
    if (pdev->cxScreen != kFrameW || pdev->cyScreen != kFrameH) return state.SkipWithError("no 1280 x 1024 mode");
    // This program's copy of the driver code reaches the memory manager as
    // the loaded driver does.
    hlxq::BindRqmServices();
    const bool strips = state.range(0) == 1;
    const uint32_t saved = pdev->flStatus;
    if (strips) pdev->flStatus |= 0x80;
    for (auto _ : state) {
        hlxq::vSwitchTiling(pdev, hlxq::kStatusMacroTiled);
        hlxq::vSwitchTiling(pdev, 0);
        if (!m.cp->waitIdle()) return state.SkipWithError("switch did not finish");
    }
    if ((pdev->flStatus & hlxq::kStatusTiling) != 0) state.SkipWithError("the primary stayed tiled");
    pdev->flStatus = (pdev->flStatus & ~0x80u) | (saved & 0x80u);
    state.SetBytesProcessed(int64_t(state.iterations()) * 2 * kFrameW * kFrameH * 4);
}
BENCHMARK(BM_TilingSwitch)->ArgName("strips")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_TilingSwitchReference_memcpy(benchmark::State& state) {
    std::vector<uint8_t> a(size_t(kFrameW) * kFrameH * 4, 0x5A), b(a.size());
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), a.size());
        std::memcpy(a.data(), b.data(), a.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 2 * kFrameW * kFrameH * 4);
}
BENCHMARK(BM_TilingSwitchReference_memcpy)->Unit(benchmark::kMillisecond);

// ---- the DMA ring ----

// Appends of one 12-dword array (a sequence pair follows each, 16 dwords in
// all); the fetcher runs them as they come.
void BM_DmaRingAppend(benchmark::State& state) {
    Machine m;
    if (!m.ok) return state.SkipWithError("bring-up failed");
    hlxq::BindRqmServices();
    hlxq::PDEV* pdev = m.pdev();
    // The first use places and starts the ring.
    hal::DmaWaitRequest wait{};
    wait.size = sizeof(wait);
    wait.nonZero = 1;
    if (rqm::RqmDmaService(pdev->adapter, pdev->rqmClient, 2, &wait) != 0) return state.SkipWithError("no ring");
    rqm::RqmDmaRing* ring = rqm::DmaRing(rqm::Device(pdev->adapter));
    if (!ring) return state.SkipWithError("no ring");
    std::vector<uint32_t> commands(12, 0x80001FB4);  // fillers: the fetcher reads them and moves on
    for (size_t i = 1; i < commands.size(); i += 2) commands[i] = 0;
    for (auto _ : state)
        if (rqm::RqmDmaAppend(ring, commands.data(), uint32_t(commands.size())) != 0)
            return state.SkipWithError("append refused");
    m.cp->waitIdle();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DmaRingAppend);

void BM_DmaRingAppendReference_memcpy(benchmark::State& state) {
    std::vector<uint32_t> ring(0x10000), commands(12, 0x80001FB4);
    uint32_t w = 0;
    for (auto _ : state) {
        std::memcpy(&ring[w], commands.data(), commands.size() * 4);
        ring[w + 12] = 0x80001FA8;
        ring[w + 13] = w;
        w = (w + 16) & 0xFFFF;
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DmaRingAppendReference_memcpy);

}  // namespace

BENCHMARK_MAIN();
