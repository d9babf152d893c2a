// The miniport's hot paths on the simulated board: one software interrupt
// (board -> HwInterrupt -> DPC -> event), one cheap HwStartIO dispatch, and a
// message post-and-read round trip. A plain event set/reset is the baseline.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "include/kvl_ioctl.h"
#include "include/vbios.h"
#include "miniport/avlib/dma.h"
#include "miniport/core/detect.h"
#include "miniport/core/extension.h"
#include "miniport/avlib/context.h"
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

// The outputs a board has (fitted) and the displays plugged into them
// (attached); 0 for the default machine's.
struct Outputs {
    uint32_t fitted = 0, attached = 0;
};

struct Rig {
    explicit Rig(Outputs outputs = {}) {
        board = platform::board::InstallBoard(platform::board::BoardBuilder()
                                                  .with([&](auto& c) {
                                                      c.bios.lengthBlocks = 16;
                                                      if (outputs.fitted) c.outputsFitted = outputs.fitted;
                                                      if (outputs.attached) c.outputsAttached = outputs.attached;
                                                  })
                                                  .config());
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

// VSL brought up on a board with the given outputs (the layer's own area,
// as the miniport hands it over), and its first instance enabled.
struct VslRig {
    explicit VslRig(Outputs outputs) : rig(outputs) {
        if (!rig.ok || !rig.hooks) return;
        handle = &static_cast<hlxqm::HwDeviceExtension*>(vp::Instances().at(0).extension)->f.cells[0];
        uint32_t hvslSize = 0;
        list.size = sizeof list;
        const uint32_t total = rig.hooks->vslContextSize(&hvslSize, &list);
        area = static_cast<uint8_t*>(lowmem::Alloc(total, "bench vsl"));
        std::memset(area, 0, total);
        uint8_t* next = area + hvslSize;
        for (uint32_t i = 0; i < list.count; ++i) {
            list.entries[i].address = PtrToUlong32(next);
            next += list.entries[i].size;
        }
        hlxqm::VslInitArgs args{area, handle, 1, &list};
        ok = rig.hooks->vslInitialize(&args) == 1 && rig.hooks->enableInstance(h(), 0) == 1;
    }
    ~VslRig() {
        if (area) lowmem::Free(area);
    }
    hlxqm::Hvsl* h() { return reinterpret_cast<hlxqm::Hvsl*>(area); }
    // The first display of the given type, or null.
    hlxqm::VslDisplayRecord* display(uint32_t type) {
        for (uint32_t i = 0; i < h()->displayCount; ++i)
            if (h()->displays[i].object->DisplayType & type) return &h()->displays[i];
        return nullptr;
    }
    Rig rig;
    hlxqm::LibraryCell* handle = nullptr;
    hlxqm::VslMemoryRequirements list{};
    uint8_t* area = nullptr;
    bool ok = false;
};

constexpr Outputs kEveryOutput = {0x0D, 0x0D};  // CRT, TV (composite) and DFP, all plugged in
constexpr uint32_t kDetectTypes[] = {hlxqm::dtype::kCrt, hlxqm::dtype::kTv, hlxqm::dtype::kDfp};
const char* const kDetectNames[] = {"CRT", "TV", "DFP"};

// Display detection on a board with a monitor, a TV and a flat panel
// plugged in: each display object's own sense (the DAC's load comparator,
// the encoder's load pattern, the transmitter's hot-plug line), against the
// reference, the identification-block read over the display's DDC lines that
// detection uses first, on the same displays in the same run. Counters: the
// simulated microseconds the board stalls per detection and what it found.
void DetectOne(benchmark::State& state, bool byObject) {
    VslRig v(kEveryOutput);
    if (!v.ok) return state.SkipWithError("bring-up failed");
    hlxqm::VslDisplayRecord* d = v.display(kDetectTypes[state.range(0)]);
    if (d == nullptr) return state.SkipWithError("no such display on the board");
    state.SetLabel(kDetectNames[state.range(0)]);
    hlxqm::EdidRecord edid{};
    uint64_t stalled = 0, found = 0, runs = 0;
    for (auto _ : state) {
        const uint64_t before = v.rig.board->now();
        const uint32_t r = byObject ? d->object->DetectDisplay(d->context) : v.rig.hooks->readDisplayEdid(v.h(), d, &edid);
        stalled += v.rig.board->now() - before;
        found += r ? 1 : 0;
        ++runs;
    }
    state.counters["stall_us"] = runs ? static_cast<double>(stalled) / runs : 0;
    state.counters["found"] = runs ? static_cast<double>(found) / runs : 0;
}
void BM_DetectByObject(benchmark::State& state) { DetectOne(state, true); }
void BM_DetectByDdc(benchmark::State& state) { DetectOne(state, false); }
BENCHMARK(BM_DetectByObject)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DetectByDdc)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

// A mode set through VSL onto a TV (the TV object computes the locked
// timing, programs the encoder and hands the controller its totals) against
// the same mode set onto a CRT, each on a board where only that display is
// plugged in. Each iteration alternates 640 x 480 and 800 x 600 at 32 bpp so
// every set is a real change. Counter: simulated stall per mode set.
void ModeSetOn(benchmark::State& state, Outputs outputs) {
    VslRig v(outputs);
    if (!v.ok) return state.SkipWithError("bring-up failed");
    const hlxqm::VslModeRecord modes[2] = {{0, 640, 480, 32, 60}, {0, 800, 600, 32, 60}};
    uint64_t stalled = 0, sets = 0, failed = 0;
    for (auto _ : state) {
        const hlxqm::VslModeRecord& m = modes[sets & 1];
        const uint64_t before = v.rig.board->now();
        if (v.rig.hooks->setModeEx(v.h(), 0, &m, 0, m.width, 1) == 0) ++failed;
        stalled += v.rig.board->now() - before;
        ++sets;
    }
    if (failed) state.SkipWithError("a mode set failed");
    state.counters["stall_us"] = sets ? static_cast<double>(stalled) / sets : 0;
}
void BM_ModeSetTv(benchmark::State& state) { ModeSetOn(state, {0x0D, 0x04}); }
void BM_ModeSetCrt(benchmark::State& state) { ModeSetOn(state, {0x0D, 0x01}); }
BENCHMARK(BM_ModeSetTv)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ModeSetCrt)->Unit(benchmark::kMicrosecond);

