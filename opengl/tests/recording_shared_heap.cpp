/*
 * Answers the shared heap's calls from a list of bookings and two byte counters held in g_heap. An
 * add books an entry without memory; make-resident charges a pool and gives the entry made-up
 * addresses; release, removal and the evictions hand the bytes back through Release and Free. Each
 * __wrap__ function logs the call before acting on it, or passes it straight to its __real__ form
 * while the model is off. Start has to come before the code under test books anything, since the
 * model knows only the entries in its own list.
 */
#include "opengl/tests/recording_shared_heap.h"

#include <algorithm>

#include "opengl/shell/attach.h"

namespace hlxtest {

namespace {
RecordingSharedHeap g_heap;
constexpr uint32_t kCpuBase = 0x10000000;
constexpr uint32_t kGpuBase = 0x80000000;
// Shared by both pools, so their ranges never coincide. Neither Start nor Reset rewinds it.
uint32_t g_nextAddress = 0;

// Block numbers start at 1, so 0 marks an entry that is booked but has no memory.
bool Holds(const SharedHeapEntry& e) { return e.block != 0; }

// The pool is credited before bytes and pool are cleared, as both are needed for it. contentState
// and the pin are left to the caller.
void Free(SharedHeapEntry& e) {
    g_heap.freeBytes[e.pool & 1] += e.bytes;
    e.placement[0] = e.placement[1] = 0;
    e.bytes = e.pool = e.block = 0;
}

// The heap's release: never a pinned entry's memory; the owner's eviction
// procedure runs only in the owner's process.
void Release(RecordingSharedHeap::Booking& b) {
    if (!Holds(b.entry) || b.entry.pinned) return;
    // Runs before Free, so the owner's procedure still finds the entry's placement and size.
    if (!b.foreign && b.evict) b.evict(b.argument);
    Free(b.entry);
    b.entry.contentState = 0;
}
}  // namespace

RecordingSharedHeap& recordingSharedHeap() { return g_heap; }

// Reset comes first because it switches the model off and zeroes both pools.
void RecordingSharedHeap::Start(uint32_t localBytes, uint32_t agpBytes) {
    Reset();
    enabled = true;
    freeBytes[0] = localBytes;
    freeBytes[1] = agpBytes;
}

// Clearing the bookings runs no evict or remove procedure, and entry pointers handed out earlier
// dangle from here on.
void RecordingSharedHeap::Reset() {
    enabled = false;
    refuseAdd = false;
    freeBytes[0] = freeBytes[1] = 0;
    calls.clear();
    bookings.clear();
    nextBlock = 1;
}

// Bypasses the log and leaves the placement zero. The charge stops at zero: 300 bytes booked
// against 100 free leave 0, not a wrapped count. The returned pointer holds until the booking is
// removed or the model reset, as std::list does not move its elements.
SharedHeapEntry* RecordingSharedHeap::AddForeign(uint32_t bytes, uint32_t pool, uint32_t contentState, bool pinned) {
    Booking& b = bookings.emplace_back(Booking{});
    b.foreign = true;
    b.entry.next = -1;
    b.entry.bytes = bytes;
    b.entry.pool = pool;
    b.entry.block = nextBlock++;
    b.entry.contentState = contentState;
    b.entry.pinned = pinned ? 1 : 0;
    freeBytes[pool & 1] -= std::min(freeBytes[pool & 1], bytes);
    return &b.entry;
}

// Matches the whole string, so calls logged with numbers need them: "evictOther 4096", not
// "evictOther".
uint32_t RecordingSharedHeap::Count(const std::string& call) const {
    return uint32_t(std::count(calls.begin(), calls.end(), call));
}

RecordingSharedHeap::Booking* RecordingSharedHeap::Find(const SharedHeapEntry* entry) {
    for (Booking& b : bookings)
        if (&b.entry == entry) return &b;
    return nullptr;
}

}  // namespace hlxtest

using hlxtest::g_heap;

