// The miniport's hot paths on the simulated board: one software interrupt
// (board -> HwInterrupt -> DPC -> event), one cheap HwStartIO dispatch, and a
// message post-and-read round trip. A plain event set/reset is the baseline.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "include/kvl_ioctl.h"
#include "include/vbios.h"
#include "miniport/core/detect.h"
#include "miniport/core/extension.h"
#include "miniport/vsl/vsl.h"
#include "miniport/tests/support/test_hooks.h"
#include "platform/board/board.h"
#include "platform/core/current.h"
#include "platform/core/lowmem.h"
#include "platform/kernel/module.h"
#include "platform/kernel/sync.h"
#include "platform/videoport/vport.h"

namespace vp = platform::vport;

namespace {

struct Rig {
    Rig() {
        board = platform::board::InstallBoard(
            platform::board::BoardBuilder().with([](auto& c) { c.bios.lengthBlocks = 16; }).config());
        ok = vp::Load("hlxqm_test") == 0 && vp::InstanceCount() >= 1;
        event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
        record = static_cast<uint32_t*>(lowmem::Alloc(16));
        record[0] = vp::KernelEventFromHandle(event);
        platform::ScopedProcess sp(platform::kSystemPid);
        auto fn = reinterpret_cast<const hlxqm::MiniportTestHooks* (*)()>(
            GetProcAddress(GetModuleHandleA("hlxqm_test"), "HlxqmTestHooks"));
        hooks = fn ? fn() : nullptr;
    }
    ~Rig() {
        vp::Unload();
        lowmem::Free(record);
        platform::board::RemoveBoard();
    }
    platform::board::Board* board = nullptr;
    bool ok = false;
    HANDLE event = 0;
    uint32_t* record = nullptr;
    const hlxqm::MiniportTestHooks* hooks = nullptr;
};

void BM_InterruptToEvent(benchmark::State& state) {
    Rig rig;
    if (!rig.ok) return state.SkipWithError("bring-up failed");
    uint32_t request[3] = {12, PtrToUlong32(rig.record), 2};
    vp::SendIoctl(0, kvl::IOCTL_KVL_REGISTER_INTERRUPT_EVENT, request, 12, 0);
    for (auto _ : state) {
        rig.board->raiseStatus(1u << 30);
        benchmark::DoNotOptimize(WaitForSingleObject(rig.event, 0));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_InterruptToEvent);

void BM_EventSetBaseline(benchmark::State& state) {
    HANDLE e = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    for (auto _ : state) {
        SetEvent(e);
        benchmark::DoNotOptimize(WaitForSingleObject(e, 0));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EventSetBaseline);

void BM_StartIoCheapCode(benchmark::State& state) {
    Rig rig;
    if (!rig.ok) return state.SkipWithError("bring-up failed");
    for (auto _ : state) benchmark::DoNotOptimize(vp::SendIoctl(0, kvl::IOCTL_KVL_QUERY_APERTURE_ALIGNMENT, nullptr, 0, 4));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StartIoCheapCode);

void BM_MessagePostAndRead(benchmark::State& state) {
    Rig rig;
    if (!rig.ok || !rig.hooks) return state.SkipWithError("bring-up failed");
    uint32_t h = rig.event;
    vp::SendIoctl(0, kvl::IOCTL_KVL_REGISTER_MESSAGE_EVENT, &h, 4, 0);
    auto* cell = &static_cast<hlxqm::HwDeviceExtension*>(vp::Instances()[0].extension)->f.cells[0];
    uint8_t data[16] = {};
    uint8_t head[32] = {};
    uint32_t capacity = sizeof(data);
    std::memcpy(head + offsetof(kvl::DisplayDriverMessage, capacity), &capacity, 4);
    for (auto _ : state) {
        rig.hooks->postMessage(cell, 0x11003, sizeof(data), data);
        benchmark::DoNotOptimize(vp::SendIoctl(0, kvl::IOCTL_KVL_GET_DISPLAY_DRIVER_MESSAGE, head, 32, 28 + sizeof(data)));
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * int64_t{sizeof(data)});
}
BENCHMARK(BM_MessagePostAndRead);

// The pixel-PLL divider search against an exhaustive walk of every
// (reference, feedback, post) divider the PLL accepts, over clocks from 25
// to 400 MHz. Counters: the mean error of each in 1/10000 of the clock.
hlxqm::HcuContext PllContext() {
    hlxqm::HcuContext c{};
    c.ChipFlags = 0x45F;  // fractional feedback divider
    c.fracFeedbackLimit = 37000;
    c.pllBlock = {10, 27500, 30000, 2700, 12, 12500, 35000, 2700, 20, 1350, 12500, 35000};
    c.pllList[0] = {25000, 0xA700};
    c.pllList[1] = {0xFFFFFFFF, 0xBF00};
    c.pllCount = 2;
    return c;
}

constexpr uint32_t kClockFirst = 2500, kClockLast = 40000, kClockStep = 37;

void BM_PixelPllSearch(benchmark::State& state) {
    Rig rig;
    if (!rig.ok || !rig.hooks) return state.SkipWithError("bring-up failed");
    hlxqm::HcuContext c = PllContext();
    double error = 0;
    uint64_t clocks = 0;
    for (auto _ : state) {
        error = 0;
        clocks = 0;
        for (uint32_t clock = kClockFirst; clock <= kClockLast; clock += kClockStep) {
            hlxqm::PllDividers d{};
            rig.hooks->computePixelPll(&c, 0, clock, 0, &d, 0x1);
            double made = 2700.0 * (d.feedbackDivider + d.fraction / 10.0) / (d.referenceDivider * d.postDivider);
            error += std::fabs(made - clock) / clock * 10000;
            ++clocks;
        }
    }
    state.counters["err_1e4"] = error / clocks;
    state.SetItemsProcessed(state.iterations() * clocks);
}
BENCHMARK(BM_PixelPllSearch)->Unit(benchmark::kMillisecond);

void BM_PixelPllExhaustive(benchmark::State& state) {
    double error = 0;
    uint64_t clocks = 0;
    for (auto _ : state) {
        error = 0;
        clocks = 0;
        for (uint32_t clock = kClockFirst; clock <= kClockLast; clock += kClockStep) {
            double best = 1e30;
            for (uint32_t post : {1u, 2u, 3u, 4u, 6u, 8u, 12u, 16u}) {
                if (uint64_t{clock} * post > 35000 || uint64_t{clock} * post < 12500) continue;
                for (uint32_t rd = 2; rd <= 50; ++rd)
                    for (uint32_t fb = 1; fb < 2048; ++fb) {
                        double made = 2700.0 * fb / (rd * post);
                        best = std::min(best, std::fabs(made - clock));
                    }
            }
            if (best < 1e30) error += best / clock * 10000;
            ++clocks;
        }
        benchmark::DoNotOptimize(error);
    }
    state.counters["err_1e4"] = error / clocks;
    state.SetItemsProcessed(state.iterations() * clocks);
}
BENCHMARK(BM_PixelPllExhaustive)->Unit(benchmark::kMillisecond);

// The two-CRTC display FIFO critical points in fixed point against the same
// formula in native double, both CRTCs at 1280 x 1024 x 32 (108 MHz).
struct FifoRig {
    explicit FifoRig(Rig& rig) {
        c.ChipCaps = 0x283B04BE;
        c.ChipFlags = 0x45F;
        c.ChipFlags2 = 0x200;
        c.displayFifo[0] = 128;
        c.adapter.referenceFrequency = 2700;
        c.adapter.memoryBusWidth = 128;
        c.pllBlock = PllContext().pllBlock;
        c.referenceDividerMask = 0xFFC0000;
        c.referenceDividerShift = 18;
        c.crtc[0].displayTypes = 0x1;
        c.minMemoryEfficiency = 0;
        c.registers = static_cast<volatile uint32_t*>(rig.board->registerAperture());
        for (uint32_t general : {0x050u / 4, 0x3F8u / 4}) rig.board->pokeRegister(general, 1u << 25 | 6u << 8);
        rig.board->pokeRegister(0x144 / 4, 0x00003202);  // tA 3, tB 3, tC 4 + 6
        rig.board->pokeRegister(0x158 / 4, 3u << 20);    // CL 3
        // 2700 x 80 / (10 x 2) = 10800 on both PLLs.
        rig.board->setPll(0x03, 10u << 18);
        rig.board->setPll(0x07, 80 | 1u << 16);
        rig.board->setPll(0x2B, 10);
        rig.board->setPll(0x2C, 80 | 1u << 16);
    }
    // The same steps in double.
    double critical() const {
        double sclk = 300, mclk = 275, tA = 3, tB = 3, tC = 10, cl = 3 + 1;  // + the mode register's 1
        double t = sclk - 50.0 * 1 / 3;
        double u = 150 / t;  // the first CRTC drives a display, the second none
        double v = (20 + cl + 4 * tC + 4 * tB + 2 * tA) / mclk + 4 / t;
        double cTerm = (std::max(2.0 * 14 + tA + cl, tC) + tB) / mclk;
        double fTerm = (std::max(tA + cl, tC) + tB) / mclk;
        double i = v + 8 / sclk + cTerm + fTerm, k = u + 8 / sclk + 16 / t + 2 / t;
        return std::ceil(std::max(i, k) * (108.0 / 4));
    }
    hlxqm::HcuContext c{};
};

void BM_DisplayFifo2Fixed(benchmark::State& state) {
    Rig rig;
    if (!rig.ok || !rig.hooks) return state.SkipWithError("bring-up failed");
    FifoRig f(rig);
    for (auto _ : state) rig.hooks->programDisplayFifo2(&f.c);
    state.counters["critical"] = (rig.board->peekRegister(0x2F0 / 4) >> 16) & 0x7F;
    state.counters["double"] = f.critical();
}
BENCHMARK(BM_DisplayFifo2Fixed);

void BM_DisplayFifo2Double(benchmark::State& state) {
    Rig rig;
    if (!rig.ok) return state.SkipWithError("bring-up failed");
    FifoRig f(rig);
    for (auto _ : state) benchmark::DoNotOptimize(f.critical());
}
BENCHMARK(BM_DisplayFifo2Double);

// VSL's initialisation on the default board: the controller object enabled
// and its mode list enumerated and checked into VSL's mode table (wall time).
// Counters: the entries the object lists, and the simulated microseconds the
// board is stalled per mode set of the object over every listed mode at
// 32 bpp on the first CRTC (panel delays and PLL settling are stalls).
void BM_VslInitialize(benchmark::State& state) {
    Rig rig;
    if (!rig.ok || !rig.hooks) return state.SkipWithError("bring-up failed");
    hlxqm::LibraryCell* handle = &static_cast<hlxqm::HwDeviceExtension*>(vp::Instances().at(0).extension)->f.cells[0];
    uint32_t hvslSize = 0;
    hlxqm::VslMemoryRequirements list{};
    list.size = sizeof list;
    const uint32_t total = rig.hooks->vslContextSize(&hvslSize, &list);
    auto* area = static_cast<uint8_t*>(lowmem::Alloc(total, "bench vsl"));
    for (auto _ : state) {
        std::memset(area, 0, total);
        uint8_t* next = area + hvslSize;
        for (uint32_t i = 0; i < list.count; ++i) {
            list.entries[i].address = PtrToUlong32(next);
            next += list.entries[i].size;
        }
        hlxqm::VslInitArgs args{area, handle, 1, &list};
        benchmark::DoNotOptimize(rig.hooks->vslInitialize(&args));
    }
    lowmem::Free(area);

    // The object by itself on the same board, as VSL enables it.
    const std::vector<uint8_t>& rom = rig.board->romImage();
    hlxqm::HcuAdapterRecord adapter{};
    adapter.chipFamily = hlxqm::family::MT61;
    adapter.deviceId = 0x6B21;
    adapter.revision = 2;
    adapter.registers = static_cast<volatile uint32_t*>(rig.board->registerAperture());
    adapter.rom = rom.data();
    adapter.romLength = static_cast<uint32_t>(rom.size());
    const uint32_t header = rom[vbios::kBiosHeaderPointer] | rom[vbios::kBiosHeaderPointer + 1] << 8;
    adapter.biosTable = rom[header + vbios::kHeaderTableWord] | rom[header + vbios::kHeaderTableWord + 1] << 8;
    auto context = std::make_unique<hlxqm::HcuContext>();
    auto object = std::make_unique<hlxqm::VslControllerObject>();
    object->Size = hlxqm::kControllerObjectStamp;
    uint32_t enables = 0;
    const hlxqm::HcuEnableFn* enable = rig.hooks->getHcuEnableList(handle, &enables);
    if (enable == nullptr || enables == 0 || enable[0](handle, context.get(), &adapter, object.get()) != 1)
        return state.SkipWithError("the controller object did not enable");
    uint64_t listed = 0, sets = 0, stalled = 0;
    hlxqm::VslModeRecord m{};
    for (uint32_t restart = 1; object->EnumerateModes(context.get(), restart, &m); restart = 0) {
        ++listed;
        if (m.bitsPerPixel != 32) continue;
        const uint64_t before = rig.board->now();
        if (object->SetModeExtended(context.get(), 0, &m, 0, m.width, hlxqm::dtype::kCrt, nullptr) != 1) continue;
        stalled += rig.board->now() - before;
        ++sets;
    }
    state.counters["modes_listed"] = static_cast<double>(listed);
    state.counters["stall_us_per_mode_set"] = sets ? static_cast<double>(stalled) / sets : 0;
}
BENCHMARK(BM_VslInitialize)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
