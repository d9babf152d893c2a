// The shared heap until it is built: a client opens with nothing mapped,
// no entry can be booked, so no texture ever holds video memory and drawing
// with textures takes the software path.
#include "opengl/shell/shared_heap.h"

bool icdOpenSharedHeap(SharedHeapClient*) { return true; }
void icdCloseSharedHeap(SharedHeapClient*) {}
bool icdSharedHeapAddEntry(SharedHeapClient*, SharedHeapEvictProc, SharedHeapRemoveProc, void*, SharedHeapEntry**) {
    return false;
}
bool icdSharedHeapMakeResident(SharedHeapClient*, SharedHeapEntry*, uint32_t, uint32_t) { return false; }
void icdSharedHeapReleaseMemory(SharedHeapClient*, SharedHeapEntry*) {}
void icdSharedHeapRemoveEntry(SharedHeapClient*, SharedHeapEntry*) {}
void icdSharedHeapDropContext(SharedHeapClient*, GLContext*) {}
bool icdSharedHeapEvictOwn(SharedHeapClient*, GLContext*) { return false; }
bool icdSharedHeapEvictIdle(SharedHeapClient*) { return false; }
bool icdSharedHeapEvictOwnBytes(SharedHeapClient*, uint32_t) { return false; }
bool icdSharedHeapEvictOther(SharedHeapClient*, uint32_t) { return false; }
