#include "opengl/shell/shared_heap.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <vector>

#include "opengl/shell/device.h"
#include "opengl/shell/errorlog.h"
#include "opengl/shell/glcontext.h"
#include "opengl/shell/memory.h"
#include "opengl/shell/monitors.h"
#include "opengl/shell/video_memory.h"
#include "platform/core/win32.h"

namespace {

constexpr const char* kMappingName = "KVLSHM";
constexpr const char* kMutexName = "KVLSHM_Lock";
constexpr DWORD kLockWaitMs = 2000;
constexpr int32_t kHeadBlock = 4;

// This process's side of its entries: what the tokens in the shared view
// stand for. Rows are never handed to another process. A row also keeps
// where its entry lies: an entry that an earlier process with the same id
// left behind may carry a token of ours, but never at our entry's place.
// The entry layout has no room for the heap it was booked through, so the
// row keeps that too, with the device record that granted its block: the
// process's other heaps walk the same list, and the block goes back through
// the record that holds its heap.
struct OwnerRow {
    uint32_t process;
    int32_t offset;
    SharedHeapEvictProc evictProc;
    SharedHeapRemoveProc removeProc;
    void* procArg;
    GLContext* context;
    SharedHeap* heap;
    DeviceRecord* grantor;  // the record its block was granted through; null without one
    bool used;
};
std::mutex g_rowsLock;
// Process-wide: entries outlive the contexts and the machine's heaps. Rows
// are handed out by address, so growing the table must not move them.
std::deque<OwnerRow> g_rows;

uint32_t NewToken(SharedHeap* heap, int32_t offset, SharedHeapEvictProc evict, SharedHeapRemoveProc remove,
                  void* arg, GLContext* context) {
    std::lock_guard<std::mutex> guard(g_rowsLock);
    size_t i = 0;
    while (i < g_rows.size() && g_rows[i].used) ++i;
    if (i == g_rows.size()) {
        try {
            g_rows.push_back(OwnerRow{});
        } catch (const std::bad_alloc&) {
            return 0;
        }
    }
    g_rows[i] = OwnerRow{GetCurrentProcessId(), offset, evict, remove, arg, context, heap, nullptr, true};
    return static_cast<uint32_t>(i + 1);
}

int32_t OffsetOf(const SharedHeap* heap, const void* p) {
    return static_cast<int32_t>(static_cast<const uint8_t*>(p) - heap->view);
}

// The live row of this process that a token names; null otherwise.
OwnerRow* TokenRowLocked(uint32_t token) {
    if (token == 0 || token > g_rows.size()) return nullptr;
    OwnerRow* row = &g_rows[token - 1];
    return row->used && row->process == GetCurrentProcessId() ? row : nullptr;
}

// The row of an entry this process owns; null for anyone else's.
OwnerRow* OwnRow(const SharedHeap* heap, const SharedHeapEntry* e) {
    if (e->ownerProcess != GetCurrentProcessId()) return nullptr;
    const int32_t offset = OffsetOf(heap, e);
    std::lock_guard<std::mutex> guard(g_rowsLock);
    OwnerRow* row = TokenRowLocked(e->evictToken);
    return row && row->offset == offset ? row : nullptr;
}

// Where this process's entries booked through `heap` lie (only those whose
// block `grantor` granted, when one is named).
std::vector<int32_t> OffsetsBookedThrough(const SharedHeap* heap, const DeviceRecord* grantor = nullptr) {
    std::vector<int32_t> offsets;
    const uint32_t process = GetCurrentProcessId();
    std::lock_guard<std::mutex> guard(g_rowsLock);
    for (const OwnerRow& row : g_rows)
        if (row.used && row.process == process && row.heap == heap && (!grantor || row.grantor == grantor))
            offsets.push_back(row.offset);
    return offsets;
}

void EndGrant(OwnerRow* row);

void DropToken(const SharedHeap* heap, const SharedHeapEntry* e) {
    if (OwnerRow* row = OwnRow(heap, e)) {
        EndGrant(row);
        std::lock_guard<std::mutex> guard(g_rowsLock);
        row->used = false;
    }
}

bool OwnedBy(const SharedHeap* heap, const SharedHeapEntry* e, const GLContext* context) {
    const OwnerRow* row = OwnRow(heap, e);
    return row && row->context == context;
}

// A context's bookings made through this heap: the same context may still
// hold entries booked through another heap of the process (superblocks keep
// the client they were booked through open), which stay that client's.
OwnerRow* BookedThrough(const SharedHeap* heap, const SharedHeapEntry* e, const GLContext* context) {
    OwnerRow* row = OwnRow(heap, e);
    return row && row->context == context && row->heap == heap ? row : nullptr;
}

void CloseDevice(DeviceRecord* device) {
    icdReleaseContextDevice(device, nullptr);
    icdFree(device);
}

// Device records the heaps have let go of while blocks they granted were
// still in use.
std::vector<DeviceRecord*> g_retired;

bool HoldsGrantsLocked(const DeviceRecord* device) {
    const uint32_t process = GetCurrentProcessId();
    for (const OwnerRow& row : g_rows)
        if (row.used && row.process == process && row.grantor == device) return true;
    return false;
}

// Closes a retired record once no row holds a block it granted.
void CloseIfRetiredAndFree(DeviceRecord* device) {
    {
        std::lock_guard<std::mutex> guard(g_rowsLock);
        const auto at = std::find(g_retired.begin(), g_retired.end(), device);
        if (at == g_retired.end() || HoldsGrantsLocked(device)) return;
        g_retired.erase(at);
    }
    CloseDevice(device);
}

// The heap lets its record go: it closes now, or with the last block in use
// that it granted.
void LetGo(DeviceRecord* device) {
    {
        std::lock_guard<std::mutex> guard(g_rowsLock);
        if (HoldsGrantsLocked(device)) {
            g_retired.push_back(device);
            return;
        }
    }
    CloseDevice(device);
}

// The row's block went back, or is given up. A device record the heap has
// let go of stays open while blocks it granted are in use (the display
// driver keeps them only while a record holds their heap, and a handle
// freed after its heap went may name another block by then): it closes
// with the last of them.
void EndGrant(OwnerRow* row) {
    DeviceRecord* device;
    {
        std::lock_guard<std::mutex> guard(g_rowsLock);
        device = row->grantor;
        row->grantor = nullptr;
    }
    if (device) CloseIfRetiredAndFree(device);
}

bool InView(const SharedHeap* heap, const void* p) {
    if (!heap || !heap->view) return false;
    const auto at = reinterpret_cast<uintptr_t>(p), base = reinterpret_cast<uintptr_t>(heap->view);
    return at >= base + kHeadBlock && at + sizeof(SharedHeapEntry) <= base + heap->committedBytes;
}

// The heap whose view holds `e`: the caller's, or, for an entry this
// process booked through another of its heaps, that one (an owner keeps
// the address it was given, in the view of the heap it booked through).
// Null otherwise.
SharedHeap* ViewHolding(SharedHeap* heap, const SharedHeapEntry* e) {
    if (InView(heap, e)) return heap;
    std::lock_guard<std::mutex> guard(g_rowsLock);
    const OwnerRow* row = TokenRowLocked(e->evictToken);
    if (!row || !InView(row->heap, e)) return nullptr;
    const bool there =
        reinterpret_cast<uintptr_t>(row->heap->view) + uint32_t(row->offset) == reinterpret_cast<uintptr_t>(e);
    return there ? row->heap : nullptr;
}

// Cross-process lock over the lists. A wait that ends neither signalled nor
// abandoned does not own the mutex and must not release it.
class HeapLock {
public:
    explicit HeapLock(const SharedHeap* heap) : heap_(heap) {
        if (!heap->mutex) return;
        const DWORD r = WaitForSingleObject(heap->mutex, kLockWaitMs);
        held_ = r == WAIT_OBJECT_0 || r == WAIT_ABANDONED;
        if (!held_) icdLogErrorF("shared heap: lock not obtained within %u ms", kLockWaitMs);
    }
    ~HeapLock() {
        if (held_) ReleaseMutex(heap_->mutex);
    }
    bool held() const { return held_; }

private:
    const SharedHeap* heap_;
    bool held_ = false;
};

SharedHeapHead* Head(const SharedHeap* heap) { return reinterpret_cast<SharedHeapHead*>(heap->view); }

// Every offset read from the view is checked against the committed bytes:
// another process may have left anything there.
bool BadOffset(const SharedHeap* heap, int64_t offset, int64_t bytes) {
    if (offset >= kHeadBlock && offset + bytes <= heap->committedBytes) return false;
    icdLogErrorF("shared heap: offset %lld of %lld bytes lies outside the view; walk ends",
                 static_cast<long long>(offset), static_cast<long long>(bytes));
    return true;
}

SharedHeapBlock* BlockAt(const SharedHeap* heap, int32_t offset) {
    if (BadOffset(heap, offset, sizeof(SharedHeapBlock))) return nullptr;
    auto* b = reinterpret_cast<SharedHeapBlock*>(heap->view + offset);
    if (BadOffset(heap, offset, int64_t{sizeof(SharedHeapBlock)} + b->size)) return nullptr;
    return b;
}

SharedHeapEntry* EntryAt(const SharedHeap* heap, int32_t offset) {
    if (offset == kSharedHeapNone) return nullptr;
    if (BadOffset(heap, offset, sizeof(SharedHeapEntry))) return nullptr;
    return reinterpret_cast<SharedHeapEntry*>(heap->view + offset);
}

bool Usable(const SharedHeap* heap) { return heap && heap->view; }

bool EnsureDevice(SharedHeap* heap) {
    if (heap->device) return true;
    HDC dc = CreateDCA(nullptr, "\\\\.\\display1", nullptr, nullptr);
    if (!dc) dc = CreateDCA(nullptr, "\\\\.\\display2", nullptr, nullptr);
    if (!dc) return false;
    char name[32];
    const bool ok = icdDisplayDeviceOfDC(dc, name) && icdOpenStandaloneDevice(name, &heap->device);
    DeleteDC(dc);
    return ok;
}

// Frees the entry's block through `device`; with none the block has gone
// already and only the entry forgets it.
void FreeEntryMemory(DeviceRecord* device, SharedHeapEntry* e) {
    if (device) {
        VideoBlock block{};
        block.blockId = e->block;
        icdFreeBlock(device, &block);
    }
    e->block = 0;
}

// This process's entries go back through the device that granted them;
// another process's through this heap's own.
bool ReleaseLocked(SharedHeap* heap, SharedHeapEntry* e) {
    if (!e->block || e->pinned) return false;
    OwnerRow* row = OwnRow(heap, e);
    DeviceRecord* device = row ? row->grantor : nullptr;
    if (!device) {
        SharedHeap* through = row ? row->heap : heap;
        if (!EnsureDevice(through)) return false;
        device = through->device;
    }
    if (row && row->evictProc) row->evictProc(row->procArg);
    FreeEntryMemory(device, e);
    if (row) EndGrant(row);
    e->contentState = 0;
    return true;
}

// Puts a freed 60-byte block back into the address-ordered free list,
// merging with its neighbours.
void ReturnBlock(SharedHeap* heap, int32_t offset) {
    auto* freed = reinterpret_cast<SharedHeapBlock*>(heap->view + offset);
    SharedHeapBlock* prev = BlockAt(heap, kHeadBlock);
    if (!prev) return;
    int32_t prevOffset = kHeadBlock;
    while (prev->next != kSharedHeapNone && prev->next < offset) {
        SharedHeapBlock* b = BlockAt(heap, prev->next);
        if (!b || prev->next <= prevOffset) return;
        prevOffset = prev->next;
        prev = b;
    }
    const int32_t nextOffset = prev->next;
    SharedHeapBlock* next = nextOffset == kSharedHeapNone ? nullptr : BlockAt(heap, nextOffset);
    if (nextOffset != kSharedHeapNone && !next) return;
    auto endOf = [](int32_t at, const SharedHeapBlock* b) { return at + int32_t{sizeof(SharedHeapBlock)} + int32_t(b->size); };
    if (endOf(prevOffset, prev) == offset) {
        prev->size += sizeof(SharedHeapBlock) + freed->size;
        if (next && endOf(prevOffset, prev) == nextOffset) {
            prev->size += sizeof(SharedHeapBlock) + next->size;
            prev->next = next->next;
        }
    } else if (next && endOf(offset, freed) == nextOffset) {
        freed->size += sizeof(SharedHeapBlock) + next->size;
        freed->next = next->next;
        prev->next = offset;
    } else {
        freed->next = nextOffset;
        prev->next = offset;
    }
}

// Unlinks the entry from the used list; false when it is not on it.
bool Unlink(SharedHeap* heap, SharedHeapEntry* e) {
    const int32_t target = OffsetOf(heap, e);
    int32_t* link = &Head(heap)->usedHead;
    for (uint32_t guard = 0; *link != kSharedHeapNone; ++guard) {
        SharedHeapEntry* at = EntryAt(heap, *link);
        if (!at || guard > heap->committedBytes / kSharedHeapEntryBlock) return false;
        if (*link == target) {
            *link = at->next;
            return true;
        }
        link = &at->next;
    }
    return false;
}

void Append(SharedHeap* heap, SharedHeapEntry* e) {
    e->next = kSharedHeapNone;
    int32_t* link = &Head(heap)->usedHead;
    for (uint32_t steps = 0; *link != kSharedHeapNone; ++steps) {
        SharedHeapEntry* last = EntryAt(heap, *link);
        if (!last || steps > heap->committedBytes / kSharedHeapEntryBlock) break;
        link = &last->next;
    }
    *link = OffsetOf(heap, e);
}

void ReturnEntryBlock(SharedHeap* heap, SharedHeapEntry* e) {
    std::memset(e, 0, sizeof(*e));
    auto* header = reinterpret_cast<SharedHeapBlock*>(reinterpret_cast<uint8_t*>(e) - sizeof(SharedHeapBlock));
    header->next = 0;
    header->size = sizeof(SharedHeapEntry);
    ReturnBlock(heap, OffsetOf(heap, header));
}

// An entry removed while no device could be opened keeps its video memory
// and its place on the used list, owned by no process: forgetting it would
// lose the memory for good. It is idle and unpinned, so the next eviction
// pass in any process frees the memory and then takes the entry back.
constexpr uint32_t kNoOwner = 0;

void RemoveLocked(SharedHeap* heap, SharedHeapEntry* e) {
    if (!Unlink(heap, e)) return;
    e->pinned = 0;
    const bool orphan = e->block && !ReleaseLocked(heap, e);
    if (const OwnerRow* row = OwnRow(heap, e); row && row->removeProc) row->removeProc(row->procArg, nullptr);
    DropToken(heap, e);
    if (orphan) {
        e->evictToken = e->removeToken = e->contextToken = e->argToken = 0;
        e->ownerProcess = kNoOwner;
        e->contentState = 0;
        Append(heap, e);
        icdLogErrorF("shared heap: no device to free block %u; it goes at the next eviction", e->block);
        return;
    }
    ReturnEntryBlock(heap, e);
}

// Releases an entry's memory for an eviction pass; an ownerless entry goes
// from the list as well once its memory is free.
bool EvictLocked(SharedHeap* heap, SharedHeapEntry* e) {
    if (!ReleaseLocked(heap, e)) return false;
    if (e->ownerProcess == kNoOwner && Unlink(heap, e)) ReturnEntryBlock(heap, e);
    return true;
}

// Walks the used list in order; `visit` answers true to stop the walk.
template <typename Visit>
void Walk(const SharedHeap* heap, Visit visit) {
    int32_t at = Head(heap)->usedHead;
    for (uint32_t steps = 0; at != kSharedHeapNone; ++steps) {
        SharedHeapEntry* e = EntryAt(heap, at);
        if (!e || steps > heap->committedBytes / kSharedHeapEntryBlock) return;
        const int32_t next = e->next;
        if (visit(e)) return;
        at = next;
    }
}

// True when the process has ended. Only "no such process" counts as gone:
// a process that cannot be opened for another reason may still be running.
bool ProcessEnded(uint32_t process) {
    HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, process);
    if (!h) return GetLastError() == ERROR_INVALID_PARAMETER;
    const bool ended = WaitForSingleObject(h, 0) == WAIT_OBJECT_0;
    CloseHandle(h);
    return ended;
}

