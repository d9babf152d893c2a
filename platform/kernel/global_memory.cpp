/*
 * Hands out process-heap blocks under HGLOBAL handles and keeps a record of each in one table.
 * GlobalAlloc adds the record, GlobalFree removes it, and the other calls look the handle up there
 * under the table's lock, so a handle that isn't in it is rejected without its memory being
 * touched.
 */
#include "platform/kernel/global_memory.h"

#include <cstring>
#include <mutex>
#include <unordered_map>

#include "platform/core/current.h"
#include "platform/core/lasterror.h"
#include "platform/core/memory.h"

namespace {

constexpr UINT kKnownFlags = GMEM_MOVEABLE | GMEM_ZEROINIT | GMEM_SHARE;
// Heap blocks are 16-byte aligned, so an address plus this is never another
// block's address: a moveable block's handle cannot be taken for a fixed one.
constexpr uint32_t kMoveableTag = 4;

struct Block {
    void* memory = nullptr;
    HANDLE heap = 0;
    SIZE_T bytes = 0;
    bool moveable = false;
    // Stays 0 for a fixed block, which GlobalLock does not count.
    UINT locks = 0;
};

struct GlobalState {
    std::mutex lock;
    std::unordered_map<HGLOBAL, Block> blocks;
};

GlobalState& globals() {
    // Never destroyed, so calls made during static teardown still find the table.
    static auto* s = new GlobalState();
    return *s;
}

// The caller holds the lock, and uses the pointer only until it unlocks or erases the block.
Block* blockLocked(HGLOBAL handle) {
    auto it = globals().blocks.find(handle);
    return it == globals().blocks.end() ? nullptr : &it->second;
}

}  // namespace

extern "C" {

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) {
    if (flags & ~kKnownFlags) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const HANDLE heap = GetProcessHeap();
    // A block of 0 bytes still needs an address of its own.
    void* memory = HeapAlloc(heap, (flags & GMEM_ZEROINIT) ? HEAP_ZERO_MEMORY : 0, bytes ? bytes : 1);
    if (!memory) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    const bool moveable = flags & GMEM_MOVEABLE;
    // Memory at 0x1000 gives handle 0x1000 when fixed and 0x1004 when moveable.
    const HGLOBAL handle = PtrToUlong32(memory) + (moveable ? kMoveableTag : 0);
    std::lock_guard<std::mutex> g(globals().lock);
    globals().blocks[handle] = Block{memory, heap, bytes, moveable, 0};
    return handle;
}

LPVOID GlobalLock(HGLOBAL handle) {
    std::lock_guard<std::mutex> g(globals().lock);
    Block* b = blockLocked(handle);
    if (!b) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // Stops at 255, so the count fits the low byte that GlobalFlags reports.
    if (b->moveable && b->locks < GMEM_LOCKCOUNT) ++b->locks;
    return b->memory;
}

BOOL GlobalUnlock(HGLOBAL handle) {
    std::lock_guard<std::mutex> g(globals().lock);
    Block* b = blockLocked(handle);
    if (!b) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!b->moveable || b->locks == 0) {
        SetLastError(ERROR_NOT_LOCKED);
        return FALSE;
    }
    // From 2 locks the first call returns TRUE, the second FALSE with ERROR_SUCCESS.
    if (--b->locks) return TRUE;
    SetLastError(ERROR_SUCCESS);
    return FALSE;
}

HGLOBAL GlobalFree(HGLOBAL handle) {
    Block freed;
    {
        std::lock_guard<std::mutex> g(globals().lock);
        Block* b = blockLocked(handle);
        if (!b) {
            SetLastError(ERROR_INVALID_HANDLE);
            return handle;
        }
        freed = *b;
        // Erased before HeapFree: once the heap has the memory back, another thread may get the
        // same address, and a later erase would remove its record.
        globals().blocks.erase(handle);
    }
    HeapFree(freed.heap, 0, freed.memory);
    return 0;
}

SIZE_T GlobalSize(HGLOBAL handle) {
    std::lock_guard<std::mutex> g(globals().lock);
    Block* b = blockLocked(handle);
    if (!b) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return b->bytes;
}

UINT GlobalFlags(HGLOBAL handle) {
    std::lock_guard<std::mutex> g(globals().lock);
    Block* b = blockLocked(handle);
    return b ? b->locks : GMEM_INVALID_HANDLE;
}

HGLOBAL GlobalHandle(LPCVOID memory) {
    if (!memory) return 0;
    const uint32_t address = PtrToUlong32(memory);
    std::lock_guard<std::mutex> g(globals().lock);
    // Tries the address as a fixed handle, then as a moveable one. Comparing the memory rejects a
    // moveable handle passed as an address: 0x1004 finds its block, but that block's memory is
    // 0x1000.
    for (HGLOBAL h : {address, address + kMoveableTag})
        if (Block* b = blockLocked(h); b && b->memory == memory) return h;
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
}

}  // extern "C"