// The TV timing engine of one mode set (after a mode set at the given size,
// NTSC): the pixel search, encoder PLL, scaler, filter and timing codes
// together, and the timing codes alone.
void TvTiming(benchmark::State& state, bool codesOnly) {
    VslRig v({0x0D, 0x04});
    if (!v.ok) return state.SkipWithError("bring-up failed");
    const hlxqm::VslModeRecord m{0, static_cast<uint32_t>(state.range(0)), static_cast<uint32_t>(state.range(1)), 32, 60};
    hlxqm::VslDisplayRecord* d = v.display(hlxqm::dtype::kTv);
    if (d == nullptr || v.rig.hooks->setModeEx(v.h(), 0, &m, 0, m.width, 1) == 0)
        return state.SkipWithError("no TV mode set");
    hlxqm::TvContext* t = &d->context->tv;
    const hlxqm::TvTimingSet set = t->timing;
    hlxqm::TvCodeTable table{};
    int result = 0;
    for (auto _ : state) {
        result = codesOnly ? v.rig.hooks->tvBuildTimingCodes(t, &table, set) : v.rig.hooks->tvComputeTiming(t, &table, set);
        benchmark::DoNotOptimize(table);
    }
    if (result < 0) state.SkipWithError("the engine refused the mode");
}
void BM_TvComputeTiming(benchmark::State& state) { TvTiming(state, false); }
void BM_TvBuildTimingCodes(benchmark::State& state) { TvTiming(state, true); }
BENCHMARK(BM_TvComputeTiming)->Args({640, 480})->Args({800, 600})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TvBuildTimingCodes)->Args({640, 480})->Args({800, 600})->Unit(benchmark::kMicrosecond);

// ---- AVLib: interrupt dispatch to a list-0 client, software I2C ----

// A list-0 client that only counts; the baseline calls it directly.
uint32_t g_clientCalls = 0;
__attribute__((noinline)) void CountingClient(void*, AVLibInterruptInfo*) { ++g_clientCalls; }