// An entry whose owner is gone: its process ended, or it was an earlier
// process that had this one's id (the entry carries our id but is none of ours).
bool LeftBehind(const SharedHeap* heap, const SharedHeapEntry* e) {
    if (e->ownerProcess == kNoOwner) return false;
    if (e->ownerProcess == GetCurrentProcessId()) return !OwnRow(heap, e);
    return ProcessEnded(e->ownerProcess);
}

// Takes back the entries of owners that are gone. Their memory went with
// the owner's display heap when its process ended, so no block is freed
// (the handle may name another's block by now) and no procedure runs.
bool SweepLocked(SharedHeap* heap) {
    bool swept = false;
    Walk(heap, [&](SharedHeapEntry* e) {
        if (LeftBehind(heap, e) && Unlink(heap, e)) {
            ReturnEntryBlock(heap, e);
            swept = true;
        }
        return false;
    });
    return swept;
}

// First fit for an entry's block in the free list; null when none is big enough.
SharedHeapBlock* FindRoom(const SharedHeap* heap, int32_t* at) {
    *at = kHeadBlock;
    for (uint32_t steps = 0; *at != kSharedHeapNone && steps <= heap->committedBytes / 8; ++steps) {
        SharedHeapBlock* b = BlockAt(heap, *at);
        if (!b) return nullptr;
        if (b->size >= kSharedHeapEntryBlock) return b;
        *at = b->next;
    }
    return nullptr;
}

