#include "opengl/shell/null_submission.h"

#include <cstring>
#include <mutex>

#include "opengl/shell/device.h"
#include "opengl/shell/memory.h"

namespace {

// One pool per service context: the procedures see only the DC and the
// request, whose context word names the DeviceRecord's service context.
struct NullSlot {
    QsRequest reply;  // the real allocBuffer's reply, handed out as is
    uint8_t usable;   // the real allocation gave a block
    uint8_t inUse;
};

struct NullPool {
    NullPool* next;
    uint32_t context;
    KernelServiceProcs saved;
    NullSlot slots[kNullPoolSlots];
};

// Pools of the process, and the table as it was before the latest
// substitution (what a context created through a substituted table uses).
std::mutex g_poolLock;
NullPool* g_pools = nullptr;
KernelServiceProcs g_savedServiceProcs{};

NullPool* FindPool(uint32_t context) {
    for (NullPool* p = g_pools; p; p = p->next)
        if (p->context == context) return p;
    return nullptr;
}

// Five real blocks of the service context. A slot whose allocation failed,
// or came back without an address, is never handed out: the flush would
// write its commands at address 0.
void FillPool(NullPool* pool, HDC dc) {
    for (NullSlot& slot : pool->slots) {
        QsRequest request{};
        request.size = sizeof request;
        request.context = pool->context;
        request.bytes = kNullBlockBytes;
        const uint32_t status = pool->saved.allocBuffer(dc, &request);
        slot.reply = request;
        slot.usable = status == kQsOk && request.address != 0 && request.bytes != 0;
        slot.inUse = 0;
    }
}

NullPool* NewPool(const KernelServiceProcs& saved, uint32_t context, HDC dc) {
    auto* pool = static_cast<NullPool*>(icdAllocZeroed(sizeof(NullPool)));
    if (!pool) return nullptr;
    pool->context = context;
    pool->saved = saved;
    FillPool(pool, dc);
    std::lock_guard<std::mutex> hold(g_poolLock);
    pool->next = g_pools;
    g_pools = pool;
    return pool;
}

void FreePoolBlocks(NullPool* pool, HDC dc, uint32_t context) {
    for (NullSlot& slot : pool->slots) {
        if (!slot.usable) continue;
        QsRequest request{};
        request.size = sizeof request;
        request.context = context;
        request.buffer = slot.reply.newBuffer;
        request.bytes = kNullBlockBytes;
        pool->saved.freeBuffer(dc, &request);
        slot.usable = 0;
    }
}

NullPool* UnlinkPool(uint32_t context) {
    std::lock_guard<std::mutex> hold(g_poolLock);
    for (NullPool** link = &g_pools; *link; link = &(*link)->next) {
        if ((*link)->context != context) continue;
        NullPool* pool = *link;
        *link = pool->next;
        return pool;
    }
    return nullptr;
}

uint32_t NullAllocBuffer(HDC, QsRequest* request) {
    if (!request || request->bytes > kNullBlockBytes) return kQsBusy;
    std::lock_guard<std::mutex> hold(g_poolLock);
    NullPool* pool = FindPool(request->context);
    if (!pool) return kQsBusy;
    for (NullSlot& slot : pool->slots) {
        if (!slot.usable || slot.inUse) continue;
        std::memcpy(request, &slot.reply, sizeof *request);
        slot.inUse = 1;
        return kQsOk;
    }
    return kQsBusy;
}

// Submit and free alike: the block goes back to the pool, its commands are dropped.
uint32_t NullReturnBuffer(HDC, QsRequest* request) {
    if (!request) return kQsOk;
    std::lock_guard<std::mutex> hold(g_poolLock);
    NullPool* pool = FindPool(request->context);
    if (!pool) return kQsOk;
    for (NullSlot& slot : pool->slots) {
        if (slot.usable && slot.reply.newBuffer == request->buffer) {
            slot.inUse = 0;
            break;
        }
    }
    return kQsOk;
}

uint32_t NullCreateContext(HDC dc, uint32_t* handle) {
    KernelServiceProcs saved;
    {
        std::lock_guard<std::mutex> hold(g_poolLock);
        saved = g_savedServiceProcs;
    }
    if (!saved.createContext) return kQsBadRecord;
    const uint32_t status = saved.createContext(dc, handle);
    if (status != kQsOk || !handle) return status;
    NewPool(saved, *handle, dc);
    return status;
}

uint32_t NullDestroyContext(HDC dc, uint32_t context) {
    NullPool* pool = UnlinkPool(context);
    if (!pool) {
        std::lock_guard<std::mutex> hold(g_poolLock);
        return g_savedServiceProcs.destroyContext ? g_savedServiceProcs.destroyContext(dc, context) : kQsBadRecord;
    }
    FreePoolBlocks(pool, dc, context);
    const uint32_t status = pool->saved.destroyContext(dc, context);
    icdFree(pool);
    return status;
}

uint32_t NullWindow(HDC, QsWindowRecord*) { return kQsOk; }
uint32_t NullFlushQueues(HDC) { return kQsOk; }
uint32_t NullWait(HDC, uint32_t, uint32_t, uint32_t) { return kQsOk; }
uint32_t NullDetach(HDC, uint32_t) { return kQsOk; }
uint32_t NullWaitStamp(HDC, uint32_t, uint32_t, uint32_t, uint32_t) { return kQsOk; }
// "Unsupported": the shared areas and clip state stay the kernel's business.
uint32_t NullRecordService(HDC, void*) { return kQsUnsupported; }

}  // namespace

bool icdNullSubmissionInstalled(const DeviceRecord* device) {
    return device && device->serviceProcs.allocBuffer == &NullAllocBuffer;
}

void icdInstallNullSubmission(DeviceRecord* device) {
    if (!device || icdNullSubmissionInstalled(device)) return;
    KernelServiceProcs& table = device->serviceProcs;
    {
        std::lock_guard<std::mutex> hold(g_poolLock);
        g_savedServiceProcs = table;
    }
    // The service context was created before the substitution, so its pool
    // is filled here rather than by the substituted createContext.
    if (device->context && table.allocBuffer) NewPool(table, device->context, device->primaryDC);
    table.allocBuffer = &NullAllocBuffer;
    table.freeBuffer = &NullReturnBuffer;
    table.createContext = &NullCreateContext;
    table.attachWindow = &NullWindow;
    table.submitBuffer = &NullReturnBuffer;
    table.flushQueues = &NullFlushQueues;
    table.waitTimestamp = &NullWait;
    table.destroyContext = &NullDestroyContext;
    table.detachWindow = &NullDetach;
    table.waitTimestamp2 = &NullWaitStamp;
    table.waitTimestamp1 = &NullWaitStamp;
    table.recordService = &NullRecordService;
}