constexpr uint32_t kBenchSource = 0x20000001, kBenchMask = 0x1000;  // bank 0

AVLibInterruptRegistration ListZeroClient() {
    AVLibInterruptRegistration r{};
    r.size = avlib::kIrqRegistrationSize;
    r.type = 64;
    r.operation = avlib::kIrqRegister;
    r.sourceId = kBenchSource;
    r.mode = 1;
    r.level = 3;
    r.callbacksPresent = 1;
    r.isrCallback = &CountingClient;
    return r;
}

// The whole road: the board's status bit, the port's interrupt, HwInterrupt,
// the library's service routine, the client. Needs the core to run AVLib.
void BM_HwInterruptToListZeroClient(benchmark::State& state) {
    Rig rig;
    if (!rig.ok) return state.SkipWithError("bring-up failed");
    auto* e = static_cast<hlxqm::HwDeviceExtension*>(vp::Instances()[0].extension);
    auto* ctx = static_cast<AVLibContext*>(e->avlib.context);
    if (ctx == nullptr) return state.SkipWithError("the core does not run AVLib in this build");
    AVLibInterruptRegistration r = ListZeroClient();
    if (AVLibRegisterInterrupt(ctx, &r) != 0 || r.status != 0) return state.SkipWithError("registration refused");
    g_clientCalls = 0;
    for (auto _ : state) rig.board->raiseStatus(kBenchMask);
    if (g_clientCalls != state.iterations()) state.SkipWithError("a client call went missing");
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HwInterruptToListZeroClient);

// A context of the benchmark's own on the loaded adapter: the library's
// dispatch at device level, then its DPCs, without the core in between.
struct AvRig {
    explicit AvRig(bool lines) {
        auto config = platform::board::BoardBuilder().with([](auto& c) { c.bios.lengthBlocks = 16; }).config();
        platform::board::I2cSlave decoder;
        decoder.address = 0x8A;
        config.multimediaI2c.slaves.push_back(decoder);
        if (lines) {
            config.multimediaI2c.dataMask = 0x200;
            config.multimediaI2c.clockMask = 0x400;
        }
        board = platform::board::InstallBoard(config);
        if (vp::Load("hlxqm_test") != 0 || vp::InstanceCount() < 1) return;
        self = this;
        hooks.associatedContext = [](void*) { return self ? &self->ctx : nullptr; };
        init.hwDeviceExtension = vp::Instances()[0].extension;
        init.registers = static_cast<volatile uint32_t*>(board->registerAperture());
        init.osVersion = 0x510;
        init.hooks = &hooks;
        std::memset(&ctx, 0, sizeof(ctx));
        ok = AVLibInitialize(&init, &ctx, 0, areas.data(), areas.data() + kAvDescriptorAreaBytes) == 0;
    }
    ~AvRig() {
        self = nullptr;
        vp::Unload();
        platform::board::RemoveBoard();
    }
    static inline AvRig* self = nullptr;
    platform::board::Board* board = nullptr;
    bool ok = false;
    AVLibCoreHooks hooks{};
    AVLibInitRecord init{};
    AVLibContext ctx;
    std::vector<uint8_t> areas = std::vector<uint8_t>(kAvDescriptorAreaBytes + kAvPhysicalListAreaBytes);
};

BOOLEAN ServiceAtDeviceLevel(PVOID context) { return AVLibServiceInterrupt(static_cast<AVLibContext*>(context)); }

void BM_LibraryDispatchToListZeroClient(benchmark::State& state) {
    auto rig = std::make_unique<AvRig>(false);
    if (!rig->ok) return state.SkipWithError("bring-up failed");
    AVLibInterruptRegistration r = ListZeroClient();
    if (AVLibRegisterInterrupt(&rig->ctx, &r) != 0 || r.status != 0) return state.SkipWithError("registration refused");
    g_clientCalls = 0;
    for (auto _ : state) {
        rig->board->pokeRegister(0x44 / 4, kBenchMask);  // the event, without the port's own interrupt
        VideoPortSynchronizeExecution(rig->init.hwDeviceExtension, 1, &ServiceAtDeviceLevel, &rig->ctx);
        vp::RunDpcs();
    }
    if (g_clientCalls != state.iterations()) state.SkipWithError("a client call went missing");
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LibraryDispatchToListZeroClient);