// Maps and commits the heap's view into `opened`. A new mapping gets the
// empty heap; an existing one gives back what ended processes left.
bool MapLocked(SharedHeap* opened) {
    HANDLE mapping = 0;
    uint8_t* view = nullptr;
    bool existed = false;
    for (uint32_t size = kSharedHeapMappingBytes; size >= 2 && !view; size /= 2) {
        mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE | SEC_RESERVE, 0, size, kMappingName);
        if (!mapping) return false;
        existed = GetLastError() == ERROR_ALREADY_EXISTS;
        view = static_cast<uint8_t*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0));
        if (view) opened->mappingSize = size;
        else CloseHandle(mapping);
    }
    if (!view) return false;
    if (!VirtualAlloc(view, kSharedHeapUsedBytes, MEM_COMMIT, PAGE_READWRITE)) {
        UnmapViewOfFile(view);
        CloseHandle(mapping);
        return false;
    }
    opened->view = view;
    opened->mapping = mapping;
    opened->committedBytes = kSharedHeapUsedBytes;
    if (existed) {
        SweepLocked(opened);
        return true;
    }
    SharedHeapHead* head = Head(opened);
    head->usedHead = kSharedHeapNone;
    head->first.next = kSharedHeapNone;
    head->first.size = kSharedHeapUsedBytes - sizeof(SharedHeapHead);
    return true;
}

