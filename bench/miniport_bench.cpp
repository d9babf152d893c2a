// The miniport's hot paths on the simulated board: one software interrupt
// (board -> HwInterrupt -> DPC -> event), one cheap HwStartIO dispatch, and a
// message post-and-read round trip. A plain event set/reset is the baseline.
#include <benchmark/benchmark.h>

#include <cstring>

#include "include/kvl_ioctl.h"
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

}  // namespace

BENCHMARK_MAIN();
