// Client notifications: vNotifyClients delivering the client event state
// to sixteen registered kernel clients, each copying its 32-byte block, and
// an event no slot hears (the common case: the check alone). Items are
// vNotifyClients calls.
#include <benchmark/benchmark.h>

#include <cstring>

#include "display/driver/notify.h"
#include "platform/core/lowmem.h"
#include "platform/kernel/routines.h"

namespace {

uint32_t gHeard = 0;
uint32_t Heard(void*) { return ++gHeard; }

struct Clients {
    Clients() : pdev(static_cast<hlxq::PDEV*>(lowmem::Alloc(sizeof(hlxq::PDEV), "bench:pdev", 0))) {
        buffers = static_cast<uint32_t*>(lowmem::Alloc(hlxq::kNotifySlots * 32, "bench:buffers", 0));
        const uint32_t routine = kern::KeRoutineAddress(&Heard);
        for (uint32_t i = 0; i < hlxq::kNotifySlots; ++i) {
            hlxq::ClientNotifySlot& s = pdev->NotifySlots[i];
            s.mask = hlxq::kNotifyClientEventState | hlxq::kNotifyModeSwitchDone;
            s.callback = routine;
            s.context = i;
            s.buffer4000 = PtrToUlong32(buffers + i * 8);
        }
        pdev->ClientState[0] = 5;
    }
    ~Clients() {
        lowmem::Free(buffers);
        lowmem::Free(pdev);
    }
    hlxq::PDEV* pdev;
    uint32_t* buffers;
};

void BM_NotifySixteenClientsEventState(benchmark::State& state) {
    Clients c;
    for (auto _ : state) benchmark::DoNotOptimize(hlxq::vNotifyClients(c.pdev, hlxq::kNotifyClientEventState, 1));
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_NotifySixteenClientsEventState);

void BM_NotifyNobodyListens(benchmark::State& state) {
    Clients c;
    for (auto _ : state) benchmark::DoNotOptimize(hlxq::vNotifyClients(c.pdev, hlxq::kNotifyPointer, 1));
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_NotifyNobodyListens);

}  // namespace

BENCHMARK_MAIN();
