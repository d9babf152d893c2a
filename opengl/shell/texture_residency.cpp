#include "opengl/shell/texture_residency.h"

#include <new>

#include "opengl/shell/attach.h"
#include "opengl/shell/glcontext.h"
#include "opengl/shell/memory.h"
#include "opengl/shell/video_memory.h"

namespace {

bool TryPools(SharedHeap* heap, SharedHeapEntry* entry, uint32_t size, bool allowLocal, bool allowAgp) {
    if (allowLocal && icdSharedHeapMakeResident(heap, entry, size, kSharedHeapLocal)) return true;
    return allowAgp && icdSharedHeapMakeResident(heap, entry, size, kSharedHeapAgp);
}

// Lists the context as a holder of the client; false without memory.
bool AddHolder(GLContext* context, SharedHeapClient* client) {
    auto* holder = static_cast<SharedHeapHolder*>(icdAllocZeroed(sizeof(SharedHeapHolder)));
    if (!holder) return false;
    holder->context = context;
    holder->next = client->holders;
    client->holders = holder;
    return true;
}

// Takes the context off the client's holders; answers a context that still
// holds it, null when none does.
GLContext* RemoveHolder(GLContext* context, SharedHeapClient* client) {
    for (SharedHeapHolder** link = &client->holders; *link; link = &(*link)->next) {
        if ((*link)->context != context) continue;
        SharedHeapHolder* gone = *link;
        *link = gone->next;
        icdFree(gone);
        break;
    }
    return client->holders ? client->holders->context : nullptr;
}

// Drops one reference; the last holder closes the heap and frees the
// client, after dropping the bookings when asked to.
void ReleaseClient(GLContext* context, SharedHeapClient* client, bool dropBookings) {
    // Contexts sharing the client may go on other threads: exactly one sees
    // the count reach 0.
    if (client->refCount.fetch_sub(1) != 1) return;
    if (dropBookings) icdSharedHeapDropContext(&client->heap, context);
    icdCloseSharedHeap(&client->heap);
    client->~SharedHeapClient();
    context->ws.free(client);
}

}  // namespace

bool icdOpenSharedHeapClient(GLContext* context) {
    void* block = context->ws.allocZeroed(sizeof(SharedHeapClient));
    if (!block) return false;
    auto* client = new (block) SharedHeapClient{};
    client->refCount.store(1);
    if (!AddHolder(context, client)) {
        client->~SharedHeapClient();
        context->ws.free(client);
        return false;
    }
    context->heapClient = client;
    return icdOpenSharedHeap(&client->heap);
}

void icdRetainHeapClient(SharedHeapClient* client) { client->refCount.fetch_add(1); }

void icdReleaseHeapClient(GLContext* context, SharedHeapClient* client) {
    IcdDriverLock lock;
    ReleaseClient(context, client, false);
}

void icdTextureDropContextEntries(GLContext* context) {
    if (!context->heapClient) return;
    IcdDriverLock lock;
    icdSharedHeapDropContext(&context->heapClient->heap, context);
}

void texReleaseSharedHeapEntries(GLContext* context) {
    if (!context->heapClient) return;
    IcdDriverLock lock;
    icdSharedHeapEvictOwn(&context->heapClient->heap, context);
}

void icdTextureFreeShared(GLContext* context) {
    SharedHeapClient* client = context->heapClient;
    if (!client) return;
    IcdDriverLock lock;
    context->heapClient = nullptr;
    // While another context shares the client its textures stay booked,
    // whichever context booked them: one that stays owns them from now on,
    // so its evictions and its suspend release reach them, and nothing is
    // left naming this context once it is freed.
    GLContext* survivor = RemoveHolder(context, client);
    if (client->refCount.load() > 1) icdSharedHeapHandOver(&client->heap, context, survivor);
    ReleaseClient(context, client, true);
}

void icdTextureShareClient(GLContext* context, SharedHeapClient* client) {
    IcdDriverLock lock;
    SharedHeapClient* own = context->heapClient;
    if (own == client || !client || !client->heap.view) return;
    if (!AddHolder(context, client)) return;
    client->refCount.fetch_add(1);
    context->heapClient = client;
    if (!own) return;
    // The context's superblocks hold the old client themselves. Its other
    // bookings there go to a context that stays, or with the client when
    // this was its last holder.
    if (GLContext* survivor = RemoveHolder(context, own)) icdSharedHeapHandOver(&own->heap, context, survivor);
    ReleaseClient(context, own, true);
}

bool icdTextureMakeResident(GLContext* context, const ResidencyCallbacks* request, uint32_t size, bool allowLocal,
                            bool allowAgp, void* texture, SharedHeapEntry** entry) {
    SharedHeapClient* client = context->heapClient;
    if (!client || !entry) return false;
    IcdDriverLock lock;
    if (!*entry && !icdSharedHeapAddEntry(&client->heap, request->onEvict, request->setEntry, texture, entry)) return false;
    if (!*entry) return false;
    // Each stage runs once; one that frees something earns another try of
    // the pools before the next.
    using Stage = bool (*)(SharedHeap*, uint32_t);
    static constexpr Stage kStages[] = {
        [](SharedHeap* h, uint32_t) { return icdSharedHeapEvictIdle(h); },
        &icdSharedHeapEvictOwnBytes,
        &icdSharedHeapEvictOther,
    };
    bool granted = TryPools(&client->heap, *entry, size, allowLocal, allowAgp);
    for (Stage stage : kStages) {
        if (granted) break;
        if (stage(&client->heap, size)) granted = TryPools(&client->heap, *entry, size, allowLocal, allowAgp);
    }
    if (!granted) return false;
    if (request->afterAllocation) request->afterAllocation(texture);
    return true;
}

void icdTextureRelease(GLContext* context, SharedHeapEntry* entry) {
    if (!context->heapClient || !entry) return;
    IcdDriverLock lock;
    icdSharedHeapReleaseMemory(&context->heapClient->heap, entry);
}

bool icdResidencyNeverLost() { return false; }
