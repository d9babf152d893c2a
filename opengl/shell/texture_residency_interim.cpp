// The shared-heap client until the shared heap exists: a reference count in
// a block of the context's allocator, nothing booked behind it.
#include "opengl/shell/texture_residency.h"

#include <new>

#include "opengl/shell/attach.h"
#include "opengl/shell/glcontext.h"

bool icdOpenSharedHeapClient(GLContext* context) {
    void* block = context->ws.allocZeroed(sizeof(SharedHeapClient));
    if (!block) return false;
    context->heapClient = new (block) SharedHeapClient{};
    context->heapClient->refCount.store(1);
    return true;
}

void icdTextureFreeShared(GLContext* context) {
    SharedHeapClient* client = context->heapClient;
    if (!client) return;
    context->heapClient = nullptr;
    IcdDriverLock lock;
    // Contexts sharing the client may go on other threads: exactly one sees
    // the count reach 0.
    if (client->refCount.fetch_sub(1) != 1) return;
    client->~SharedHeapClient();
    context->ws.free(client);
}
