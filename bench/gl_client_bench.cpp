// The OpenGL driver's own use of the areas the display driver shares with
// it: reserving and writing the direct ring (straight, and across the
// ring's end), the cross-process shared heap's entry list (1,000 entries
// added, then removed), and the first-fit sub-allocation of a context's
// video memory.
#include <benchmark/benchmark.h>

#include <vector>

#include "opengl/shell/attach.h"
#include "opengl/shell/context_list.h"
#include "opengl/shell/device.h"
#include "opengl/shell/drawable.h"
#include "opengl/shell/glcontext.h"
#include "opengl/shell/glcontext_build.h"
#include "opengl/shell/hardware_lock.h"
#include "opengl/shell/shared_heap.h"
#include "opengl/shell/tests/context_window.h"
#include "opengl/shell/texture_residency.h"
#include "opengl/shell/video_memory.h"
#include "opengl/tests/fake_escape_service.h"
#include "platform/core/win32.h"
#include "platform/testing/test_machine.h"

namespace {

// The driver attached on the recording service, which registers the shared
// control area, the ring and the slots with the device.
class Attached {
public:
    Attached() {
        fake_.autoComplete = true;
        fake_.sharedSlotCount = 4;
        icdDllMain(1, kDllProcessAttach, nullptr);
        screen_ = GetDC(0);
        opened_ = icdOpenDevice(screen_, true, &device_) == 0 && (device_.areasRegistered & 1);
    }
    ~Attached() {
        icdCloseDevice(&device_);
        ReleaseDC(0, screen_);
        icdDllMain(1, kDllProcessDetach, nullptr);
    }
    // The ring the display driver would share, here the bench's own memory.
    DeviceRecord* device() {
        if (!opened_) return nullptr;
        device_.ringBase = ring_.data();
        device_.ringSize = static_cast<uint32_t>(ring_.size());
        device_.ringAlignMask = 7;
        return &device_;
    }

private:
    platform::testing::TestMachine machine_;
    hlxtest::FakeEscapeService fake_;
    HDC screen_ = 0;
    DeviceRecord device_{};
    bool opened_ = false;
    std::vector<uint32_t> ring_ = std::vector<uint32_t>(65536);
};

volatile uint32_t* Word(void* area, uint32_t offset) {
    return reinterpret_cast<volatile uint32_t*>(static_cast<uint8_t*>(area) + offset);
}

// Argument 0: every reserve fits before the ring's end; 1: every reserve
// starts 10 dwords before it and wraps. The GPU has read everything
// written, so no reserve waits for room.
void BM_RingReserveAndWrite(benchmark::State& state) {
    Attached a;
    DeviceRecord* d = a.device();
    if (!d) {
        state.SkipWithError("no shared ring");
        return;
    }
    constexpr uint32_t kDwords = 64;
    const bool wrap = state.range(0) != 0;
    volatile uint32_t* readIndex = Word(d->sharedControl, kCtlReadIndex);
    volatile uint32_t* writeIndex = Word(d->sharedControl, kCtlWriteIndex);
    const uint32_t start = wrap ? d->ringSize - 10 : 0;
    for (auto _ : state) {
        *writeIndex = start;
        *readIndex = start;
        uint32_t* at = icdRingReserve(d, kDwords);
        if (!at) {
            state.SkipWithError("reserve refused");
            break;
        }
        for (uint32_t i = 0; i < kDwords; ++i) at[i] = 0xC0001000u | i;
        *writeIndex = *writeIndex + kDwords;
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(int64_t(state.iterations()) * kDwords * 4);
}
BENCHMARK(BM_RingReserveAndWrite)->Arg(0)->Arg(1);

// 1,000 entries added to the shared heap, then removed newest first.
void BM_SharedHeapAddRemove1000(benchmark::State& state) {
    Attached a;
    SharedHeap heap{};
    if (!icdOpenSharedHeap(&heap)) {
        state.SkipWithError("no shared heap");
        return;
    }
    constexpr int kEntries = 1000;
    std::vector<SharedHeapEntry*> entries(kEntries);
    for (auto _ : state) {
        for (int i = 0; i < kEntries; ++i)
            if (!icdSharedHeapAddEntry(&heap, nullptr, nullptr, nullptr, &entries[i])) state.SkipWithError("add refused");
        for (int i = kEntries; i-- > 0;) icdSharedHeapRemoveEntry(&heap, entries[i]);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kEntries);
    icdDropSharedHeapDevice(&heap);
    icdCloseSharedHeap(&heap);
}
BENCHMARK(BM_SharedHeapAddRemove1000);

// A built context on a 640 x 480 window, its heap client's heap open, as
// texture residency opens it at context creation.
class Context {
public:
    Context() {
        hlxtest::OpenContextWindow("ClientBench", &record_);
        built_ = icdCreateBackendContext(&record_) && record_.glContext->heapClient &&
                 icdOpenSharedHeap(&record_.glContext->heapClient->heap);
        if (built_) {
            record_.glContext->options.videoMemLocalAllowed = 1;
            record_.glContext->options.videoMemAgpAllowed = 1;
        }
    }
    ~Context() {
        if (record_.glContext) {
            icdFreeVideoMemoryList(&record_.glContext->superblocks, record_.glContext);
            if (record_.glContext->heapClient) {
                icdDropSharedHeapDevice(&record_.glContext->heapClient->heap);
                icdCloseSharedHeap(&record_.glContext->heapClient->heap);
            }
            icdDestroyBackendContext(&record_);
        }
        hlxtest::CloseContextWindow(&record_);
    }
    GLContext* get() { return built_ ? record_.glContext : nullptr; }

private:
    Attached attached_;
    RenderingContextRecord record_{};
    bool built_ = false;
};

// One superblock holding 100 allocations of 1,000 bytes with every other one
// freed: each allocation of 1,200 bytes walks past the 50 holes of 1,000 to
// the free rest at the end, and is freed again.
void BM_VideoMemoryFirstFit(benchmark::State& state) {
    Context c;
    GLContext* context = c.get();
    if (!context) {
        state.SkipWithError("no context");
        return;
    }
    std::vector<VideoAllocation> held(100);
    for (VideoAllocation& a : held) icdAllocVideoMemory(context, &a, 1000, 0);
    for (size_t i = 0; i < held.size(); i += 2) icdFreeVideoMemory(&held[i], context);
    for (auto _ : state) {
        VideoAllocation a{};
        if (!icdAllocVideoMemory(context, &a, 1200, 0)) {
            state.SkipWithError("allocation refused");
            break;
        }
        icdFreeVideoMemory(&a, context);
    }
    state.SetItemsProcessed(state.iterations());
    for (size_t i = 1; i < held.size(); i += 2) icdFreeVideoMemory(&held[i], context);
}
BENCHMARK(BM_VideoMemoryFirstFit);

}  // namespace

BENCHMARK_MAIN();