// The entries this process booked through a heap that closes go with it:
// their owners hold addresses in its view, which is about to go; their
// blocks go back through its device, still open. Without the lists' lock
// the entries stay on the list, holding nothing and owned by no row of
// ours, for the next pass to take back.
void RemoveBookings(SharedHeap* heap) {
    const std::vector<int32_t> offsets = OffsetsBookedThrough(heap);
    if (offsets.empty()) return;
    HeapLock lock(heap);
    for (const int32_t offset : offsets) {
        auto* e = reinterpret_cast<SharedHeapEntry*>(heap->view + offset);
        OwnerRow* row = OwnRow(heap, e);
        if (!row) continue;
        if (lock.held()) {
            RemoveLocked(heap, e);
            continue;
        }
        const SharedHeapRemoveProc remove = row->removeProc;
        void* const arg = row->procArg;
        // Another process may be freeing it under the lock: give it up.
        e->block = 0;
        e->contentState = 0;
        DropToken(heap, e);
        if (remove) remove(arg, nullptr);
    }
}

void ForgetRows(const SharedHeap* heap) {
    std::vector<DeviceRecord*> granted;
    {
        const uint32_t process = GetCurrentProcessId();
        std::lock_guard<std::mutex> guard(g_rowsLock);
        for (OwnerRow& row : g_rows) {
            if (!row.used || row.process != process || row.heap != heap) continue;
            if (row.grantor) granted.push_back(row.grantor);
            row.grantor = nullptr;
            row.used = false;
        }
    }
    for (DeviceRecord* device : granted) CloseIfRetiredAndFree(device);
}

