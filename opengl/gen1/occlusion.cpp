#include "opengl/gen1/occlusion.h"

#include "opengl/core/occlusion_query.h"
#include "opengl/gen1/gen1_state.h"
#include "opengl/gen1/patch_list.h"
#include "opengl/shell/command_buffer.h"
#include "opengl/shell/glcontext.h"
#include "opengl/shell/hardware_lock.h"
#include "platform/core/win32.h"

namespace {

constexpr uint32_t kCounterReset = 0xCA4;
constexpr uint32_t kCounterStore = 0xCA5;
constexpr uint32_t kNotWritten = 0xFFFFFFFFu;
constexpr uint32_t kQueryPool = 0;
constexpr uint32_t kTestPool = 1;

OcclusionQueryRecord* RecordOf(void* query) {
    return query ? static_cast<OcclusionQueryRecord*>(static_cast<OcclusionQuery*>(query)->backEndResult) : nullptr;
}

// The chip's word once written; 0 when it is still unwritten once the
// process's bound on hardware waits, counted from `started`, has passed (a
// lost device never writes it).
uint32_t WaitWrittenSince(const volatile uint32_t* word, DWORD started) {
    while (*word == kNotWritten) {
        if (GetTickCount() - started >= icdHardwareWaitMs) return 0;
        Sleep(0);
    }
    return *word;
}

uint32_t WaitWritten(const volatile uint32_t* word) {
    return WaitWrittenSince(word, GetTickCount());
}

volatile uint32_t* Slot(const Gen1OcclusionTest& t, uint32_t index) {
    return Ulong32ToPtr<volatile uint32_t>(t.block.cpuAddress) + index;
}

// Every pending slot read into the context's result flag; the slots are
// free again. The whole fold shares one wait bound: a chip that stopped
// writing would otherwise cost the bound once per slot, up to 128 times.
// Slots still unwritten once it passes count as no pixels.
void FoldPendingSlots(GLContext* c) {
    Gen1OcclusionTest& t = gen1Backend(c)->occlusion;
    const DWORD started = GetTickCount();
    for (uint32_t k = 0; k < t.pending; ++k)
        if (WaitWrittenSince(Slot(t, k), started) != 0) c->occlusionTestResult = 1;
    t.pending = 0;
}

void FlushIfWritten(GLContext* c) {
    if (c->cb.cursor != c->cb.lastFlushed) icdFlushCommandBuffer(c);
}

}  // namespace

void gen1BeginOcclusionQuery(GLContext* c, void* query) {
    if (!query) return;
    auto* q = static_cast<OcclusionQuery*>(query);
    if (!q->backEndResult) {
        auto* r = static_cast<OcclusionQueryRecord*>(c->ws.allocZeroed(sizeof(OcclusionQueryRecord)));
        if (!r) return;
        r->block.size = 4;
        r->block.pool = kQueryPool;
        q->backEndResult = r;
    }
    gen1WriteRegister(c, kCounterReset, 0);
}

void gen1EndOcclusionQuery(GLContext* c, void* query) {
    OcclusionQueryRecord* r = RecordOf(query);
    if (!r) return;
    if (!r->result) {
        if (!icdAllocBlock(&c->device, &r->block)) return;
        r->result = Ulong32ToPtr<volatile uint32_t>(r->block.cpuAddress);
    }
    *r->result = kNotWritten;
    gen1WriteRegister(c, kCounterStore, r->block.gpuAddress);
    icdFlushCommandBuffer(c);
    gen1WriteRegister(c, kCounterReset, 0);
}

bool gen1IsOcclusionQueryReady(void* query) {
    const OcclusionQueryRecord* r = RecordOf(query);
    return !r || !r->result || *r->result != kNotWritten;
}

uint32_t gen1WaitOcclusionQueryResult(void* query) {
    const OcclusionQueryRecord* r = RecordOf(query);
    return r && r->result ? WaitWritten(r->result) : 0;
}

void hwFreeOcclusionQuery(GLContext* c, void* query) {
    if (!query) return;
    auto* q = static_cast<OcclusionQuery*>(query);
    auto* r = static_cast<OcclusionQueryRecord*>(q->backEndResult);
    if (!r) return;
    if (r->result) icdFreeBlock(&c->device, &r->block);
    c->ws.free(r);
    q->backEndResult = nullptr;
}

bool gen1BeginOcclusionTest(GLContext* c) {
    Gen1OcclusionTest& t = gen1Backend(c)->occlusion;
    if (!t.block.cpuAddress) {
        t.block = VideoBlock{};
        t.block.size = kOcclusionSlots * 4;
        t.block.pool = kTestPool;
        if (!icdAllocBlock(&c->device, &t.block)) {
            t.block = VideoBlock{};
            return false;
        }
    }
    FlushIfWritten(c);
    gen1WriteRegister(c, kCounterReset, 0);
    c->occlusionTestOpen = 1;
    return true;
}

void gen1CollectOcclusionTestResults(GLContext* c) {
    Gen1OcclusionTest& t = gen1Backend(c)->occlusion;
    if (!t.block.cpuAddress) return;
    // Every pending slot went out with a buffer already submitted (this
    // buffer's slot is written below), so they can be waited for here.
    if (t.pending >= kOcclusionSlots) FoldPendingSlots(c);
    c->cb.cursor[0] = kCounterStore;
    c->cb.cursor[1] = t.block.gpuAddress + 4 * t.pending;
    c->cb.cursor += 2;
    *Slot(t, t.pending) = kNotWritten;
    ++t.pending;
}

uint32_t gen1GetOcclusionTestResult(GLContext* c) {
    FlushIfWritten(c);
    FoldPendingSlots(c);
    return c->occlusionTestResult;
}

void gen1EndOcclusionTest(GLContext* c) {
    FlushIfWritten(c);
    FoldPendingSlots(c);
    c->occlusionTestOpen = 0;
}

void gen1FreeOcclusionTest(GLContext* c) {
    Gen1OcclusionTest& t = gen1Backend(c)->occlusion;
    if (t.block.cpuAddress) icdFreeBlock(&c->device, &t.block);
    t = Gen1OcclusionTest{};
}