// The test link wraps the heap's calls (see opengl/CMakeLists.txt): until a
// test enables the model, every call reaches the shipped heap.
extern "C" {
// The linker's --wrap sends calls of a symbol to __wrap_ plus its name and resolves __real_ plus
// the name to the original. The names carry the mangled parameter types, so a changed heap
// signature needs new names here and in the link options.
bool __real__Z21icdSharedHeapAddEntryP10SharedHeapPFvPvEPFvS1_P15SharedHeapEntryES1_PS5_(SharedHeap* heap, SharedHeapEvictProc evictProc, SharedHeapRemoveProc removeProc,
                           void* procArg, SharedHeapEntry** entryOut);
bool __real__Z25icdSharedHeapMakeResidentP10SharedHeapP15SharedHeapEntryjj(SharedHeap* heap, SharedHeapEntry* entry, uint32_t bytes, uint32_t kind);
void __real__Z26icdSharedHeapReleaseMemoryP10SharedHeapP15SharedHeapEntry(SharedHeap* heap, SharedHeapEntry* entry);
void __real__Z24icdSharedHeapRemoveEntryP10SharedHeapP15SharedHeapEntry(SharedHeap* heap, SharedHeapEntry* entry);
void __real__Z24icdSharedHeapDropContextP10SharedHeapP9GLContext(SharedHeap* client, GLContext* context);
bool __real__Z21icdSharedHeapEvictOwnP10SharedHeapP9GLContext(SharedHeap* heap, GLContext* context);
void __real__Z21icdSharedHeapHandOverP10SharedHeapPK9GLContextPS1_(SharedHeap* heap, const GLContext* from,
                                                                  GLContext* to);
bool __real__Z22icdSharedHeapEvictIdleP10SharedHeap(SharedHeap* heap);
bool __real__Z26icdSharedHeapEvictOwnBytesP10SharedHeapj(SharedHeap* heap, uint32_t bytes);
bool __real__Z23icdSharedHeapEvictOtherP10SharedHeapj(SharedHeap* heap, uint32_t bytes);


bool __wrap__Z21icdSharedHeapAddEntryP10SharedHeapPFvPvEPFvS1_P15SharedHeapEntryES1_PS5_(SharedHeap* heap, SharedHeapEvictProc evictProc, SharedHeapRemoveProc removeProc,
                           void* procArg, SharedHeapEntry** entryOut) {
    if (!g_heap.enabled) return __real__Z21icdSharedHeapAddEntryP10SharedHeapPFvPvEPFvS1_P15SharedHeapEntryES1_PS5_(heap, evictProc, removeProc, procArg, entryOut);
    g_heap.calls.push_back("add");
    // A refused add is still logged, and *entryOut is not written.
    if (g_heap.refuseAdd) return false;
    auto& b = g_heap.bookings.emplace_back(hlxtest::RecordingSharedHeap::Booking{});
    b.entry.next = -1;
    b.evict = evictProc;
    b.remove = removeProc;
    b.argument = procArg;
    // Dropping a context, handing over and the own/other evictions match on this.
    b.context = icdGetCurrentContext();
    *entryOut = &b.entry;
    return true;
}

bool __wrap__Z25icdSharedHeapMakeResidentP10SharedHeapP15SharedHeapEntryjj(SharedHeap* heap, SharedHeapEntry* entry, uint32_t bytes, uint32_t kind) {
    if (!g_heap.enabled) return __real__Z25icdSharedHeapMakeResidentP10SharedHeapP15SharedHeapEntryjj(heap, entry, bytes, kind);
    g_heap.calls.push_back("resident " + std::to_string(kind) + " " + std::to_string(bytes));
    const uint32_t pool = kind == kSharedHeapLocal ? 0 : 1;
    // An entry that already has this size in this pool keeps its block and addresses, and nothing
    // is charged.
    if (hlxtest::Holds(*entry) && entry->bytes == bytes && entry->pool == pool) return true;
    // The old memory goes back first, so it counts towards the new request: with 0 bytes free and
    // 4096 held, a request for 2048 in the same pool succeeds and leaves 2048. If the pool is
    // still too small, the entry ends up with no memory at all. The evict procedure does not run
    // here.
    if (hlxtest::Holds(*entry)) hlxtest::Free(*entry);
    if (g_heap.freeBytes[pool] < bytes) return false;
    g_heap.freeBytes[pool] -= bytes;
    entry->placement[0] = hlxtest::kCpuBase + hlxtest::g_nextAddress;
    entry->placement[1] = hlxtest::kGpuBase + hlxtest::g_nextAddress;
    // Addresses advance in whole 4 KB steps while the pool is charged the exact size: 5000 bytes
    // move the next address on by 8192.
    hlxtest::g_nextAddress += (bytes + 0xFFF) & ~0xFFFu;
    entry->bytes = bytes;
    entry->pool = pool;
    entry->block = g_heap.nextBlock++;
    return true;
}

void __wrap__Z26icdSharedHeapReleaseMemoryP10SharedHeapP15SharedHeapEntry(SharedHeap* heap, SharedHeapEntry* entry) {
    if (!g_heap.enabled) return __real__Z26icdSharedHeapReleaseMemoryP10SharedHeapP15SharedHeapEntry(heap, entry);
    g_heap.calls.push_back("release");
    if (auto* b = g_heap.Find(entry)) hlxtest::Release(*b);
}

void __wrap__Z24icdSharedHeapRemoveEntryP10SharedHeapP15SharedHeapEntry(SharedHeap* heap, SharedHeapEntry* entry) {
    if (!g_heap.enabled) return __real__Z24icdSharedHeapRemoveEntryP10SharedHeapP15SharedHeapEntry(heap, entry);
    g_heap.calls.push_back("remove");
    for (auto it = g_heap.bookings.begin(); it != g_heap.bookings.end(); ++it) {
        if (&it->entry != entry) continue;
        // Release refuses pinned entries, so the pin is lifted first. The remove procedure then
        // runs even if the entry had no memory, and before the erase, while the entry still
        // exists.
        it->entry.pinned = 0;
        hlxtest::Release(*it);
        if (!it->foreign && it->remove) it->remove(it->argument, nullptr);
        g_heap.bookings.erase(it);
        return;
    }
}

void __wrap__Z24icdSharedHeapDropContextP10SharedHeapP9GLContext(SharedHeap* client, GLContext* context) {
    if (!g_heap.enabled) return __real__Z24icdSharedHeapDropContextP10SharedHeapP9GLContext(client, context);
    g_heap.calls.push_back("drop");
    // Collected first, because each removal erases from the list being walked. Each one also logs
    // its own "remove" after the "drop".
    std::vector<SharedHeapEntry*> doomed;
    for (auto& b : g_heap.bookings)
        if (!b.foreign && b.context == context) doomed.push_back(&b.entry);
    for (SharedHeapEntry* e : doomed) __wrap__Z24icdSharedHeapRemoveEntryP10SharedHeapP15SharedHeapEntry(client, e);
}

// Only the owner changes; memory, pins and content state stay as they are.
void __wrap__Z21icdSharedHeapHandOverP10SharedHeapPK9GLContextPS1_(SharedHeap* heap, const GLContext* from,
                                                                  GLContext* to) {
    if (!g_heap.enabled) return __real__Z21icdSharedHeapHandOverP10SharedHeapPK9GLContextPS1_(heap, from, to);
    g_heap.calls.push_back("handOver");
    for (auto& b : g_heap.bookings)
        if (!b.foreign && b.context == from) b.context = to;
}

bool __wrap__Z21icdSharedHeapEvictOwnP10SharedHeapP9GLContext(SharedHeap* heap, GLContext* context) {
    if (!g_heap.enabled) return __real__Z21icdSharedHeapEvictOwnP10SharedHeapP9GLContext(heap, context);
    g_heap.calls.push_back("evictOwn");
    bool freed = false;
    for (auto& b : g_heap.bookings) {
        // Entries with contentState 0 are passed over here; icdSharedHeapEvictIdle takes those.
        if (b.foreign || b.context != context || !hlxtest::Holds(b.entry) || !b.entry.contentState || b.entry.pinned)
            continue;
        hlxtest::Release(b);
        freed = true;
    }
    return freed;
}

bool __wrap__Z22icdSharedHeapEvictIdleP10SharedHeap(SharedHeap* heap) {
    if (!g_heap.enabled) return __real__Z22icdSharedHeapEvictIdleP10SharedHeap(heap);
    g_heap.calls.push_back("evictIdle");
    bool freed = false;
    for (auto& b : g_heap.bookings) {
        // Neither owner nor process matters here: another process's idle memory is freed too,
        // without a procedure call.
        if (!hlxtest::Holds(b.entry) || b.entry.contentState || b.entry.pinned) continue;
        hlxtest::Release(b);
        freed = true;
    }
    return freed;
}

// Frees in booking order, whatever the context or pool, until the sum is reached. With 4096, 8192
// and 4096 booked, a request for 10000 frees the first two (12288) and keeps the third. When the
// sum falls short, what was freed stays freed and the result is false.
bool __wrap__Z26icdSharedHeapEvictOwnBytesP10SharedHeapj(SharedHeap* heap, uint32_t bytes) {
    if (!g_heap.enabled) return __real__Z26icdSharedHeapEvictOwnBytesP10SharedHeapj(heap, bytes);
    g_heap.calls.push_back("evictOwnBytes " + std::to_string(bytes));
    uint64_t sum = 0;
    for (auto& b : g_heap.bookings) {
        if (sum >= bytes) break;
        if (b.foreign || !hlxtest::Holds(b.entry) || b.entry.pinned) continue;
        // Read before Release, which zeroes the size.
        sum += b.entry.bytes;
        hlxtest::Release(b);
    }
    return sum >= bytes;
}

// Frees one booking that is large enough by itself; smaller ones are not added up. For 6000 bytes,
// a booking of 4096 is skipped and a later one of 8192 released.
bool __wrap__Z23icdSharedHeapEvictOtherP10SharedHeapj(SharedHeap* heap, uint32_t bytes) {
    if (!g_heap.enabled) return __real__Z23icdSharedHeapEvictOtherP10SharedHeapj(heap, bytes);
    g_heap.calls.push_back("evictOther " + std::to_string(bytes));
    GLContext* current = icdGetCurrentContext();
    for (auto& b : g_heap.bookings) {
        if ((!b.foreign && b.context == current) || !hlxtest::Holds(b.entry) || b.entry.pinned ||
            b.entry.bytes < bytes)
            continue;
        hlxtest::Release(b);
        return true;
    }
    return false;
}
}  // extern "C"