// Before the heap lets its device record go, the idle blocks it granted go
// back through it, as in an eviction: a block merely forgotten would stay
// allocated while any device of the process holds its heap. A pinned
// entry's owner is using the memory: it keeps the block, and the record
// stays open for it (EndGrant).
void EvictGrantedBlocks(SharedHeap* heap) {
    if (!heap->view) return;
    HeapLock lock(heap);
    if (!lock.held()) return;
    for (const int32_t offset : OffsetsBookedThrough(heap, heap->device)) {
        auto* e = reinterpret_cast<SharedHeapEntry*>(heap->view + offset);
        if (OwnRow(heap, e)) ReleaseLocked(heap, e);
    }
}

}  // namespace

bool icdOpenSharedHeap(SharedHeap* heap) {
    if (!heap) return false;
    // Without the lock every later operation would refuse to touch the
    // lists: the open fails instead.
    HANDLE mutex = CreateMutexA(nullptr, FALSE, kMutexName);
    if (!mutex) {
        icdLogErrorF("shared heap: no lock (error %u)", GetLastError());
        return false;
    }
    SharedHeap opened{};
    opened.mutex = mutex;
    bool mapped = false;
    {
        HeapLock lock(&opened);
        mapped = lock.held() && MapLocked(&opened);
    }
    if (!mapped) {
        CloseHandle(mutex);
        return false;
    }
    *heap = opened;
    return true;
}