void BM_ListZeroClientDirectCall(benchmark::State& state) {
    AVLibInterruptInfo info{kBenchSource, 0x544F, 1};
    for (auto _ : state) {
        CountingClient(nullptr, &info);
        benchmark::DoNotOptimize(g_clientCalls);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ListZeroClientDirectCall);

// Bytes written over the software I2C lines at rate 1000, counted per second
// of the machine's simulated time (the figure a client sees), beside the
// host time each byte costs.
void BM_SoftwareI2cBytes(benchmark::State& state) {
    auto rig = std::make_unique<AvRig>(true);
    if (!rig->ok) return state.SkipWithError("bring-up failed");
    rig->ctx.hardwareTable[0] = 0x88;
    rig->ctx.hardwareTableLength = 4;
    AvStartI2c(&rig->ctx);
    avlib::I2CControl open{};
    if (AvI2cOpenOn(&rig->ctx, TRUE, &open) != 0) return state.SkipWithError("bus not opened");
    avlib::I2CControl start{avlib::kI2cWrite, open.cookie, 0x8A, avlib::kI2cFlagStart, 0, 1000};
    AvI2cAccessOn(&rig->ctx, &start);
    const uint64_t begin = rig->board->now();
    for (auto _ : state) {
        avlib::I2CControl c{avlib::kI2cWrite, open.cookie, 0x55, 0, 0, 1000};
        AvI2cAccessOn(&rig->ctx, &c);
    }
    const double seconds = static_cast<double>(rig->board->now() - begin) / 1e6;
    state.counters["bytes_per_sim_second"] = seconds > 0 ? static_cast<double>(state.iterations()) / seconds : 0;
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SoftwareI2cBytes)->Unit(benchmark::kMicrosecond);

// ---- AVLib DMA: descriptor tables against a plain copy ----
// One megabyte of system memory described page by page (physical list, then
// one descriptor per page) against the processor copying the same megabyte:
// the engine moves the bytes in place, so the list is all the processor pays.
constexpr uint32_t kDmaBenchBytes = 1u << 20;

struct DmaBenchMemory {
    DmaBenchMemory() : raw(static_cast<uint8_t*>(lowmem::Alloc(2 * kDmaBenchBytes + 4096, "bench:dma"))) {
        base = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(raw) + 4095) & ~uintptr_t{4095});
        std::memset(base, 1, 2 * kDmaBenchBytes);
    }
    ~DmaBenchMemory() { lowmem::Free(raw); }
    uint8_t* raw;
    uint8_t* base;
};

void BM_DmaDescriptorsPerMegabyte(benchmark::State& state) {
    DmaBenchMemory m;
    std::vector<AvDmaListEntry> list(kAvDmaMaxListEntries + 1);
    std::vector<AvDmaDescriptor> table(kAvDmaMaxDescriptors);
    for (auto _ : state) {
        const int32_t n = AvDmaListPages(m.base, kDmaBenchBytes, 0, 0, list.data(), kAvDmaMaxListEntries);
        AvDmaFillDescriptors(table.data(), list.data(), n, 1, 0xD0000000u, 0, 0, 0);
        benchmark::DoNotOptimize(table.data());
        if (n != kDmaBenchBytes / 4096) return state.SkipWithError("unexpected list");
    }
    state.SetBytesProcessed(int64_t{kDmaBenchBytes} * state.iterations());
}
BENCHMARK(BM_DmaDescriptorsPerMegabyte);

void BM_DmaPlainCopyPerMegabyte(benchmark::State& state) {
    DmaBenchMemory m;
    for (auto _ : state) {
        std::memcpy(m.base + kDmaBenchBytes, m.base, kDmaBenchBytes);
        benchmark::DoNotOptimize(m.base);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t{kDmaBenchBytes} * state.iterations());
}
BENCHMARK(BM_DmaPlainCopyPerMegabyte);

}  // namespace

BENCHMARK_MAIN();