void icdCloseSharedHeap(SharedHeap* heap) {
    if (!heap) return;
    // The bookings go back through the device while it is still open. A row
    // whose entry could not be taken off the list (a list another process
    // broke) must not outlive the heap it names.
    if (heap->view) RemoveBookings(heap);
    ForgetRows(heap);
    icdDropSharedHeapDevice(heap);
    if (!heap->view) return;
    UnmapViewOfFile(heap->view);
    CloseHandle(heap->mapping);
    if (heap->mutex) CloseHandle(heap->mutex);
    heap->view = nullptr;
    heap->mapping = 0;
    heap->mutex = 0;
}

bool icdSharedHeapAddEntry(SharedHeap* heap, SharedHeapEvictProc evictProc, SharedHeapRemoveProc removeProc,
                           void* procArg, SharedHeapEntry** entry) {
    if (!Usable(heap) || !entry) return false;
    HeapLock lock(heap);
    if (!lock.held()) return false;
    int32_t at = kHeadBlock;
    SharedHeapBlock* fit = FindRoom(heap, &at);
    if (!fit && SweepLocked(heap)) fit = FindRoom(heap, &at);
    if (!fit) return false;
    // Entries come from the block's end so the free block keeps its place.
    const int32_t headerAt = at + int32_t{sizeof(SharedHeapBlock)} + int32_t(fit->size) - int32_t{kSharedHeapEntryBlock};
    const int32_t entryAt = headerAt + int32_t{sizeof(SharedHeapBlock)};
    const uint32_t token = NewToken(heap, entryAt, evictProc, removeProc, procArg, gcCurrentContext());
    if (!token) return false;
    fit->size -= kSharedHeapEntryBlock;
    auto* header = reinterpret_cast<SharedHeapBlock*>(heap->view + headerAt);
    header->next = 0;
    header->size = sizeof(SharedHeapEntry);
    auto* e = reinterpret_cast<SharedHeapEntry*>(header + 1);
    std::memset(e, 0, sizeof(*e));
    e->evictToken = e->removeToken = e->contextToken = e->argToken = token;
    e->ownerProcess = GetCurrentProcessId();
    Append(heap, e);
    *entry = e;
    return true;
}

bool icdSharedHeapMakeResident(SharedHeap* heap, SharedHeapEntry* e, uint32_t bytes, uint32_t kind) {
    if (!e) return false;
    heap = ViewHolding(heap, e);
    if (!heap) return false;
    const uint32_t pool = kind == 1 ? 0 : kind == 2 ? 1 : kind;
    HeapLock lock(heap);
    if (!lock.held()) return false;
    // Memory of this process's entries comes from the heap they were booked
    // through, so that it goes back there.
    OwnerRow* row = OwnRow(heap, e);
    SharedHeap* through = row ? row->heap : heap;
    if (e->block && e->bytes == bytes && e->pool == pool) return true;
    if (!EnsureDevice(through)) return false;
    if (e->block) {
        FreeEntryMemory(row && row->grantor ? row->grantor : through->device, e);
        if (row) EndGrant(row);
    }
    SharedHeapBlockRequest request{};
    request.block.size = bytes;
    request.block.pool = pool;
    if (icdAllocSharedHeapBlock(through->device, &request)) {
        e->placement[0] = request.block.cpuAddress;
        e->placement[1] = request.block.gpuAddress;
        e->bytes = bytes;
        e->pool = request.block.pool;
        e->block = request.block.blockId;
        if (row) {
            std::lock_guard<std::mutex> guard(g_rowsLock);
            row->grantor = through->device;
        }
        return true;
    }
    e->placement[0] = e->placement[1] = 0;
    e->bytes = e->pool = e->block = 0;
    return false;
}

// An entry this process booked through another of its heaps is reached
// even through a heap that never opened its view: contexts that share
// texture names may each hold their own client.
void icdSharedHeapReleaseMemory(SharedHeap* heap, SharedHeapEntry* e) {
    if (!e || !(heap = ViewHolding(heap, e))) return;
    HeapLock lock(heap);
    if (lock.held()) ReleaseLocked(heap, e);
}

void icdSharedHeapRemoveEntry(SharedHeap* heap, SharedHeapEntry* e) {
    if (!e || !(heap = ViewHolding(heap, e))) return;
    HeapLock lock(heap);
    if (lock.held()) RemoveLocked(heap, e);
}

void icdSharedHeapDropContext(SharedHeap* heap, GLContext* context) {
    if (!Usable(heap)) return;
    HeapLock lock(heap);
    if (!lock.held()) return;
    Walk(heap, [&](SharedHeapEntry* e) {
        if (BookedThrough(heap, e, context)) RemoveLocked(heap, e);
        return false;
    });
}

void icdSharedHeapHandOver(SharedHeap* heap, const GLContext* from, GLContext* to) {
    if (!Usable(heap)) return;
    HeapLock lock(heap);
    if (!lock.held()) return;
    Walk(heap, [&](SharedHeapEntry* e) {
        if (OwnerRow* row = BookedThrough(heap, e, from)) {
            std::lock_guard<std::mutex> guard(g_rowsLock);
            row->context = to;
        }
        return false;
    });
}

bool icdSharedHeapEvictOwn(SharedHeap* heap, GLContext* context) {
    if (!Usable(heap)) return false;
    HeapLock lock(heap);
    bool freed = false;
    if (lock.held())
        Walk(heap, [&](SharedHeapEntry* e) {
            if (OwnedBy(heap, e, context) && e->contentState != 0) freed |= ReleaseLocked(heap, e);
            return false;
        });
    return freed;
}

bool icdSharedHeapEvictIdle(SharedHeap* heap) {
    if (!Usable(heap)) return false;
    HeapLock lock(heap);
    bool freed = false;
    if (lock.held()) SweepLocked(heap);
    if (lock.held())
        Walk(heap, [&](SharedHeapEntry* e) {
            if (e->contentState == 0) freed |= EvictLocked(heap, e);
            return false;
        });
    return freed;
}

bool icdSharedHeapEvictOwnBytes(SharedHeap* heap, uint32_t bytes) {
    if (!Usable(heap)) return false;
    HeapLock lock(heap);
    uint64_t total = 0;
    if (lock.held())
        Walk(heap, [&](SharedHeapEntry* e) {
            const uint32_t held = e->bytes;
            if (OwnRow(heap, e) && ReleaseLocked(heap, e)) total += held;
            return total >= bytes;
        });
    return total >= bytes;
}

bool icdSharedHeapEvictOther(SharedHeap* heap, uint32_t bytes) {
    if (!Usable(heap)) return false;
    HeapLock lock(heap);
    bool freed = false;
    GLContext* current = gcCurrentContext();
    if (lock.held())
        Walk(heap, [&](SharedHeapEntry* e) {
            if (OwnedBy(heap, e, current) || e->bytes < bytes) return false;
            freed = EvictLocked(heap, e);
            return freed;
        });
    return freed;
}

void icdDropSharedHeapDevice(SharedHeap* heap) {
    if (!heap || !heap->device) return;
    // Owners are told while the memory is still there to read back.
    EvictGrantedBlocks(heap);
    DeviceRecord* device = heap->device;
    heap->device = nullptr;
    LetGo(device);
}

void* icdSharedHeapEntryArg(const SharedHeap* heap, const SharedHeapEntry* e) {
    const SharedHeap* holder = Usable(heap) && e ? ViewHolding(const_cast<SharedHeap*>(heap), e) : nullptr;
    const OwnerRow* row = holder ? OwnRow(holder, e) : nullptr;
    return row ? row->procArg : nullptr;
}

int32_t icdSharedHeapOffset(const SharedHeap* heap, const SharedHeapEntry* e) { return OffsetOf(heap, e); }

SharedHeapEntry* icdSharedHeapEntryIn(const SharedHeap* to, const SharedHeap* from, const SharedHeapEntry* e) {
    return reinterpret_cast<SharedHeapEntry*>(to->view + OffsetOf(from, e));
}
